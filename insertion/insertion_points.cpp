// Where the cue goes in one track: in front of the first note after each wait,
// unless a "setvar 2, 1" already stands between that wait and that note.
// Jumps and calls are not followed; the walk is linear in byte order.
#include "insertion/insertion.h"

#include "model/command.h"

namespace quorvel {

std::vector<std::uint64_t> insertion_points(const SseqFile& file, std::uint64_t index) {
    if (index >= file.tracks.size()) {
        throw ParseError("Invalid track.");
    }
    const std::uint32_t start = file.tracks[index].offset;
    const std::uint32_t end = file.region_end(start);
    std::vector<std::uint64_t> points;
    bool after_wait = false;
    bool already_fixed = false;
    for (std::uint64_t offset = start; offset < end;) {
        Command cmd;
        const std::uint64_t next = parse_command(file.data, file.seq_offset + offset,
                                                 file.seq_offset + std::uint64_t{end}, cmd);
        if (cmd.is_wait) {
            after_wait = true;
            already_fixed = false;
        } else if (after_wait && cmd.is_fixed_setvar) {
            already_fixed = true;
        } else if (after_wait && cmd.is_note) {
            if (!already_fixed) {
                points.push_back(offset);
            }
            after_wait = false;
            already_fixed = false;
        }
        if (cmd.is_end) {
            break;
        }
        offset = next - file.seq_offset;
    }
    return points;
}

}  // namespace quorvel
