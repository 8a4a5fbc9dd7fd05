// Fuzzes the whole road from bytes to a modified image: load_bytes, then for
// every track the points, the preview and the output image. The input is tried
// as a whole file and, wrapped in a conventional container, as sequence data.
// A successful image must keep the writer's promises, or the target aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "model/sseq_file.h"
#include "tests/support/sseq_builder.h"

namespace {

using quorvel::Bytes;
using quorvel::ParseError;
using quorvel::SseqFile;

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
           text == "A cue would split a command read from the start of the sequence data." ||
           text == "The sequence data overlaps the header." ||
           text == "The modified file is too large." ||
           text == "A relocated pointer does not fit in 24 bits.";
}

// The cheap part of the after-save checks: size, size field, reload, no points left.
void check_image(const SseqFile& file, std::uint64_t index, std::uint64_t count, const Bytes& out) {
    require(out.size() == file.data.size() + 4 * count, "output is not 4 bytes per point longer",
            index);
    require(quorvel::rd32(out, 8) == out.size(), "file size field", index);
    SseqFile reloaded;
    try {
        reloaded.load_bytes(out);
    } catch (const ParseError& error) {
        std::fprintf(stderr, "reload: %s\n", error.what());
        require(false, "the output does not load", index);
    }
    require(reloaded.tracks.size() == file.tracks.size(), "the output lists other tracks", index);
    require(reloaded.insertion_points(index).empty(), "points left in the output", index);
}

void run_track(const SseqFile& file, std::uint64_t index) {
    std::uint64_t count = 0;
    try {
        count = file.insertion_points(index).size();
    } catch (const ParseError& error) {
        // Loading decoded the same regions with the same limits.
        std::fprintf(stderr, "insertion_points: %s\n", error.what());
        require(false, "a loaded track does not decode", index);
    }
    const std::wstring report = file.preview(index);
    require(report.find(L"Necessary insertions: " + std::to_wstring(count) + L"\r\n") !=
                std::wstring::npos,
            "preview count", index);
    Bytes out;
    try {
        out = file.modified_image(index);
    } catch (const ParseError& error) {
        const bool nothing = std::string(error.what()) == "There is nothing new to add.";
        require(nothing == (count == 0) && (nothing || is_refusal(error)),
                "unexpected failure of modified_image", index);
        return;
    }
    require(count > 0, "an image without points", index);
    check_image(file, index, count, out);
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
