// Where the cue goes in one track: in front of the first note after each wait,
// unless a "setvar 2, 1" already stands between that wait and that note.
// Jumps and calls are not followed; the walk is linear in byte order.
#include "insertion/insertion.h"

#include "model/command.h"

namespace quorvel {

NotesAfterWaits notes_after_waits(const SseqFile& file, std::uint64_t index) {
    if (index >= file.tracks.size()) {
        throw ParseError("Invalid track.");
    }
    const std::uint32_t start = file.tracks[index].offset;
    const std::uint32_t end = file.region_end(start);
    NotesAfterWaits notes;
    bool after_wait = false;
    bool already_fixed = false;
    Command cmd;
    for (CommandWalk walk(file.data, file.seq_offset, start, end); walk.step(cmd);) {
        if (cmd.is_wait) {
            after_wait = true;
            already_fixed = false;
        } else if (after_wait && cmd.is_fixed_setvar) {
            already_fixed = true;
        } else if (after_wait && cmd.is_note) {
            (already_fixed ? notes.cued : notes.points).push_back(walk.offset());
            after_wait = false;
            already_fixed = false;
        }
    }
    return notes;
}

std::vector<std::uint64_t> insertion_points(const SseqFile& file, std::uint64_t index) {
    return notes_after_waits(file, index).points;
}

}  // namespace quorvel
