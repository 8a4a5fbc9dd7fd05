// The song generator: tracks are emitted one after another, each followed by
// the subroutines it calls, and the cue rule is applied to every command as it
// is emitted, so the expected points never come from the decoder under test.
#include "tests/support/random_song.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

namespace {

enum class Kind { Wait, Note, Cue, Prefix, Other, End };

// Fixed-length commands without a pointer, and 0x81 (length 0: a VL operand).
struct OtherRange {
    std::uint8_t first;
    std::uint8_t last;
    std::uint8_t length;
};
constexpr OtherRange OTHERS[] = {
    {0x81, 0x81, 0}, {0xA0, 0xA0, 6}, {0xA1, 0xA1, 3}, {0xA2, 0xA2, 1}, {0xB0, 0xB6, 4},
    {0xB8, 0xBD, 4}, {0xC0, 0xD6, 2}, {0xE0, 0xE3, 3}, {0xFC, 0xFD, 1}, {0xFE, 0xFE, 3},
};

// Targets far behind any generated sequence data, yet small enough to relocate.
constexpr std::uint32_t FAR_TARGET = 0xF000;

// The insertion rule over the commands of one region, in byte order.
class ExpectedWalk {
  public:
    void add(Kind kind, std::uint32_t offset) {
        if (stopped_) {
            return;
        }
        // A note behind "if" prefixes is cued in front of the first of them.
        const std::uint32_t prefixed = prefix_;
        prefix_ = kind == Kind::Prefix ? (prefixed == NONE ? offset : prefixed) : NONE;
        if (kind == Kind::Wait) {
            after_wait_ = true;
            already_fixed_ = false;
        } else if (after_wait_ && kind == Kind::Cue) {
            already_fixed_ = true;
        } else if (after_wait_ && kind == Kind::Note) {
            if (!already_fixed_) {
                points.push_back(prefixed == NONE ? offset : prefixed);
            }
            after_wait_ = already_fixed_ = false;
        }
        stopped_ = kind == Kind::End;
    }

    std::vector<std::uint64_t> points;

  private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;
    bool after_wait_ = false;
    bool already_fixed_ = false;
    bool stopped_ = false;
    std::uint32_t prefix_ = NONE;
};

class SongWriter {
  public:
    explicit SongWriter(Random& random) : r_(random) {}

    RandomSong write();

  private:
    template <class Emit>
    void command(Kind kind, Emit&& emit) {
        const std::uint32_t at = seq_.here();
        emit();
        walk_->add(kind, at);
    }

    std::uint32_t length() {
        static constexpr std::uint32_t BOUNDS[] = {0x80, 0x4000, 0x200000, 0x10000000};
        return r_.below(BOUNDS[r_.below(4)]);
    }

    std::string fresh(const char* stem) { return stem + std::to_string(labels_++); }

    void wait();
    void note() {
        command(Kind::Note,
                [&] { seq_.note(static_cast<std::uint8_t>(r_.below(0x80)), r_.byte(), length()); });
    }
    void other();
    void event(bool in_subroutine);
    void track(const std::string& start);
    std::vector<std::pair<int, std::string>> plan_tracks();
    std::uint32_t first_track(const std::vector<std::pair<int, std::string>>& opened,
                              ExpectedWalk& walk);
    Bytes container(const Bytes& body, Container& c);

    Random& r_;
    SeqBuilder seq_;
    ExpectedWalk* walk_ = nullptr;
    int labels_ = 0;
    std::vector<std::string> starts_;       // every track's start label
    std::vector<std::string> loops_;        // labels inside the current track
    std::vector<std::string> subroutines_;  // called by the current track, emitted behind it
};

void SongWriter::wait() {
    command(Kind::Wait, [&] {
        if (r_.chance(5)) {
            // A superfluous leading group still decodes.
            seq_.raw({0x80, 0x80, static_cast<std::uint8_t>(r_.below(0x80))});
        } else {
            seq_.wait(length());
        }
    });
}

void SongWriter::other() {
    const OtherRange& range = OTHERS[r_.below(static_cast<std::uint32_t>(std::size(OTHERS)))];
    Bytes bytes{static_cast<std::uint8_t>(range.first + r_.below(range.last - range.first + 1u))};
    if (range.length == 0) {
        const Bytes operand = vl_bytes(length());
        bytes.insert(bytes.end(), operand.begin(), operand.end());
    }
    while (bytes.size() < range.length) {
        bytes.push_back(r_.chance(30) ? static_cast<std::uint8_t>(r_.below(3)) : r_.byte());
    }
    const bool cue = bytes == Bytes{0xB0, 0x02, 0x01, 0x00};
    const Kind kind = cue ? Kind::Cue : bytes[0] == 0xA2 ? Kind::Prefix : Kind::Other;
    command(kind, [&] { seq_.raw(bytes); });
}

void SongWriter::event(bool in_subroutine) {
    const std::uint32_t roll = r_.below(100);
    if (roll < 25) {
        wait();
    } else if (roll < 50) {
        note();
    } else if (roll < 58) {
        command(Kind::Cue, [&] { seq_.bah(); });
    } else if (in_subroutine || roll >= 76) {
        other();
    } else if (roll < 62) {
        loops_.push_back(fresh("loop"));
        seq_.label(loops_.back());
    } else if (roll < 66) {
        command(Kind::Other,
                [&] { seq_.jump(loops_[r_.below(static_cast<std::uint32_t>(loops_.size()))]); });
    } else if (roll < 72) {
        subroutines_.push_back(fresh("sub"));
        command(Kind::Other, [&] { seq_.call(subroutines_.back()); });
    } else if (roll < 75) {
        const std::string& other_track =
            starts_[r_.below(static_cast<std::uint32_t>(starts_.size()))];
        command(Kind::Other,
                [&] { r_.chance(50) ? seq_.jump(other_track) : seq_.call(other_track); });
    } else {
        command(Kind::Other, [&] { seq_.jump_to(FAR_TARGET + r_.below(0x1000)); });
    }
}

// The track's body, its last command (End, or a loop back without an End, so
// the region walk runs on into the subroutines), then its subroutines.
void SongWriter::track(const std::string& start) {
    loops_.assign(1, start);
    const std::uint32_t events = 2 + r_.below(25);
    for (std::uint32_t k = 0; k < events; ++k) {
        event(false);
    }
    if (r_.chance(80)) {
        command(Kind::End, [&] { seq_.end(); });
    } else {
        command(Kind::Other,
                [&] { seq_.jump(loops_[r_.below(static_cast<std::uint32_t>(loops_.size()))]); });
    }
    for (const std::string& name : std::exchange(subroutines_, {})) {
        seq_.label(name);
        const std::uint32_t steps = 1 + r_.below(6);
        for (std::uint32_t k = 0; k < steps; ++k) {
            event(true);
        }
        command(Kind::Other, [&] { seq_.ret(); });
    }
}

// Sometimes a longer header, a gap between the DATA header and the sequence
// data, and bytes behind the DATA block.
Bytes SongWriter::container(const Bytes& body, Container& c) {
    if (r_.chance(20)) {
        c.header_size = static_cast<std::uint16_t>(16 + 4 * (1 + r_.below(4)));
    }
    Bytes data(r_.chance(25) ? 1 + r_.below(8) : 0);
    for (std::uint8_t& b : data) {
        b = r_.byte();
    }
    if (!data.empty()) {
        c.seq_offset = std::uint32_t{c.header_size} + 12 + static_cast<std::uint32_t>(data.size());
        c.block_size = 12 + static_cast<std::uint32_t>(data.size() + body.size());
    }
    data.insert(data.end(), body.begin(), body.end());
    if (r_.chance(25)) {
        c.trailing.resize(1 + r_.below(8));
        for (std::uint8_t& b : c.trailing) {
            b = r_.byte();
        }
    }
    return data;
}

// Track numbers 1 to 15, distinct, each with its start label; now and then a
// track shares the start of the one before.
std::vector<std::pair<int, std::string>> SongWriter::plan_tracks() {
    std::vector<int> numbers(15);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        numbers[k] = static_cast<int>(k) + 1;
    }
    for (std::size_t k = numbers.size() - 1; k > 0; --k) {
        std::swap(numbers[k], numbers[r_.below(static_cast<std::uint32_t>(k + 1))]);
    }
    numbers.resize(r_.below(5));
    std::vector<std::pair<int, std::string>> opened;
    starts_.assign(1, "entry");
    for (const int number : numbers) {
        if (opened.empty() || !r_.chance(10)) {
            starts_.push_back(fresh("track"));
        }
        opened.emplace_back(number, starts_.back());
    }
    return opened;
}

// Track 0 opens the others. Now and then it opens itself again a little further
// on, so no track starts at 0 and the commands in front of it belong to no
// track; returns its start then.
std::uint32_t SongWriter::first_track(const std::vector<std::pair<int, std::string>>& opened,
                                      ExpectedWalk& walk) {
    const bool moved = r_.chance(10);
    ExpectedWalk no_track;
    walk_ = moved ? &no_track : &walk;
    seq_.label(starts_[0]);
    for (const auto& [number, start] : opened) {
        command(Kind::Other,
                [&, n = number, s = start] { seq_.open_track(static_cast<std::uint8_t>(n), s); });
    }
    if (moved) {
        command(Kind::Other, [&] { seq_.open_track(0, "track0-moved"); });
        loops_.assign(1, starts_[0]);
        for (std::uint32_t k = r_.below(4); k > 0; --k) {
            event(false);
        }
        seq_.label("track0-moved");
        walk_ = &walk;
    }
    const std::uint32_t offset = seq_.here();
    track(starts_[0]);
    return moved ? offset : 0;
}

RandomSong SongWriter::write() {
    const std::vector<std::pair<int, std::string>> opened = plan_tracks();
    std::vector<ExpectedWalk> walks(starts_.size());
    const std::uint32_t track0 = first_track(opened, walks[0]);
    // The other tracks follow in random order, so data order is not number order.
    std::vector<std::size_t> order;
    for (std::size_t k = 1; k < starts_.size(); ++k) {
        order.insert(order.begin() + r_.below(static_cast<std::uint32_t>(order.size() + 1)), k);
    }
    for (const std::size_t k : order) {
        walk_ = &walks[k];
        seq_.label(starts_[k]);
        track(starts_[k]);
    }

    std::vector<std::pair<TrackInfo, std::vector<std::uint64_t>>> expected;
    expected.push_back({{0, track0}, walks[0].points});
    for (const auto& [number, start] : opened) {
        const auto k = std::find(starts_.begin(), starts_.end(), start) - starts_.begin();
        expected.push_back({{number, seq_.at(start)}, walks[static_cast<std::size_t>(k)].points});
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.first.track < b.first.track; });
    RandomSong song;
    Container c;
    song.image = sseq_image(container(seq_.bytes(), c), c);
    for (auto& [info, points] : expected) {
        song.tracks.push_back(info);
        song.points.push_back(std::move(points));
    }
    return song;
}

}  // namespace

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

std::uint32_t Random::below(std::uint32_t n) {
    return static_cast<std::uint32_t>(next() % n);
}

namespace {

// "t0", "t1", ...: built by appending, as a literal in front of a temporary
// string trips a false warning of some compilers.
std::string phrase_name(std::size_t k) {
    std::string name = "t";
    name += std::to_string(k);
    return name;
}

}  // namespace

Bytes shaped_song(std::uint64_t seed) {
    Random r(seed);
    SeqBuilder s;
    if (r.chance(80)) {
        s.raw({0xFE, r.byte(), r.byte()});
    }
    std::vector<std::uint8_t> numbers;
    for (std::uint32_t k = 1 + r.below(4); k > 0; --k) {
        numbers.push_back(static_cast<std::uint8_t>(1 + r.below(15)));
    }
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const std::string name = phrase_name(k);
        s.open_track(numbers[k], name);
        if (r.chance(30)) {
            s.open_track(numbers[k], name + "b");  // the same tick: only this one plays
        }
    }
    if (r.chance(25)) {
        s.open_track(0, "zero");  // the player ignores a track's open of itself
    }
    // Command starts seen so far below 0x80, for operands that double as targets.
    std::vector<std::uint32_t> early{s.here()};
    std::vector<std::uint32_t> inner;  // the 94 bytes inside notes' durations
    const auto phrase = [&](const std::string& name) {
        s.label(name);
        if (r.chance(50)) {
            s.raw({0xC7, 0x00});
        }
        for (std::uint32_t k = 2 + r.below(6); k > 0; --k) {
            if (s.here() < 0x80) {
                early.push_back(s.here());
            }
            switch (r.below(6)) {
                case 0:
                    s.wait(1 + r.below(0x30));
                    break;
                case 1:
                case 2:
                    s.note(static_cast<std::uint8_t>(r.below(0x80)), 0x7F, r.below(0x40));
                    break;
                case 3: {
                    // A note whose duration 94 T is also a Jump to T, behind the
                    // next note's first bytes 00 00; a later Jump lands on it.
                    const auto target = static_cast<std::uint8_t>(
                        early[r.below(static_cast<std::uint32_t>(early.size()))]);
                    inner.push_back(s.here() + 2);
                    s.raw({static_cast<std::uint8_t>(r.below(0x80)), 0x7F, 0x94, target});
                    s.raw({0x00, 0x00, 0x10});
                    break;
                }
                case 4:
                    s.bah();
                    break;
                default:
                    s.wait(1 + r.below(4)).note();
                    break;
            }
        }
    };
    phrase("body0");
    s.wait(8);
    if (r.chance(40)) {
        s.open_track(numbers[0], "again");  // opened again later, elsewhere
    }
    s.jump_to(s.here() + 4 + r.below(2)).end();  // may land inside the End behind it
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const std::string name = phrase_name(k);
        s.label(name + "b");
        phrase(name);
        if (r.chance(50) && !inner.empty()) {
            s.jump_to(inner[r.below(static_cast<std::uint32_t>(inner.size()))]);
        } else if (r.chance(50) && k > 0) {
            s.jump_to(s.at(phrase_name(k - 1)) - 2);  // into the bytes before a phrase
        } else {
            s.end();
        }
    }
    s.label("again").label("zero");
    phrase("last");
    s.end();
    const Bytes seq = s.bytes();
    return sseq_image(seq);
}

RandomSong random_song(std::uint64_t seed) {
    Random random(seed);
    return SongWriter(random).write();
}

}  // namespace quorvel::testing
