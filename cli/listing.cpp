// quorvel-cli sequences, tracks and preview: what a file holds, listed as
// lines or as JSON, and where the cues of a track would go.
#include "cli/listing.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/text_paths.h"
#include "insertion/insertion.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

// The track count, or the loader's message for a sequence that does not load;
// such a sequence is listed like the others, so it is no failure of the file.
std::optional<std::size_t> track_count(const SdatArchive& archive, const SequenceEntry& entry,
                                       std::string& fault) {
    SseqFile sseq;
    try {
        sseq.load_bytes(archive.file_bytes(entry.file_id));
    } catch (const ParseError& error) {
        fault = error.what();
        return std::nullopt;
    }
    return sseq.tracks.size();
}

// "3   SEQ_BGM_TITLE   1024 bytes   8 track(s)" per sequence, and its JSON
// object; in a ROM, each line starts with the archive's path and "   ", and
// each object has its "archive".
void list_sequences(const SdatArchive& archive, const std::optional<std::string>& path,
                    std::string& lines, nlohmann::json& list) {
    for (const SequenceEntry& entry : archive.sequences) {
        std::string fault;
        const std::optional<std::size_t> tracks = track_count(archive, entry, fault);
        lines += (path ? *path + "   " : "") + std::to_string(entry.number) + "   " + entry.name +
                 "   " + std::to_string(entry.size) + " bytes   " +
                 (tracks ? std::to_string(*tracks) + " track(s)" : fault) + '\n';
        nlohmann::json item = {{"number", entry.number},
                               {"name", entry.name},
                               {"file_id", entry.file_id},
                               {"size", entry.size},
                               {"tracks", tracks ? nlohmann::json(*tracks) : nlohmann::json()},
                               {"error", tracks ? nlohmann::json() : nlohmann::json(fault)}};
        if (path) {
            item["archive"] = *path;
        }
        list.push_back(std::move(item));
    }
}

// The sequences of every archive of a ROM (or of the one --sdat names), one
// archive after another, each read alone. Returns the error lines of the
// archives that do not load, so the others are still listed.
std::vector<std::string> list_rom_sequences(const Container& container, const Request& request,
                                            std::string& lines, nlohmann::json& list) {
    const NdsRom rom = load_rom(container);
    const std::vector<RomFile> archives =
        request.sdat ? std::vector<RomFile>{choose_sdat(rom, request.sdat)} : rom.sdat_files();
    if (archives.empty()) {
        throw std::runtime_error("The ROM holds no SDAT archive.");
    }
    std::vector<std::string> failures;
    for (const RomFile& file : archives) {
        SdatArchive archive;
        try {
            archive = rom_archive(rom, file);
        } catch (const ParseError& error) {
            failures.push_back(file.path + ": " + error.what());
            continue;
        }
        list_sequences(archive, file.path, lines, list);
    }
    return failures;
}

}  // namespace

// The listing of an archive or a ROM, as lines or one JSON array.
void print_sequences(const std::string& file, const Request& request, std::ostream& out) {
    Container container = open_container(file);
    require_no_sdat(container, request);
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    std::vector<std::string> failures;
    if (container.kind == ContainerKind::NDS) {
        failures = list_rom_sequences(container, request, lines, list);
    } else {
        list_sequences(load_archive(std::move(container)), std::nullopt, lines, list);
    }
    out << (request.json ? list.dump(2) + '\n' : lines);
    if (!failures.empty()) {
        throw FileFailures(std::move(failures));
    }
}

void print_tracks(const std::string& file, const Request& request, Scope& scope,
                  std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    std::string lines;
    nlohmann::json list = nlohmann::json::array();
    for (const TrackInfo& track : sseq.tracks) {
        lines += utf8_from_wide(track_item(track)) + '\n';
        list.push_back({{"track", track.track}, {"offset", track.offset}});
    }
    out << (request.json ? list.dump(2) + '\n' : lines);
}

void print_preview(const std::string& file, const Request& request, Scope& scope,
                   std::ostream& out) {
    const SseqFile sseq = one_sequence(file, request, scope);
    out << utf8_lines(preview(sseq, track_index(sseq, *request.track),
                              CueOptions{request.loop_cues, request.call_cues}));
}

}  // namespace quorvel::cli
