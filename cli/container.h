// Where the sequences of a FILE argument come from: a loose SSEQ file, or an
// SDAT archive that holds many; each kind brings its own output name. The
// commands ask for the kind first, so a wrong --seq is told before the
// content is checked. A third kind that holds archives (a DS ROM) slots in
// here: it opens to the archive it holds, names its lines by the ROM and that
// archive, and writes the changed archive back into a copy of the ROM.
#pragma once

#include <filesystem>
#include <string>

#include "archive/sdat.h"
#include "model/byte_fields.h"

namespace quorvel::cli {

enum class ContainerKind { SSEQ, SDAT };

struct Container {
    ContainerKind kind = ContainerKind::SSEQ;
    std::string label;  // names it at the start of report and error lines: the FILE as given
    Bytes bytes;        // the whole file, not yet checked
};

// Reads `file` (UTF-8, as given) and tells its kind by its first bytes,
// whatever its name. Throws "Could not open the file.".
Container open_container(const std::string& file);

// The archive of an SDAT container, checked; the container's bytes are given
// up. Throws what SdatArchive::load_bytes throws.
SdatArchive load_archive(Container&& container);

// Where apply writes without -o: input's folder, input's stem + "_bah.sseq",
// or "_bah.sdat" for an archive. The rule of the window's proposed name,
// applied to the path itself so that any file name works on every system.
std::filesystem::path default_output(const std::filesystem::path& input,
                                     ContainerKind kind = ContainerKind::SSEQ);

}  // namespace quorvel::cli
