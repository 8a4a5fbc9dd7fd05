// The timeline: each track's first pass with its notes, the cues that sound as
// it plays, and the tempo map.
#include "timeline/timeline.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "model/command.h"

namespace quorvel {

namespace {

// Timer units per tick, and the sound frame: 2728 OS ticks of 64 bus cycles.
constexpr double TIMER_UNITS_PER_TICK = 240.0;
constexpr double FRAME_RATE = 33513982.0 / (64.0 * 2728.0);

bool contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// What came last, as the cue words count it: a note after a wait follows the
// wait; after a note (or a note-wait note's time) it does not.
enum class Last : std::uint8_t { NOTHING, WAIT, NOTE_WAIT_TIME, NOTE };

struct TempoEvent {
    std::uint64_t tick;
    std::int32_t track;  // tracks step in number order, so a later one wins a tick
    std::uint64_t order;
    std::uint32_t bpm;
};

// One track's walk with the plan's cues.
class TrackWalk {
  public:
    TrackWalk(const SseqFile& file, const CuePlan& plan, bool judged,
              std::vector<TempoEvent>& tempo)
        : file_(file), plan_(plan), judged_(judged), tempo_(tempo) {}

    TrackTimeline run(const TrackStart& start) {
        TrackTimeline out;
        out.start = start;
        out.judged = judged_;
        FirstPass pass(file_, start);
        PlayedCommand p;
        std::uint64_t previous = 0;  // the command played before this one
        Last last = Last::NOTHING;
        bool cue_pending = false;
        bool pending_existing = false;
        while (pass.step(p)) {
            const bool cue = cue_sounds(p, previous);
            if (cue && (p.arrival == Arrival::JUMP || p.arrival == Arrival::CALL)) {
                out.landings.push_back(p.tick);
            }
            previous = p.offset;
            if (cue || (p.command.is_fixed_setvar && !p.conditional)) {
                cue_pending = true;
                pending_existing = !cue;
            }
            if (p.command.is_note) {
                TimedNote note;
                note.tick = p.tick;
                note.offset = p.offset;
                note.duration = static_cast<std::uint32_t>(p.value);
                note.length = note.duration;
                note.key = p.key;
                note.velocity = p.velocity;
                note.in_call = in_call(p);
                if (cue_pending) {
                    note.cue = CueState::CUED;
                    note.existing_cue = pending_existing;
                } else if (last == Last::WAIT || last == Last::NOTE_WAIT_TIME) {
                    note.cue = judged_ ? missed(p, note, last) : CueState::NONE;
                }
                cue_pending = false;
                out.notes.push_back(note);
                last = p.note_wait ? Last::NOTE_WAIT_TIME : Last::NOTE;
            } else if (p.op == OP_WAIT &&
                       (p.advance > 0 || p.variable || (p.random && p.value_max > 0))) {
                if (cue_pending) {
                    ++out.stray_cues;
                }
                cue_pending = false;
                last = Last::WAIT;
            } else if (p.op == OP_TEMPO && !p.variable) {
                tempo_.push_back({p.tick, start.track, order_++,
                                  static_cast<std::uint32_t>(std::max(p.value, 0))});
            }
        }
        out.pass = pass.summary();
        if (cue_pending) {
            ++out.stray_cues;
        }
        if (out.pass.end == PassEnd::END) {
            for (TimedNote& note : out.notes) {
                if (note.tick + note.length > out.pass.end_tick) {
                    note.length = out.pass.end_tick - note.tick;
                    note.cut = true;
                }
            }
        }
        if (out.pass.end == PassEnd::LOOP) {
            out.loop_tick = first_tick_at(start, out.pass.loop_target);
            // The loop's Jump ends the pass, so its landing is not played.
            if (contains(plan_.landing, out.pass.end_offset) &&
                contains(plan_.before, out.pass.loop_target)) {
                out.landings.push_back(out.pass.end_tick);
            }
        }
        return out;
    }

  private:
    // A cue in front of a command sounds when play falls into it: through
    // the command before, a Return or a loop end (they come back right behind
    // the Call or loop start, where the cue stands). A pointer lands on the
    // command behind the cue unless the plan aims it at the cue.
    bool cue_sounds(const PlayedCommand& p, std::uint64_t previous) const {
        if (!contains(plan_.before, p.offset)) {
            return false;
        }
        switch (p.arrival) {
            case Arrival::FALL_THROUGH:
            case Arrival::RETURN:
            case Arrival::LOOP_BACK:
                return true;
            case Arrival::JUMP:
            case Arrival::CALL:
                return contains(plan_.landing, previous);
            case Arrival::OPEN:
                return false;
        }
        return false;
    }

    static bool in_call(const PlayedCommand& p) {
        return std::any_of(p.stack.begin(), p.stack.end(),
                           [](const StackFrame& f) { return !f.loop; });
    }

    // Why a note that follows a wait hears no cue. Sharing is settled once
    // every track is walked.
    CueState missed(const PlayedCommand& p, const TimedNote& note, Last last) const {
        // Time from a note-wait note is no wait: no cue is due, called or not.
        if (last == Last::NOTE_WAIT_TIME) {
            return CueState::NOTE_WAIT;
        }
        if (note.in_call) {
            return CueState::CALLED;
        }
        const bool pointer =
            p.arrival == Arrival::JUMP || p.arrival == Arrival::CALL || p.arrival == Arrival::OPEN;
        if (pointer && contains(plan_.before, p.offset)) {
            return CueState::POINTER;
        }
        return CueState::MISSED;
    }

    // The loop target's first playing, from a second walk: the pass learns
    // its target only at its end, and keeping every offset played would cost
    // memory for all songs to serve this one question.
    std::optional<std::uint64_t> first_tick_at(const TrackStart& start,
                                               std::uint64_t target) const {
        FirstPass pass(file_, start);
        PlayedCommand p;
        while (pass.step(p)) {
            if (p.offset == target) {
                return p.tick;
            }
        }
        return std::nullopt;
    }

    const SseqFile& file_;
    const CuePlan& plan_;
    bool judged_;
    std::vector<TempoEvent>& tempo_;
    std::uint64_t order_ = 0;
};

// Notes another track plays too: marked SHARED where they missed their cue.
void mark_shared(std::vector<TrackTimeline>& tracks) {
    std::vector<std::tuple<std::uint64_t, std::int32_t>> played;  // offset, track
    std::size_t notes = 0;
    for (const TrackTimeline& t : tracks) {
        notes += t.notes.size();
    }
    played.reserve(notes);
    for (const TrackTimeline& t : tracks) {
        for (const TimedNote& n : t.notes) {
            played.emplace_back(n.offset, t.start.track);
        }
    }
    std::sort(played.begin(), played.end());
    played.erase(std::unique(played.begin(), played.end()), played.end());
    const auto shared = [&](std::uint64_t offset) {
        const auto first =
            std::lower_bound(played.begin(), played.end(), std::make_tuple(offset, INT32_MIN));
        return first != played.end() && std::get<0>(*first) == offset &&
               first + 1 != played.end() && std::get<0>(*(first + 1)) == offset;
    };
    for (TrackTimeline& t : tracks) {
        for (TimedNote& n : t.notes) {
            const bool missed =
                n.cue != CueState::NONE && n.cue != CueState::CUED && n.cue != CueState::CALLED;
            if (missed && shared(n.offset)) {
                n.cue = CueState::SHARED;
            }
        }
    }
}

std::vector<TempoChange> tempo_map(std::vector<TempoEvent>& events, bool& zero) {
    std::sort(events.begin(), events.end(), [](const TempoEvent& a, const TempoEvent& b) {
        return std::tie(a.tick, a.track, a.order) < std::tie(b.tick, b.track, b.order);
    });
    std::vector<TempoChange> map{{0, 120}};
    for (const TempoEvent& e : events) {
        if (e.bpm == 0) {
            zero = true;
            continue;
        }
        if (map.back().tick == e.tick) {
            map.back().bpm = e.bpm;
        } else if (map.back().bpm != e.bpm) {
            map.push_back({e.tick, e.bpm});
        }
    }
    return map;
}

}  // namespace

double seconds_per_tick_at_1_bpm() {
    return TIMER_UNITS_PER_TICK / FRAME_RATE;
}

double Timeline::seconds(double tick) const {
    double total = 0;
    for (std::size_t k = 0; k < tempo.size(); ++k) {
        const double begin = static_cast<double>(tempo[k].tick);
        if (tick <= begin) {
            break;
        }
        const double end = k + 1 < tempo.size() ? static_cast<double>(tempo[k + 1].tick) : tick;
        total += (std::min(tick, end) - begin) * seconds_per_tick_at_1_bpm() / tempo[k].bpm;
    }
    return total;
}

double Timeline::tick_at(double seconds) const {
    double elapsed = 0;
    for (std::size_t k = 0; k < tempo.size(); ++k) {
        const double per_tick = seconds_per_tick_at_1_bpm() / tempo[k].bpm;
        const double begin = static_cast<double>(tempo[k].tick);
        if (k + 1 < tempo.size()) {
            const double span = (static_cast<double>(tempo[k + 1].tick) - begin) * per_tick;
            if (seconds < elapsed + span) {
                return begin + (seconds - elapsed) / per_tick;
            }
            elapsed += span;
        } else {
            return begin + (seconds - elapsed) / per_tick;
        }
    }
    return 0;
}

std::optional<std::size_t> Timeline::find(std::int32_t track) const {
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (tracks[k].start.track == track) {
            return k;
        }
    }
    return std::nullopt;
}

Timeline build_timeline(const SseqFile& file, const TimelineCues& cues) {
    Timeline timeline;
    std::vector<TempoEvent> tempo;
    const CuePlan none;
    std::optional<CuePlan> chosen_plan;
    if (cues.chosen && cues.plan_for) {
        chosen_plan = cues.plan_for(*cues.chosen);
    }
    for (const TrackStart& start : track_starts(file)) {
        // The listed entry this start is, so its own plan can be asked for.
        std::optional<std::uint64_t> entry;
        for (std::size_t k = 0; k < file.tracks.size(); ++k) {
            if (file.tracks[k].track == start.track && file.tracks[k].offset == start.offset) {
                entry = k;
            }
        }
        bool judged = false;
        std::optional<CuePlan> own;
        const CuePlan* plan = &none;
        if (chosen_plan) {
            plan = &*chosen_plan;
            judged = entry == cues.chosen;
        } else if (!cues.chosen && cues.plan_for && entry) {
            own = cues.plan_for(*entry);
            plan = &*own;
            judged = true;
        }
        TrackWalk walk(file, *plan, judged, tempo);
        timeline.tracks.push_back(walk.run(start));
        timeline.end_tick = std::max(timeline.end_tick, timeline.tracks.back().pass.end_tick);
    }
    mark_shared(timeline.tracks);
    timeline.tempo = tempo_map(tempo, timeline.tempo_zero);
    return timeline;
}

std::string note_name(std::uint8_t key) {
    static constexpr std::array<const char*, 12> NAMES = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    return std::string(NAMES[key % 12]) + std::to_string(key / 12 - 1);
}

const char* cue_state_name(CueState state) {
    switch (state) {
        case CueState::NONE:
            return "none";
        case CueState::CUED:
            return "cue";
        case CueState::CALLED:
            return "called";
        case CueState::NOTE_WAIT:
            return "note-wait";
        case CueState::SHARED:
            return "shared";
        case CueState::POINTER:
            return "pointer";
        case CueState::MISSED:
            return "missed";
    }
    return "";
}

}  // namespace quorvel
