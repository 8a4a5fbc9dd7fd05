// Every track's notes over time, with the cues: the first pass of each track
// as the player plays it, the tempo map that turns ticks into seconds, and for
// each note whether a cue sounds right before it or, for a note that follows
// a wait without one, why not. It reads the model and a cue plan that cue
// insertion made; drawing it is the layout's job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/cue_plan.h"
#include "model/first_pass.h"
#include "model/sseq_file.h"

namespace quorvel {

// 48 ticks make a quarter note: the player has no beat of its own, but the
// tempo command counts quarter notes of 48 ticks.
constexpr std::uint64_t TICKS_PER_BEAT = 48;

// What a note's cue is.
enum class CueState : std::uint8_t {
    NONE,       // it follows no wait (the first note, a chord, a note after a note): none is due
    CUED,       // a cue sounds right before it
    CALLED,     // it follows a wait, but in a called phrase, where the cues do not go
    NOTE_WAIT,  // its time comes from a note in note-wait mode, which is no wait
    SHARED,     // another track plays it too, so a cue there would sound there as well
    POINTER,    // play reaches it through a pointer that lands behind its cue
    MISSED,     // it follows a wait and gets no cue (a random or variable wait, or no cue planned)
};

struct TimedNote {
    std::uint64_t tick = 0;
    std::uint64_t offset = 0;    // sequence-relative
    std::uint32_t duration = 0;  // as written
    std::uint64_t length = 0;    // ticks it sounds: duration, cut at an End
    std::uint8_t key = 0;        // after transpose
    std::uint8_t velocity = 0;
    CueState cue = CueState::NONE;
    bool existing_cue = false;  // CUED by a cue the song holds already
    bool in_call = false;       // played inside a called phrase
    bool cut = false;           // an End stopped it before its duration
};

struct TrackTimeline {
    TrackStart start;
    PassSummary pass;
    std::optional<std::uint64_t> loop_tick;  // where the loop target first played, if it did
    bool judged = false;                     // its notes' cue states were judged against the plan
    std::vector<TimedNote> notes;            // in playing order, so ascending by tick
    std::uint64_t stray_cues = 0;            // cues that sound with no note right behind them
    // Ticks (ascending) at which a Jump or Call of this pass lands on a cue
    // the plan aims it at, the loop's Jump at the end of the pass included.
    std::vector<std::uint64_t> landings;
};

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t bpm = 120;
};

// Which cues the timeline shows.
struct TimelineCues {
    // The plan for an entry of file.tracks (a position, not a track number);
    // none gives no cues at all.
    std::function<CuePlan(std::uint64_t index)> plan_for;
    // A chosen entry: its plan sounds on every track, and only its notes are
    // judged. None: each listed track is judged under its own plan.
    std::optional<std::uint64_t> chosen;
};

class Timeline {
  public:
    std::vector<TrackTimeline> tracks;  // as track_starts lists them
    std::vector<TempoChange>
        tempo;                   // ascending, the first at tick 0; 120 bpm when the song sets none
    std::uint64_t end_tick = 0;  // the longest first pass
    bool tempo_zero = false;     // a tempo of 0 stops the song; it is left out of the map

    // Seconds from the start to `tick`, by the player's frame rate.
    double seconds(double tick) const;
    // The tick at `seconds`: the inverse of seconds().
    double tick_at(double seconds) const;
    // The index in tracks of the track with this number (its first start), if any.
    std::optional<std::size_t> find(std::int32_t track) const;
};

// Seconds one tick lasts at one bpm: 240 timer units a tick over the sound
// frame rate (33 513 982 Hz / 64 / 2728, about 191.956 Hz).
double seconds_per_tick_at_1_bpm();

// Walks every track of track_starts(file) and judges each note's cue.
// Throws nothing that a loaded file can cause: a walk that cannot go on stops
// and flags it; what plan_for throws passes through.
Timeline build_timeline(const SseqFile& file, const TimelineCues& cues = {});

// "C4" for key 60, "C#-1" for key 1 (middle C is C4).
std::string note_name(std::uint8_t key);
// "cue", "none", "called", "note-wait", "shared", "pointer", "missed".
const char* cue_state_name(CueState state);

}  // namespace quorvel
