// The bank and wave-archive fixture builders, laid out as the driver reads
// them: a file header, a DATA block header, the runtime links, the count and
// the table of offsets from the file's start.
#include "tests/support/sound_builder.h"

#include <algorithm>

#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {

namespace {

// The sum of what head writes before the table: 16 bytes of file header, 8 of block header, 32 of
// links and the 4-byte count make 60. A change to head's layout must change this too.
constexpr std::uint32_t TABLE_POS = 0x3C;

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void set32(Bytes& out, std::size_t pos, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Header, DATA block header and the 32 bytes of links, then the count.
Bytes head(const char* magic, std::uint32_t count) {
    Bytes out(magic, magic + 4);
    put32(out, 0x0100FEFF);
    put32(out, 0);  // file size, set by finish
    put16(out, 16);
    put16(out, 1);
    out.insert(out.end(), {'D', 'A', 'T', 'A'});
    put32(out, 0);
    // The block header ends at 0x18, so this adds the 32 zero bytes of links up to the count at
    // 0x38.
    out.resize(0x38);
    put32(out, count);
    // Reserves one zero entry per record; the image builders fill them in with set32, and an empty
    // program keeps its zero.
    out.resize(TABLE_POS + 4 * std::size_t{count});
    return out;
}

void finish(Bytes& out) {
    // Pads first, so that both sizes include the padding. An image without records has 60 bytes:
    // file size 60, block size 44, as the block starts at 0x10.
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    set32(out, 8, static_cast<std::uint32_t>(out.size()));
    set32(out, 0x14, static_cast<std::uint32_t>(out.size() - 0x10));
}

// Writes 10 bytes without r.type, which the caller stores: in the table entry for a single region,
// in front of each region in drum sets and key splits.
void put_region(Bytes& out, const RegionSpec& r) {
    put16(out, r.wave);
    put16(out, r.archive);
    out.insert(out.end(), {r.root_key, r.attack, r.decay, r.sustain, r.release, r.pan});
}

}  // namespace

Bytes sbnk_image(const std::vector<InstrumentSpec>& programs) {
    Bytes out = head("SBNK", static_cast<std::uint32_t>(programs.size()));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const InstrumentSpec& p = programs[i];
        if (p.type == 0) {
            continue;
        }
        // The entry packs the record's offset above the type byte, so the offset must fit 24 bits.
        // With one program the record starts at 0x40, and type 1 gives 0x4001. This must run
        // before the record is appended, while out.size() is still its start.
        set32(out, TABLE_POS + 4 * i, static_cast<std::uint32_t>(out.size()) << 8 | p.type);
        if (p.type == 16 || p.type == 17) {
            if (p.type == 16) {
                out.push_back(p.min_key);
                // The last key is inclusive: 3 regions from key 36 give 38. A drum set needs at
                // least one region.
                out.push_back(static_cast<std::uint8_t>(p.min_key + p.regions.size() - 1));
            } else {
                // Eight bytes whatever the number of bounds: unused places are zero, and bounds
                // after the eighth are dropped.
                for (std::size_t k = 0; k < 8; ++k) {
                    out.push_back(k < p.split_keys.size() ? p.split_keys[k] : 0);
                }
            }
            for (const RegionSpec& r : p.regions) {
                out.push_back(r.type);
                out.push_back(0);
                put_region(out, r);
            }
        } else {
            // at throws std::out_of_range for a program without regions; regions after the first
            // are not written.
            put_region(out, p.regions.at(0));
        }
    }
    finish(out);
    return out;
}

Bytes wave_bytes(const WaveSpec& wave) {
    Bytes out{wave.format, static_cast<std::uint8_t>(wave.loop ? 1 : 0)};
    // The timer must not be zero, since it divides here; 1024 gives 16364.
    put16(out, 16756991 / wave.timer);  // the rate, which only informs
    put16(out, wave.timer);
    put16(out, wave.loop_start);
    const std::uint32_t words = static_cast<std::uint32_t>(wave.data.size() / 4);
    // A loop_length of 0 means the rest: 40 bytes of data are 10 words, and a loop_start of 1
    // leaves 9. loop_start must not pass the word count, or the unsigned difference wraps.
    put32(out, wave.loop_length != 0 ? wave.loop_length : words - wave.loop_start);
    out.insert(out.end(), wave.data.begin(), wave.data.end());
    return out;
}

Bytes swar_image(const std::vector<WaveSpec>& waves) {
    Bytes out = head("SWAR", static_cast<std::uint32_t>(waves.size()));
    for (std::size_t i = 0; i < waves.size(); ++i) {
        set32(out, TABLE_POS + 4 * i, static_cast<std::uint32_t>(out.size()));
        const Bytes w = wave_bytes(waves[i]);
        out.insert(out.end(), w.begin(), w.end());
        // Padding each wave keeps the next one's offset a multiple of 4.
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    }
    finish(out);
    return out;
}

Bytes encode_sound_input(const SoundInput& input) {
    Bytes out{input.options};
    // Both lengths must fit 16 bits, as put16 drops the rest. The wave archive needs none: it
    // comes last, and decode_sound_input gives it all that remains.
    put16(out, static_cast<std::uint32_t>(input.sequence_data.size()));
    out.insert(out.end(), input.sequence_data.begin(), input.sequence_data.end());
    put16(out, static_cast<std::uint32_t>(input.bank.size()));
    out.insert(out.end(), input.bank.begin(), input.bank.end());
    out.insert(out.end(), input.wave_archive.begin(), input.wave_archive.end());
    return out;
}

SoundInput decode_sound_input(const std::uint8_t* data, std::size_t size) {
    SoundInput input;
    std::size_t pos = 0;
    const auto take = [&](std::size_t n) {
        // Clamps to what is left, so a short input is never read past its end: asked for 10 bytes
        // with 4 left, it returns 4, and later parts come out empty.
        const std::size_t k = std::min(n, size - pos);
        Bytes part(data + pos, data + pos + k);
        pos += k;
        return part;
    };
    const auto length = [&]() -> std::size_t {
        const Bytes two = take(2);
        return two.size() < 2 ? 0 : static_cast<std::size_t>(two[0] | two[1] << 8);
    };
    if (size == 0) {
        return input;
    }
    input.options = data[pos++];
    input.sequence_data = take(length());
    input.bank = take(length());
    input.wave_archive = take(size - pos);
    return input;
}

SoundInput random_sound_input(std::uint64_t seed) {
    // One generator feeds the draws made here, so adding or reordering one changes the later
    // values for the same seed. The braced lists below evaluate left to right, which keeps their
    // order fixed.
    Random random(seed);
    SoundInput input;
    input.options = random.byte();
    const SseqFile song = loaded(random_song(seed).image);
    input.sequence_data.assign(song.data.begin() + song.seq_offset,
                               song.data.begin() + song.seq_offset + song.seq_size);
    const auto region = [&](std::uint8_t type) {
        RegionSpec r;
        r.type = type;
        // The 3 has to match the number of waves built below; type 2 takes a duty here instead.
        r.wave = static_cast<std::uint16_t>(type == 2 ? random.below(8) : random.below(3));
        r.root_key = static_cast<std::uint8_t>(40 + random.below(40));
        r.attack = static_cast<std::uint8_t>(random.chance(50) ? 127 : random.below(128));
        r.decay = static_cast<std::uint8_t>(random.below(128));
        r.sustain = static_cast<std::uint8_t>(random.below(128));
        r.release = static_cast<std::uint8_t>(random.chance(10) ? 255 : 100 + random.below(28));
        r.pan = static_cast<std::uint8_t>(random.below(128));
        return r;
    };
    input.bank = sbnk_image({
        {1, {region(1)}},
        {2, {region(2)}},
        {3, {region(3)}},
        {16, {region(1), region(2), region(3)}, static_cast<std::uint8_t>(random.below(100))},
        {17, {region(1), region(2)}, 0, {static_cast<std::uint8_t>(random.below(128)), 127}},
    });
    std::vector<WaveSpec> waves;
    for (std::uint8_t format = 0; format < 3; ++format) {
        // At least two words, so a loop that starts at word 1 still has one to play.
        Bytes data(4 * (2 + random.below(16)));
        for (std::uint8_t& b : data) {
            b = random.byte();
        }
        if (format == 2) {
            data[2] = static_cast<std::uint8_t>(random.below(89));  // the step index
            data[3] = 0;
        }
        const bool loop = random.chance(60);
        const std::uint16_t start = static_cast<std::uint16_t>(loop ? 1 : 0);
        waves.push_back(
            {format, loop, static_cast<std::uint16_t>(200 + random.below(3000)), start, 0, data});
    }
    input.wave_archive = swar_image(waves);
    return input;
}

}  // namespace quorvel::testing
