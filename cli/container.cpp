// Opening a FILE argument by its content, the archive a ROM holds, and the
// output name of each kind.
#include "cli/container.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "cli/text_paths.h"
#include "output/file_io.h"
#include "ui/texts.h"

namespace quorvel::cli {

Container open_container(const std::string& file) {
    Container container;
    container.label = file;
    const std::filesystem::path path = path_from_utf8(file);
    // Only the head is read to tell a ROM or an archive, which are read in
    // ranges from then on. Only a regular file can be read at positions; a
    // pipe is read whole.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        Bytes bytes = read_file(path);
        container.kind = is_sdat(bytes) ? ContainerKind::SDAT : ContainerKind::SSEQ;
        if (container.kind == ContainerKind::SSEQ) {
            container.bytes = std::move(bytes);
        } else {
            container.source = memory_source(std::move(bytes));
        }
        return container;
    }
    container.source = file_source(path);
    if (is_nds_file(path)) {
        container.kind = ContainerKind::NDS;
        return container;
    }
    if (is_sdat(container.source.read(0, std::min<std::uint64_t>(container.source.size, 4)))) {
        container.kind = ContainerKind::SDAT;
        return container;
    }
    container.source = ByteSource();
    container.bytes = read_file(path);
    return container;
}

SdatArchive load_archive(Container&& container) {
    // A song's bytes are held whole; they fail the archive's checks.
    SdatArchive archive;
    archive.load_source(container.source.read ? std::move(container.source)
                                              : memory_source(std::move(container.bytes)));
    return archive;
}

SdatArchive rom_archive(const NdsRom& rom, const RomFile& file) {
    const RomFatEntry& entry = rom.fat.at(file.file_id);
    SdatArchive archive;
    archive.load_source(slice_source(rom.source, entry.start, entry.end - entry.start));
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
