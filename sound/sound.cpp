// The song's parts from an archive, the instruments each track plays, and
// the renderer's face over the player.
#include "sound/sound.h"

#include <algorithm>

#include "model/first_pass.h"
#include "model/sseq_file.h"
#include "sound/driver.h"
#include "sound/player.h"

namespace quorvel {

namespace {

// Only types 1 to 3 count as sounding kinds here. The container types 16 and 17 fall to NONE like
// an unknown type, so a drum set or split met as a region inside another adds no kind.
InstrumentKind region_kind(std::uint8_t type) {
    switch (type) {
        case 1:
            return InstrumentKind::PCM;
        case 2:
            return InstrumentKind::PSG;
        case 3:
            return InstrumentKind::NOISE;
        default:
            return InstrumentKind::NONE;
    }
}

// Validity is tested first, so the type is asked only of a bank that loaded. Types 16 and 17 are
// sorted out here because only a program, not a region, may be a container.
InstrumentKind program_kind(const sound::Bank& bank, std::uint32_t program) {
    if (!bank.valid()) {
        return InstrumentKind::BUILT_IN;
    }
    const std::uint8_t type = bank.type(program);
    if (type == 16) {
        return InstrumentKind::DRUMS;
    }
    if (type == 17) {
        return InstrumentKind::SPLIT;
    }
    return region_kind(type);
}

// An id past the FAT and an all-zero FAT entry both come back as empty bytes, which song_sound
// then reports as missing. The bounds check has to stay in front of the indexing.
Bytes file_or_empty(const SdatArchive& archive, std::uint32_t file_id) {
    if (file_id >= archive.files.size()) {
        return {};
    }
    const FatEntry& f = archive.files[file_id];
    if (f.pos == 0 && f.size == 0) {
        return {};
    }
    return archive.file_bytes(file_id);
}

}  // namespace

SongSound song_sound(const SdatArchive& archive, const SequenceEntry& sequence) {
    SongSound song;
    // The sequence is the one part a song cannot do without, so this throws where the later gaps
    // only add a warning.
    if (sequence.file_id >= archive.files.size()) {
        throw ParseError("A sequence record names a file that is not in the FAT.");
    }
    song.sequence = archive.file_bytes(sequence.file_id);
    const auto record = sequence_record(archive, sequence.number);
    if (!record) {
        song.warnings.push_back(
            "The sequence's record is missing; it plays with the built-in square.");
        return song;
    }
    song.volume = record->volume;
    song.channel_priority = record->channel_priority;
    // No mask becomes 0, which allows all 16 channels rather than none.
    song.channel_mask = player_channel_mask(archive, record->player).value_or(0);
    const auto bank = bank_record(archive, record->bank);
    if (bank) {
        song.bank = file_or_empty(archive, bank->file_id);
    }
    // Covers a missing record and a missing or empty file alike. Past this point `bank` holds a
    // record, since only then was song.bank filled, and the loop below relies on that.
    if (song.bank.empty()) {
        song.warnings.push_back("Bank " + std::to_string(record->bank) +
                                " is missing; every note plays with the built-in square.");
        return song;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint16_t number = bank->wave_archives[i];
        // 0xFFFF marks a slot the bank does not use, so it is skipped without a warning. The other
        // archives keep their own slot index.
        if (number == 0xFFFF) {
            continue;
        }
        const auto file = wave_archive_file(archive, number);
        if (file) {
            song.wave_archives[i] = file_or_empty(archive, *file);
        }
        if (song.wave_archives[i].empty()) {
            song.warnings.push_back("Wave archive " + std::to_string(number) +
                                    " is missing; its waves play with the built-in square.");
        }
    }
    return song;
}

// Volume, channel priority and channel mask keep the defaults of SongSound: 127, 64 and 0.
SongSound song_sound(Bytes sseq) {
    SongSound song;
    song.sequence = std::move(sseq);
    song.warnings.push_back("The song has no bank; every note plays with the built-in square.");
    return song;
}

const char* instrument_kind_name(InstrumentKind kind) {
    switch (kind) {
        case InstrumentKind::PCM:
            return "PCM";
        case InstrumentKind::PSG:
            return "PSG";
        case InstrumentKind::NOISE:
            return "noise";
        case InstrumentKind::DRUMS:
            return "drums";
        case InstrumentKind::SPLIT:
            return "split";
        case InstrumentKind::BUILT_IN:
            return "built-in square";
        // Leaves the switch for the shared return below. Without a default case, a compiler that
        // checks enum switches can point out a kind added later.
        case InstrumentKind::NONE:
            break;
    }
    // A slot the bank leaves empty: silent, as in the game.
    return "empty";
}

// Walks each track's first pass on its own, carrying the current program along and noting it when
// a note plays.
std::vector<TrackInstruments> describe_instruments(const SongSound& song) {
    SseqFile file;
    file.load_bytes(song.sequence);
    const sound::Bank bank(song.bank);
    std::vector<TrackInstruments> result;
    for (const TrackStart& start : track_starts(file)) {
        TrackInstruments track;
        track.track = start.track;
        FirstPass pass(file, start);
        PlayedCommand played;
        // Notes in front of the first program change count under program 0.
        std::uint32_t program = 0;
        while (pass.step(played)) {
            // A program change with a random or variable value is not followed; the notes behind
            // it stay under the previous program. Otherwise the low 16 bits count: 0x10005 selects
            // program 5.
            if (played.op == 0x81 && !played.random && !played.variable) {
                program = static_cast<std::uint32_t>(played.value) & 0xFFFF;
            }
            // A program that is selected but plays no note is therefore not listed.
            if (!played.command.is_note) {
                continue;
            }
            auto use = std::find_if(track.programs.begin(), track.programs.end(),
                                    [&](const ProgramUse& p) { return p.program == program; });
            if (use == track.programs.end()) {
                track.programs.push_back({program, program_kind(bank, program), {}});
                // push_back may move the vector's storage, so the iterator is taken anew.
                use = track.programs.end() - 1;
            }
            // What a drum set or split sounds like depends on the key, so every note looks up its
            // region. Keys without a usable region add nothing, and the list can stay empty.
            if (use->kind == InstrumentKind::DRUMS || use->kind == InstrumentKind::SPLIT) {
                sound::Region region;
                if (bank.read(program, played.key, region) == sound::Lookup::FOUND) {
                    const InstrumentKind kind = region_kind(region.type);
                    if (kind != InstrumentKind::NONE &&
                        std::find(use->regions.begin(), use->regions.end(), kind) ==
                            use->regions.end()) {
                        use->regions.push_back(kind);
                    }
                }
            }
        }
        result.push_back(std::move(track));
    }
    return result;
}

// A split is spelled out by the regions its keys reach, while a drum set stays "drums". A PCM
// program followed by a split reaching PCM and PSG gives "PCM, PSG".
std::string instruments_label(const TrackInstruments& track) {
    std::vector<InstrumentKind> kinds;
    const auto add = [&](InstrumentKind k) {
        // Empty slots are dropped, so a track whose notes all land on them gets "" too.
        if (k != InstrumentKind::NONE && std::find(kinds.begin(), kinds.end(), k) == kinds.end()) {
            kinds.push_back(k);
        }
    };
    for (const ProgramUse& p : track.programs) {
        if (p.kind == InstrumentKind::SPLIT) {
            for (InstrumentKind k : p.regions) {
                add(k);
            }
        } else {
            add(p.kind);
        }
    }
    std::string label;
    for (InstrumentKind k : kinds) {
        label += (label.empty() ? "" : ", ") + std::string(instrument_kind_name(k));
    }
    return label;
}

Renderer::Renderer(const SongSound& song, const RenderOptions& options)
    : player_(std::make_unique<Player>(song, options)) {}
// Defaulted here and not in the header, where Player is only declared: destroying the unique_ptr
// needs the complete type.
Renderer::~Renderer() = default;
// The renderer moved from is left without a player; assign to it before calling its other methods
// again.
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

std::size_t Renderer::render(std::int16_t* out, std::size_t frames) {
    return player_->render(out, frames);
}

bool Renderer::finished() const {
    return player_->finished();
}

std::uint64_t Renderer::position() const {
    return player_->position();
}

std::uint64_t Renderer::default_length() const {
    return player_->default_length();
}

std::vector<std::string> Renderer::warnings() const {
    return player_->warnings();
}

}  // namespace quorvel
