// Opening a FILE argument by its content, and the output name of each kind.
#include "cli/container.h"

#include <utility>

#include "cli/text_paths.h"
#include "model/file_io.h"
#include "ui/texts.h"

namespace quorvel::cli {

Container open_container(const std::string& file) {
    Container container;
    container.label = file;
    container.bytes = read_file(path_from_utf8(file));
    container.kind = is_sdat(container.bytes) ? ContainerKind::SDAT : ContainerKind::SSEQ;
    return container;
}

SdatArchive load_archive(Container&& container) {
    SdatArchive archive;
    archive.load_bytes(std::move(container.bytes));
    return archive;
}

std::filesystem::path default_output(const std::filesystem::path& input, ContainerKind kind) {
    std::filesystem::path name = input.stem();
    name += kind == ContainerKind::SDAT ? ARCHIVE_OUTPUT_SUFFIX : OUTPUT_SUFFIX;
    return input.parent_path() / name;
}

}  // namespace quorvel::cli
