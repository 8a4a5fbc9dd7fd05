// The first pass of a track as the DS sequence player plays it: every command
// in playing order, with its tick, how play arrived at it, the call/loop stack
// and the note-wait mode in force, and how the pass ended. Calls are followed
// to depth 3 (deeper ones are skipped, as the player skips them), loop blocks
// run their count, a backward Jump or an End ends the pass, a forward Jump is
// followed. The walk holds no list of what it played, so its cost and memory
// stay linear in the commands played and small for any song; what to keep is
// the caller's choice. Offsets are sequence-relative unless a Command says
// otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/command.h"
#include "model/sseq_file.h"

namespace quorvel {

// The player's call/loop stack holds three frames; a Call or loop start at
// depth 3 does nothing.
constexpr std::size_t MAX_CALL_DEPTH = 3;

// How play came to a command.
enum class Arrival : std::uint8_t {
    OPEN,          // the track starts here
    FALL_THROUGH,  // the command before it in bytes ran and did not leave
    RETURN,        // a Return came back behind its Call (or to a loop start)
    LOOP_BACK,     // a loop end went back behind its loop start
    JUMP,          // a forward Jump aimed here
    CALL,          // a Call aimed here
};

// One frame of the call/loop stack.
struct StackFrame {
    std::uint32_t position = 0;  // where Return or loop end goes: behind the Call or the loop start
    bool loop = false;           // pushed by a loop start, else by a Call
    std::uint8_t count =
        0;  // loop runs still to come (0: endless); a Call's is the slot's stale count
};

// What the walk could not know or could not follow. Each is listed once per
// kind and offset, with the first tick it happened at.
enum class PassFlag : std::uint8_t {
    RANDOM,       // a random (0xA0) wait, transpose, tempo, note-wait, tie or loop count: the lower
                  // bound is used
    VARIABLE,     // the same from a variable (0xA1): a wait of 0, a loop count of 1, the others
                  // unchanged
    CONDITIONAL,  // an 0xA2 after a comparison: taken to run
    TIE,          // tie mode switched on: notes are legato, not as drawn
    NOTE_WAIT_ZERO,  // a duration-0 note in note-wait mode: it waits an unknown time, 0 is used
    NOT_OPENED,      // no first pass opens the track at its offset: walked from tick 0
    NOT_ALLOCATED,   // the 0xFE mask does not allocate the track, so the player never plays it
    DECODER_LIMIT,   // a prefix or 0xFE the player reads otherwise than the decoder: stopped
    UNDECODABLE,     // bytes that do not decode as a command, or a target outside the data: stopped
    TOO_LONG,        // more commands than the walk's limit: stopped
};

struct FlagAt {
    PassFlag flag = PassFlag::RANDOM;
    std::uint64_t offset = 0;  // the command, or the track's start for NOT_OPENED/NOT_ALLOCATED
    std::uint64_t tick = 0;    // the first tick it happened at
};

// How the first pass ended.
enum class PassEnd : std::uint8_t {
    END,       // an End (0xFF): notes still sounding are cut here
    LOOP,      // a Jump to its own offset or before, or the loop end of an endless loop block
    DATA_END,  // play ran off the end of the sequence data
    STOPPED,   // the walk could not go on: see the flags
};

// A Call the player skips because the stack is full; listed once per offset.
struct SkippedCall {
    std::uint64_t offset = 0;      // the Call
    std::uint64_t first_tick = 0;  // its first skipped playing
    std::uint64_t times = 0;       // how often it was skipped
};

struct PassSummary {
    PassEnd end = PassEnd::END;
    std::uint64_t end_tick = 0;    // the length of the pass
    std::uint64_t end_offset = 0;  // the command that ended it, or where play stopped
    std::uint32_t loop_target =
        0;                  // LOOP: where play goes on (the Jump's target or the loop start)
    std::string stop_text;  // STOPPED: why, in a sentence
    std::vector<SkippedCall> skipped_calls;  // in the order first met
    std::vector<FlagAt> flags;               // in the order they were met
    std::uint64_t commands = 0;              // commands played
};

// One command as it plays. The stack span stays valid until the next step.
struct PlayedCommand {
    Command command;            // as decoded: its offsets are absolute
    std::uint64_t offset = 0;   // sequence-relative: where the command starts
    std::uint64_t tick = 0;     // the tick it runs at
    std::uint64_t advance = 0;  // ticks it moves the track's time by (a wait, a note-wait note)
    Arrival arrival = Arrival::OPEN;
    std::span<const StackFrame> stack;  // the frames in force when it runs, outermost first
    bool note_wait = true;              // the mode in force when it runs
    std::int8_t transpose = 0;          // the transpose in force when it runs
    bool conditional = false;           // behind an 0xA2 prefix
    // The command's effect: its opcode, or the sub-command behind an 0xA0/0xA1.
    std::uint8_t op = 0;
    bool random = false;    // 0xA0: value is the lower bound, value_max the upper
    bool variable = false;  // 0xA1: value is the variable's number
    // The value the walk uses: a wait's or note's ticks, a Cx/Dx byte, a tempo
    // in bpm, a loop count; for a random one its lower bound.
    std::int32_t value = 0;
    std::int32_t value_max = 0;  // equals value unless random
    std::uint8_t key = 0;        // a note: the key played, after transpose, 0..127
    std::uint8_t velocity = 0;   // a note
    bool skipped = false;        // a Call or loop start at full depth: it does nothing
};

// Where a track's first pass starts.
struct TrackStart {
    std::int32_t track = 0;    // its number, 0..255 as an OpenTrack gives it
    std::uint32_t offset = 0;  // sequence-relative
    std::uint64_t tick = 0;    // the tick its first command runs at
    bool opened = true;        // a first pass opens it there (track 0 is always open at 0)
    bool allocated = true;     // the 0xFE mask at the start allocates it (track 0 always)
};

// The tracks to walk, ascending by number and then offset: track 0 at 0, each
// track number at the first place a first pass opens it (from track 0 on),
// and every entry of file.tracks that is not one of these. A track opened by a
// higher-numbered one starts a tick later, as the player steps tracks in
// order. One not opened, or not allocated, starts at tick 0 and says so.
// Throws nothing for a loaded file: walks that cannot go on just stop.
std::vector<TrackStart> track_starts(const SseqFile& file);

// The same starts, and after them every further place a first pass opens a
// track at (a track opened again elsewhere, even the opener itself, and a
// number the mask leaves out), each once, up to MAX_OPENED_STARTS in all.
// For the analyses that must not put a cue where any track might play it.
std::vector<TrackStart> every_opened_start(const SseqFile& file);
constexpr std::size_t MAX_OPENED_STARTS = 1024;

// The tracks the player allocates, a bit per track number: track 0 always, and
// those the 0xFE mask names when it is the sequence's first command. The
// player ignores an open of any other number, so such a track never plays.
std::uint32_t allocation_mask(const SseqFile& file);
bool is_allocated(std::uint32_t mask, std::int32_t track);

// Walks one track's first pass, a command per step.
class FirstPass {
  public:
    // The default limit on commands played: twice the sequence data's bytes,
    // and never below 2^18. Far beyond any real song, with room for a large
    // one whose phrases are called thousands of times, but it keeps a small
    // song of nested loop blocks from walking for minutes.
    static std::uint64_t default_limit(const SseqFile& file);

    // Requires: file outlives the walk. A start that was not opened or not
    // allocated puts its flag first in the summary. A limit of 0 is the default.
    FirstPass(const SseqFile& file, const TrackStart& start, std::uint64_t limit = 0);

    // Plays the next command into played; false once the pass has ended, with
    // summary() complete.
    bool step(PlayedCommand& played);

    const PassSummary& summary() const { return summary_; }

  private:
    void flag(PassFlag flag, std::uint64_t offset, std::uint64_t tick);
    void stop(PassEnd end, std::uint64_t offset);
    void stop_flagged(PassFlag flag, std::uint64_t offset, std::string text);
    bool decode(PlayedCommand& played);
    void run(PlayedCommand& played);

    const SseqFile& file_;
    std::uint64_t limit_;
    std::uint64_t pos_;
    std::uint64_t tick_;
    Arrival arrival_ = Arrival::OPEN;
    // Slots keep their count when popped: the player reads a stale one when a
    // loop end meets a Call's frame.
    std::array<StackFrame, MAX_CALL_DEPTH> stack_{};
    std::size_t depth_ = 0;
    bool note_wait_ = true;
    std::int8_t transpose_ = 0;
    bool compared_ = false;     // a comparison ran: an 0xA2 may skip
    bool conditional_ = false;  // the last command was 0xA2
    bool first_ = true;
    bool done_ = false;
    PassSummary summary_;
    std::set<std::pair<PassFlag, std::uint64_t>> flagged_;
    std::map<std::uint64_t, std::size_t> skipped_at_;  // Call offset -> entry of skipped_calls
};

// Names of the flags and ends, for reports and JSON: "random", "variable",
// "conditional", "tie", "note-wait-0", "not-opened", "not-allocated",
// "decoder-limit", "undecodable", "too-long"; "end", "loop", "data-end",
// "stopped".
const char* flag_name(PassFlag flag);
const char* end_name(PassEnd end);

}  // namespace quorvel
