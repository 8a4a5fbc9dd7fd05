// Builds SBNK banks, SWAR wave archives and their waves in code, so a sound
// test shows the instrument and sample bytes that matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/byte_fields.h"

namespace quorvel::testing {

// One region: what a single instrument, a drum-set key or a key-split range
// plays.
struct RegionSpec {
    std::uint8_t type = 1;      // 1 PCM, 2 PSG, 3 noise
    std::uint16_t wave = 0;     // wave index, or the PSG duty
    std::uint16_t archive = 0;  // wave-archive slot
    std::uint8_t root_key = 60;
    std::uint8_t attack = 127;
    std::uint8_t decay = 127;
    std::uint8_t sustain = 127;
    std::uint8_t release = 127;
    std::uint8_t pan = 64;
};

// One program of the bank.
struct InstrumentSpec {
    std::uint8_t type = 1;  // 0 empty, 1-3 one region, 16 drum set, 17 key split
    std::vector<RegionSpec> regions;
    std::uint8_t min_key = 0;              // drum set: the first key of regions
    std::vector<std::uint8_t> split_keys;  // key split: up to 8 inclusive upper bounds
};

Bytes sbnk_image(const std::vector<InstrumentSpec>& programs);

// One wave: the 12-byte header, then `data` (whose length the loop fields
// should match: loop start + loop length words).
struct WaveSpec {
    std::uint8_t format = 0;  // 0 PCM8, 1 PCM16, 2 IMA-ADPCM
    bool loop = false;
    std::uint16_t timer = 1024;
    std::uint16_t loop_start = 0;   // words
    std::uint32_t loop_length = 0;  // words; default: the rest of data
    Bytes data;
};

Bytes wave_bytes(const WaveSpec& wave);
Bytes swar_image(const std::vector<WaveSpec>& waves);

// A song and its parts in one byte string, for the sound fuzzer and its seeds:
// one byte of options (bits 0-3 the solo track, bit 4 solo on, bit 5 clicks
// at every note, bit 6 the music players' channel mask 0x07FF, bit 7 a later
// start), then the sequence data, the bank and the wave archive, the first
// two each led by a u16 length. Missing bytes give empty parts.
struct SoundInput {
    std::uint8_t options = 0;
    Bytes sequence_data;  // wrapped into an SSEQ file by the user
    Bytes bank;
    Bytes wave_archive;
};

Bytes encode_sound_input(const SoundInput& input);
SoundInput decode_sound_input(const std::uint8_t* data, std::size_t size);

// A random song with a random bank of every kind of instrument and a wave
// archive of every format, the same for the same seed.
SoundInput random_sound_input(std::uint64_t seed);

}  // namespace quorvel::testing
