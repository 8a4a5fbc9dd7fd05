// What the CLI tests share: the songs they run on, and a fixture
// that runs each test inside a fresh folder of its own, so the cases can name
// their files as a user would ("song.sseq").
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/container.h"
#include "cli/text_paths.h"
#include "model/byte_fields.h"
#include "tests/support/files.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

using Args = std::vector<std::string>;

// What one run gave: exit code, standard output and standard error.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// What follows a usage error's message on standard error.
constexpr char USAGE_TAIL[] =
    "Usage: quorvel-cli tracks FILE\n"
    "       quorvel-cli preview FILE --track N [--call-cues]\n"
    "       quorvel-cli check FILE --track N [--call-cues] [--json]\n"
    "       quorvel-cli apply FILE... --track N [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli notes FILE [--track N] [--loop-cues] [--call-cues] [--json]\n"
    "       quorvel-cli picture FILE [--track N] [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli render FILE [--track N | --each-track] [--seconds X] [--cue-clicks]\n"
    "                        [--loop-cues] [--call-cues] [-o OUT.wav] [--force]\n"
    "Run 'quorvel-cli --help' for more.\n";

// What follows the message of a usage error about an archive form.
constexpr char ARCHIVE_USAGE_TAIL[] =
    "Usage: quorvel-cli tracks FILE\n"
    "       quorvel-cli preview FILE --track N [--call-cues]\n"
    "       quorvel-cli check FILE --track N [--call-cues] [--json]\n"
    "       quorvel-cli apply FILE... --track N [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli notes FILE [--track N] [--loop-cues] [--call-cues] [--json]\n"
    "       quorvel-cli picture FILE [--track N] [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli render FILE [--track N | --each-track] [--seconds X] [--cue-clicks]\n"
    "                        [--loop-cues] [--call-cues] [-o OUT.wav] [--force]\n"
    "       quorvel-cli sequences ARCHIVE\n"
    "       quorvel-cli tracks ARCHIVE --seq S\n"
    "       quorvel-cli preview ARCHIVE --seq S --track N\n"
    "       quorvel-cli check ARCHIVE --seq S --track N [--json]\n"
    "       quorvel-cli apply ARCHIVE... --seq S --track N [--loop-cues] [--call-cues]\n"
    "                         [-o OUT] [--force]\n"
    "       quorvel-cli notes ARCHIVE --seq S [--track N] [--loop-cues] [--call-cues] [--json]\n"
    "       quorvel-cli picture ARCHIVE --seq S [--track N] [--loop-cues] [--call-cues]\n"
    "                           [-o OUT] [--force]\n"
    "       quorvel-cli render ARCHIVE --seq S [--track N | --each-track] [--seconds X]\n"
    "                          [--cue-clicks] [--loop-cues] [--call-cues] [-o OUT.wav] [--force]\n"
    "Run 'quorvel-cli --help' for more.\n";

// A command line that must fail, and all that it prints on standard error.
struct Failure {
    const char* name;
    Args args;
    std::string err;
};

// A usage error's standard error: the message, then the usage lines.
inline std::string usage_error(const std::string& message, const char* usage = USAGE_TAIL) {
    return "quorvel-cli: " + message + "\n" + usage;
}

// Runs the command line in process.
inline Result run_cli(const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    Result result;
    result.code = cli::run(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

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

// Track 1 loops back to a cued note and calls a subroutine behind its End.
inline Bytes loop_song() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 00: 93 01 <t1>
        .wait()              // 05: 80 30
        .note()              // 07: cue of track 0
        .end()               // 0A: FF
        .label("t1")         //
        .wait()              // 0B: 80 30
        .label("loop")       //
        .note()              // 0D: cue
        .call("sub")         // 10: 95 <sub>
        .wait()              // 14: 80 30
        .note()              // 16: cue
        .jump("loop")        // 19: 94 0D 00 00, a loop to a cued note
        .end()               // 1D: FF
        .label("sub")        //
        .note()              // 1E: only through the call
        .wait()              // 21: 80 30
        .note()              // 23: only through the call
        .ret();              // 26: FD
    return sseq_image(seq);
}

// Passes the size check but is no SSEQ file.
inline Bytes not_sseq() {
    return Bytes(32, 'x');
}

// Runs each test inside a fresh folder of its own, the working folder.
class WorkFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<TempDir>();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_->path());
    }

    void TearDown() override {
        if (!folder_) {
            return;  // SetUp skipped the test before making the folder
        }
        std::filesystem::current_path(previous_);
        folder_.reset();
    }

    // Names of the entries of the working folder, without the folder.
    std::set<std::string> entries() const { return folder_->entries(); }

    // Runs each case: it exits with `code`, prints nothing on standard output and
    // exactly its err on standard error, and leaves the working folder as it
    // found it, every file's bytes included.
    void expect_failures(std::span<const Failure> cases, int code) const {
        const auto before = contents();
        for (const Failure& c : cases) {
            SCOPED_TRACE(c.name);
            const Result result = run_cli(c.args);
            EXPECT_EQ(result.code, code);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
            EXPECT_TRUE(contents() == before) << "the working folder changed";
        }
    }

    // Each entry of the working folder with its bytes, or none for a folder.
    std::map<std::string, std::optional<Bytes>> contents() const {
        std::map<std::string, std::optional<Bytes>> all;
        for (const std::string& name : entries()) {
            all[name] = std::filesystem::is_regular_file(name)
                            ? std::optional<Bytes>(file_bytes(name))
                            : std::nullopt;
        }
        return all;
    }

    // Empties the working folder.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path())) {
            std::filesystem::remove_all(entry.path());
        }
    }

    std::unique_ptr<TempDir> folder_;
    std::filesystem::path previous_;
};

}  // namespace quorvel::testing
