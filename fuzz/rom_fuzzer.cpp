// Fuzzes ROM images from bytes to a replacement plan: load_source, the file
// list, the lookup by path and the SDAT list, then for a file chosen by the
// input's last bytes new bytes of a size chosen by them, planned and checked
// by the shared after-replace check, and made again as an edit of the image
// from the new size and an edit of the file. A plan must keep the rule (only
// the named ranges changed, FAT and header consistent, the CRC right) and its
// edit must give its bytes, and that edit written as an xdelta and a BPS
// patch must decode to them, or the target aborts; a refusal must be one of
// the four.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "output/edit.h"
#include "rom/nds.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/patch_decoders.h"

namespace {

using quorvel::Bytes;
using quorvel::NdsRom;
using quorvel::ParseError;
using quorvel::RomEdit;
using quorvel::RomFile;

// Above this a planned image is not built in memory; the plan is still made.
constexpr std::uint64_t MAX_CHECKED_SIZE = 16 << 20;

void require(bool ok, const char* what, std::uint32_t file_id) {
    if (!ok) {
        std::fprintf(stderr, "rom: %s (file id %u)\n", what, file_id);
        std::abort();
    }
}

bool is_refusal(const ParseError& error) {
    const std::string text = error.what();
    return text == "The file shares bytes with another part of the ROM." ||
           text == "The modified ROM would be larger than 4 GiB." ||
           text == "The file must move to the ROM's used end, where other data lies past it." ||
           text ==
               "The file does not fit in its place, and a DSi ROM cannot move it: its DSi area "
               "lies past the used end.";
}

void check_list(const NdsRom& rom) {
    for (const RomFile& file : rom.files) {
        require(file.file_id < rom.fat.size(), "a listed file id is not in the FAT", file.file_id);
        require(rom.find_file(file.path).path == file.path, "the lookup by path", file.file_id);
        require(rom.find_file("/" + file.path).path == file.path, "the lookup with a slash",
                file.file_id);
    }
    for (const RomFile& file : rom.sdat_files()) {
        require(rom.file_bytes(file.file_id).size() >= 4, "an SDAT shorter than its magic",
                file.file_id);
    }
}

// The last four input bytes choose the file, the new size and its fill.
void run_replace(const Bytes& bytes, const NdsRom& rom) {
    if (rom.fat.empty() || bytes.size() < 4) {
        return;
    }
    const std::uint8_t* tail = bytes.data() + bytes.size() - 4;
    const std::uint32_t file_id = tail[0] % rom.fat.size();
    const std::uint64_t old_size = rom.fat[file_id].end - rom.fat[file_id].start;
    const std::uint64_t new_size =
        static_cast<std::uint64_t>(tail[1] | tail[2] << 8) % (2 * old_size + 0x800);
    const Bytes replacement(new_size, tail[3]);
    RomEdit edit;
    try {
        edit = plan_replace_file(rom, file_id, replacement);
    } catch (const ParseError& error) {
        require(is_refusal(error), "unexpected failure of plan_replace_file", file_id);
        return;
    }
    if (edit.size > MAX_CHECKED_SIZE) {
        return;
    }
    const std::vector<std::string> findings =
        quorvel::testing::rom_edit_findings(bytes, file_id, replacement, edit);
    if (!findings.empty()) {
        std::fprintf(stderr, "after-replace check: %s\n", findings.front().c_str());
    }
    require(findings.empty(), "the plan breaks the rule for a file that changes", file_id);
    // The file's edit keeps what it can of the old bytes, so its copies must
    // read from the old place wherever the file went.
    quorvel::Edit file_edit(old_size);
    file_edit.copy(0, std::min(old_size, new_size));
    file_edit.fill(tail[3], new_size - file_edit.output_size());
    const Bytes kept =
        quorvel::apply_edit(file_edit, std::span(bytes).subspan(rom.fat[file_id].start, old_size));
    const RomEdit sized = plan_replace_file(rom, file_id, new_size);
    require(sized.size == edit.size && sized.start == edit.start && sized.moved == edit.moved &&
                sized.grown_at_end == edit.grown_at_end,
            "the plan from the size differs", file_id);
    const quorvel::Edit whole = quorvel::replace_file_edit(rom, file_id, file_edit, sized);
    require(quorvel::apply_edit(whole, bytes) ==
                quorvel::testing::applied(bytes, plan_replace_file(rom, file_id, kept)),
            "the edit of the image is not its plan applied", file_id);
    const quorvel::testing::Findings patches = quorvel::testing::check_patches(whole, bytes);
    if (!patches.list.empty()) {
        std::fprintf(stderr, "patch check: %s\n", patches.list.front().c_str());
    }
    require(patches.list.empty(), "a patch of the plan's edit", file_id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const Bytes bytes(data, data + size);
        NdsRom rom;
        try {
            rom.load_source(quorvel::memory_source(bytes));
        } catch (const ParseError&) {
            return 0;
        }
        check_list(rom);
        run_replace(bytes, rom);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
