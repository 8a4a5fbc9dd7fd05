// Fuzzes the whole road from bytes to a modified image: load_bytes, then for
// every track the points, the preview and the output image. The input is tried
// as a whole file and, wrapped in a conventional container, as sequence data.
// A successful image must keep the writer's promises, or the target aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/command.h"
#include "insertion/insertion.h"
#include "model/sseq_file.h"
#include "tests/support/sseq_builder.h"

namespace {

using quorvel::Bytes;
using quorvel::ParseError;
using quorvel::SseqFile;
using quorvel::testing::start_walk;

void require(bool ok, const char* what, std::uint64_t index) {
    if (!ok) {
        std::fprintf(stderr, "file: %s (track entry %llu)\n", what,
                     static_cast<unsigned long long>(index));
        std::abort();
    }
}

bool is_refusal(const ParseError& error) {
    const std::string text = error.what();
    return text == "The DATA block overlaps the file header." ||
           text == "The commands at the start of the sequence data overlap a track." ||
           text == "The sequence data overlaps the header." ||
           text == "The modified file is too large." ||
           text == "A relocated pointer does not fit in 24 bits.";
}

// Sequence-relative offset x in the output, given the points of the input.
std::uint64_t moved(const std::vector<std::uint64_t>& points, std::uint64_t x) {
    return x + 4 * static_cast<std::uint64_t>(std::upper_bound(points.begin(), points.end(), x) -
                                              points.begin());
}

// The cheap part of the after-save checks: size, size field, the walk from the
// start, reload with the tracks moved, no points left.
void check_image(const SseqFile& file, std::uint64_t index,
                 const std::vector<std::uint64_t>& points, const Bytes& out) {
    const std::uint64_t grow = 4 * points.size();
    require(out.size() == file.data.size() + grow, "output is not 4 bytes per point longer", index);
    require(quorvel::rd32(out, 8) == out.size(), "file size field", index);
    std::vector<std::uint64_t> expected_walk;
    for (const std::uint64_t start : start_walk(file.data, file.seq_offset, file.seq_size)) {
        if (std::binary_search(points.begin(), points.end(), start)) {
            expected_walk.push_back(moved(points, start) - 4);
        }
        expected_walk.push_back(moved(points, start));
    }
    require(start_walk(out, file.seq_offset, file.seq_size + grow) == expected_walk,
            "the commands read from the start changed", index);
    SseqFile reloaded;
    try {
        reloaded.load_bytes(out);
    } catch (const ParseError& error) {
        std::fprintf(stderr, "reload: %s\n", error.what());
        require(false, "the output does not load", index);
    }
    require(reloaded.tracks.size() == file.tracks.size(), "the output lists other tracks", index);
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        require(reloaded.tracks[t].track == file.tracks[t].track &&
                    reloaded.tracks[t].offset == moved(points, file.tracks[t].offset),
                "a track did not move with its data", index);
    }
    require(insertion_points(reloaded, index).empty(), "points left in the output", index);
}

// The form that takes the file relocates in place before the merge; it must
// give the same image, or fail with the same text.
bool same_when_given_up(const SseqFile& file, std::uint64_t index, const Bytes* out,
                        const char* error) {
    SseqFile copy = file;
    try {
        const Bytes given = modified_image(std::move(copy), index);
        return out != nullptr && given == *out;
    } catch (const ParseError& given_error) {
        return error != nullptr && std::string(given_error.what()) == error;
    }
}

void run_track(const SseqFile& file, std::uint64_t index) {
    std::vector<std::uint64_t> points;
    try {
        points = insertion_points(file, index);
    } catch (const ParseError& error) {
        // Loading decoded the same regions with the same limits.
        std::fprintf(stderr, "insertion_points: %s\n", error.what());
        require(false, "a loaded track does not decode", index);
    }
    const std::wstring report = preview(file, index);
    require(report.find(L"Necessary insertions: " + std::to_wstring(points.size()) + L"\r\n") !=
                std::wstring::npos,
            "preview count", index);
    Bytes out;
    try {
        out = modified_image(file, index);
    } catch (const ParseError& error) {
        require(same_when_given_up(file, index, nullptr, error.what()),
                "the file given up fails otherwise", index);
        const bool nothing = std::string(error.what()) == "There is nothing new to add.";
        require(nothing == points.empty() && (nothing || is_refusal(error)),
                "unexpected failure of modified_image", index);
        return;
    }
    require(same_when_given_up(file, index, &out, nullptr), "the file given up gives another image",
            index);
    require(!points.empty(), "an image without points", index);
    check_image(file, index, points, out);
}

void run(Bytes image) {
    SseqFile file;
    try {
        file.load_bytes(std::move(image));
    } catch (const ParseError&) {
        return;
    }
    require(!file.tracks.empty() && file.tracks.size() <= 256, "track list size", 0);
    for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
        run_track(file, index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Bytes input(bytes, bytes + size);
    try {
        run(input);
        run(quorvel::testing::sseq_image(input));
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
