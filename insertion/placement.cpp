// Where the cues go under the chosen options, and which notes they serve.
// With call cues the first pass of every track decides, as the player plays
// it: the chosen track's notes that follow a wait are cued one by one, each in
// front of the first command of its window (the note first, then back towards
// the wait) whose cue every playing that would hear it wants. A cue sounds
// for every playing of its command that falls through to it (also after a
// Return or a loop end) and for those a Jump or Call aimed at it leads to.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "insertion/insertion.h"
#include "model/command.h"
#include "model/first_pass.h"

namespace quorvel {

namespace {

enum class Kind : std::uint8_t { NOTE, WAIT, OTHER };

// One command of the chosen track's first pass, as the analysis needs it.
struct Play {
    std::uint64_t offset = 0;
    std::uint64_t tick = 0;
    std::uint64_t from = 0;  // JUMP or CALL arrival: the offset of that command
    Arrival arrival = Arrival::OPEN;
    Kind kind = Kind::OTHER;
    bool prefixed = false;  // behind an "if" prefix: a cue here would take the condition
    bool cue = false;       // a cue the input already has (no prefix in front)
};

Kind kind_of(const PlayedCommand& p) {
    if (p.op < 0x80) {
        return Kind::NOTE;
    }
    if (p.op == 0x80) {
        // A random wait whose range reaches above 0, and a wait from a variable,
        // may move time: both count as waits.
        const bool moves = p.random ? p.value_max > 0 : p.variable || p.value > 0;
        return moves ? Kind::WAIT : Kind::OTHER;
    }
    return Kind::OTHER;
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

// Bits of the marks per offset: a cue there would sound where no note that
// follows a wait comes next, on this track or on another.
constexpr std::uint8_t BAD_HERE = 1;
constexpr std::uint8_t BAD_OTHER = 2;

struct Analysis {
    std::vector<Play> plays;
    std::vector<std::size_t>
        window_start;             // per play: first play of its window when it is a wanting note
    std::vector<bool> wanting;    // a note that follows a wait
    std::vector<bool> covered;    // wanting and its window already holds a cue
    std::vector<bool> in_window;  // in the window of an uncovered wanting note
    std::vector<std::uint8_t> bad_fall;                      // per offset
    std::map<std::uint64_t, std::uint8_t> bad_through;       // per Jump/Call offset
    std::map<std::uint64_t, std::set<std::int32_t>> others;  // offset -> other tracks that play it
    std::set<std::uint64_t> followed;  // Jumps and Calls some first pass follows
    std::vector<SkippedCall> skipped;
};

void read_chosen(Analysis& a) {
    const std::size_t n = a.plays.size();
    a.window_start.assign(n, 0);
    a.wanting.assign(n, false);
    a.covered.assign(n, false);
    a.in_window.assign(n, false);
    std::size_t last = 0;  // the play after the last note or time-advancing event
    bool after_wait = false;
    bool cue = false;
    for (std::size_t k = 0; k < n; ++k) {
        const Play& p = a.plays[k];
        if (p.kind == Kind::NOTE) {
            a.wanting[k] = after_wait;
            a.covered[k] = after_wait && cue;
            a.window_start[k] = last;
            if (a.wanting[k] && !a.covered[k]) {
                std::fill(a.in_window.begin() + static_cast<std::ptrdiff_t>(last),
                          a.in_window.begin() + static_cast<std::ptrdiff_t>(k + 1), true);
            }
        }
        if (p.kind != Kind::OTHER) {
            after_wait = p.kind == Kind::WAIT;
            cue = false;
            last = k + 1;
        } else if (p.cue) {
            cue = true;
        }
    }
}

// Marks where a cue would sound outside the windows of the chosen track.
void mark(Analysis& a, const SseqFile& file, const std::vector<TrackStart>& starts,
          std::size_t chosen) {
    a.bad_fall.assign(file.seq_size, 0);
    const auto note = [&](std::uint64_t offset, std::uint64_t from, Arrival arrival, bool fine,
                          std::uint8_t bit, std::int32_t track) {
        if (fine) {
            return;
        }
        if (hears_in_place(arrival, offset) && offset < a.bad_fall.size()) {
            a.bad_fall[offset] |= bit;
            if (bit == BAD_OTHER) {
                a.others[offset].insert(track);
            }
        } else if (through_pointer(arrival)) {
            a.bad_through[from] |= bit;
            if (bit == BAD_OTHER) {
                a.others[offset].insert(track);
            }
        }
    };
    for (std::size_t k = 0; k < a.plays.size(); ++k) {
        const Play& p = a.plays[k];
        note(p.offset, p.from, p.arrival, a.in_window[k], BAD_HERE, starts[chosen].track);
    }
    for (std::size_t t = 0; t < starts.size(); ++t) {
        if (t == chosen) {
            continue;
        }
        play(file, starts[t], [&](const PlayedCommand& p, std::uint64_t before) {
            if (through_pointer(p.arrival)) {
                a.followed.insert(before);
            }
            note(p.offset, before, p.arrival, false, BAD_OTHER, starts[t].track);
        });
    }
}

bool can_carry(const Analysis& a, const Play& p, std::size_t k) {
    if (k == 0 && !(p.arrival == Arrival::OPEN && p.offset == 0)) {
        return false;  // a track start no pointer can be aimed past
    }
    if (p.prefixed && !through_pointer(p.arrival)) {
        return false;
    }
    if (p.offset < a.bad_fall.size() && a.bad_fall[p.offset] != 0) {
        return false;
    }
    if (through_pointer(p.arrival)) {
        const auto it = a.bad_through.find(p.from);
        return it == a.bad_through.end() || it->second == 0;
    }
    return true;
}

bool hears(const Play& p, const std::set<std::uint64_t>& points,
           const std::set<std::uint64_t>& aimed_from) {
    if (points.count(p.offset) == 0) {
        return false;
    }
    return hears_in_place(p.arrival, p.offset) ||
           (through_pointer(p.arrival) && aimed_from.count(p.from) != 0);
}

bool window_hears(const Analysis& a, std::size_t note, const std::set<std::uint64_t>& points,
                  const std::set<std::uint64_t>& aimed_from) {
    for (std::size_t w = a.window_start[note]; w <= note; ++w) {
        if (hears(a.plays[w], points, aimed_from)) {
            return true;
        }
    }
    return false;
}

std::size_t chosen_start(const SseqFile& file, const TrackInfo& entry,
                         std::vector<TrackStart>& starts) {
    for (std::size_t t = 0; t < starts.size(); ++t) {
        if (starts[t].track == entry.track && starts[t].offset == entry.offset) {
            return t;
        }
    }
    (void)file;
    starts.push_back({entry.track, entry.offset, 0, false, true});
    return starts.size() - 1;
}

}  // namespace

CuePlacement cue_placement(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    CuePlacement placement;
    const std::vector<std::uint64_t> seed_points = insertion_points(file, index);
    std::vector<TrackStart> starts = track_starts(file);
    const std::size_t chosen = chosen_start(file, file.tracks[index], starts);

    Analysis a;
    const PassSummary summary =
        play(file, starts[chosen], [&](const PlayedCommand& p, std::uint64_t before) {
            Play q;
            q.offset = p.offset;
            q.tick = p.tick;
            q.arrival = p.arrival;
            q.from = before;
            q.kind = kind_of(p);
            q.prefixed = p.conditional;
            q.cue = p.command.is_fixed_setvar && !p.conditional;
            if (through_pointer(p.arrival)) {
                a.followed.insert(before);
            }
            a.plays.push_back(q);
        });
    read_chosen(a);
    mark(a, file, starts, chosen);

    std::set<std::uint64_t> points;
    std::set<std::uint64_t> aimed_from;
    if (options.call_cues) {
        for (std::size_t k = 0; k < a.plays.size(); ++k) {
            if (!a.wanting[k] || a.covered[k] || window_hears(a, k, points, aimed_from)) {
                continue;
            }
            for (std::size_t w = k + 1; w-- > a.window_start[k];) {
                const Play& p = a.plays[w];
                if (can_carry(a, p, w)) {
                    points.insert(p.offset);
                    if (through_pointer(p.arrival)) {
                        aimed_from.insert(p.from);
                    }
                    break;
                }
            }
        }
        placement.points.assign(points.begin(), points.end());
        for (const std::uint64_t from : aimed_from) {
            placement.aimed.push_back(from + 1);
        }
    } else {
        placement.points = seed_points;
        points.insert(seed_points.begin(), seed_points.end());
        // The window's Jumps and Calls land behind the cue unless loop cues
        // send them to it.
        if (options.loop_cues) {
            for (const Play& p : a.plays) {
                if (through_pointer(p.arrival) && points.count(p.offset) != 0) {
                    aimed_from.insert(p.from);
                }
            }
        }
    }
    for (const std::uint64_t from : a.followed) {
        placement.followed.push_back(from + 1);
    }

    std::set<std::uint64_t> served;
    std::map<std::uint64_t, CueException> missed;
    for (std::size_t k = 0; k < a.plays.size(); ++k) {
        if (!a.wanting[k]) {
            continue;
        }
        ++placement.wait_notes;
        const Play& note = a.plays[k];
        if (a.covered[k] || window_hears(a, k, points, aimed_from)) {
            ++placement.cued;
            served.insert(note.offset);
            continue;
        }
        CueException& e = missed[note.offset];
        const bool first = e.ticks.empty();
        e.offset = note.offset;
        e.ticks.push_back(note.tick);
        bool shared = !first && e.kind == ExceptionKind::SHARED;
        for (std::size_t w = a.window_start[k]; w <= k; ++w) {
            const Play& p = a.plays[w];
            const bool other =
                (p.offset < a.bad_fall.size() && (a.bad_fall[p.offset] & BAD_OTHER)) ||
                (through_pointer(p.arrival) && (a.bad_through[p.from] & BAD_OTHER));
            if (other) {
                shared = true;
                const auto it = a.others.find(p.offset);
                if (it != a.others.end()) {
                    e.other_tracks.insert(e.other_tracks.end(), it->second.begin(),
                                          it->second.end());
                }
            }
        }
        e.kind = shared ? ExceptionKind::SHARED : ExceptionKind::CONTEXT;
    }
    placement.served_notes.assign(served.begin(), served.end());
    for (auto& [offset, e] : missed) {
        std::sort(e.other_tracks.begin(), e.other_tracks.end());
        e.other_tracks.erase(std::unique(e.other_tracks.begin(), e.other_tracks.end()),
                             e.other_tracks.end());
        placement.exceptions.push_back(std::move(e));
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
    return placement;
}

}  // namespace quorvel
