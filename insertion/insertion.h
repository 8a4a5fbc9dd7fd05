// Cue insertion over a loaded SseqFile: where the cue "setvar 2, 1" goes in one
// track, the preview report of those places, and the modified file image with
// the cues in and every listed pointer relocated, whole or as the ranges of the
// input it is made of. Only the forms that take a file given up change it;
// writing to disk is write_file_atomically's job.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/cue_plan.h"
#include "model/reachable.h"
#include "model/sseq_file.h"
#include "output/edit.h"
#include "output/file_io.h"

namespace quorvel {

// The cue: the variable command "setvar 2, 1" (opcode B0, variable 2, value 1
// as a 16-bit little-endian number).
inline constexpr std::array<std::uint8_t, 4> BAH_BYTES{0xB0, 0x02, 0x01, 0x00};

// Sequence-relative offsets of the notes of track entry `index` (a position in
// file.tracks, not a track number) that need a cue, strictly ascending: the
// first note after each wait, unless a "setvar 2, 1" already stands between.
// Throws "Invalid track." when index >= file.tracks.size(), and decoder errors.
std::vector<std::uint64_t> insertion_points(const SseqFile& file, std::uint64_t index);

// The first note after each wait of track entry `index`, in two lists, each
// sequence-relative and ascending: those that need a cue (insertion_points)
// and those that already have one, as a song saved with cues has. Throws what
// insertion_points throws.
struct NotesAfterWaits {
    std::vector<std::uint64_t> points;
    std::vector<std::uint64_t> cued;
};
NotesAfterWaits notes_after_waits(const SseqFile& file, std::uint64_t index);

// The preview report of track entry `index`, CR LF after every line.
// Throws what insertion_points throws, before any text is built.
std::wstring preview(const SseqFile& file, std::uint64_t index);

struct CueOptions;

// The same report; with options.call_cues it goes on with the cues in called
// phrases: how many, the notes they serve, and the places that add to the
// report's list (and those they leave out).
std::wstring preview(const SseqFile& file, std::uint64_t index, const CueOptions& options);

// Choices for modified_image; the defaults give the window's bytes.
struct CueOptions {
    // A listed Jump or Call whose target is an insertion point is sent to the
    // cue in front of that note instead of the note, so a loop back to it plays
    // the cue every time round. OpenTrack targets never move to a cue.
    bool loop_cues = false;
    // Cues follow the track as it plays its first pass: every note that
    // follows a wait gets one, also in called phrases, placed and aimed so
    // that no cue sounds anywhere else (see cue_placement).
    bool call_cues = false;
};

// Why a note that follows a wait as the track plays stays without a cue.
enum class ExceptionKind : std::uint8_t {
    SHARED,   // its window is also played by another track
    CONTEXT,  // also played by this track where no note that follows a wait comes next
    DEPTH,    // behind a call the player skips at depth 3, so never played
};

struct CueException {
    ExceptionKind kind = ExceptionKind::SHARED;
    std::uint64_t offset = 0;          // sequence-relative: the note, or for DEPTH the skipped Call
    std::vector<std::uint64_t> ticks;  // the ticks the note plays at (none for DEPTH)
    std::vector<std::int32_t> other_tracks;  // SHARED: the tracks that also play its window
};

// Where the cues of track entry `index` go under `options`, and which notes
// they serve, for the programs and the picture of a track to show the same
// thing a save writes.
struct CuePlacement {
    std::vector<std::uint64_t> points;  // sequence-relative, ascending: a cue in front of each
    // call_cues only: operand offsets (ascending) of the Jumps and Calls that
    // land on the cue in front of their target instead of behind it.
    std::vector<std::uint64_t> aimed;
    // Operand offsets (ascending) of the Jumps and Calls that some track's
    // first pass follows; loop cues with call cues aim only the others.
    std::vector<std::uint64_t> followed;
    // Sequence-relative offsets (ascending, once each) of the notes that
    // follow a wait as the track plays and hear a cue: inserted, or one the
    // input already had.
    std::vector<std::uint64_t> served_notes;
    std::uint64_t wait_notes = 0;  // playings of a note that follows a wait on the first pass
    std::uint64_t cued = 0;        // of those, the playings that hear a cue after the save
    std::vector<CueException> exceptions;  // by offset, then kind; once per note offset
    // Some track's first pass played more commands than the walk follows, so
    // what its rest hears is unknown: call cues cannot be written.
    bool cut = false;
};

// The cues of track entry `index` under `options`. Without call_cues the
// points are insertion_points(file, index); with it, the first pass of every
// track decides: a cue goes in front of a note that follows a wait when every
// way the track reaches it wants the cue (and the Jumps and Calls that lead
// there are aimed at it), or further back in its window, in front of the Call
// of a call site that wants it. Throws what insertion_points throws.
CuePlacement cue_placement(const SseqFile& file, std::uint64_t index,
                           const CueOptions& options = {});

// The complete modified file for track entry `index`: the cue in front of
// every insertion point, every listed pointer relocated, the file size, DATA
// block size and sequence-data offset patched. Its size is file.data.size()
// plus 4 per cue. Touches no file. A relocated target is the sequence-relative
// offset of the byte it pointed at, or with options.loop_cues of the cue in
// front of it (4 less) for a Jump or Call that targets a point.
// Throws what insertion_points throws, "There is nothing new to add.",
// "The DATA block overlaps the file header." when the DATA block starts
// before offset 12 (its fields would share bytes with the file-size field),
// "The sequence data overlaps the header." when it starts before the end of
// the DATA block header (the patched fields would change the song),
// "The commands at the start of the sequence data overlap a track." (no
// track starts at 0, and the loader's straight walk from there runs across a
// track's start inside a command),
// "The modified file is too large." when the image or the DATA block size
// would not fit 32 bits, and "A relocated pointer does not fit in 24 bits.".
// Requires: file is as a load left it; that check relies on the load's walks.
Bytes modified_image(const SseqFile& file, std::uint64_t index, const CueOptions& options = {});

// The same image from a file that is given up, for callers that need the file
// no more: the image of modified_pieces, so its pointer list is let go before
// the image is made, and the input and the image are the only large buffers
// held at once. It throws what the other form throws, in the same order.
// Afterwards file holds no bytes and no pointers when an image was returned,
// and is unspecified after a throw.
Bytes modified_image(SseqFile&& file, std::uint64_t index, const CueOptions& options = {});

// The modified file as the ranges it is made of, for writing it without a whole
// copy in memory: the input with its pointers relocated and its three size
// fields patched (all three lie in front of the sequence data, which the
// refusals make sure of), with a cue in front of every point.
struct ModifiedPieces {
    Bytes input;                        // the patched input, as long as the loaded file
    std::uint64_t seq_offset = 0;       // position of the sequence data in input
    std::vector<std::uint64_t> points;  // sequence-relative, ascending: a cue in front of each

    // Bytes of the modified file: input.size() + 4 * points.size().
    std::uint64_t size() const { return input.size() + BAH_BYTES.size() * points.size(); }

    // Hands the modified file to put in order: input[0, seq_offset + p0), the
    // cue, input[seq_offset + p0, seq_offset + p1), the cue, ..., the rest of
    // input. Small ranges are gathered into pieces of at most 1 MiB; a range
    // of 64 KiB or more goes as it is. Throws what put throws.
    void write(const PutBytes& put) const;
};

// The pieces of modified_image(file, index, options), byte for byte, from a
// file that is given up: its bytes become the pieces' input and its pointer
// list is let go, so no second copy of the file is ever held. It throws what
// modified_image throws, in the same order. Afterwards file holds no bytes and
// no pointers when pieces were returned, and is unspecified after a throw.
ModifiedPieces modified_pieces(SseqFile&& file, std::uint64_t index,
                               const CueOptions& options = {});

// Where the cues of track entry `index` stand in the input, for the timeline:
// in front of each point of cue_placement, with the Jumps and Calls that land
// on a cue (those call cues aim, and with options.loop_cues every other
// listed one aimed at a point). Throws what cue_placement throws.
CuePlan cue_plan(const SseqFile& file, std::uint64_t index, const CueOptions& options = {});

// modified_image(file, index, options) as an edit of file.data, byte for byte:
// copies of the input around the cues, the relocated operands and the size
// fields that changed as new bytes, with the unchanged runs of under 16 bytes
// between them. Checked and refused as modified_image is,
// with the same texts in the same order. Touches no file.
Edit modified_edit(const SseqFile& file, std::uint64_t index, const CueOptions& options = {});

// The number of cues in an image that modified_image made from file.
std::uint64_t cue_count(const SseqFile& file, const Bytes& image);

// Every pointer the writer relocates (the loader's list, then those of
// reachable code it does not hold) and for each whether it lands on the cue
// in front of its target: the Jumps and Calls call cues aim, and with loop
// cues the others whose target is a point. The writer and the picture's cue
// plan both take it from here, so what is shown is what is saved.
struct AimedPointers {
    // The pointers after the loader's list, so that list is never copied.
    std::vector<PointerRef> unlisted;
    std::vector<bool> to_cue;  // per pointer, in that order

    std::size_t count(const SseqFile& file) const { return file.pointers.size() + unlisted.size(); }
    const PointerRef& pointer(const SseqFile& file, std::size_t k) const {
        return k < file.pointers.size() ? file.pointers[k] : unlisted[k - file.pointers.size()];
    }
};

// Requires: points ascending, sequence-relative; code walked over file.
AimedPointers aim_pointers(const SseqFile& file, const ReachableCode& code,
                           const std::vector<std::uint64_t>& points, const CuePlacement& placement,
                           const CueOptions& options);

// One save of track entry `index` under `options`, analysed once, for
// programs that save many songs and report on each: where its cues go, how
// many Jumps and Calls land on one, and the reachable walk the writer goes on
// with. The forms of modified_edit, modified_pieces and modified_image that
// take it give what their other forms give for the same index and options,
// with the same refusals and texts in the same order (those forms plan the
// same way themselves).
struct PlannedSave {
    CueOptions options;
    // cue_placement's with call_cues; without, only its points
    // (insertion_points).
    CuePlacement placement;
    // With loop_cues and points, the Jumps and Calls the save sends to a cue,
    // counted as sent_to_cue counts cue_plan's landings; otherwise 0.
    std::uint64_t sent_to_cue = 0;
    std::optional<ReachableCode> code;   // walked when there are points
    std::optional<AimedPointers> aimed;  // with loop_cues and points

    bool has_points() const { return !placement.points.empty(); }
};

// Throws what cue_placement throws (with call_cues) or insertion_points
// throws (without), and nothing else: every refusal of a save is left to
// the output's forms below.
PlannedSave plan_save(const SseqFile& file, std::uint64_t index, const CueOptions& options = {});

// The forms below make the output from the plan of track entry `index`, as
// modified_edit(file, index, plan.options) and the others do. The plan's walk
// reads the file's bytes. Requires: plan is plan_save's for this same file
// object, unchanged since.
Edit modified_edit(const SseqFile& file, PlannedSave plan);
ModifiedPieces modified_pieces(SseqFile&& file, PlannedSave plan);
Bytes modified_image(SseqFile&& file, PlannedSave plan);

// The modified file that pieces are made of, whole: the bytes pieces.write
// hands on, in one buffer of exactly pieces.size() bytes.
Bytes image_of(const ModifiedPieces& pieces);

}  // namespace quorvel
