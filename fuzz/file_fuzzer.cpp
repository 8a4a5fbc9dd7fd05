// Fuzzes the whole road from bytes to a modified image: load_bytes, then for
// every track the points, the preview, the coverage report's facts and the
// output image, without and with loop cues, and with call cues alone and with
// loop cues; every image goes through the music checker, and every other form
// a save writes through (the file given up, the pieces, the edit) must give
// its bytes. The input is tried as a whole file
// and, wrapped in a conventional container, as sequence data. A successful
// image must keep the writer's promises, or the target aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/command.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "output/edit.h"
#include "model/sseq_file.h"
#include "tests/support/findings.h"
#include "tests/support/invariants.h"
#include "tests/support/sseq_builder.h"

namespace {

using quorvel::Bytes;
using quorvel::ParseError;
using quorvel::SseqFile;
using quorvel::testing::error_of;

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
           text == "A relocated pointer does not fit in 24 bits." ||
           text ==
               "A track plays too many commands to follow, so cues in called phrases cannot be "
               "placed." ||
           text.rfind("Commands overlap at 0x", 0) == 0;
}

// The shared after-save checker; the first finding aborts.
void check_image(const SseqFile& file, std::uint64_t index, const Bytes& out,
                 const quorvel::CueOptions& options) {
    const std::vector<std::string> findings =
        quorvel::testing::modified_image_findings(file, index, out, options);
    if (!findings.empty()) {
        std::fprintf(stderr, "after-save check: %s\n", findings.front().c_str());
    }
    require(findings.empty(), "the output breaks the writer's promises", index);
}

// The report's facts must agree with the points, whatever the calls reach.
void check_coverage(const SseqFile& file, std::uint64_t index,
                    const std::vector<std::uint64_t>& points) {
    const quorvel::Coverage c = quorvel::coverage(file, index);
    require(c.insertion_points == points.size() && c.region_notes >= points.size(),
            "coverage counts", index);
    for (const quorvel::PointerToCue& p : c.pointers_to_cues) {
        require(std::binary_search(points.begin(), points.end(), std::uint64_t{p.target}),
                "a pointer to a cue that is no point", index);
    }
}

// Every form a save writes through: the forms that take the file relocate in
// place before the merge, and the edit holds the image as ranges of the input.
// All must be the image's bytes, or each must fail with the same text, so the
// music check of the image judges every one of them.
bool same_when_given_up(const SseqFile& file, std::uint64_t index, const Bytes* out,
                        const char* error, const quorvel::CueOptions& options = {}) {
    SseqFile copy = file;
    SseqFile other = file;
    Bytes given;
    Bytes written;
    Bytes edited;
    const std::string given_error =
        error_of([&] { given = quorvel::modified_image(std::move(copy), index, options); });
    const std::string pieces_error = error_of([&] {
        const quorvel::ModifiedPieces pieces =
            quorvel::modified_pieces(std::move(other), index, options);
        pieces.write([&written](std::span<const std::uint8_t> piece) {
            written.insert(written.end(), piece.begin(), piece.end());
        });
    });
    const std::string edit_error = error_of([&] {
        edited = quorvel::apply_edit(quorvel::modified_edit(file, index, options), file.data);
    });
    if (out != nullptr) {
        return given_error.empty() && pieces_error.empty() && edit_error.empty() && given == *out &&
               written == *out && edited == *out;
    }
    return error != nullptr && given_error == error && pieces_error == error && edit_error == error;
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
    check_coverage(file, index, points);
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
    check_image(file, index, out, {});
    const quorvel::CueOptions loop_cues{true};
    const Bytes looped = modified_image(file, index, loop_cues);
    require(same_when_given_up(file, index, &looped, nullptr, loop_cues),
            "loop cues: the file given up gives another image", index);
    check_image(file, index, looped, loop_cues);
}

// With call cues, alone and with loop cues: the music checker judges every
// image; a refusal must be one of the writer's, and "nothing new to add" must
// mean that the placement has no points.
void run_call_cues(const SseqFile& file, std::uint64_t index) {
    for (const quorvel::CueOptions options :
         {quorvel::CueOptions{false, true}, quorvel::CueOptions{true, true}}) {
        const quorvel::CuePlacement placement = quorvel::cue_placement(file, index, options);
        require(placement.cued <= placement.wait_notes, "more cued notes than notes", index);
        Bytes out;
        try {
            out = modified_image(file, index, options);
        } catch (const ParseError& error) {
            const bool nothing = std::string(error.what()) == "There is nothing new to add.";
            require(nothing ? placement.points.empty() : is_refusal(error),
                    "unexpected failure of modified_image with call cues", index);
            require(same_when_given_up(file, index, nullptr, error.what(), options),
                    "call cues: the file given up fails otherwise", index);
            continue;
        }
        require(out.size() == file.data.size() + 4 * placement.points.size(),
                "call cues: the image is not 4 bytes per point longer", index);
        require(same_when_given_up(file, index, &out, nullptr, options),
                "call cues: the file given up gives another image", index);
        check_image(file, index, out, options);
    }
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
        run_call_cues(file, index);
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
