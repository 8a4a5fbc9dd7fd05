// The whole apply inside a generated full ROM dump (bench_rom) of 128 MiB and
// of 512 MiB, each holding the game archive (about 8 MB) in the middle, to one
// song whose cues make the archive move into the padding: the ROM's tables,
// the archive's head, the song, its edit, the archive's and the ROM's edits
// and the write, which copies the ROM and then the moved archive inside the
// kernel; then another song saved into that saved ROM, whose archive grows
// where it is at the end. Beside it, the same writer copying the ROM with
// nothing changed, which is what apply pays at least, also each way it has. The output is removed
// before each run, untimed, so each run writes a new file as a user's first
// apply does (the writer flushes to the disk only when it replaces a file).
// The images are written once in a folder under the system's temporary
// folder and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "bench/bench_song.h"
#include "insertion/insertion.h"
#include "output/file_io.h"
#include "model/sseq_file.h"
#include "rom/nds.h"

namespace quorvel {
namespace {

constexpr char SOUND[] = "data/sound/sound_data.sdat";
constexpr char SONG[] = "SEQ_BGM_100";
constexpr char SECOND_SONG[] = "SEQ_BGM_101";

struct RomOnDisk {
    std::filesystem::path folder;
    std::filesystem::path input;
    std::filesystem::path output;
    std::uint64_t size = 0;

    explicit RomOnDisk(std::uint32_t mib) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-rom-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        input = folder / "game.nds";
        output = folder / "game_bah.nds";
        const Bytes image = bench::bench_rom(mib);
        size = image.size();
        write_file_atomically(input, image);
    }
    ~RomOnDisk() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// One image per size, made on first use.
const RomOnDisk& rom_on_disk(std::int64_t mib) {
    static std::map<std::int64_t, std::unique_ptr<RomOnDisk>> disks;
    std::unique_ptr<RomOnDisk>& disk = disks[mib];
    if (!disk) {
        disk = std::make_unique<RomOnDisk>(static_cast<std::uint32_t>(mib));
    }
    return *disk;
}

void remove_output(benchmark::State& state, const RomOnDisk& disk) {
    state.PauseTiming();
    std::filesystem::remove(disk.output);
    state.ResumeTiming();
}

// apply of track 1 of `song` from input to output, as quorvel-cli makes it.
RomEdit apply_song(const std::filesystem::path& input, const std::filesystem::path& output,
                   const char* song_name) {
    NdsRom rom;
    rom.load(input);
    const std::uint32_t id = rom.find_file(SOUND).file_id;
    const RomFatEntry place = rom.fat[id];
    SdatArchive archive;
    archive.load_source(slice_source(rom.source, place.start, place.end - place.start));
    const SequenceEntry& entry = archive.find_sequence(song_name);
    SseqFile sseq;
    sseq.load_bytes(archive.file_bytes(entry.file_id));
    const FileEdit song{entry.file_id, modified_edit(sseq, 1)};
    const Edit archive_edit = replace_files_edit(archive, {&song, 1});
    const RomEdit plan = plan_replace_file(rom, id, archive_edit.output_size());
    write_file_atomically(output, rom.source, replace_file_edit(rom, id, archive_edit, plan));
    return plan;
}

void rom_apply(benchmark::State& state) {
    const RomOnDisk& disk = rom_on_disk(state.range(0));
    bool moved = false;
    for (auto _ : state) {
        remove_output(state, disk);
        moved = apply_song(disk.input, disk.output, SONG).moved;
    }
    if (!moved) {
        state.SkipWithError("The archive did not move.");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(disk.size));
}

// A second song saved into the saved ROM, whose archive is now the last thing
// in it: the archive grows where it is, inside the padding.
void rom_apply_again(benchmark::State& state) {
    const RomOnDisk& disk = rom_on_disk(state.range(0));
    const std::filesystem::path saved = disk.folder / "saved.nds";
    if (!apply_song(disk.input, saved, SONG).moved) {
        state.SkipWithError("The first save did not move the archive.");
        return;
    }
    bool grown = false;
    for (auto _ : state) {
        remove_output(state, disk);
        grown = apply_song(saved, disk.output, SECOND_SONG).grown_at_end;
    }
    if (!grown) {
        state.SkipWithError("The archive did not grow where it is.");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(disk.size));
}

// The writer's plain copy of the image, the way it takes by itself and, on
// Linux, each way it has (the second argument: 0 its own choice, 1 the
// kernel's copy_file_range, 2 its pipe with the room reserved, 3 reads and
// writes), so the choice can be checked on the disk at hand.
void rom_plain_copy(benchmark::State& state) {
    const RomOnDisk& disk = rom_on_disk(state.range(0));
    const detail::CopyWay ways[] = {detail::CopyWay::Automatic, detail::CopyWay::CopyFileRange,
                                    detail::CopyWay::Splice, detail::CopyWay::ReadWrite};
    detail::set_copy_way(ways[state.range(1)]);
    for (auto _ : state) {
        remove_output(state, disk);
        Edit identity(disk.size);
        identity.copy(0, disk.size);
        write_file_atomically(disk.output, file_source(disk.input), identity);
    }
    detail::set_copy_way(detail::CopyWay::Automatic);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(disk.size));
}

BENCHMARK(rom_plain_copy)
    ->ArgsProduct({{128, 512}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(rom_apply)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rom_apply_again)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
