// The sound driver's formulas, tables and lookups one by one: pitch to timer,
// volume to register and divider, the envelope, LFO and sweep frame by frame,
// the wave decoders, the bank lookup and channel allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "sound/driver.h"
#include "sound/tables.h"
#include "tests/support/sound_builder.h"

namespace quorvel::sound {
namespace {

using testing::InstrumentSpec;
using testing::RegionSpec;
using testing::WaveSpec;

// ---- pitch to timer ----

// The pitch table's values as the hardware notes define them, computed here
// independently of the copied table.
std::uint32_t pitch_entry(std::int64_t i) {
    // The result is the fractional part of 2^(i/768) in 16 bits, with the leading 1.0 taken off,
    // so users add 0x10000 back before multiplying. Rounding is to nearest: i = 1 gives 59.17,
    // stored as 59 (0x3B).
    return static_cast<std::uint32_t>(
        std::lround(65536.0 * (std::pow(2.0, static_cast<double>(i) / 768.0) - 1)));
}

// An octave has 768 entries, 64 to a semitone. The two literal checks at the end do not go through
// pitch_entry(), so a mistake in the helper's formula cannot hide a matching mistake in the table.
TEST(SoundPitch, TableMatchesItsDefinitionAndItsCheckEntries) {
    for (int i = 0; i < 768; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sound_tables::PITCH[i], pitch_entry(i));
    }
    EXPECT_EQ(sound_tables::PITCH[1], 0x003B);
    EXPECT_EQ(sound_tables::PITCH[767], 0xFF8A);
}

TEST(SoundPitch, TimerFollowsThePitchTableOverSeveralOctaves) {
    for (const std::uint16_t timer :
         {std::uint16_t{1024}, std::uint16_t{8006}, std::uint16_t{397}}) {
        // 37 shares no factor with 768, so the 104 pitches tried for each timer land on 104
        // different table entries, on both sides of zero.
        for (std::int32_t pitch = -2 * 768; pitch <= 3 * 768; pitch += 37) {
            SCOPED_TRACE(std::to_string(timer) + " at " + std::to_string(pitch));
            // The sign flips because the timer is a period: a higher pitch needs a smaller value.
            const std::int64_t n = -static_cast<std::int64_t>(pitch);
            // Integer division truncates toward zero, so negative n needs its own branch to round
            // down. Pitch 1 gives n = -1, octave -1 and table index -1 + 768 = 767; the index thus
            // stays within 0 to 767.
            const std::int64_t octave = n >= 0 ? n / 768 : -((-n + 767) / 768);
            const std::uint64_t base =
                (0x10000 + pitch_entry(n - octave * 768)) * std::uint64_t{timer};
            // The shift drops the 16 fraction bits and applies the octave at once: octave -1
            // shifts by 17 and halves the period, octave 2 shifts by 14 and makes it four times as
            // long.
            const std::uint64_t expected = octave <= 16 ? base >> (16 - octave) : 0;
            // Over this range the result lies between 49 and 32024, so neither clamp is reached
            // here; TimerEdges covers both limits.
            EXPECT_EQ(calc_timer(timer, pitch), std::clamp<std::uint64_t>(expected, 0x10, 0xFFFF));
        }
    }
}

TEST(SoundPitch, TimerEdges) {
    struct Case {
        const char* name;
        std::uint16_t timer;
        std::int32_t pitch;
        std::uint16_t expected;
    };
    // The octave cases use table entry 0, so they are exact powers of two. For pitch 1 the table
    // gives 8006 * 130954 >> 17 = 7998. Eight octaves down would be 1024 * 256, beyond 16 bits,
    // and twelve up shifts 1024 down to 0, so both end at a clamp.
    const Case cases[] = {
        {"the root key keeps the wave's timer", 1024, 0, 1024},
        {"an octave up halves it", 1024, 768, 512},
        {"an octave down doubles it", 1024, -768, 2048},
        {"a 64th of a semitone up", 8006, 1,
         static_cast<std::uint16_t>(8006 * (0x10000 + pitch_entry(767)) >> 17)},
        {"far down clamps to the longest period", 1024, -768 * 8, 0xFFFF},
        {"an overflowing shift is the longest period", 0xFFFF, -768 * 20, 0xFFFF},
        {"far up clamps to the shortest period", 1024, 768 * 12, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calc_timer(c.timer, c.pitch), c.expected);
    }
}

// ---- volume to register and divider ----

TEST(SoundVolume, RegisterAndDividerAtEveryStep) {
    // The high byte selects division by 1, 2, 4 or 16. Across the first step 64 / 1 becomes 126 /
    // 2 = 63, and across the last 32 / 4 = 8 becomes 127 / 16 = 7.9. Input above 0 is held at full
    // volume, and from -723 down the register value is 0.
    struct Case {
        std::int32_t decibels;
        std::uint16_t expected;  // divider << 8 | register volume
    };
    // The divider steps at -60, -120 and -240 (1/10 dB), where the register
    // value falls back so the level stays continuous.
    const Case cases[] = {
        {0, 0x07F},    {5, 0x07F},    {-60, 0x040},  {-61, 0x17E},  {-120, 0x140},
        {-121, 0x27E}, {-240, 0x220}, {-241, 0x37F}, {-723, 0x300}, {-2000, 0x300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decibels);
        EXPECT_EQ(calc_channel_volume(c.decibels), c.expected);
    }
}

TEST(SoundVolume, DecibelTablesHoldTheirCheckEntries) {
    // Entries are in tenths of a decibel. DECIBEL[1] is 200 * log10(1/127), rounded to -421, and
    // DECIBEL_SQUARE doubles that slope: entry 3 is 400 * log10(3/127), or -651. Entries 0 and 1
    // do not follow the formula, which would give about -842 for 1, so the table cannot be rebuilt
    // from it alone.
    EXPECT_EQ(sound_tables::DECIBEL_SQUARE[0], -32768);
    EXPECT_EQ(sound_tables::DECIBEL_SQUARE[1], -722);
    EXPECT_EQ(sound_tables::DECIBEL_SQUARE[3], -651);
    EXPECT_EQ(sound_tables::DECIBEL_SQUARE[127], 0);
    EXPECT_EQ(sound_tables::DECIBEL[1], -421);
    EXPECT_EQ(sound_tables::DECIBEL[127], 0);
    // A value the driver would read past the table with is read as 127.
    EXPECT_EQ(decibel_square(200), 0);
}

// ---- envelope ----

TEST(SoundEnvelope, RatesFromTheRegionValues) {
    struct Case {
        std::uint8_t value;
        std::uint8_t attack;
        std::uint16_t decay;
    };
    // The values sit on both sides of the points where the rule changes. Attack is 255 - value up
    // to 108, but 109 gives 143 and not 146. Decay fits 2 * value + 1 at 0 and 49, then 7680 /
    // (126 - value) truncated, such as 7680 / 26 = 295 at 100; 126 and 127 have values of their
    // own.
    const Case cases[] = {
        {0, 255, 1},     {49, 206, 99},   {50, 205, 101},  {100, 155, 295},
        {108, 147, 426}, {109, 143, 451}, {126, 1, 15360}, {127, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(attack_coeff(c.value), c.attack);
        EXPECT_EQ(decay_coeff(c.value), c.decay);
    }
}

TEST(SoundEnvelope, AttackDecayToSustainFrameByFrame) {
    // Attenuation is kept in 1/128 of a tenth of a decibel, while step() returns it shifted down
    // by 7. The starting -92544 is therefore -723, or -72.3 dB.
    Envelope env;
    env.attack = attack_coeff(100);  // 155
    env.decay = decay_coeff(100);    // 295 a frame
    env.sustain = 64;                // -11.9 dB
    // A = -((-A * 155) >> 8) from -92544, shown as A >> 7.
    const std::vector<std::int32_t> attack = {-438, -266, -161, -98, -59, -36,
                                              -22,  -14,  -8,   -5,  -3,  -2};
    for (std::size_t f = 0; f < attack.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(env.step(), attack[f]);
        EXPECT_EQ(env.state, EnvState::ATTACK);
    }
    // The twelfth step leaves 224, and the next nine run 135, 81, 49, 29, 17, 10, 6, 3, 1. On the
    // 22nd, 155 >> 8 truncates to 0, which ends the attack and moves the state to DECAY within
    // that same step.
    for (int f = 0; f < 9; ++f) {
        env.step();
    }
    EXPECT_EQ(env.step(), 0);
    EXPECT_EQ(env.state, EnvState::DECAY);
    // The shift rounds down: -295 / 128 is -2.3 and reads as -3, then -590 reads as -5.
    const std::vector<std::int32_t> decay = {-3, -5, -7, -10};
    for (std::int32_t expected : decay) {
        EXPECT_EQ(env.step(), expected);
    }
    // The sustain level is 119 * 128 = 15232 below full, which at 295 a frame takes 52 decay
    // steps. Four are done, so 60 more go past it and show that the level stops exactly there
    // instead of overshooting.
    for (int f = 0; f < 60; ++f) {
        env.step();
    }
    EXPECT_EQ(env.state, EnvState::SUSTAIN);
    EXPECT_EQ(env.attenuation, -119 * 128);
    EXPECT_EQ(env.step(), -119);
}

TEST(SoundEnvelope, AttackOf127IsFullAtTheFirstStep) {
    Envelope env;
    // A coefficient of 0 makes the first product 0, so full level and the change to DECAY come
    // together.
    env.attack = attack_coeff(127);
    EXPECT_EQ(env.step(), 0);
    EXPECT_EQ(env.state, EnvState::DECAY);
}

TEST(SoundEnvelope, ReleaseFallsWithoutAFloor) {
    Envelope env;
    env.attenuation = -119 * 128;
    env.state = EnvState::RELEASE;
    // 1280 is 10 * 128, so each frame lowers the returned level by exactly 10.
    env.release = decay_coeff(120);  // 1280 a frame
    EXPECT_EQ(env.step(), -129);
    EXPECT_EQ(env.step(), -139);
    // The two steps above are counted already. After k steps the level is -119 - 10k: step 60
    // gives -719 and stays in the loop, step 61 gives -729 and ends it uncounted, hence the + 1.
    // One more step goes lower still, as step() does not stop at -723.
    int frames = 2;
    while (env.step() > -723) {
        ++frames;
    }
    // 61 frames from the sustain level to the driver's -72.3 dB.
    EXPECT_EQ(frames + 1, 61);
    EXPECT_LT(env.step(), -723);
}

// ---- LFO ----

TEST(SoundLfo, SineCycleOfPitchAndVolume) {
    struct Case {
        const char* name;
        std::uint8_t target;
        std::int32_t peak;
        std::int32_t trough;
    };
    // 127 * depth 127 * range 1, scaled by << 6 >> 14 for pitch and * 60 >> 14
    // for volume, with an arithmetic shift that rounds the trough down.
    const Case cases[] = {{"pitch", 0, 63, -64}, {"volume", 1, 59, -60}, {"pan", 2, 63, -64}};
    // 127 * 127 is 16129. For pitch, 16129 * 64 >> 14 is 63 and its negative rounds down to -64;
    // for volume, 16129 * 60 >> 14 is 59 and -60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lfo lfo;
        lfo.param.target = c.target;
        lfo.param.depth = 127;
        lfo.param.speed = 16;  // a phase step of 4: 32 frames a cycle
        std::vector<std::int32_t> values;
        // step() returns the value for the current phase and then advances, so values[8] belongs
        // to phase 32. The 33rd value is the first of the second cycle and must be back at 0.
        for (int f = 0; f < 33; ++f) {
            values.push_back(lfo.step());
        }
        EXPECT_EQ(values[0], 0);
        EXPECT_EQ(values[8], c.peak);
        EXPECT_EQ(values[16], 0);
        EXPECT_EQ(values[24], c.trough);
        EXPECT_EQ(values[32], 0);
        EXPECT_GT(values[4], 0);
        EXPECT_LT(values[20], 0);
    }
}

TEST(SoundLfo, DelayAndZeroDepth) {
    // Speed is left at its default, which gives the same 8 frames from zero to peak as speed 16
    // above.
    Lfo delayed;
    delayed.param.depth = 127;
    delayed.param.delay = 3;
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(delayed.step(), 0);
        // The counter must not move during the delay, or the wave would start part way through its
        // cycle.
        EXPECT_EQ(delayed.counter, 0);
    }
    for (int f = 3; f < 11; ++f) {
        delayed.step();
    }
    EXPECT_EQ(delayed.step(), 63);  // the peak comes 8 frames after the delay
    Lfo flat;
    flat.param.depth = 0;
    // 40 steps cover more than a full cycle at the default speed.
    for (int f = 0; f < 40; ++f) {
        EXPECT_EQ(flat.step(), 0);
    }
}

TEST(SoundLfo, SinIdxMirrorsTheQuarterTable) {
    // A cycle is 128 indices, while the table needs just 0 to 32. Index 63 reads entry 64 - 63 =
    // 1, 65 reads entry 1 negated, and 127 reads entry 128 - 127 = 1 negated.
    EXPECT_EQ(sin_idx(0), 0);
    EXPECT_EQ(sin_idx(1), 6);
    EXPECT_EQ(sin_idx(32), 127);
    EXPECT_EQ(sin_idx(63), 6);
    EXPECT_EQ(sin_idx(64), 0);
    EXPECT_EQ(sin_idx(65), -6);
    EXPECT_EQ(sin_idx(96), -127);
    EXPECT_EQ(sin_idx(127), -6);
}

// ---- sweep ----

TEST(SoundSweep, GlidesLinearlyToTheNote) {
    struct Case {
        const char* name;
        std::int16_t pitch;
        std::int32_t length;
        std::int32_t counter;
        std::int32_t expected;
    };
    // The term is pitch * (length - counter) / length. For -641 that is -1282 / 3 = -427, where
    // rounding down would give -428. Length -1 needs a check of its own, as the bare formula would
    // yield 640.
    const Case cases[] = {
        {"the start holds the whole offset", -640, 10, 0, -640},
        {"half way", -640, 10, 5, -320},
        {"the end", -640, 10, 10, 0},
        {"truncated toward zero", -641, 3, 1, -427},
        {"a note of no length has no sweep", 640, -1, 0, 0},
        {"no sweep pitch", 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep_term(c.pitch, c.length, c.counter), c.expected);
    }
}

// ---- waves ----

TEST(SoundWave, DecodesEachFormat) {
    struct Case {
        const char* name;
        std::uint8_t format;
        bool loop;
        std::uint16_t loop_start_words;
        Bytes data;
        std::vector<std::int16_t> samples;
        std::uint32_t loop_start;
    };
    // The header counts the loop start in 4-byte words, while the decoded wave counts samples: one
    // word is 2 samples of PCM16. In ADPCM word 0 is the header and each later word holds 8
    // samples, so word 1 becomes sample 0. The first ADPCM nibble, 7 at step 7, adds 0 + 1 + 3 + 7
    // = 11; the next, at step 16, adds 2 + 4 + 8 + 16 = 30, giving 41.
    const Case cases[] = {
        {"PCM8 is the high byte of PCM16",
         0,
         false,
         0,
         {0x00, 0x7F, 0x80, 0xFF},
         {0, 0x7F00, -0x8000, -0x100},
         0},
        {"PCM16, with a loop start in words",
         1,
         true,
         1,
         {0x34, 0x12, 0x00, 0x80, 0x01, 0x00, 0xFF, 0xFF},
         {0x1234, -0x8000, 1, -1},
         2},
        // Header 0, index 0, nibbles low first: 7, 7, F, 7, 0, 8, 8, 0.
        {"IMA-ADPCM after its header word, the loop start counting it",
         2,
         true,
         1,
         {0x00, 0x00, 0x00, 0x00, 0x77, 0x7F, 0x80, 0x08},
         {11, 41, -22, 114, 133, 116, 100, 114},
         0},
        {"IMA-ADPCM clamps at the top",
         2,
         false,
         0,
         {0xF0, 0x7F, 0x58, 0x00, 0x07, 0x00, 0x00, 0x00},
         {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
         0},
        {"an initial -8000h survives an addition",
         2,
         false,
         0,
         {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {-0x8000, -0x8000, -0x8000, -0x8000, -0x8000, -0x8000, -0x8000, -0x8000},
         0},
        {"a subtraction clamps at -7FFFh",
         2,
         false,
         0,
         {0x10, 0x80, 0x58, 0x00, 0x0F, 0x00, 0x00, 0x00},
         {-32767, -28672, -24948, -21563, -18486, -15688, -13145, -10833},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes =
            testing::wave_bytes({c.format, c.loop, 1024, c.loop_start_words, 0, c.data});
        const std::optional<Wave> wave = decode_wave(bytes, 0);
        // The checks below dereference the optional, so an empty result must end the test here.
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->samples, c.samples);
        EXPECT_EQ(wave->loop_start, c.loop_start);
        EXPECT_EQ(wave->loop, c.loop);
        EXPECT_EQ(wave->timer, 1024);
    }
}

TEST(SoundWave, RefusesWavesItsBytesDoNotHold) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The fifth value makes the header claim a longer wave than the four data bytes can fill.
    Bytes long_loop = testing::wave_bytes({0, false, 1024, 0, 2, {1, 2, 3, 4}});
    Bytes bad_format = testing::wave_bytes({3, false, 1024, 0, 0, {1, 2, 3, 4}});
    const Case cases[] = {
        {"a header cut short", Bytes(11, 0)},
        {"a loop length past the end", long_loop},
        {"a format beyond ADPCM", bad_format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_wave(c.bytes, 0));
    }
}

TEST(SoundWave, ArchiveGivesItsWavesAndTellsTheDamagedOnes) {
    Bytes swar = testing::swar_image(
        {{0, false, 1024, 0, 0, {1, 2, 3, 4}}, {1, false, 512, 0, 0, {0, 1, 0, 2}}});
    WaveArchive archive(swar);
    ASSERT_TRUE(archive.valid());
    EXPECT_EQ(archive.count(), 2u);
    // Starting from true shows that a successful call clears the flag itself.
    bool damaged = true;
    const Wave* second = archive.wave(1, damaged);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(second->samples, (std::vector<std::int16_t>{0x100, 0x200}));
    // A missing index and a damaged wave both return null; the flag is what tells them apart.
    EXPECT_EQ(archive.wave(2, damaged), nullptr);  // past the count: the driver plays nothing
    EXPECT_FALSE(damaged);
    // The second wave's samples cut off.
    swar.resize(swar.size() - 4);
    // The wave count still lists the second wave, so this null comes with the flag set.
    WaveArchive cut(swar);
    EXPECT_EQ(cut.wave(1, damaged), nullptr);
    EXPECT_TRUE(damaged);
    EXPECT_FALSE(WaveArchive(Bytes{'S', 'W', 'A', 'R'}).valid());
}

// ---- banks ----

TEST(SoundBank, LooksUpEveryKindOfInstrument) {
    // The three regions differ in type (first value) and pan (last value), so those two fields are
    // enough to tell which region a lookup picked.
    const RegionSpec pcm{1, 3, 0, 60, 127, 127, 127, 127, 64};
    const RegionSpec psg{2, 4, 0, 60, 127, 127, 127, 127, 20};
    const RegionSpec noise{3, 0, 0, 60, 127, 127, 127, 127, 100};
    const Bytes bytes = testing::sbnk_image({
        {1, {pcm}},                        // 0
        {2, {psg}},                        // 1
        {3, {noise}},                      // 2
        {16, {pcm, psg}, 36},              // 3: drums on keys 36 and 37
        {17, {psg, noise}, 0, {59, 127}},  // 4: split at 59
        {0, {}},                           // 5: empty
        {17, {pcm}, 0, {59}},              // 6: nothing above 59
    });
    const Bank bank(bytes);
    ASSERT_TRUE(bank.valid());
    struct Case {
        const char* name;
        std::uint32_t program;
        std::uint8_t key;
        Lookup expected;
        std::uint8_t type;
        std::uint8_t pan;
    };
    // Program 3 subtracts its first key, so key 37 picks region 1. Program 4 takes the first
    // region whose bound is not below the key: 59 stays in the first, 60 moves to the second. Keys
    // or programs without a region give NOTHING, not DAMAGED.
    const Case cases[] = {
        {"PCM", 0, 70, Lookup::FOUND, 1, 64},
        {"PSG", 1, 10, Lookup::FOUND, 2, 20},
        {"noise", 2, 60, Lookup::FOUND, 3, 100},
        {"below the drum keys", 3, 35, Lookup::NOTHING, 0, 0},
        {"the first drum", 3, 36, Lookup::FOUND, 1, 64},
        {"the last drum", 3, 37, Lookup::FOUND, 2, 20},
        {"above the drum keys", 3, 38, Lookup::NOTHING, 0, 0},
        {"the split's bound is inclusive", 4, 59, Lookup::FOUND, 2, 20},
        {"above the bound", 4, 60, Lookup::FOUND, 3, 100},
        {"an empty slot", 5, 60, Lookup::NOTHING, 0, 0},
        {"a key above every bound", 6, 60, Lookup::NOTHING, 0, 0},
        {"past the table", 7, 60, Lookup::NOTHING, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region region;
        EXPECT_EQ(bank.read(c.program, c.key, region), c.expected);
        // A lookup that finds nothing has no region to compare.
        if (c.expected == Lookup::FOUND) {
            EXPECT_EQ(region.type, c.type);
            EXPECT_EQ(region.pan, c.pan);
        }
    }
    EXPECT_EQ(bank.type(3), 16);
    EXPECT_EQ(bank.type(4), 17);
}

TEST(SoundBank, ARecordOutsideTheFileIsDamaged) {
    Bytes bytes = testing::sbnk_image({{1, {RegionSpec{}}}});
    bytes.resize(0x40 + 4);  // the region cut off
    const Bank bank(bytes);
    // valid() still holds, since the header and the instrument's table entry survive the cut; the
    // damage shows when read() follows that entry.
    ASSERT_TRUE(bank.valid());
    Region region;
    EXPECT_EQ(bank.read(0, 60, region), Lookup::DAMAGED);
    EXPECT_FALSE(Bank(Bytes{'S', 'B', 'N', 'K'}).valid());
}

// ---- channel allocation ----

TEST(SoundAllocation, ChoosesByOrderPriorityAndVolume) {
    // A slot holds a priority and a volume in the divider << 8 | register form of
    // calc_channel_volume(). Bit n of the mask allows channel n, and an empty optional means that
    // no channel may be taken.
    struct Case {
        const char* name;
        std::array<ChannelSlot, 16> channels;
        std::uint16_t mask;
        std::int32_t priority;
        std::optional<std::uint8_t> expected;
    };
    std::array<ChannelSlot, 16> free{};
    std::array<ChannelSlot, 16> busy4 = free;
    busy4[4] = {64, 0x7F};
    std::array<ChannelSlot, 16> all64{};
    all64.fill({64, 0x7F});
    std::array<ChannelSlot, 16> quiet2 = all64;
    quiet2[2] = {64, 0x10};
    std::array<ChannelSlot, 16> divided = all64;
    divided[5] = {64, 0x37F};  // 127 / 16 is quieter than 64 / 1
    divided[4] = {64, 0x040};
    std::array<ChannelSlot, 16> released = all64;
    released[0] = {1, 0x7F};
    released[1] = {0, 0x7F};
    std::array<ChannelSlot, 16> all100{};
    all100.fill({100, 0x7F});
    // Lowest priority decides first, then lowest loudness, then place in the allocation order.
    // With mask 0x0003 channel 0 comes earlier in the order, yet channel 1 wins with priority 0
    // against 1. Channel 2 at volume 0x10 beats channel 4 despite its later place. A note may take
    // over an equal priority, 64 against 64, but not a higher one, 100 against 64.
    const Case cases[] = {
        {"the first in the allocation order", free, 0xFFFF, 64, 4},
        {"a PSG note from 8", free, 0x3F00, 64, 8},
        {"a noise note from 14", free, 0xC000, 64, 14},
        {"a busy channel is passed over", busy4, 0xFFFF, 64, 5},
        {"equal priority steals the first of the equally loud", all64, 0xFFFF, 64, 4},
        {"then the quietest", quiet2, 0xFFFF, 64, 2},
        {"the divider counts in the loudness", divided, 0x0030, 64, 5},
        {"a free channel before a released one", released, 0x0003, 64, 1},
        {"a lower priority cannot steal", all100, 0xFFFF, 64, std::nullopt},
        {"no channel allowed", free, 0, 64, std::nullopt},
        {"the player's channels only", free, 0x0003, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_channel(c.channels, c.mask, c.priority), c.expected);
    }
}

TEST(SoundAllocation, OrderTableIsTheDrivers) {
    const std::vector<std::uint8_t> order(std::begin(sound_tables::ALLOCATION_ORDER),
                                          std::end(sound_tables::ALLOCATION_ORDER));
    // This order settles ties, so changing it changes which channel a note gets even when the rest
    // of the choice is the same. Comparing whole vectors also checks that there are 16 entries.
    EXPECT_EQ(order,
              (std::vector<std::uint8_t>{4, 5, 6, 7, 2, 0, 3, 1, 8, 9, 10, 11, 14, 12, 15, 13}));
}

}  // namespace
}  // namespace quorvel::sound
