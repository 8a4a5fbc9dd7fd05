// The xdelta and the BPS patch of a generated full ROM dump (bench_rom) of
// 128 MiB and of 512 MiB whose sound archive moved to the used end with a
// song grown inside it: the header's new bytes, the archive's old place
// filled, the rest copied in place, the archive copied to its new place
// around the song's new bytes. A patch writer reads its source once for the
// checksums, so beside it is one read of the ROM through zlib's CRC-32 in
// pieces of the same size: what a patch costs at least. The patch is removed
// before each run, untimed. The images are written once in a folder under
// the system's temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_song.h"
#include "output/edit.h"
#include "output/file_io.h"
#include "patch/patch.h"
#include "rom/nds.h"

namespace quorvel {
namespace {

constexpr char SOUND[] = "data/sound/sound_data.sdat";

struct MovedRom {
    std::filesystem::path folder;
    std::filesystem::path input;
    std::filesystem::path patch;
    std::uint64_t size = 0;
    Edit edit;

    explicit MovedRom(std::uint32_t mib) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-patch-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        input = folder / "game.nds";
        patch = folder / "game_bah.patch";
        const Bytes image = bench::bench_rom(mib);
        size = image.size();
        write_file_atomically(input, image);

        NdsRom rom;
        rom.load(input);
        const RomFatEntry place = rom.fat[rom.find_file(SOUND).file_id];
        const std::uint64_t used = rom.used_size();
        const std::uint64_t archive = place.end - place.start;
        const std::uint64_t song_at = place.start + archive / 2;
        const Bytes header(0x200, 0x5A);
        const Bytes song(4096, 0xB0);
        const std::uint64_t new_end = used + archive + song.size();
        edit = Edit(size);
        edit.bytes(header);
        edit.copy(0x200, place.start - 0x200);
        edit.fill(0xFF, archive);
        edit.copy(place.end, used - place.end);
        edit.copy(place.start, song_at - place.start);
        edit.bytes(song);
        edit.copy(song_at, place.end - song_at);
        edit.copy(new_end, size - new_end);
    }
    ~MovedRom() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// One image per size, made on first use.
const MovedRom& moved_rom(std::int64_t mib) {
    static std::map<std::int64_t, std::unique_ptr<MovedRom>> roms;
    std::unique_ptr<MovedRom>& rom = roms[mib];
    if (!rom) {
        rom = std::make_unique<MovedRom>(static_cast<std::uint32_t>(mib));
    }
    return *rom;
}

void rom_patch(benchmark::State& state, PatchFormat format) {
    const MovedRom& rom = moved_rom(state.range(0));
    std::uint64_t patch_size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(rom.patch);
        state.ResumeTiming();
        patch_size = write_patch_file(format, rom.edit, file_source(rom.input), rom.patch).size;
    }
    state.counters["patch_bytes"] = static_cast<double>(patch_size);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rom.size));
}

void rom_patch_xdelta(benchmark::State& state) {
    rom_patch(state, PatchFormat::XDELTA);
}

void rom_patch_bps(benchmark::State& state) {
    rom_patch(state, PatchFormat::BPS);
}

// The floor: the ROM read once, in 1 MiB pieces, through crc32.
void rom_read_crc32(benchmark::State& state) {
    const MovedRom& rom = moved_rom(state.range(0));
    std::vector<char> buffer(std::size_t{1} << 20);
    for (auto _ : state) {
        std::ifstream in(rom.input, std::ios::binary);
        uLong crc = crc32(0L, Z_NULL, 0);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()),
                        static_cast<uInt>(in.gcount()));
        }
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rom.size));
}

BENCHMARK(rom_read_crc32)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rom_patch_xdelta)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rom_patch_bps)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
