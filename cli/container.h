// Where the sequences of a FILE argument come from: a loose SSEQ file, an SDAT
// archive that holds many, or a DS ROM image that holds archives; each kind
// brings its own output name. The commands ask for the kind first, so a wrong
// --seq or --sdat is told before the content is checked. A ROM is never read
// whole: it opens to its header and tables, then to the one archive chosen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archive/sdat.h"
#include "model/byte_fields.h"
#include "rom/nds.h"

namespace quorvel::cli {

enum class ContainerKind { SSEQ, SDAT, NDS };

struct Container {
    ContainerKind kind = ContainerKind::SSEQ;
    std::string label;  // names it at the start of report and error lines: the FILE as given
    Bytes bytes;        // a song: the whole file, not yet checked; empty otherwise
    // An archive or a ROM: the whole file, read in ranges; for a pipe, which
    // cannot be read twice, its bytes in memory.
    ByteSource source;
};

// Tells the kind of `file` (UTF-8, as given): a ROM by is_nds_file, from its
// first bytes and name; an archive when its first bytes are SDAT, whatever its
// name; otherwise a song, read whole. Throws "Could not open the file.".
Container open_container(const std::string& file);

// The archive of a container, checked, read in ranges through the container's
// source (a song's bytes fail the checks). Throws what SdatArchive::load_source throws.
SdatArchive load_archive(Container&& container);

// The archive that file `file` of the ROM holds, read in ranges of the ROM.
// Throws what SdatArchive::load_source throws.
SdatArchive rom_archive(const NdsRom& rom, const RomFile& file);

// The header and tables of a ROM container. Throws what NdsRom::load throws.
NdsRom load_rom(const Container& container);

// The SDAT archive of the ROM that `path` names (a leading "/" ignored), or
// its only one when path is not given. Throws "File PATH not found in the
// ROM.", "PATH is not an SDAT archive." (PATH as given), "The ROM holds no SDAT
// archive." and "The ROM holds several SDAT archives; pick one with --sdat.".
RomFile choose_sdat(const NdsRom& rom, const std::optional<std::string>& path);

// Where apply writes without -o: input's folder, input's stem + "_bah.sseq",
// "_bah.sdat" for an archive, and for a ROM "_bah" + the input's extension
// when it is .nds, .srl or .dsi (any case), else "_bah.nds". The rule of the
// window's proposed name, applied to the path itself so that any file name
// works on every system.
std::filesystem::path default_output(const std::filesystem::path& input,
                                     ContainerKind kind = ContainerKind::SSEQ);

}  // namespace quorvel::cli
