// Where the cue goes in one track: in front of the first note after each wait,
// unless a "setvar 2, 1" already stands between that wait and that note.
// Jumps and calls are not followed; the walk is linear in byte order. A note
// behind "if" prefixes gets its cue in front of the first of them.
#include "insertion/insertion.h"
#include "model/reachable.h"

#include <algorithm>

#include "model/command.h"

namespace quorvel {

namespace {

constexpr std::uint64_t NO_PREFIX = static_cast<std::uint64_t>(-1);

// Whether a variable command's four bytes are the cue, exactly.
bool is_cue(const std::uint8_t* command) {
    return std::equal(BAH_BYTES.begin(), BAH_BYTES.end(), command);
}

}  // namespace

NotesAfterWaits notes_after_waits(const SseqFile& file, std::uint64_t index) {
    if (index >= file.tracks.size()) {
        throw ParseError("Invalid track.");
    }
    const std::uint32_t start = file.tracks[index].offset;
    const std::uint32_t end = file.region_end(start);
    NotesAfterWaits notes;
    bool after_wait = false;
    bool already_fixed = false;
    // An "if" prefix governs the command behind it, so a cue between the two
    // would take the condition from the note: the cue goes in front of it.
    std::uint64_t prefix = NO_PREFIX;
    for (CommandSteps walk(file.data, file.seq_offset, start, end); walk.step();) {
        const std::uint8_t opcode = walk.opcode();
        const std::uint64_t prefixed = prefix;
        prefix = opcode == OP_IF ? (prefixed == NO_PREFIX ? walk.offset() : prefixed) : NO_PREFIX;
        if (opcode == OP_WAIT) {
            after_wait = true;
            already_fixed = false;
        } else if (after_wait && opcode == OP_SETVAR && is_cue(walk.bytes())) {
            already_fixed = true;
        } else if (after_wait && opcode < 0x80) {  // a note
            if (already_fixed) {
                notes.cued.push_back(walk.offset());
            } else {
                notes.points.push_back(prefixed == NO_PREFIX ? walk.offset() : prefixed);
            }
            after_wait = false;
            already_fixed = false;
        }
    }
    return notes;
}

std::vector<std::uint64_t> insertion_points(const SseqFile& file, std::uint64_t index) {
    return notes_after_waits(file, index).points;
}

CuePlan cue_plan(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    CuePlan plan;
    CuePlacement placement;
    if (options.call_cues) {
        placement = cue_placement(file, index, options);
    } else {
        placement.points = insertion_points(file, index);
    }
    // The writer's own choice of the pointers that land on a cue, among all
    // it relocates: also the Jumps and Calls only the reachable walk finds.
    const ReachableCode code(file);
    const AimedPointers aimed = aim_pointers(file, code, placement.points, placement, options);
    for (std::size_t k = 0; k < aimed.count(file); ++k) {
        if (aimed.to_cue[k]) {
            // Operands sit one byte behind their Jump's or Call's opcode.
            plan.landing.push_back(std::uint64_t{aimed.pointer(file, k).operand_offset} - 1);
        }
    }
    plan.before = std::move(placement.points);
    std::sort(plan.landing.begin(), plan.landing.end());
    plan.landing.erase(std::unique(plan.landing.begin(), plan.landing.end()), plan.landing.end());
    return plan;
}

PlannedSave plan_save(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    PlannedSave plan;
    plan.options = options;
    if (options.call_cues) {
        plan.placement = cue_placement(file, index, options);
    } else {
        plan.placement.points = insertion_points(file, index);
    }
    // A song without points is never written, so it needs no walk.
    if (!plan.has_points()) {
        return plan;
    }
    const ReachableCode& code = plan.code.emplace(file);
    if (options.loop_cues) {
        const AimedPointers& aimed = plan.aimed.emplace(
            aim_pointers(file, code, plan.placement.points, plan.placement, options));
        // cue_plan's landings, counted: a pointer the loader lists twice lands once.
        std::vector<std::uint64_t> landing;
        for (std::size_t k = 0; k < aimed.count(file); ++k) {
            if (aimed.to_cue[k]) {
                landing.push_back(aimed.pointer(file, k).operand_offset);
            }
        }
        std::sort(landing.begin(), landing.end());
        plan.sent_to_cue = static_cast<std::uint64_t>(std::unique(landing.begin(), landing.end()) -
                                                      landing.begin());
    }
    return plan;
}

}  // namespace quorvel
