// Where the cue goes in one track: in front of the first note after each wait,
// unless a "setvar 2, 1" already stands between that wait and that note.
// Jumps and calls are not followed; the walk is linear in byte order.
#include "insertion/insertion.h"

#include <algorithm>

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
    Command cmd;
    for (CommandWalk walk(file.data, file.seq_offset, start, end); walk.step(cmd);) {
        if (cmd.is_wait) {
            after_wait = true;
            already_fixed = false;
        } else if (after_wait && cmd.is_fixed_setvar) {
            already_fixed = true;
        } else if (after_wait && cmd.is_note) {
            if (!already_fixed) {
                points.push_back(walk.offset());
            }
            after_wait = false;
            already_fixed = false;
        }
    }
    return points;
}

CuePlan cue_plan(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    CuePlan plan;
    plan.before = insertion_points(file, index);
    if (options.loop_cues) {
        for (const PointerRef& ref : file.pointers) {
            const bool jump_or_call = ref.opcode == OP_JUMP || ref.opcode == OP_CALL;
            if (jump_or_call &&
                std::binary_search(plan.before.begin(), plan.before.end(), ref.target)) {
                plan.landing.push_back(ref.operand_offset - 1);
            }
        }
        std::sort(plan.landing.begin(), plan.landing.end());
    }
    return plan;
}

}  // namespace quorvel
