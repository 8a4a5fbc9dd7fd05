// Generated songs for measuring: many tracks of identical bars, so the work
// per byte is the same at every size, and a game's sound archive made of
// them. Used by the benchmarks and by make_song, which writes the files that
// scripts/bench compares with a plain copy.
#pragma once

#include <cstdint>

#include "model/byte_fields.h"

namespace quorvel::bench {

// Bytes of one generated bar: wait, note (an insertion point), a jump, a note
// after a note, two pans.
constexpr std::uint32_t BAR = 16;

// A complete SSEQ image with about seq_bytes of sequence data in `tracks`
// tracks of equal length (1 to 256). Track 0 opens the others, then every track
// plays its bars and ends. Each bar's jump goes to the bar at half its own
// index, so about seq_bytes / BAR points and as many pointers, and every
// relocated target stays below 2^24 up to 16 MiB of bars.
Bytes bench_song(std::uint32_t seq_bytes, std::uint32_t tracks);

// Music sequences of the game archive, named SEQ_BGM_0 ... SEQ_BGM_220.
constexpr std::uint32_t GAME_MUSIC = 221;

// An SDAT archive of about 8 MB shaped like a real game's: 967 sequence files
// (GAME_MUSIC songs of about 18 KB in 8 tracks, the rest one-track sound
// effects SEQ_SE_<id> of about 600 bytes) and 20 wave archives of 170 KB; 1,013
// sequence records, the last 46 (SEQ_BGM_<n>_ALT) playing every fourth song
// again, as a game plays one song with another bank.
Bytes bench_game();

// Files on either side of the ROM's archive.
constexpr std::uint32_t ROM_FILES_EACH_SIDE = 250;

// A full dump of a cartridge of `mib` MiB (64 or more, a power of two): an
// ARM9 overlay, ROM_FILES_EACH_SIDE files in data/a, then bench_game() at
// data/sound/sound_data.sdat, then as many files in data/c, on 0x200 as the
// cartridge tools lay them; the files fill the image up to 24 MiB below its
// end, and 0xFF pads it to the cartridge's size. A grown archive moves into
// that padding, so the image keeps its length.
Bytes bench_rom(std::uint32_t mib);

}  // namespace quorvel::bench
