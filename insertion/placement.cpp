// Where the cues go under the chosen options, and which notes they serve.
// With call cues the first pass of every track decides, as the player plays
// it: the chosen track's notes that follow a wait are cued one by one, each in
// front of the first command of its window (the note first, then back towards
// the wait) whose cue every playing that would hear it wants. A cue sounds
// for every playing of its command that falls through to it (also after a
// Return or a loop end) and for those a Jump or Call aimed at it leads to.
// What is known per offset lives in one byte of flags, and the chosen track's
// pass in a compact list, so the work and the memory grow linearly with the
// commands played.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "insertion/insertion.h"
#include "model/command.h"
#include "model/first_pass.h"

namespace quorvel {

namespace {

// One command of the chosen track's first pass, as the analysis needs it.
struct Play {
    std::uint32_t offset = 0;
    std::uint32_t from = 0;  // JUMP or CALL arrival: the offset of that command
    Arrival arrival = Arrival::OPEN;
    std::uint8_t kind = 0;  // KIND_*
    bool prefixed = false;  // behind an "if" prefix: a cue here would take the condition
    bool cue = false;       // a cue the input already has (no prefix in front)
};

constexpr std::uint8_t KIND_OTHER = 0;
constexpr std::uint8_t KIND_NOTE = 1;
constexpr std::uint8_t KIND_WAIT = 2;

// Flags per offset. BAD_*: a cue there would sound where no note that follows
// a wait comes next (falling through to the command, or through the Jump or
// Call at that offset), on this track or on another.
constexpr std::uint8_t BAD_FALL_HERE = 1;
constexpr std::uint8_t BAD_FALL_OTHER = 2;
constexpr std::uint8_t BAD_THROUGH_HERE = 4;
constexpr std::uint8_t BAD_THROUGH_OTHER = 8;
constexpr std::uint8_t FOLLOWED = 16;  // a Jump or Call some first pass follows
constexpr std::uint8_t POINT = 32;     // a cue goes in front of it
constexpr std::uint8_t AIMED = 64;     // a Jump or Call sent to the cue at its target

std::uint8_t kind_of(const PlayedCommand& p) {
    if (p.op < 0x80) {
        return KIND_NOTE;
    }
    if (p.op == 0x80) {
        // A random wait whose range reaches above 0, and a wait from a variable,
        // may move time: both count as waits.
        const bool moves = p.random ? p.value_max > 0 : p.variable || p.value > 0;
        return moves ? KIND_WAIT : KIND_OTHER;
    }
    return KIND_OTHER;
}

// A cue in front of the command sounds for this playing without aiming a pointer.
bool hears_in_place(Arrival arrival, std::uint64_t offset) {
    return arrival == Arrival::FALL_THROUGH || arrival == Arrival::RETURN ||
           arrival == Arrival::LOOP_BACK || (arrival == Arrival::OPEN && offset == 0);
}

bool through_pointer(Arrival arrival) {
    return arrival == Arrival::JUMP || arrival == Arrival::CALL;
}

// Plays a track's first pass, handing each command with the offset of the
// command before it (the Jump or Call for a JUMP or CALL arrival).
template <class Visit>
PassSummary play(const SseqFile& file, const TrackStart& start, Visit visit) {
    FirstPass pass(file, start);
    PlayedCommand p;
    std::uint64_t before = 0;
    while (pass.step(p)) {
        visit(p, before);
        before = p.offset;
    }
    return pass.summary();
}

struct Analysis {
    std::vector<Play> plays;
    // Per play that is a note which follows a wait: the first play of its
    // window; for every other play NOT_WANTING.
    std::vector<std::uint32_t> window_start;
    std::vector<bool> covered;        // its window already holds a cue
    std::vector<bool> in_window;      // in the window of a wanting note
    std::vector<std::uint8_t> flags;  // per offset
};

constexpr std::uint32_t NOT_WANTING = 0xFFFFFFFF;

void read_chosen(Analysis& a) {
    const std::size_t n = a.plays.size();
    a.window_start.assign(n, NOT_WANTING);
    a.covered.assign(n, false);
    a.in_window.assign(n, false);
    std::uint32_t last = 0;  // the play after the last note or time-advancing event
    bool after_wait = false;
    bool cue = false;
    for (std::size_t k = 0; k < n; ++k) {
        const Play& p = a.plays[k];
        if (p.kind == KIND_NOTE && after_wait) {
            a.window_start[k] = last;
            a.covered[k] = cue;
            // A window that already holds a cue may hear one more: it is still
            // the window of a note that follows a wait.
            std::fill(a.in_window.begin() + last,
                      a.in_window.begin() + static_cast<std::ptrdiff_t>(k + 1), true);
        }
        if (p.kind != KIND_OTHER) {
            after_wait = p.kind == KIND_WAIT;
            cue = false;
            last = static_cast<std::uint32_t>(k + 1);
        } else if (p.cue) {
            cue = true;
        }
    }
}

// Marks a playing that would hear a cue in front of its command (or through
// the pointer that led to it) where none is wanted.
void mark_bad(Analysis& a, std::uint64_t offset, std::uint64_t from, Arrival arrival, bool other) {
    if (hears_in_place(arrival, offset) && offset < a.flags.size()) {
        a.flags[offset] |= other ? BAD_FALL_OTHER : BAD_FALL_HERE;
    } else if (through_pointer(arrival) && from < a.flags.size()) {
        a.flags[from] |= other ? BAD_THROUGH_OTHER : BAD_THROUGH_HERE;
    }
}

bool can_carry(const Analysis& a, const Play& p, std::size_t k) {
    if (k == 0 && !(p.arrival == Arrival::OPEN && p.offset == 0)) {
        return false;  // a track start: no pointer can be aimed past it
    }
    if (p.prefixed && !through_pointer(p.arrival)) {
        return false;
    }
    if ((a.flags[p.offset] & (BAD_FALL_HERE | BAD_FALL_OTHER)) != 0) {
        return false;
    }
    return !through_pointer(p.arrival) ||
           (a.flags[p.from] & (BAD_THROUGH_HERE | BAD_THROUGH_OTHER)) == 0;
}

bool hears(const Analysis& a, const Play& p) {
    if ((a.flags[p.offset] & POINT) == 0) {
        return false;
    }
    return hears_in_place(p.arrival, p.offset) ||
           (through_pointer(p.arrival) && (a.flags[p.from] & AIMED) != 0);
}

bool window_hears(const Analysis& a, std::size_t note) {
    for (std::size_t w = a.window_start[note]; w <= note; ++w) {
        if (hears(a, a.plays[w])) {
            return true;
        }
    }
    return false;
}

// Whether some command of the window could carry a cue for this note.
bool servable(const Analysis& a, std::size_t note) {
    for (std::size_t w = a.window_start[note]; w <= note; ++w) {
        if (can_carry(a, a.plays[w], w)) {
            return true;
        }
    }
    return false;
}

// Whether some playing of the window is also another track's.
bool shared_window(const Analysis& a, std::size_t note) {
    for (std::size_t w = a.window_start[note]; w <= note; ++w) {
        const Play& p = a.plays[w];
        if ((a.flags[p.offset] & BAD_FALL_OTHER) != 0 ||
            (through_pointer(p.arrival) && (a.flags[p.from] & BAD_THROUGH_OTHER) != 0)) {
            return true;
        }
    }
    return false;
}

std::size_t chosen_start(const TrackInfo& entry, std::vector<TrackStart>& starts) {
    for (std::size_t t = 0; t < starts.size(); ++t) {
        if (starts[t].track == entry.track && starts[t].offset == entry.offset) {
            return t;
        }
    }
    starts.push_back({entry.track, entry.offset, 0, false, true});
    return starts.size() - 1;
}

// The greedy choice: each uncovered note, unless an earlier cue already
// reaches it, gets the first command of its window, from the note back, that
// may carry a cue.
void place(Analysis& a) {
    for (std::size_t k = 0; k < a.plays.size(); ++k) {
        if (a.window_start[k] == NOT_WANTING || a.covered[k] || window_hears(a, k)) {
            continue;
        }
        for (std::size_t w = k + 1; w-- > a.window_start[k];) {
            const Play& p = a.plays[w];
            if (can_carry(a, p, w)) {
                a.flags[p.offset] |= POINT;
                if (through_pointer(p.arrival)) {
                    a.flags[p.from] |= AIMED;
                }
                break;
            }
        }
    }
}

// For the notes no cue serves: the other tracks that play their windows.
void add_other_tracks(const SseqFile& file, const std::vector<TrackStart>& starts,
                      std::size_t chosen, const Analysis& a, CuePlacement& placement) {
    std::map<std::uint64_t, std::size_t> shared;  // note offset -> its exception
    for (std::size_t e = 0; e < placement.exceptions.size(); ++e) {
        if (placement.exceptions[e].kind == ExceptionKind::SHARED) {
            shared[placement.exceptions[e].offset] = e;
        }
    }
    std::map<std::uint64_t, std::vector<std::size_t>> wanted;  // offset -> exceptions
    for (std::size_t k = 0; k < a.plays.size() && !shared.empty(); ++k) {
        const auto it = shared.find(a.plays[k].offset);
        if (a.window_start[k] == NOT_WANTING || it == shared.end()) {
            continue;
        }
        for (std::size_t w = a.window_start[k]; w <= k; ++w) {
            std::vector<std::size_t>& list = wanted[a.plays[w].offset];
            if (std::find(list.begin(), list.end(), it->second) == list.end()) {
                list.push_back(it->second);
            }
        }
    }
    if (wanted.empty()) {
        return;
    }
    for (std::size_t t = 0; t < starts.size(); ++t) {
        if (t == chosen || !starts[t].allocated) {
            continue;
        }
        play(file, starts[t], [&](const PlayedCommand& p, std::uint64_t) {
            const auto it = wanted.find(p.offset);
            if (it == wanted.end()) {
                return;
            }
            for (const std::size_t e : it->second) {
                std::vector<std::int32_t>& tracks = placement.exceptions[e].other_tracks;
                if (std::find(tracks.begin(), tracks.end(), starts[t].track) == tracks.end()) {
                    tracks.push_back(starts[t].track);
                }
            }
        });
    }
    for (CueException& e : placement.exceptions) {
        std::sort(e.other_tracks.begin(), e.other_tracks.end());
    }
}

}  // namespace

CuePlacement cue_placement(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    if (index >= file.tracks.size()) {
        throw ParseError("Invalid track.");
    }
    CuePlacement placement;
    // Every place any track may start playing, restarts included: a cue there
    // would also sound for that track.
    std::vector<TrackStart> starts = every_opened_start(file);
    const std::size_t chosen = chosen_start(file.tracks[index], starts);

    Analysis a;
    a.flags.assign(file.seq_size, 0);
    const PassSummary summary =
        play(file, starts[chosen], [&](const PlayedCommand& p, std::uint64_t before) {
            Play q;
            q.offset = static_cast<std::uint32_t>(p.offset);
            q.from = static_cast<std::uint32_t>(before);
            q.arrival = p.arrival;
            q.kind = kind_of(p);
            q.prefixed = p.conditional;
            q.cue = p.command.is_fixed_setvar && !p.conditional;
            if (through_pointer(p.arrival)) {
                a.flags[before] |= FOLLOWED;
            }
            a.plays.push_back(q);
        });
    const auto too_long = [](const PassSummary& s) {
        return std::any_of(s.flags.begin(), s.flags.end(),
                           [](const FlagAt& f) { return f.flag == PassFlag::TOO_LONG; });
    };
    placement.cut = too_long(summary);
    read_chosen(a);
    for (std::size_t k = 0; k < a.plays.size(); ++k) {
        if (!a.in_window[k]) {
            mark_bad(a, a.plays[k].offset, a.plays[k].from, a.plays[k].arrival, false);
        }
    }
    for (std::size_t t = 0; t < starts.size(); ++t) {
        // A track the mask leaves out never plays, so a cue in its code
        // sounds nowhere else.
        if (t != chosen && starts[t].allocated) {
            const PassSummary other =
                play(file, starts[t], [&](const PlayedCommand& p, std::uint64_t before) {
                    if (through_pointer(p.arrival)) {
                        a.flags[before] |= FOLLOWED;
                    }
                    mark_bad(a, p.offset, before, p.arrival, true);
                });
            placement.cut = placement.cut || too_long(other);
        }
    }

    if (options.call_cues) {
        place(a);
    } else {
        for (const std::uint64_t point : insertion_points(file, index)) {
            a.flags[point] |= POINT;
        }
        // The window's Jumps and Calls land behind the cue unless loop cues
        // send them to it.
        for (const Play& p : a.plays) {
            if (options.loop_cues && through_pointer(p.arrival) && (a.flags[p.offset] & POINT)) {
                a.flags[p.from] |= AIMED;
            }
        }
    }
    // One sweep over the flags gives the three lists, ascending.
    for (std::uint64_t offset = 0; offset < a.flags.size(); ++offset) {
        const std::uint8_t f = a.flags[offset];
        if ((f & (POINT | AIMED | FOLLOWED)) == 0) {
            continue;
        }
        if ((f & POINT) != 0) {
            placement.points.push_back(offset);
        }
        if ((f & AIMED) != 0 && options.call_cues) {
            placement.aimed.push_back(offset + 1);
        }
        if ((f & FOLLOWED) != 0) {
            placement.followed.push_back(offset + 1);
        }
    }

    std::set<std::uint64_t> served;
    std::map<std::uint64_t, CueException> missed;
    for (std::size_t k = 0; k < a.plays.size(); ++k) {
        if (a.window_start[k] == NOT_WANTING) {
            continue;
        }
        ++placement.wait_notes;
        const Play& note = a.plays[k];
        if (a.covered[k] || window_hears(a, k)) {
            ++placement.cued;
            served.insert(note.offset);
            continue;
        }
        if (servable(a, k)) {
            continue;  // without call cues: a note the option would cue
        }
        CueException& e = missed[note.offset];
        const bool shared =
            (!e.ticks.empty() && e.kind == ExceptionKind::SHARED) || shared_window(a, k);
        e.kind = shared ? ExceptionKind::SHARED : ExceptionKind::CONTEXT;
        e.offset = note.offset;
        e.ticks.push_back(k);  // the play's index for now; its tick below
    }
    placement.served_notes.assign(served.begin(), served.end());
    if (!missed.empty()) {
        // The ticks of the notes no cue serves, from one more walk.
        std::vector<std::uint64_t> tick_of(a.plays.size());
        std::size_t k = 0;
        play(file, starts[chosen], [&](const PlayedCommand& p, std::uint64_t) {
            if (k < tick_of.size()) {
                tick_of[k++] = p.tick;
            }
        });
        for (auto& [offset, e] : missed) {
            for (std::uint64_t& t : e.ticks) {
                t = tick_of[t];
            }
            placement.exceptions.push_back(std::move(e));
        }
    }
    for (const SkippedCall& call : summary.skipped_calls) {
        CueException e;
        e.kind = ExceptionKind::DEPTH;
        e.offset = call.offset;
        placement.exceptions.push_back(e);
    }
    std::sort(placement.exceptions.begin(), placement.exceptions.end(),
              [](const CueException& x, const CueException& y) {
                  return x.offset != y.offset ? x.offset < y.offset : x.kind < y.kind;
              });
    add_other_tracks(file, starts, chosen, a, placement);
    return placement;
}

}  // namespace quorvel
