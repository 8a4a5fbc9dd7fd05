// The sound module's parts below the renderer, each as the driver or the
// hardware computes it: pitch to timer, volume to register and divider, the
// envelope and LFO steps, the sweep term, wave decoding, the bank's
// instrument lookup and channel allocation. The renderer puts them together;
// the tests check each against the driver's formulas.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel::sound {

// ---- units and formulas ----

// SND_CalcTimer: the channel timer for a wave's base timer at `pitch` (1/64
// semitone), 0x10..0xFFFF.
std::uint16_t calc_timer(std::uint16_t timer, std::int32_t pitch);

// SND_CalcChannelVolume: (divider code << 8) | 7-bit register volume, for a
// volume in 1/10 dB (clamped to -723..0).
std::uint16_t calc_channel_volume(std::int32_t decibels);

// The envelope rates the region values give.
std::uint8_t attack_coeff(std::uint8_t attack);
std::uint16_t decay_coeff(std::uint8_t value);

// SND_SinIdx, for x in 0..127.
std::int32_t sin_idx(std::int32_t x);

// The table's decibels for a 0..127 value; larger values are read as 127.
std::int32_t decibel_square(std::uint32_t value);

enum class EnvState : std::uint8_t { ATTACK, DECAY, SUSTAIN, RELEASE };

struct Envelope {
    std::int32_t attenuation = -92544;  // << 7 of 1/10 dB
    EnvState state = EnvState::ATTACK;
    std::uint8_t attack = 0;  // coefficient
    std::uint16_t decay = 0xFFFF;
    std::uint8_t sustain = 127;  // table index
    std::uint16_t release = 0xFFFF;

    // One step frame; returns the attenuation in 1/10 dB.
    std::int32_t step();
};

struct LfoParam {
    std::uint8_t target = 0;  // 0 pitch, 1 volume, 2 pan
    std::uint8_t speed = 16;
    std::uint8_t depth = 0;
    std::uint8_t range = 1;
    std::uint16_t delay = 0;
};

struct Lfo {
    LfoParam param;
    std::uint16_t delay_counter = 0;
    std::uint16_t counter = 0;

    // The value scaled to its target, from the counter before the update,
    // then the update: what ExChannelLfoUpdate gives on a step frame.
    std::int32_t step();
};

// The sweep term for a channel: sweep_pitch * (length - counter) / length.
std::int32_t sweep_term(std::int16_t sweep_pitch, std::int32_t length, std::int32_t counter);

// ---- waves ----

enum class WaveFormat : std::uint8_t { PCM8 = 0, PCM16 = 1, ADPCM = 2 };

// A wave decoded to 16-bit samples, as the hardware plays it.
struct Wave {
    WaveFormat format = WaveFormat::PCM8;
    bool loop = false;
    std::uint16_t timer = 0;
    std::uint32_t loop_start = 0;  // in samples
    std::vector<std::int16_t> samples;
};

// The wave whose 12-byte header starts at absolute pos of bytes; none when the
// header or its samples (loop start + loop length words) do not fit, or the
// format is not 0..2. ADPCM restores the loop start's value and index at
// every loop, so the decoded samples repeat exactly.
std::optional<Wave> decode_wave(std::span<const std::uint8_t> bytes, std::uint64_t pos);

// A SWAR's waves, decoded when first asked for.
class WaveArchive {
  public:
    WaveArchive() = default;
    // Checks the header; an archive that does not start with SWAR or whose
    // wave table does not fit holds no waves (valid() false).
    explicit WaveArchive(Bytes bytes);
    bool valid() const { return valid_; }
    std::uint32_t count() const { return count_; }
    // Wave `index`: null when index >= count (the driver plays nothing);
    // `damaged` set when the wave's bytes do not hold it.
    const Wave* wave(std::uint32_t index, bool& damaged);

  private:
    Bytes bytes_;
    bool valid_ = false;
    std::uint32_t count_ = 0;
    std::vector<std::optional<Wave>> waves_;
    std::vector<std::uint8_t> decoded_;  // 0 not yet, 1 decoded, 2 damaged
};

// ---- banks ----

enum class RegionType : std::uint8_t { NONE = 0, PCM = 1, PSG = 2, NOISE = 3 };

struct Region {
    std::uint8_t type = 0;      // the instrument type byte of the record
    std::uint16_t wave = 0;     // wave index, or the PSG duty
    std::uint16_t archive = 0;  // wave-archive slot
    std::uint8_t root_key = 60;
    std::uint8_t attack = 127;
    std::uint8_t decay = 127;
    std::uint8_t sustain = 127;
    std::uint8_t release = 127;
    std::uint8_t pan = 64;
};

enum class Lookup : std::uint8_t {
    FOUND,    // region holds the instrument
    NOTHING,  // the driver plays nothing
    DAMAGED,  // the bank's bytes do not hold the record
};

// An SBNK's instrument table.
class Bank {
  public:
    Bank() = default;
    // A bank that does not start with SBNK, or whose table does not fit, is
    // not valid.
    explicit Bank(Bytes bytes);
    bool valid() const { return valid_; }
    std::uint32_t count() const { return count_; }
    // The type byte of program's record (0 past the table).
    std::uint8_t type(std::uint32_t program) const;
    // SND_ReadInstData for program and key.
    Lookup read(std::uint32_t program, std::uint8_t key, Region& region) const;

  private:
    Bytes bytes_;
    bool valid_ = false;
    std::uint32_t count_ = 0;
};

// ---- channel allocation ----

// What allocation needs to know of a channel.
struct ChannelSlot {
    std::uint8_t priority = 0;
    std::uint16_t volume = 0;  // (divider << 8) | register volume
};

// SND_AllocExChannel's choice: the channel of mask, scanned in the allocation
// order, with the lowest priority and then the quietest; none when the mask is
// empty or the requested priority is below the chosen one's.
std::optional<std::uint8_t> choose_channel(const std::array<ChannelSlot, 16>& channels,
                                           std::uint16_t mask, std::int32_t priority);

}  // namespace quorvel::sound
