// The sound driver's tables and the sound hardware's ADPCM tables, copied from
// their sources as they stand there.
#pragma once

#include <cstdint>

namespace quorvel::sound_tables {

extern const std::uint16_t PITCH[768];           // by (-pitch) mod 768
extern const std::uint8_t VOLUME[724];           // by decibels + 723, in 1/10 dB
extern const std::int16_t DECIBEL_SQUARE[128];   // velocity, volume, expression, sustain
extern const std::int16_t DECIBEL[128];          // a sequence's volume
extern const std::uint8_t ATTACK[19];            // by 127 - attack, for attack >= 109
extern const std::int8_t LFO_SINE[33];           // a quarter sine
extern const std::uint8_t ALLOCATION_ORDER[16];  // channels in the order they are tried
extern const std::uint8_t DIVIDER_SHIFT[4];      // by the volume divider code
extern const std::uint16_t ADPCM_STEP[89];       // by the step index
extern const std::int8_t ADPCM_INDEX[8];         // by the nibble's low 3 bits

}  // namespace quorvel::sound_tables
