// The driver's formulas, the wave decoders, the bank lookup and channel
// allocation. Every read of a file's bytes is bounds-tested first: banks and
// waves come from archives that may be damaged.
#include "sound/driver.h"

#include <algorithm>

#include "sound/tables.h"

namespace quorvel::sound {

namespace {

constexpr std::int32_t VOLUME_FLOOR = -723;
constexpr std::uint64_t SBNK_COUNT_POS = 0x38;
constexpr std::uint64_t SWAR_COUNT_POS = 0x38;
constexpr std::uint64_t WAVE_HEADER_SIZE = 12;
constexpr std::uint64_t REGION_SIZE = 10;
constexpr std::uint64_t SUB_RECORD_SIZE = 12;
// Offsets at or above main memory's start are pointers the driver follows as
// they are; in a file they point nowhere.
constexpr std::uint32_t MAIN_MEMORY = 0x02000000;

std::uint16_t rd16(std::span<const std::uint8_t> b, std::uint64_t pos) {
    return static_cast<std::uint16_t>(b[pos] | b[pos + 1] << 8);
}

std::uint32_t rd32s(std::span<const std::uint8_t> b, std::uint64_t pos) {
    return std::uint32_t{b[pos]} | std::uint32_t{b[pos + 1]} << 8 |
           std::uint32_t{b[pos + 2]} << 16 | std::uint32_t{b[pos + 3]} << 24;
}

Region read_region(std::span<const std::uint8_t> b, std::uint64_t pos, std::uint8_t type) {
    Region r;
    r.type = type;
    r.wave = rd16(b, pos);
    r.archive = rd16(b, pos + 2);
    r.root_key = b[pos + 4];
    r.attack = b[pos + 5];
    r.decay = b[pos + 6];
    r.sustain = b[pos + 7];
    r.release = b[pos + 8];
    r.pan = b[pos + 9];
    return r;
}

void decode_adpcm(std::span<const std::uint8_t> b, std::uint64_t pos, std::uint64_t words,
                  Wave& wave) {
    if (words == 0) {
        return;
    }
    const std::uint32_t header = rd32s(b, pos);
    std::int32_t pcm = static_cast<std::int16_t>(header & 0xFFFF);
    std::int32_t index = std::min<std::int32_t>((header >> 16) & 0x7F, 88);
    wave.samples.reserve((words - 1) * 8);
    for (std::uint64_t i = 4; i < words * 4; ++i) {
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t nibble = half == 0 ? b[pos + i] & 0xF : b[pos + i] >> 4;
            const std::int32_t step = sound_tables::ADPCM_STEP[index];
            std::int32_t diff = step / 8;
            if (nibble & 1) {
                diff += step / 4;
            }
            if (nibble & 2) {
                diff += step / 2;
            }
            if (nibble & 4) {
                diff += step;
            }
            pcm = (nibble & 8) ? std::max(pcm - diff, -0x7FFF) : std::min(pcm + diff, 0x7FFF);
            index = std::clamp(index + sound_tables::ADPCM_INDEX[nibble & 7], 0, 88);
            wave.samples.push_back(static_cast<std::int16_t>(pcm));
        }
    }
}

}  // namespace

std::uint16_t calc_timer(std::uint16_t timer, std::int32_t pitch) {
    std::int64_t n = -static_cast<std::int64_t>(pitch);
    std::int64_t octave = n >= 0 ? n / 768 : -((-n + 767) / 768);
    n -= octave * 768;
    std::uint64_t result = std::uint64_t{sound_tables::PITCH[n]} + 0x10000;
    result *= timer;
    const std::int64_t shift = octave - 16;
    if (shift <= 0) {
        result = -shift >= 64 ? 0 : result >> -shift;
    } else if (shift < 32) {
        if ((result & (~0ULL << (32 - shift))) != 0) {
            return 0xFFFF;
        }
        result <<= shift;
    } else {
        return 0xFFFF;
    }
    return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(result, 0x10, 0xFFFF));
}

std::uint16_t calc_channel_volume(std::int32_t decibels) {
    const std::int32_t value = std::clamp(decibels, VOLUME_FLOOR, 0);
    const std::uint16_t volume = sound_tables::VOLUME[value - VOLUME_FLOOR];
    const std::uint16_t divider = value < -240 ? 3 : value < -120 ? 2 : value < -60 ? 1 : 0;
    return static_cast<std::uint16_t>(volume | divider << 8);
}

std::uint8_t attack_coeff(std::uint8_t attack) {
    if (attack < 109) {
        return static_cast<std::uint8_t>(255 - attack);
    }
    // Values above 127 would read past the table in the driver; they are read as 127.
    return sound_tables::ATTACK[127 - std::min<std::uint8_t>(attack, 127)];
}

std::uint16_t decay_coeff(std::uint8_t value) {
    if (value == 127) {
        return 0xFFFF;
    }
    if (value == 126) {
        return 0x3C00;
    }
    if (value < 50) {
        return static_cast<std::uint16_t>(value * 2 + 1);
    }
    // Above 127 the driver divides by a negative number; the result is kept as it truncates.
    return static_cast<std::uint16_t>(0x1E00 / (126 - static_cast<std::int32_t>(value)));
}

std::int32_t sin_idx(std::int32_t x) {
    x &= 0x7F;
    if (x < 0x20) {
        return sound_tables::LFO_SINE[x];
    }
    if (x < 0x40) {
        return sound_tables::LFO_SINE[0x40 - x];
    }
    if (x < 0x60) {
        return -sound_tables::LFO_SINE[x - 0x40];
    }
    return -sound_tables::LFO_SINE[0x20 - (x - 0x60)];
}

std::int32_t decibel_square(std::uint32_t value) {
    return sound_tables::DECIBEL_SQUARE[std::min<std::uint32_t>(value, 127)];
}

std::int32_t Envelope::step() {
    switch (state) {
        case EnvState::ATTACK:
            attenuation =
                -static_cast<std::int32_t>((static_cast<std::int64_t>(-attenuation) * attack) >> 8);
            if (attenuation == 0) {
                state = EnvState::DECAY;
            }
            break;
        case EnvState::DECAY: {
            const std::int32_t level = decibel_square(sustain) * 128;
            attenuation -= decay;
            if (attenuation <= level) {
                attenuation = level;
                state = EnvState::SUSTAIN;
            }
            break;
        }
        case EnvState::SUSTAIN:
            break;
        case EnvState::RELEASE:
            // The driver has no floor; death at -723 dB comes long before this one.
            attenuation = std::max(attenuation - release, -0x7FFFFFFF + 0xFFFF);
            break;
    }
    return attenuation >> 7;
}

std::int32_t Lfo::step() {
    std::int64_t result = 0;
    if (param.depth != 0 && delay_counter >= param.delay) {
        result = std::int64_t{sin_idx(counter >> 8)} * param.depth * param.range;
    }
    if (result != 0) {
        result = param.target == 1 ? result * 60 : result * 64;
        result >>= 14;
    }
    if (delay_counter < param.delay) {
        ++delay_counter;
    } else {
        std::uint32_t phase = (counter + (std::uint32_t{param.speed} << 6)) >> 8;
        phase %= 0x80;
        const std::uint32_t low = (counter + (std::uint32_t{param.speed} << 6)) & 0xFF;
        counter = static_cast<std::uint16_t>(low | phase << 8);
    }
    return static_cast<std::int32_t>(result);
}

std::int32_t sweep_term(std::int16_t sweep_pitch, std::int32_t length, std::int32_t counter) {
    if (sweep_pitch == 0 || counter >= length || length == 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::int64_t{sweep_pitch} * (length - counter) / length);
}

std::optional<Wave> decode_wave(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
    if (!fits(pos, WAVE_HEADER_SIZE, bytes.size())) {
        return std::nullopt;
    }
    Wave wave;
    const std::uint8_t format = bytes[pos];
    if (format > 2) {
        return std::nullopt;
    }
    wave.format = static_cast<WaveFormat>(format);
    wave.loop = bytes[pos + 1] != 0;
    wave.timer = rd16(bytes, pos + 4);
    const std::uint64_t loop_start = rd16(bytes, pos + 6);
    const std::uint64_t words = loop_start + rd32s(bytes, pos + 8);
    const std::uint64_t data = pos + WAVE_HEADER_SIZE;
    if (words > bytes.size() / 4 || !fits(data, words * 4, bytes.size())) {
        return std::nullopt;
    }
    switch (wave.format) {
        case WaveFormat::PCM8:
            wave.samples.reserve(words * 4);
            for (std::uint64_t i = 0; i < words * 4; ++i) {
                wave.samples.push_back(
                    static_cast<std::int16_t>(static_cast<std::int8_t>(bytes[data + i]) * 256));
            }
            wave.loop_start = static_cast<std::uint32_t>(loop_start * 4);
            break;
        case WaveFormat::PCM16:
            wave.samples.reserve(words * 2);
            for (std::uint64_t i = 0; i < words * 2; ++i) {
                wave.samples.push_back(static_cast<std::int16_t>(rd16(bytes, data + 2 * i)));
            }
            wave.loop_start = static_cast<std::uint32_t>(loop_start * 2);
            break;
        case WaveFormat::ADPCM:
            decode_adpcm(bytes, data, words, wave);
            // The loop start counts the header word, which holds no samples.
            wave.loop_start =
                static_cast<std::uint32_t>(loop_start == 0 ? 0 : (loop_start - 1) * 8);
            break;
    }
    return wave;
}

WaveArchive::WaveArchive(Bytes bytes) : bytes_(std::move(bytes)) {
    if (!has_magic(bytes_, 0, "SWAR") || !fits(SWAR_COUNT_POS, 4, bytes_.size())) {
        return;
    }
    const std::uint64_t count = rd32s(bytes_, SWAR_COUNT_POS);
    if (!fits(SWAR_COUNT_POS + 4, 4 * count, bytes_.size())) {
        return;
    }
    valid_ = true;
    count_ = static_cast<std::uint32_t>(count);
    waves_.resize(count_);
    decoded_.assign(count_, 0);
}

const Wave* WaveArchive::wave(std::uint32_t index, bool& damaged) {
    damaged = false;
    if (!valid_ || index >= count_) {
        return nullptr;
    }
    if (decoded_[index] == 0) {
        const std::uint32_t offset = rd32s(bytes_, SWAR_COUNT_POS + 4 + 4 * std::uint64_t{index});
        decoded_[index] = 2;
        if (offset != 0 && offset < MAIN_MEMORY) {
            waves_[index] = decode_wave(bytes_, offset);
            if (waves_[index]) {
                decoded_[index] = 1;
            }
        }
    }
    if (decoded_[index] == 2) {
        damaged = true;
        return nullptr;
    }
    return &*waves_[index];
}

Bank::Bank(Bytes bytes) : bytes_(std::move(bytes)) {
    if (!has_magic(bytes_, 0, "SBNK") || !fits(SBNK_COUNT_POS, 4, bytes_.size())) {
        return;
    }
    const std::uint64_t count = rd32s(bytes_, SBNK_COUNT_POS);
    if (!fits(SBNK_COUNT_POS + 4, 4 * count, bytes_.size())) {
        return;
    }
    valid_ = true;
    count_ = static_cast<std::uint32_t>(count);
}

std::uint8_t Bank::type(std::uint32_t program) const {
    if (!valid_ || program >= count_) {
        return 0;
    }
    return bytes_[SBNK_COUNT_POS + 4 + 4 * std::uint64_t{program}];
}

Lookup Bank::read(std::uint32_t program, std::uint8_t key, Region& region) const {
    if (!valid_ || program >= count_) {
        return Lookup::NOTHING;
    }
    const std::uint32_t entry = rd32s(bytes_, SBNK_COUNT_POS + 4 + 4 * std::uint64_t{program});
    const std::uint8_t type = entry & 0xFF;
    const std::uint64_t pos = entry >> 8;
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 5:
            if (!fits(pos, REGION_SIZE, bytes_.size())) {
                return Lookup::DAMAGED;
            }
            region = read_region(bytes_, pos, type);
            return Lookup::FOUND;
        case 16: {
            if (!fits(pos, 2, bytes_.size())) {
                return Lookup::DAMAGED;
            }
            const std::uint8_t min_key = bytes_[pos];
            const std::uint8_t max_key = bytes_[pos + 1];
            if (key < min_key || key > max_key) {
                return Lookup::NOTHING;
            }
            const std::uint64_t sub = pos + 2 + SUB_RECORD_SIZE * (key - min_key);
            if (!fits(sub, SUB_RECORD_SIZE, bytes_.size())) {
                return Lookup::DAMAGED;
            }
            region = read_region(bytes_, sub + 2, bytes_[sub]);
            return Lookup::FOUND;
        }
        case 17: {
            if (!fits(pos, 8, bytes_.size())) {
                return Lookup::DAMAGED;
            }
            std::uint64_t i = 0;
            while (key > bytes_[pos + i]) {
                if (++i >= 8) {
                    return Lookup::NOTHING;
                }
            }
            const std::uint64_t sub = pos + 8 + SUB_RECORD_SIZE * i;
            if (!fits(sub, SUB_RECORD_SIZE, bytes_.size())) {
                return Lookup::DAMAGED;
            }
            region = read_region(bytes_, sub + 2, bytes_[sub]);
            return Lookup::FOUND;
        }
        default:
            return Lookup::NOTHING;
    }
}

std::optional<std::uint8_t> choose_channel(const std::array<ChannelSlot, 16>& channels,
                                           std::uint16_t mask, std::int32_t priority) {
    std::optional<std::uint8_t> chosen;
    const auto quietness = [&](std::uint8_t c) {
        const std::uint16_t v = channels[c].volume;
        return (v & 0xFF) << 4 >> sound_tables::DIVIDER_SHIFT[(v >> 8) & 3];
    };
    for (std::uint8_t candidate : sound_tables::ALLOCATION_ORDER) {
        if ((mask & (1u << candidate)) == 0) {
            continue;
        }
        if (!chosen) {
            chosen = candidate;
            continue;
        }
        const ChannelSlot& c = channels[candidate];
        const ChannelSlot& best = channels[*chosen];
        if (c.priority > best.priority) {
            continue;
        }
        if (c.priority != best.priority || quietness(candidate) < quietness(*chosen)) {
            chosen = candidate;
        }
    }
    if (!chosen || priority < channels[*chosen].priority) {
        return std::nullopt;
    }
    return chosen;
}

}  // namespace quorvel::sound
