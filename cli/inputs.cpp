// What the commands of quorvel-cli share: the per-file loop and its error
// lines, a FILE held to the --seq and --sdat rules, the archive or the one
// sequence it names, the chosen sequences of an archive by the file that plays
// them, and where a command's own output goes.
#include "cli/inputs.h"

#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/cli.h"
#include "cli/text_paths.h"

namespace quorvel::cli {

namespace {

// An empty name gives an empty string, not a lone ": ", so the error lines can chain archive and
// sequence whether or not the action got as far as setting them.
std::string prefix(const std::string& name) {
    return name.empty() ? "" : name + ": ";
}

}  // namespace

int for_each_file(const std::vector<std::string>& files, std::ostream& err,
                  const std::function<void(const std::string&, Scope&)>& action) {
    int code = EXIT_OK;
    for (const std::string& file : files) {
        // Declared outside the try so the handlers can still read what the action had filled in
        // when it threw, and made anew per file so no name carries over to the next one.
        Scope scope;
        try {
            action(file, scope);
        } catch (const FileFailures& failures) {
            // One failed file can give several lines here, each with the archive in front;
            // scope.sequence is not added to them.
            for (const std::string& line : failures.lines()) {
                err << PROGRAM << ": " << file << ": " << prefix(scope.archive) << line << '\n';
            }
            code = EXIT_FAILED;
        } catch (const std::exception& error) {
            err << PROGRAM << ": " << file << ": " << prefix(scope.archive)
                << prefix(scope.sequence) << error.what() << '\n';
            code = EXIT_FAILED;
        }
    }
    return code;
}

// True for two or more --seq values, or for a single one that is_pattern accepts. The size test
// comes before front(), so an empty list gives false.
bool game_wide(const Request& request) {
    return request.seqs.size() > 1 ||
           (request.seqs.size() == 1 && is_pattern(request.seqs.front()));
}

void require_no_sdat(const Container& container, const Request& request) {
    if (container.kind != ContainerKind::NDS && request.sdat) {
        throw std::runtime_error("--sdat is only for DS ROM images.");
    }
}

// Checks the options against the kind alone, before any content is parsed. On return, an archive
// or a ROM has at least one --seq value, which one_sequence relies on when it takes seqs.front().
Container opened(const std::string& file, const Request& request) {
    Container container = open_container(file);
    if (container.kind == ContainerKind::SSEQ && !request.seqs.empty()) {
        throw std::runtime_error("--seq is only for SDAT archives.");
    }
    require_no_sdat(container, request);
    if (container.kind == ContainerKind::SDAT && request.seqs.empty()) {
        throw std::runtime_error("This is an SDAT archive; pick a sequence with --seq.");
    }
    if (container.kind == ContainerKind::NDS && request.seqs.empty()) {
        throw std::runtime_error("This is a DS ROM image; pick a sequence with --seq.");
    }
    return container;
}

Archive open_archive(Container&& container, const Request& request, Scope& scope) {
    Archive archive;
    // Copied before the container is moved from below.
    archive.label = container.label;
    if (container.kind == ContainerKind::SDAT) {
        archive.sdat = load_archive(std::move(container));
        return archive;
    }
    NdsRom rom = load_rom(container);
    archive.file = choose_sdat(rom, request.sdat);
    // Set after the choice and before the archive is loaded: a failed choice is reported without
    // an archive path, a failed load with it.
    scope.archive = archive.file.path;
    archive.label += ": " + archive.file.path;
    archive.sdat = rom_archive(rom, archive.file);
    // Moved last, since rom_archive still reads the ROM's source and file table.
    archive.rom = std::move(rom);
    return archive;
}

SseqFile one_sequence(const std::string& file, const Request& request, Scope& scope) {
    Container container = opened(file, request);
    SseqFile sseq;
    if (container.kind == ContainerKind::SSEQ) {
        sseq.load_bytes(std::move(container.bytes));
        return sseq;
    }
    const Archive archive = open_archive(std::move(container), request, scope);
    const SequenceEntry& entry = archive.sdat.find_sequence(request.seqs.front());
    // Set before the bytes are fetched and parsed, so a failure in either names the sequence.
    scope.sequence = entry.name;
    sseq.load_bytes(archive.sdat.file_bytes(entry.file_id));
    return sseq;
}

// Returns a position in sseq.tracks, not a track number: with tracks numbered 0, 3 and 5, number 3
// gives 1. The first match wins.
std::optional<std::uint64_t> find_track(const SseqFile& sseq, std::int32_t number) {
    for (std::size_t i = 0; i < sseq.tracks.size(); ++i) {
        if (sseq.tracks[i].track == number) {
            return i;
        }
    }
    return std::nullopt;
}

std::string track_not_found(std::int32_t number) {
    return "Track " + std::to_string(number) + " not found.";
}

std::uint64_t track_index(const SseqFile& sseq, std::int32_t number) {
    const std::optional<std::uint64_t> index = find_track(sseq, number);
    if (!index) {
        throw std::runtime_error(track_not_found(number));
    }
    return *index;
}

// Identifies a file by where its bytes lie, so entries with different file ids over the same range
// compare equal. The entry's file_id must be a valid index into archive.files.
Place place_of(const SdatArchive& archive, const SequenceEntry& entry) {
    const FatEntry& f = archive.files[entry.file_id];
    return {f.pos, f.size};
}

// Groups the chosen records by place, in order of first appearance, and sets file_of[i] to the
// group of chosen[i]. If A and C share a place and B has its own, the result is {A, C}, {B} and
// file_of is 0, 1, 0.
std::vector<SharedFile> by_file(const SdatArchive& archive, const std::vector<Chosen>& chosen,
                                std::vector<std::size_t>& file_of) {
    std::vector<SharedFile> files;
    std::map<Place, std::size_t> index;
    file_of.clear();
    for (const Chosen& c : chosen) {
        // files.size() is the index the new group will get if the place is new; otherwise
        // try_emplace leaves the stored index alone.
        const auto [at, added] = index.try_emplace(place_of(archive, *c.entry), files.size());
        if (added) {
            files.push_back({c.entry->file_id, {}});
        }
        files[at->second].records.push_back(c);
        file_of.push_back(at->second);
    }
    return files;
}

std::filesystem::path unless_existing(std::filesystem::path target, const Request& request) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    if (!request.force && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        throw std::runtime_error(utf8_from_path(target) +
                                 " already exists; add --force to replace it.");
    }
    return target;
}

std::filesystem::path output_target(const std::string& file, const Request& request,
                                    const std::string& sequence, const std::string& ending) {
    if (request.output) {
        return unless_existing(path_from_utf8(*request.output), request);
    }
    const std::filesystem::path input = path_from_utf8(file);
    std::string tail;
    if (!sequence.empty()) {
        tail = "_" + sequence;
        for (char& c : tail) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
            // fall below 0x20 and be replaced.
            if (static_cast<unsigned char>(c) < 0x20 ||
                std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
                c = '_';
            }
        }
    }
    std::filesystem::path name = input.stem();
    // Appended rather than set as an extension, so dots in the stem survive: "dir/a.b.sdat" with
    // sequence "X:Y" and ".wav" gives "dir/a.b_X_Y.wav".
    name += path_from_utf8(tail + ending);
    return unless_existing(input.parent_path() / name, request);
}

}  // namespace quorvel::cli
