// Songs rendered to known properties: onsets at the samples the frame and the
// hardware's start delay give, periods from the timers, silence after a
// release, left and right by pan, one track alone, clicks at the cued notes
// only, the built-in instrument and its warnings, and the bounds that keep a
// broken song from hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "sound/sound.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"
#include "tests/support/sound_builder.h"

namespace quorvel {
namespace {

using testing::InstrumentSpec;
using testing::RegionSpec;
using testing::SeqBuilder;
using testing::WaveSpec;

// A frame is 2728 * 64 clocks, a sample 1024: 170.5 samples. Tick k of a song
// at tempo 120 runs in frame 2k and sounds from frame 2k + 1.
std::uint64_t frame_start(std::uint64_t frame) {
    return (frame * 2728 * 64 + 1023) / 1024;
}

// A square of 8 samples, 4 high then 4 low, looped.
WaveSpec square16(std::uint16_t timer) {
    Bytes data;
    for (int i = 0; i < 8; ++i) {
        const std::uint16_t v = i < 4 ? 0x4000 : 0xC000;
        data.push_back(static_cast<std::uint8_t>(v & 0xFF));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return {1, true, timer, 0, 0, data};
}

struct Stereo {
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
};

Stereo render_all(const SongSound& song, const RenderOptions& options = {},
                  std::size_t limit = 200000, std::size_t block = 4096) {
    Renderer renderer(song, options);
    std::vector<std::int16_t> buffer(2 * block);
    Stereo out;
    while (out.left.size() < limit) {
        const std::size_t n = renderer.render(buffer.data(), block);
        for (std::size_t i = 0; i < n; ++i) {
            out.left.push_back(buffer[2 * i]);
            out.right.push_back(buffer[2 * i + 1]);
        }
        if (n < block) {
            break;
        }
    }
    return out;
}

std::size_t first_sound(const std::vector<std::int16_t>& samples) {
    const auto it =
        std::find_if(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; });
    return static_cast<std::size_t>(it - samples.begin());
}

bool silent(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                       samples.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::int16_t v) { return v == 0; });
}

// Sample positions where the signal rises through zero.
std::vector<std::size_t> rises(const std::vector<std::int16_t>& s, std::size_t from,
                               std::size_t to) {
    std::vector<std::size_t> at;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, s.size()); ++i) {
        if (s[i - 1] <= 0 && s[i] > 0) {
            at.push_back(i);
        }
    }
    return at;
}

// A song of the sequence with a bank of `programs` over one wave archive.
SongSound song_of(const SeqBuilder& seq, const std::vector<InstrumentSpec>& programs,
                  const std::vector<WaveSpec>& waves = {square16(1024)}) {
    SongSound song;
    song.sequence = testing::sseq_image(seq);
    song.bank = testing::sbnk_image(programs);
    song.wave_archives[0] = testing::swar_image(waves);
    return song;
}

const RegionSpec PCM0{1, 0, 0, 60, 127, 127, 127, 127, 64};

TEST(SoundRender, OnsetComesAFrameAndTheStartDelayAfterTheTick) {
    SeqBuilder seq;
    seq.note(60, 127, 48)  // 00: tick 0, in frame 0
        .end();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
    // Frame 1 writes the registers at sample 171; the PCM start delay is 3
    // wave samples of 2048 clocks, 2 output samples each.
    EXPECT_EQ(frame_start(1), 171u);
    EXPECT_EQ(first_sound(out.left), 176u);
    EXPECT_EQ(first_sound(out.right), 176u);
    // Full volume at centre pan: 0x4000 * 128/128 * 64/128.
    EXPECT_EQ(out.left[176], 0x2000);
    EXPECT_EQ(out.right[176], 0x2000);
}

TEST(SoundRender, SequenceVolumeScalesThroughTheDecibelTable) {
    struct Case {
        std::uint8_t volume;
        std::int16_t level;
    };
    // Volume 64 is -6.0 dB: register 0x40 of 128.
    const Case cases[] = {{127, 0x2000}, {64, 0x1000}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.volume));
        SeqBuilder seq;
        seq.note(60, 127, 48).end();
        SongSound song = song_of(seq, {{1, {PCM0}}});
        song.volume = c.volume;
        const Stereo out = render_all(song);
        ASSERT_GT(out.left.size(), 176u);
        EXPECT_EQ(out.left[176], c.level);
    }
}

TEST(SoundRender, PeriodsFollowTheTimers) {
    struct Case {
        const char* name;
        std::uint8_t key;
        std::size_t period;  // output samples
    };
    // Timer 1024 is one wave sample each 2 output samples: 16 for the 8-sample
    // square; an octave up, 8; an octave down, 32.
    const Case cases[] = {{"root", 60, 16}, {"octave up", 72, 8}, {"octave down", 48, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.note(c.key, 127, 96).end();
        const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
        const std::vector<std::size_t> at = rises(out.left, 400, 4000);
        ASSERT_GT(at.size(), 10u);
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_EQ(at[i] - at[i - 1], c.period);
        }
    }
}

TEST(SoundRender, PsgPlaysMiddleCAtItsDuty) {
    SeqBuilder seq;
    seq.note(60, 127, 192).end();                               // two seconds
    const RegionSpec psg{2, 3, 0, 60, 127, 127, 127, 127, 64};  // duty 3: half high
    const Stereo out = render_all(song_of(seq, {{2, {psg}}}));
    const std::size_t from = 1000;
    const std::size_t to = from + SOUND_RATE;
    const std::vector<std::size_t> at = rises(out.left, from, to);
    // Timer 8006 & ~3 = 8004: 16 756 991 / 8004 / 8 = 261.7 Hz.
    EXPECT_NEAR(static_cast<double>(at.size()), 261.7, 1.0);
    std::size_t high = 0;
    for (std::size_t i = from; i < to; ++i) {
        high += out.left[i] > 0 ? 1u : 0u;
    }
    EXPECT_NEAR(static_cast<double>(high) / SOUND_RATE, 0.5, 0.01);
}

TEST(SoundRender, NoiseNeedsItsChannelsInThePlayersMask) {
    SeqBuilder seq;
    seq.note(60, 127, 48).end();
    const RegionSpec noise{3, 0, 0, 60, 127, 127, 127, 127, 64};
    SongSound song = song_of(seq, {{3, {noise}}});
    EXPECT_LT(first_sound(render_all(song).left), 400u);
    // The music players' mask, channels 0-10, has no noise channel.
    song.channel_mask = 0x07FF;
    const Stereo masked = render_all(song);
    EXPECT_TRUE(silent(masked.left, 0, masked.left.size()));
}

TEST(SoundRender, SilentOnceTheReleaseEnds) {
    SeqBuilder seq;
    seq.note(60, 127, 12)  // 00: 12 ticks, released in frame 23
        .end();            // 04
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
    EXPECT_FALSE(silent(out.left, frame_start(20), frame_start(21)));
    // Release 127 falls past -72.3 dB in two frames; the stop is written the next.
    EXPECT_TRUE(silent(out.left, frame_start(27), out.left.size()));
    EXPECT_LT(out.left.size(), frame_start(30));  // the renderer ends with the song
}

TEST(SoundRender, PanSendsTheNoteLeftOrRight) {
    struct Case {
        const char* name;
        std::uint8_t region_pan;
        std::uint8_t track_pan;
        bool left;
        bool right;
    };
    const Case cases[] = {
        {"centre", 64, 64, true, true},
        {"region hard left", 0, 64, true, false},
        {"region hard right", 127, 64, false, true},
        {"track hard left", 64, 0, true, false},
        {"track hard right", 64, 127, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.pan(c.track_pan)  // 00: C0
            .note(60, 127, 48)
            .end();
        RegionSpec region = PCM0;
        region.pan = c.region_pan;
        const Stereo out = render_all(song_of(seq, {{1, {region}}}));
        EXPECT_EQ(!silent(out.left, 0, out.left.size()), c.left);
        EXPECT_EQ(!silent(out.right, 0, out.right.size()), c.right);
    }
}

// Track 0 plays PCM, track 1 PSG, at the same time.
SongSound two_tracks() {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00})  // 00: allocate track 1
        .open_track(1, "t1")     // 03
        .note(60, 127, 96)       // 08: PCM
        .end()
        .label("t1")
        .raw({0x81, 0x01})  // program 1
        .note(72, 127, 96)  // PSG
        .end();
    const RegionSpec psg{2, 3, 0, 60, 127, 127, 127, 127, 64};
    return song_of(seq, {{1, {PCM0}}, {2, {psg}}});
}

TEST(SoundRender, PortamentoGlidesFromTheLastKey) {
    SeqBuilder seq;
    seq.raw({0xC7, 0x00})   // 00: poly: notes do not wait
        .note(60, 127, 1)   // 02: the key the glide starts from
        .raw({0xCE, 0x01})  // 05: portamento on, time 0: over the note's ticks
        .note(72, 127, 96)  // 07: an octave up, reached at tick 96
        .wait(96)
        .end();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
    const auto mean_period = [&](std::size_t from) {
        const std::vector<std::size_t> at = rises(out.left, from, from + 1200);
        return static_cast<double>(at.back() - at.front()) / static_cast<double>(at.size() - 1);
    };
    // 8 samples a cycle at key 72, times 2^((96 - tick) / 96) while it glides
    // (tick = frame / 2): 16 at key 60, 8 at the end.
    EXPECT_NEAR(mean_period(frame_start(4)), 15.7, 0.5);
    EXPECT_NEAR(mean_period(frame_start(100)), 11.0, 0.5);
    EXPECT_NEAR(mean_period(frame_start(185)), 8.1, 0.3);
}

TEST(SoundRender, ModulationMovesThePitchAroundTheNote) {
    SeqBuilder seq;
    seq.raw({0xCA, 0x7F, 0xCB, 0x04})  // 00: depth 127, speed 4: 128 frames a cycle
        .note(60, 127, 192)
        .end();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
    const std::vector<std::size_t> at = rises(out.left, frame_start(2), frame_start(130));
    std::size_t shortest = 1000;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < at.size(); ++i) {
        shortest = std::min(shortest, at[i] - at[i - 1]);
        longest = std::max(longest, at[i] - at[i - 1]);
    }
    // About a semitone either way of 16 samples a cycle.
    EXPECT_LT(shortest, 16u);
    EXPECT_GT(longest, 16u);
    EXPECT_GE(shortest, 14u);
    EXPECT_LE(longest, 18u);
}

TEST(SoundRender, VariablesAndComparisonsAsThePlayerReadsThem) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;  // in front of a note on program 0 (PCM) or 1 (PSG)
        bool sounds;
        bool psg;
    };
    const Case cases[] = {
        {"a plain note", {}, true, false},
        {"a true comparison lets an 0xA2 note play",
         {0xB0, 0x00, 0x05, 0x00, 0xB8, 0x00, 0x05, 0x00, 0xA2},
         true,
         false},
        {"a false one skips it",
         {0xB0, 0x00, 0x05, 0x00, 0xB8, 0x00, 0x06, 0x00, 0xA2},
         false,
         false},
        {"the program from a variable", {0xB0, 0x00, 0x01, 0x00, 0xA1, 0x81, 0x00}, true, true},
        {"a variable never set holds -1: no program", {0xA1, 0x81, 0x03}, false, false},
        {"the random range 1..1 is 1", {0xA0, 0x81, 0x01, 0x00, 0x01, 0x00}, true, true},
    };
    const RegionSpec psg{2, 3, 0, 60, 127, 127, 127, 127, 64};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.raw(c.head).note(60, 127, 48).end();
        const Stereo out = render_all(song_of(seq, {{1, {PCM0}}, {2, {psg}}}));
        EXPECT_EQ(!silent(out.left, 0, out.left.size()), c.sounds);
        if (c.sounds) {
            const std::int16_t peak = *std::max_element(out.left.begin(), out.left.end());
            EXPECT_EQ(peak > 0x2000, c.psg);
        }
    }
}

TEST(SoundRender, TieChangesTheKeyOfTheSoundingNote) {
    SeqBuilder seq;
    seq.raw({0xC8, 0x01})   // 00: tie on
        .note(60, 127, 48)  // 02: tick 0
        .note(72, 127, 48)  // 05: tick 48, on the same channel
        .end();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
    const std::size_t onset = first_sound(out.left);
    // No new start: the sound never stops between the notes.
    EXPECT_TRUE(std::none_of(out.left.begin() + static_cast<std::ptrdiff_t>(onset),
                             out.left.begin() + static_cast<std::ptrdiff_t>(frame_start(190)),
                             [](std::int16_t v) { return v == 0; }));
    const std::vector<std::size_t> early = rises(out.left, frame_start(10), frame_start(20));
    const std::vector<std::size_t> late = rises(out.left, frame_start(110), frame_start(120));
    EXPECT_EQ(early[1] - early[0], 16u);
    EXPECT_EQ(late[1] - late[0], 8u);
}

TEST(SoundRender, TrackEnvelopeOverrides) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        std::uint64_t frame;  // where the level is looked at
        std::int16_t level;   // the largest sample over 200 samples there
    };
    // Full level is 0x2000. An attack of 0 takes steps of 255/256 from -72.3
    // dB: -71.5 dB after three, register 1 of 128 divided by 16.
    const Case cases[] = {
        {"the instrument's envelope", {}, 3, 0x2000},
        {"attack 0 rises slowly", {0xD0, 0x00}, 3, 4},
        {"sustain 0 decays to silence", {0xD1, 0x7E, 0xD2, 0x00}, 40, 0},
        {"the override of 255 keeps the instrument's", {0xD0, 0xFF}, 3, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqBuilder seq;
        seq.raw(c.head).note(60, 127, 96).end();
        const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}));
        const std::size_t from = frame_start(c.frame);
        ASSERT_GT(out.left.size(), from + 200);
        EXPECT_EQ(*std::max_element(out.left.begin() + static_cast<std::ptrdiff_t>(from),
                                    out.left.begin() + static_cast<std::ptrdiff_t>(from + 200)),
                  c.level);
    }
}

TEST(SoundRender, SoloKeepsOnlyTheTracksChannels) {
    const SongSound song = two_tracks();
    const Stereo all = render_all(song);
    RenderOptions solo;
    solo.solo_track = 0;
    const Stereo pcm = render_all(song, solo);
    solo.solo_track = 1;
    const Stereo psg = render_all(song, solo);
    solo.solo_track = 5;
    const Stereo none = render_all(song, solo);
    ASSERT_EQ(all.left.size(), pcm.left.size());
    ASSERT_EQ(all.left.size(), psg.left.size());
    EXPECT_FALSE(silent(pcm.left, 0, pcm.left.size()));
    EXPECT_FALSE(silent(psg.left, 0, psg.left.size()));
    EXPECT_TRUE(silent(none.left, 0, none.left.size()));
    // Each channel is rounded down on its own, so the parts add up within 1.
    for (std::size_t i = 0; i < all.left.size(); ++i) {
        ASSERT_LE(std::abs(all.left[i] - pcm.left[i] - psg.left[i]), 1) << i;
    }
    // The PSG track's square is all of +-0x7FFF scaled: the PCM one's never reaches it.
    const auto peak = [](const std::vector<std::int16_t>& s) {
        return *std::max_element(s.begin(), s.end());
    };
    EXPECT_EQ(peak(pcm.left), 0x2000);
    EXPECT_GT(peak(psg.left), 0x3F00);
}

TEST(SoundRender, AStolenChannelSoundsForItsNewTrackFromTheNextFrame) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00})  // 00: allocate track 1
        .open_track(1, "t1")     // 03
        .note(60, 127, 96)       // 08: a long note on the only channel
        .end()
        .label("t1")
        .wait(24)           // from tick 0 to 24: frame 48
        .note(72, 127, 24)  // steals it: equal priority
        .end();
    SongSound song = song_of(seq, {{1, {PCM0}}});
    song.channel_mask = 0x0001;
    RenderOptions solo;
    solo.solo_track = 0;
    const Stereo first = render_all(song, solo);
    solo.solo_track = 1;
    const Stereo second = render_all(song, solo);
    // Track 1 starts in the tick that opens it, as tracks run in order: its
    // note is chosen in frame 48 and written in frame 49.
    EXPECT_FALSE(silent(first.left, frame_start(40), frame_start(49)));
    EXPECT_TRUE(silent(first.left, frame_start(49), first.left.size()));
    EXPECT_TRUE(silent(second.left, 0, frame_start(49)));
    EXPECT_FALSE(silent(second.left, frame_start(49), frame_start(51)));
}

TEST(SoundRender, ClicksOnlyAtTheCuedNotes) {
    SeqBuilder seq;
    seq.note(60, 100, 48)   // 00: tick 0
        .wait(48)           // 03
        .note(64, 100, 48)  // 05: tick 96, cued
        .wait(48)           // 08
        .end();             // 0A
    const SongSound song = song_of(seq, {{1, {PCM0}}});
    const Stereo plain = render_all(song);
    RenderOptions options;
    options.cue_clicks = true;
    options.cue_offsets = {0x05};
    const Stereo clicked = render_all(song, options);
    ASSERT_EQ(plain.left.size(), clicked.left.size());
    std::vector<std::size_t> differs;
    for (std::size_t i = 0; i < plain.left.size(); ++i) {
        if (plain.left[i] != clicked.left[i]) {
            differs.push_back(i);
        }
    }
    ASSERT_FALSE(differs.empty());
    // Tick 96 runs in frame 192; the click sounds with the note, from frame 193.
    EXPECT_EQ(differs.front(), frame_start(193));
    EXPECT_LT(differs.back(), frame_start(193) + 200);
    // Clicks asked for, but no cue: the song as it is.
    options.cue_offsets = {0x08};
    EXPECT_EQ(render_all(song, options).left, plain.left);
}

TEST(SoundRender, DrumSetsAndKeySplitsPlayEachRegion) {
    SeqBuilder seq;
    seq.note(36, 127, 24)   // 00: drum key 36, PCM16 square: tick 0
        .note(37, 127, 24)  // 03: drum key 37, PSG: tick 24
        .raw({0x81, 0x01})  // 06: the key split
        .note(50, 127, 24)  // 08: PCM8: tick 48
        .note(70, 127, 24)  // 0B: IMA-ADPCM: tick 72
        .end();
    const RegionSpec psg{2, 3, 0, 60, 127, 127, 127, 127, 64};
    const RegionSpec pcm8{1, 1, 0, 50, 127, 127, 127, 127, 64};
    const RegionSpec adpcm{1, 2, 0, 70, 127, 127, 127, 127, 64};
    Bytes pcm8_data(64, 0x40);
    Bytes adpcm_data = {0x00, 0x00, 0x00, 0x00};
    adpcm_data.resize(64, 0x77);  // rising to the top, then held
    const SongSound song = song_of(
        seq, {{16, {PCM0, psg}, 36}, {17, {pcm8, adpcm}, 0, {59, 127}}},
        {square16(1024), {0, true, 1024, 0, 0, pcm8_data}, {2, true, 1024, 1, 0, adpcm_data}});
    const Stereo out = render_all(song);
    for (std::uint64_t tick : {0u, 24u, 48u, 72u}) {
        SCOPED_TRACE(tick);
        const std::uint64_t start = frame_start(2 * tick + 1);
        EXPECT_FALSE(silent(out.left, start + 20, start + 300));
    }
    // PCM8 0x40 is 0x4000 at half level on each side, once the released PSG
    // drum has died (two frames of release 127).
    EXPECT_EQ(out.left[frame_start(99) + 100], 0x2000);
    const std::vector<TrackInstruments> tracks = describe_instruments(song);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(instruments_label(tracks[0]), "drums, PCM");
    ASSERT_EQ(tracks[0].programs.size(), 2u);
    EXPECT_EQ(tracks[0].programs[0].regions,
              (std::vector<InstrumentKind>{InstrumentKind::PCM, InstrumentKind::PSG}));
    EXPECT_EQ(tracks[0].programs[1].kind, InstrumentKind::SPLIT);
}

TEST(SoundRender, MissingPartsPlayWithTheBuiltInSquareAndSaySo) {
    SeqBuilder seq;
    seq.note(60, 127, 48).end();
    struct Case {
        const char* name;
        SongSound song;
        std::vector<std::string> warnings;
    };
    SongSound no_swar = song_of(seq, {{1, {PCM0}}});
    no_swar.wave_archives[0].clear();
    SongSound slot_1 = song_of(seq, {{1, {RegionSpec{1, 0, 1, 60, 127, 127, 127, 127, 64}}}});
    SongSound damaged = song_of(seq, {{1, {PCM0}}});
    damaged.bank.resize(0x20);
    SongSound cut_wave = song_of(seq, {{1, {PCM0}}});
    cut_wave.wave_archives[0].resize(cut_wave.wave_archives[0].size() - 8);
    const std::string program_0 =
        "Program 0 plays with the built-in square: its instrument or wave is missing.";
    const Case cases[] = {
        {"a loose song",
         song_sound(testing::sseq_image(seq)),
         {"The song has no bank; every note plays with the built-in square."}},
        {"no wave archive", no_swar, {program_0}},
        {"a wave-archive slot the bank does not link", slot_1, {program_0}},
        {"a damaged bank",
         damaged,
         {"The bank is damaged; every note plays with the built-in square."}},
        {"a wave cut short", cut_wave, {program_0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer(c.song);
        std::vector<std::int16_t> buffer(2 * 8192);
        renderer.render(buffer.data(), 8192);
        EXPECT_EQ(renderer.warnings(), c.warnings);
        EXPECT_TRUE(
            std::any_of(buffer.begin(), buffer.end(), [](std::int16_t v) { return v != 0; }));
    }
}

TEST(SoundRender, AnEmptySlotIsSilentAsInTheGame) {
    SeqBuilder seq;
    seq.raw({0x81, 0x01})  // program 1: an empty slot
        .note(60, 127, 48)
        .end();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}, {0, {}}}));
    EXPECT_TRUE(silent(out.left, 0, out.left.size()));
    Renderer renderer(song_of(seq, {{1, {PCM0}}, {0, {}}}));
    EXPECT_TRUE(renderer.warnings().empty());
}

TEST(SoundRender, BrokenSongsEnd) {
    struct Case {
        const char* name;
        SeqBuilder seq;
        std::string warning;
    };
    SeqBuilder self_loop;
    self_loop.label("top").jump("top");  // never waits
    SeqBuilder off_end;
    off_end.note(60, 127, 2).jump_to(0x7FFF);  // jumps out of the data: read as End
    SeqBuilder zero_wait_loop;
    // Calls past the stack's three levels are skipped, then the jump loops.
    zero_wait_loop.label("top").raw({0xB0, 0x00, 0x01, 0x00}).call("top").jump("top");
    const Case cases[] = {
        {"a jump to itself", self_loop, "Track 0 plays on without ever waiting; it was stopped."},
        {"a jump out of the data", off_end, ""},
        {"calls to itself", zero_wait_loop,
         "Track 0 plays on without ever waiting; it was stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongSound song = song_of(c.seq, {{1, {PCM0}}});
        Renderer renderer(song);
        std::vector<std::int16_t> buffer(2 * 4096);
        std::size_t total = 0;
        while (total < 10 * 4096) {
            const std::size_t n = renderer.render(buffer.data(), 4096);
            total += n;
            if (n < 4096) {
                break;
            }
        }
        EXPECT_TRUE(renderer.finished());
        const std::vector<std::string> warnings = renderer.warnings();
        EXPECT_EQ(warnings.empty() ? "" : warnings.back(), c.warning);
    }
}

TEST(SoundRender, StartAndBlocksGiveTheSameSamples) {
    const SongSound song = two_tracks();
    const Stereo whole = render_all(song);
    const Stereo small_blocks = render_all(song, {}, 200000, 7);
    EXPECT_EQ(small_blocks.left, whole.left);
    EXPECT_EQ(small_blocks.right, whole.right);
    RenderOptions later;
    later.start_sample = 5000;
    const Stereo tail = render_all(song, later);
    ASSERT_EQ(tail.left.size() + 5000, whole.left.size());
    EXPECT_TRUE(std::equal(tail.left.begin(), tail.left.end(), whole.left.begin() + 5000));
}

TEST(SoundRender, DefaultLengthIsTheLongestFirstPass) {
    SeqBuilder seq;
    seq.raw({0xE1, 0x3C, 0x00})   // 00: tempo 60
        .wait(48)                 // 03: a second
        .raw({0xE1, 0x78, 0x00})  // 05: tempo 120
        .wait(96)                 // 08: another second
        .label("loop")
        .note(60, 127, 48)
        .jump("loop");
    Renderer renderer(song_of(seq, {{1, {PCM0}}}));
    // 48 ticks at 60 and 96 at 120 then the loop's first round (48 at 120):
    // 192 frames + 288 frames, and one frame more.
    const double seconds = (192.0 + 288.0 + 1.0) * 2728 * 64 / 33513982.0;
    EXPECT_NEAR(static_cast<double>(renderer.default_length()), seconds * SOUND_RATE, 1.0);
    // Stopped there, its notes ring out and the rendering ends.
    RenderOptions stop;
    stop.stop_sample = renderer.default_length();
    const Stereo out = render_all(song_of(seq, {{1, {PCM0}}}), stop);
    EXPECT_GE(out.left.size(), renderer.default_length());
    EXPECT_LT(out.left.size(), renderer.default_length() + SOUND_RATE);
}

TEST(SoundArchive, ReadsThePartsFromTheRecords) {
    SeqBuilder seq;
    seq.note(60, 127, 48).end();
    testing::SdatSpec spec;
    spec.files = {testing::sseq_image(seq), testing::sbnk_image({{1, {PCM0}}}),
                  testing::swar_image({square16(1024)})};
    spec.sequences = {{0, "SEQ_A", 0, 100, 30, 1},
                      {0, "SEQ_NO_BANK", 3, 127, 64, 0},
                      {0, "SEQ_NO_SWAR", 1, 127, 64, 0}};
    spec.banks = {testing::BankSlot{1, {0, 0xFFFF, 0xFFFF, 0xFFFF}},
                  testing::BankSlot{1, {7, 0xFFFF, 0xFFFF, 0xFFFF}}};
    spec.wave_archives = {2};
    spec.players = {std::uint16_t{0}, std::uint16_t{0x07FF}};
    SdatArchive archive;
    archive.load_bytes(testing::sdat_image(spec).bytes);

    const SongSound a = song_sound(archive, archive.find_sequence("SEQ_A"));
    EXPECT_EQ(a.volume, 100);
    EXPECT_EQ(a.channel_priority, 30);
    EXPECT_EQ(a.channel_mask, 0x07FF);
    EXPECT_EQ(a.bank, spec.files[1].bytes);
    EXPECT_EQ(a.wave_archives[0], spec.files[2].bytes);
    EXPECT_TRUE(a.wave_archives[1].empty());
    EXPECT_TRUE(a.warnings.empty());

    const SongSound no_bank = song_sound(archive, archive.find_sequence("SEQ_NO_BANK"));
    EXPECT_TRUE(no_bank.bank.empty());
    EXPECT_EQ(
        no_bank.warnings,
        std::vector<std::string>{"Bank 3 is missing; every note plays with the built-in square."});
    const SongSound no_swar = song_sound(archive, archive.find_sequence("SEQ_NO_SWAR"));
    EXPECT_EQ(no_swar.warnings,
              std::vector<std::string>{
                  "Wave archive 7 is missing; its waves play with the built-in square."});
}

}  // namespace
}  // namespace quorvel
