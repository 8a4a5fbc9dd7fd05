// What the CLI tests share: the songs they run on, file helpers, and a fixture
// that runs each test inside a fresh folder of its own, so the cases can name
// their files as a user would ("song.sseq").
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "model/byte_fields.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

// Three tracks. Track 1 gets four cues (at 0x14, 0x19, 0x1E and 0x23), track 2
// none, and track 2 starts at 0x2A so that offsets need hex letters.
inline Bytes song() {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 00: track 0 opens track 1
        .open_track(2, "t2")  // 05: and track 2
        .wait()               // 0A
        .note()               // 0C: cue
        .end()                // 0F
        .label("t1")
        .wait()      // 10
        .pan()       // 12
        .note()      // 14: cue
        .wait()      // 17
        .note()      // 19: cue
        .wait()      // 1C
        .note()      // 1E: cue
        .wait()      // 21
        .note()      // 23: cue
        .jump("t1")  // 26: loops, relocated by the cues in front of t1
        .label("t2")
        .note()  // 2A: no wait in front: nothing to add
        .end();  // 2D
    return sseq_image(seq);
}

// One track with one cue, so batch outputs differ from song()'s.
inline Bytes short_song() {
    SeqBuilder seq;
    seq.wait().note().end();  // 00 wait, 02 note: cue, 05 end
    return sseq_image(seq);
}

// Passes the size check but is no SSEQ file.
inline Bytes not_sseq() {
    return Bytes(32, 'x');
}

inline std::string utf8_name(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorkFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        folder_ =
            std::filesystem::temp_directory_path() / ("quorvel-cli-test-" + std::to_string(seed()));
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }

    void TearDown() override {
        if (previous_.empty()) {
            return;  // SetUp skipped the test before making the folder
        }
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Names of the entries of the working folder, without the folder.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.insert(utf8_name(entry.path()));
        }
        return names;
    }

    // Empties the working folder.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            std::filesystem::remove_all(entry.path());
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

}  // namespace quorvel::testing
