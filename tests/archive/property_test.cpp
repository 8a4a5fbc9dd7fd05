// Properties over random archives of random songs: every listed sequence is
// the song that was packed, and every track with something to add replaces
// into an archive that passes the after-replace check, whichever file it is
// and however the archive is laid out.
#include <gtest/gtest.h>

#include <string>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

constexpr std::uint64_t ARCHIVES = 200;
constexpr std::uint64_t FIRST_SEED = 1;

TEST(SdatProperty, EveryTrackOfEverySequenceReplacesSoundly) {
    std::uint64_t replaced = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + ARCHIVES; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SdatSpec spec = random_sdat(seed);
        SdatArchive archive;
        archive.load_bytes(sdat_image(spec).bytes);
        for (const SequenceEntry& entry : archive.sequences) {
            SCOPED_TRACE(entry.name);
            ASSERT_EQ(archive.file_bytes(entry.file_id), spec.files.at(entry.file_id).bytes);
            const SseqFile sseq = loaded(archive.file_bytes(entry.file_id));
            for (std::uint64_t index = 0; index < sseq.tracks.size(); ++index) {
                if (insertion_points(sseq, index).empty()) {
                    continue;
                }
                const Bytes image = modified_image(sseq, index);
                check_replaced(archive, entry.file_id, image,
                               replace_file(archive, entry.file_id, image));
                ++replaced;
            }
        }
    }
    EXPECT_GT(replaced, ARCHIVES);  // the generator gives most songs several tracks with cues
}

}  // namespace
}  // namespace quorvel::testing
