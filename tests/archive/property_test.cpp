// Properties over random archives of random songs: every listed sequence is
// the song that was packed, and every track with something to add replaces
// into an archive that passes the after-replace check, whichever file it is
// and however the archive is laid out; several files replaced at once give the
// archive of replacing them one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/random_song.h"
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

using Change = std::pair<std::uint32_t, Bytes>;  // a file id and its new bytes

std::pair<std::uint32_t, std::uint32_t> place_of(const SdatArchive& archive, std::uint32_t id) {
    return {archive.files[id].pos, archive.files[id].size};
}

// As apply makes them: track `number` of every listed sequence that has it and
// something to add, a file shared by several records or FAT entries once.
std::vector<Change> cue_changes(const SdatArchive& archive, std::int32_t number, bool loop_cues) {
    std::vector<Change> changes;
    std::set<std::pair<std::uint32_t, std::uint32_t>> done;
    for (const SequenceEntry& entry : archive.sequences) {
        if (!done.insert(place_of(archive, entry.file_id)).second) {
            continue;
        }
        SseqFile sseq;
        try {
            sseq.load_bytes(archive.file_bytes(entry.file_id));
        } catch (const ParseError&) {
            continue;  // SEQ_BROKEN
        }
        const auto track = std::find_if(sseq.tracks.begin(), sseq.tracks.end(),
                                        [&](const TrackInfo& t) { return t.track == number; });
        const auto index = static_cast<std::uint64_t>(track - sseq.tracks.begin());
        if (track != sseq.tracks.end() && !insertion_points(sseq, index).empty()) {
            changes.emplace_back(entry.file_id, modified_image(sseq, index, CueOptions{loop_cues}));
        }
    }
    return changes;
}

// Any file (the bank too) grown by 0 to 69 bytes, so every rounding case comes up.
std::vector<Change> plain_changes(const SdatArchive& archive, Random& random) {
    std::vector<Change> changes;
    std::set<std::pair<std::uint32_t, std::uint32_t>> done;
    for (std::uint32_t id = 0; id < archive.files.size(); ++id) {
        if (random.chance(50) && done.insert(place_of(archive, id)).second) {
            Bytes bytes = archive.file_bytes(id);
            for (std::uint32_t k = random.below(70); k > 0; --k) {
                bytes.push_back(random.byte());
            }
            changes.emplace_back(id, std::move(bytes));
        }
    }
    return changes;
}

TEST(SdatProperty, ReplacingFilesAtOnceEqualsReplacingThemOneByOneInFileOrder) {
    std::uint64_t several = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + ARCHIVES; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SdatArchive archive;
        archive.load_bytes(sdat_image(random_game(seed)).bytes);
        Random random(seed);
        std::vector<Change> changes =
            random.chance(60) ? cue_changes(archive, static_cast<std::int32_t>(random.below(4)),
                                            random.chance(30))
                              : plain_changes(archive, random);
        // Handed over in descending order: the result must not depend on it.
        std::vector<FileReplacement> list;
        for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
            list.push_back({c->first, c->second});
        }
        const Bytes at_once = replace_files(archive, list);

        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.first < b.first; });
        SdatArchive step = archive;
        for (const Change& c : changes) {
            const Bytes after = replace_file(step, c.first, c.second);
            check_replaced(step, c.first, c.second, after);
            step.load_bytes(after);
        }
        ASSERT_EQ(at_once, step.data);
        several += changes.size() > 1;
    }
    EXPECT_GT(several, ARCHIVES / 2);
}

}  // namespace
}  // namespace quorvel::testing
