// Properties over a few hundred random valid songs and over random mutations of
// them: the loaded tracks and points are the ones the generator emitted, every
// track saves to an image that passes the shared after-save checks, saving is
// repeatable, and a damaged file fails with a ParseError or still saves soundly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "model/file_io.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/invariants.h"
#include "tests/support/random_song.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t SONGS = 300;
constexpr std::uint64_t FIRST_SEED = 1;
constexpr int MUTANTS_PER_SONG = 6;

std::string trace(std::uint64_t seed) {
    return "random_song(" + std::to_string(seed) + ")";
}

std::string track_trace(const SseqFile& file, std::uint64_t index) {
    return "track entry " + std::to_string(index) + " (track " +
           std::to_string(file.tracks[index].track) + ")";
}

constexpr CueOptions LOOP_CUES{true};

// Saves every track that has points, with and without loop cues, and checks
// the images; a track without points must refuse with the one text for it.
// Returns the number of tracks whose loop cues moved a pointer.
std::uint64_t check_every_track(const SseqFile& file) {
    std::uint64_t moved = 0;
    for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
        SCOPED_TRACE(track_trace(file, index));
        if (insertion_points(file, index).empty()) {
            expect_parse_error([&] { modified_image(file, index); },
                               "There is nothing new to add.");
            expect_parse_error([&] { modified_image(file, index, LOOP_CUES); },
                               "There is nothing new to add.");
        } else {
            const Bytes plain = modified_image(file, index);
            const Bytes looped = modified_image(file, index, LOOP_CUES);
            check_modified_image(file, index, plain);
            check_modified_image(file, index, looped, LOOP_CUES);
            moved += looped != plain;
        }
    }
    return moved;
}

TEST(Property, SongsLoadWithTheTracksAndPointsTheyWereBuiltWith) {
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        SCOPED_TRACE(trace(seed));
        const RandomSong song = random_song(seed);
        const SseqFile file = loaded(song.image);
        ASSERT_EQ(file.tracks.size(), song.tracks.size());
        for (std::size_t k = 0; k < song.tracks.size(); ++k) {
            SCOPED_TRACE(track_trace(file, k));
            EXPECT_EQ(file.tracks[k].track, song.tracks[k].track);
            EXPECT_EQ(file.tracks[k].offset, song.tracks[k].offset);
            EXPECT_EQ(insertion_points(file, k), song.points[k]);
        }
    }
}

TEST(Property, EveryTrackOfEverySongSavesSoundly) {
    std::uint64_t images = 0;
    std::uint64_t loop_cue_images = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        SCOPED_TRACE(trace(seed));
        const SseqFile file = loaded(random_song(seed).image);
        loop_cue_images += check_every_track(file);
        for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
            images += !insertion_points(file, index).empty();
        }
    }
    // Most tracks of the generated songs have points, or the property says little.
    EXPECT_GT(images, SONGS);
    // Loops and calls to a point occur in enough songs (20 of the 300) to test
    // the option.
    EXPECT_GE(loop_cue_images, 10u);
}

TEST(Property, SavingTwiceGivesTheSameImageAndLeavesTheModelAlone) {
    const TempDir folder;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        SCOPED_TRACE(trace(seed));
        const Bytes image = random_song(seed).image;
        const SseqFile file = loaded(image);
        for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
            if (insertion_points(file, index).empty()) {
                continue;
            }
            SCOPED_TRACE(track_trace(file, index));
            const Bytes first = modified_image(file, index);
            EXPECT_EQ(modified_image(file, index), first);
            EXPECT_EQ(file.data, image);
            // The disk is slow next to memory; a few songs show that the file is the image.
            if (seed < FIRST_SEED + 20) {
                const fs::path path = folder / "out.sseq";
                write_file_atomically(path, modified_image(file, index));
                EXPECT_EQ(file_bytes(path), first);
            }
        }
    }
}

// Flips a bit, overwrites, inserts or deletes a byte, or inserts a token that
// the decoder treats specially; one to four edits per mutant.
Bytes mutated(const Bytes& image, Random& random) {
    static const Bytes TOKENS[] = {
        {0xB0, 0x02, 0x01, 0x00}, {0x80}, {0xFF}, {0x93}, {0x94}, {0x95}, {0xFD},
        {0x80, 0x80, 0x80, 0x80}};
    Bytes out = image;
    const std::uint32_t edits = 1 + random.below(4);
    for (std::uint32_t k = 0; k < edits && !out.empty(); ++k) {
        const std::size_t at = random.below(static_cast<std::uint32_t>(out.size()));
        switch (random.below(5)) {
            case 0:
                out[at] ^= static_cast<std::uint8_t>(1u << random.below(8));
                break;
            case 1:
                out[at] = random.byte();
                break;
            case 2:
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), random.byte());
                break;
            case 3:
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default: {
                const Bytes& token =
                    TOKENS[random.below(static_cast<std::uint32_t>(std::size(TOKENS)))];
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), token.begin(),
                           token.end());
            }
        }
    }
    return out;
}

TEST(Property, MutatedSongsFailWithAParseErrorOrSaveSoundly) {
    Random random(0x5EED);
    int loads = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        const Bytes image = random_song(seed).image;
        for (int m = 0; m < MUTANTS_PER_SONG && !HasFailure(); ++m) {
            SCOPED_TRACE(trace(seed) + ", mutant " + std::to_string(m));
            const Bytes mutant = mutated(image, random);
            SseqFile file;
            try {
                file.load_bytes(mutant);
            } catch (const ParseError&) {
                continue;
            }
            ++loads;
            for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
                SCOPED_TRACE(track_trace(file, index));
                // Loading decoded every region with the limits the queries use.
                ASSERT_NO_THROW(preview(file, index));
                try {
                    const Bytes out = modified_image(file, index);
                    check_modified_image(file, index, out);
                    check_modified_image(file, index, modified_image(file, index, LOOP_CUES),
                                         LOOP_CUES);
                } catch (const ParseError&) {
                }
            }
        }
    }
    // Enough mutants load to exercise the queries, not only the container checks.
    EXPECT_GT(loads, static_cast<int>(SONGS));
}

}  // namespace
}  // namespace quorvel::testing
