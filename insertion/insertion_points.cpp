// Where the cue goes in one track: in front of the first note after each wait,
// unless a "setvar 2, 1" already stands between that wait and that note.
// Jumps and calls are not followed; the walk is linear in byte order.
#include <vector>

#include "model/command.h"
#include "model/sseq_file.h"

namespace quorvel {

std::vector<std::uint64_t> SseqFile::insertion_points(std::uint64_t index) const {
    if (index >= tracks.size()) {
        throw ParseError("Invalid track.");
    }
    const std::uint32_t start = tracks[index].offset;
    const std::uint32_t end = region_end(start);
    std::vector<std::uint64_t> points;
    bool after_wait = false;
    bool already_fixed = false;
    for (std::uint64_t pos = start; pos < end;) {
        Command cmd;
        const std::uint64_t next =
            parse_command(data, seq_offset + pos, seq_offset + std::uint64_t{end}, cmd);
        if (cmd.is_wait) {
            after_wait = true;
            already_fixed = false;
        } else if (after_wait && cmd.is_fixed_setvar) {
            already_fixed = true;
        } else if (after_wait && cmd.is_note) {
            if (!already_fixed) {
                points.push_back(pos);
            }
            after_wait = false;
            already_fixed = false;
        }
        if (cmd.is_end) {
            break;
        }
        pos = next - seq_offset;
    }
    return points;
}

}  // namespace quorvel
