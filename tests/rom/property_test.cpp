// Random ROM images: every SDAT among their files is found, and replacing it
// by smaller, equal, one byte larger and much larger bytes keeps the rule,
// as the after-replace check proves for each.
#include "rom/nds.h"

#include <gtest/gtest.h>

#include "tests/support/nds_builder.h"
#include "tests/support/nds_invariants.h"

namespace quorvel::testing {
namespace {

TEST(RomPropertyTest, RandomImagesKeepTheRule) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const NdsSpec spec = random_nds(seed);
        const NdsImage image = nds_image(spec);
        NdsRom rom;
        rom.load_source(memory_source(image.bytes));
        ASSERT_EQ(rom.files.size(), spec.files.size());
        const std::vector<RomFile> sdats = rom.sdat_files();
        ASSERT_FALSE(sdats.empty());
        for (const RomFile& file : sdats) {
            SCOPED_TRACE(file.path);
            const Bytes old = rom.file_bytes(file.file_id);
            for (const std::size_t size :
                 {old.size() - 4, old.size(), old.size() + 1, old.size() + 0x1234}) {
                Bytes replacement = old;
                replacement.resize(size, 0xC4);
                check_rom_edit(image.bytes, file.file_id, replacement,
                               plan_replace_file(rom, file.file_id, replacement));
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
