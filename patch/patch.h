// Patches: an Edit written as an xdelta (VCDIFF) or a BPS file, the forms in
// which DS music mods are shared. A patch holds only the new bytes and where
// the rest comes from in the file it applies to (the source), so it is written
// from the Edit and one streaming read of the source, which gives the
// checksums the formats carry; the source's bytes never enter the patch.
//
// xdelta: header D6 C3 C4 00 00 (no secondary compression, no code table, no
// application header), then target windows of at most 8 MiB, each with its
// source segment and the Adler-32 of its target bytes; COPY (address mode 0)
// for copied ranges, ADD for new bytes, RUN for fills. BPS: "BPS1", the sizes,
// SourceRead where a range stays in place, SourceCopy where it moved,
// TargetRead for new bytes, a TargetRead byte and a TargetCopy for a fill,
// then the CRC-32s of the source, the target and the patch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "model/byte_fields.h"
#include "output/byte_source.h"
#include "output/edit.h"
#include "output/file_io.h"

namespace quorvel {

enum class PatchFormat : std::uint8_t { XDELTA, BPS };

// ".xdelta" or ".bps": the extension a patch of that format is named with.
std::string_view patch_extension(PatchFormat format);

// What a summary tells the user about a written patch.
struct PatchInfo {
    std::uint64_t size = 0;          // bytes in the patch file
    std::uint32_t source_crc32 = 0;  // CRC-32 of the file the patch applies to
};

// The line that tells a user what was written and which dump it is for, since
// a patch applied to another dump of the game is the usual failure:
// "game_bah.xdelta: 212 bytes; applies to game.nds (CRC-32 1A2B3C4D)". The
// names are UTF-8, as they are shown.
std::string patch_summary(std::string_view patch_name, const PatchInfo& info,
                          std::string_view source_name);

// Fills the start of its span with the source's next bytes and returns how
// many; 0 only at the end of the source.
using ReadBytes = std::function<std::size_t(std::span<std::uint8_t>)>;

// The patch of edit over the source that `read` gives from its first byte,
// handed to put in order. The source is read once, in pieces of bounded size,
// before the first byte is put.
// Throws "The file is too large for a patch (more than 2 GiB)." when the
// input or the output is 2 GiB or more (the decoders people use read 31-bit
// numbers), and "Could not read the file." when read gives more or fewer than
// edit.input_size() bytes; nothing is put then.
PatchInfo write_patch(PatchFormat format, const Edit& edit, const ReadBytes& read,
                      const PutBytes& put);

// The same, for `source`, into the file at patch_path through
// write_file_atomically: the source is read before the patch file is made, so
// a source that fails leaves patch_path untouched. A source that is a file
// (path set) is read straight from it, once, from its start.
// Requires: source.size == edit.input_size() (throws std::invalid_argument).
// Throws "Could not open the file." and "Could not read the file." when the
// source cannot be read whole (a file that shrank included), the texts of
// write_patch, and those of write_file_atomically.
PatchInfo write_patch_file(PatchFormat format, const Edit& edit, const ByteSource& source,
                           const std::filesystem::path& patch_path);

// The patch whole, for tests and small files.
// Requires: source.size() == edit.input_size() (throws std::invalid_argument).
Bytes make_patch(PatchFormat format, const Edit& edit, std::span<const std::uint8_t> source);

}  // namespace quorvel
