// The coverage of the cue rule in one track. The region is walked as the rule
// walks it; code reached by calls is walked straight on from each call target,
// once per target and once per command, so a file of any size or shape (calls
// in a cycle, targets into the middle of a command) costs one pass over it.
#include "insertion/coverage.h"

#include <algorithm>
#include <set>

#include "insertion/insertion.h"
#include "model/reachable.h"
#include "model/command.h"

namespace quorvel {

namespace {

class Analysis {
  public:
    Analysis(const SseqFile& file, std::uint64_t index)
        : file_(file),
          notes_(notes_after_waits(file, index)),
          points_(notes_.points),
          relocated_(file.seq_size, false),
          region_note_(file.seq_size, false),
          walked_(file.seq_size, false),
          queued_(file.seq_size, false) {
        for (const PointerRef& ref : file.pointers) {
            if (ref.operand_offset < relocated_.size()) {
                relocated_[ref.operand_offset] = true;
            }
            if (is_jump_or_call(ref.opcode) && is_point(ref.target)) {
                result_.pointers_to_cues.push_back({std::uint64_t{ref.operand_offset} - 1,
                                                    static_cast<std::uint8_t>(ref.opcode),
                                                    std::uint32_t{ref.target}, true});
            }
        }
        // A save relocates the pointers of every phrase a track can reach too.
        const ReachableCode code(file);
        for (const PointerRef& ref : code.unlisted_pointers(file)) {
            if (ref.operand_offset >= relocated_.size() || relocated_[ref.operand_offset]) {
                continue;
            }
            relocated_[ref.operand_offset] = true;
            if (is_jump_or_call(ref.opcode) && is_point(ref.target)) {
                result_.pointers_to_cues.push_back({std::uint64_t{ref.operand_offset} - 1,
                                                    static_cast<std::uint8_t>(ref.opcode),
                                                    std::uint32_t{ref.target}, true});
            }
        }
        result_.insertion_points = points_.size();
        result_.already_cued = notes_.cued.size();
    }

    Coverage run(std::uint32_t start) {
        walk_region(start);
        // The list grows while it is walked: nested calls join its end.
        for (std::size_t k = 0; k < result_.called.size(); ++k) {
            result_.called[k].stop = walk_called(k);
        }
        std::sort(result_.pointers_to_cues.begin(), result_.pointers_to_cues.end(),
                  [](const PointerToCue& a, const PointerToCue& b) {
                      return a.command_offset < b.command_offset;
                  });
        return std::move(result_);
    }

  private:
    static bool is_jump_or_call(std::uint8_t opcode) {
        return opcode == OP_JUMP || opcode == OP_CALL;
    }

    bool is_point(std::uint64_t offset) const {
        return std::binary_search(points_.begin(), points_.end(), offset);
    }

    // Steps a walk that has a command left; false when the bytes at its next
    // offset do not decode as a command.
    static bool decodes(CommandWalk& walk, Command& cmd) {
        try {
            return walk.step(cmd);
        } catch (const ParseError&) {
            // Called code may start anywhere; bytes that are no command end
            // that walk and are reported, they are not a failure of the file.
            return false;
        }
    }

    void queue_call(const Command& cmd) {
        if (cmd.opcode != OP_CALL) {
            return;
        }
        const bool fresh = cmd.target < file_.seq_size ? !queued_[cmd.target]
                                                       : queued_outside_.insert(cmd.target).second;
        if (fresh) {
            if (cmd.target < file_.seq_size) {
                queued_[cmd.target] = true;
            }
            result_.called.push_back({cmd.target, CallStop::OUTSIDE, {}});
        }
    }

    // Loading decoded the region with these limits, so every command decodes.
    void walk_region(std::uint32_t start) {
        Command cmd;
        for (CommandWalk walk(file_.data, file_.seq_offset, start, file_.region_end(start));
             walk.step(cmd);) {
            if (cmd.is_note) {
                region_note_[walk.offset()] = true;
                ++result_.region_notes;
            }
            queue_call(cmd);
        }
    }

    // Walks entry k of result_.called; by position, since nested calls grow
    // the list and may move its entries.
    CallStop walk_called(std::size_t k) {
        const std::uint64_t seq_size = file_.seq_size;
        if (result_.called[k].entry >= seq_size) {
            return CallStop::OUTSIDE;
        }
        CommandWalk walk(file_.data, file_.seq_offset, result_.called[k].entry, seq_size);
        Command cmd;
        for (;;) {
            if (walk.next() >= seq_size) {
                return CallStop::DATA_END;
            }
            if (walked_[walk.next()]) {
                return CallStop::WALKED;
            }
            walked_[walk.next()] = true;
            if (!decodes(walk, cmd)) {
                return CallStop::UNDECODABLE;
            }
            note_called(k, walk.offset(), cmd);
            if (cmd.opcode == OP_RETURN || cmd.is_end) {
                return cmd.is_end ? CallStop::END : CallStop::RETURN;
            }
        }
    }

    void note_called(std::size_t k, std::uint64_t offset, const Command& cmd) {
        if (cmd.is_note && !region_note_[offset]) {
            result_.called[k].notes.push_back(offset);
        }
        if (is_jump_or_call(cmd.opcode) && is_point(cmd.target) &&
            !relocated_[cmd.pointer_offset - file_.seq_offset]) {
            result_.pointers_to_cues.push_back({offset, cmd.opcode, cmd.target, false});
        }
        queue_call(cmd);
    }

    const SseqFile& file_;
    const NotesAfterWaits notes_;
    const std::vector<std::uint64_t>& points_;  // notes_.points
    std::vector<bool> relocated_;               // by operand offset: a save relocates it
    std::vector<bool> region_note_;             // by offset: a note the region walk passes
    std::vector<bool> walked_;                  // by offset: a command start of called code
    std::vector<bool> queued_;                  // by offset: a call target already listed
    std::set<std::uint32_t> queued_outside_;    // call targets outside the data, listed
    Coverage result_;
};

}  // namespace

Coverage coverage(const SseqFile& file, std::uint64_t index) {
    Analysis analysis(file, index);
    return analysis.run(file.tracks[index].offset);
}

std::uint64_t call_only_notes(const Coverage& coverage) {
    std::uint64_t count = 0;
    for (const CalledCode& code : coverage.called) {
        count += code.notes.size();
    }
    return count;
}

}  // namespace quorvel
