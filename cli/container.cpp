// Opening a FILE argument by its content, the archive a ROM holds, and the
// output name of each kind.
#include "cli/container.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "cli/text_paths.h"
#include "model/file_io.h"
#include "ui/texts.h"

namespace quorvel::cli {

Container open_container(const std::string& file) {
    Container container;
    container.label = file;
    const std::filesystem::path path = path_from_utf8(file);
    // Only the head is read to tell a ROM, which may be far larger than memory
    // allows. A ROM is read at positions, so only a regular file can be one; a
    // pipe is read whole as before.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && is_nds_file(path)) {
        container.kind = ContainerKind::NDS;
        return container;
    }
    container.bytes = read_file(path);
    container.kind = is_sdat(container.bytes) ? ContainerKind::SDAT : ContainerKind::SSEQ;
    return container;
}

SdatArchive load_archive(Container&& container) {
    SdatArchive archive;
    archive.load_bytes(std::move(container.bytes));
    return archive;
}

NdsRom load_rom(const Container& container) {
    NdsRom rom;
    rom.load(path_from_utf8(container.label));
    return rom;
}

RomFile choose_sdat(const NdsRom& rom, const std::optional<std::string>& path) {
    const std::vector<RomFile> archives = rom.sdat_files();
    if (path) {
        const RomFile& file = rom.find_file(*path);
        const auto same = [&file](const RomFile& a) { return a.file_id == file.file_id; };
        if (std::none_of(archives.begin(), archives.end(), same)) {
            throw std::runtime_error(*path + " is not an SDAT archive.");
        }
        return file;
    }
    if (archives.empty()) {
        throw std::runtime_error("The ROM holds no SDAT archive.");
    }
    if (archives.size() > 1) {
        throw std::runtime_error("The ROM holds several SDAT archives; pick one with --sdat.");
    }
    return archives.front();
}

std::filesystem::path default_output(const std::filesystem::path& input, ContainerKind kind) {
    std::filesystem::path name = input.stem();
    switch (kind) {
        case ContainerKind::SSEQ:
            name += OUTPUT_SUFFIX;
            break;
        case ContainerKind::SDAT:
            name += ARCHIVE_OUTPUT_SUFFIX;
            break;
        case ContainerKind::NDS:
            name = rom_output_name(input);
            break;
    }
    return input.parent_path() / name;
}

}  // namespace quorvel::cli
