// Decoders of xdelta (VCDIFF) and BPS patches written apart from the writers,
// with their own CRC-32 and Adler-32, and as strict as the patchers people use:
// what xdelta3 or Flips refuses, these refuse too, so a patch that passes here
// is one those tools read.
#pragma once

#include <cstdint>
#include <span>

#include "model/byte_fields.h"
#include "output/edit.h"
#include "tests/support/findings.h"

namespace quorvel::testing {

// The CRC-32 (polynomial 0xEDB88320) of bytes, a byte at a time.
std::uint32_t slow_crc32(std::span<const std::uint8_t> bytes);

// The Adler-32 of bytes, sum by sum.
std::uint32_t slow_adler32(std::span<const std::uint8_t> bytes);

// The target a VCDIFF patch makes of source: the default code table, every
// address mode, no secondary compression or application code table, and
// xdelta3's Adler-32 per window checked when present. Throws
// std::runtime_error saying what is wrong.
Bytes decode_xdelta(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> source);

// The target a BPS patch makes of source, with the source's size and all three
// CRC-32s checked as Flips checks them. Throws std::runtime_error saying what
// is wrong ("source checksum mismatch" for a source that is not the one).
Bytes decode_bps(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> source);

// Both patches of edit over input, each decoded by the decoders above and
// compared with apply_edit's output; a finding per patch that fails.
Findings check_patches(const Edit& edit, std::span<const std::uint8_t> input);

}  // namespace quorvel::testing
