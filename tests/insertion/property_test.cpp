// Properties over a few hundred random valid songs and over random mutations of
// them: the loaded tracks and points are the ones the generator emitted, every
// track saves to an image that passes the shared after-save checks, saving is
// repeatable, and a damaged file fails with a ParseError or still saves soundly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "model/command.h"
#include "output/file_io.h"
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

// With call cues, alone and with loop cues: an image that the music checker
// accepts, or "nothing new to add" exactly when the placement has no points.
// A refusal for overlapping commands is a sound answer too.
void check_call_cues(const SseqFile& file, std::uint64_t index) {
    for (const CueOptions options : {CueOptions{false, true}, CueOptions{true, true}}) {
        const CuePlacement placement = cue_placement(file, index, options);
        Bytes out;
        try {
            out = modified_image(file, index, options);
        } catch (const ParseError& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.rfind("Commands overlap at ", 0) == 0 ||
                        (text == "There is nothing new to add." && placement.points.empty()))
                << text;
            continue;
        }
        EXPECT_EQ(out.size(), file.data.size() + 4 * placement.points.size());
        check_modified_image(file, index, out, options);
    }
}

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
        check_call_cues(file, index);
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

// The song itself for m == 0, else one of its mutants.
Bytes song_or_mutant(const Bytes& image, int m, Random& random) {
    return m == 0 ? image : mutated(image, random);
}

// The track scan as its rule reads, with nothing skipped: the straight walk
// from offset 0 to the first End, then every track's region from its start,
// listing each operand the first time any walk meets it.
std::pair<Tracks, Pointers> plain_scan(const SseqFile& file) {
    const std::uint64_t seq_offset = file.seq_offset;
    const std::uint32_t seq_size = file.seq_size;
    std::vector<TrackInfo> tracks{{0, 0}};
    Pointers pointers;
    std::set<std::uint64_t> listed;
    const auto walk = [&](std::uint64_t start, std::uint64_t end, bool straight) {
        for (std::uint64_t offset = start; offset < end;) {
            Command cmd;
            const std::uint64_t next =
                parse_command(file.data, seq_offset + offset, seq_offset + end, cmd);
            if (cmd.has_pointer && listed.insert(cmd.pointer_offset - seq_offset).second) {
                pointers.emplace_back(cmd.pointer_offset - seq_offset, cmd.target);
            }
            if (straight && cmd.is_open_track) {
                if (cmd.target >= seq_size) {
                    throw ParseError("OpenTrack points out of the sequence-data.");
                }
                const auto same = std::find_if(tracks.begin(), tracks.end(), [&](TrackInfo t) {
                    return t.track == cmd.open_track;
                });
                if (same == tracks.end()) {
                    tracks.push_back({cmd.open_track, cmd.target});
                } else {
                    same->offset = cmd.target;
                }
            }
            if (cmd.is_end) {
                return;
            }
            offset = next - seq_offset;
        }
    };
    walk(0, seq_size, true);
    std::sort(tracks.begin(), tracks.end(), [](TrackInfo a, TrackInfo b) {
        return a.offset != b.offset ? a.offset < b.offset : a.track < b.track;
    });
    for (const TrackInfo& t : tracks) {
        std::uint32_t end = seq_size;
        for (const TrackInfo& u : tracks) {
            if (u.offset > t.offset && u.offset < end) {
                end = u.offset;
            }
        }
        walk(t.offset, end, false);
    }
    std::sort(tracks.begin(), tracks.end(),
              [](TrackInfo a, TrackInfo b) { return a.track < b.track; });
    Tracks pairs;
    for (const TrackInfo& t : tracks) {
        pairs.emplace_back(t.track, t.offset);
    }
    return {pairs, pointers};
}

bool is_container_error(const std::string& text) {
    static const std::set<std::string> TEXTS = {
        "The file is too small.",   "The file does not start with SSEQ.",
        "Invalid SSEQ header.",     "DATA block not found.",
        "Invalid DATA block size.", "Invalid sequence-data offset."};
    return TEXTS.count(text) > 0;
}

// The scan decodes each byte once and skips regions the straight walk already
// read in step; it must list, and fail, exactly as the plain rule does.
TEST(Property, TheScanListsAndFailsAsThePlainRule) {
    Random random(0x5CA7);
    int failures = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        const Bytes image = random_song(seed).image;
        for (int m = 0; m <= MUTANTS_PER_SONG && !HasFailure(); ++m) {
            SCOPED_TRACE(trace(seed) + ", mutant " + std::to_string(m));
            SseqFile file;
            std::string error;
            try {
                file.load_bytes(song_or_mutant(image, m, random));
            } catch (const ParseError& e) {
                error = e.what();
            }
            if (is_container_error(error)) {
                continue;
            }
            std::pair<Tracks, Pointers> plain;
            std::string plain_error;
            try {
                plain = plain_scan(file);
            } catch (const ParseError& e) {
                plain_error = e.what();
            }
            EXPECT_EQ(error, plain_error);
            failures += !error.empty();
            if (error.empty()) {
                EXPECT_EQ(tracks_of(file), plain.first);
                EXPECT_EQ(pointers_of(file), plain.second);
            }
        }
    }
    // Both outcomes are compared often, or the property says little.
    EXPECT_GT(failures, static_cast<int>(SONGS));
}

// A file given up to the writer is relocated in place before the merge; the
// image, or the refusal, must be the one the file kept by the caller gives.
TEST(Property, AFileGivenUpGivesTheSameImageOrTheSameError) {
    Random random(0x61FE);
    int images = 0;
    for (std::uint64_t seed = FIRST_SEED; seed < FIRST_SEED + SONGS && !HasFailure(); ++seed) {
        const Bytes image = random_song(seed).image;
        for (int m = 0; m <= MUTANTS_PER_SONG && !HasFailure(); ++m) {
            SCOPED_TRACE(trace(seed) + ", mutant " + std::to_string(m));
            SseqFile file;
            try {
                file.load_bytes(song_or_mutant(image, m, random));
            } catch (const ParseError&) {
                continue;
            }
            for (std::uint64_t index = 0; index < file.tracks.size(); ++index) {
                SCOPED_TRACE(track_trace(file, index));
                Bytes kept;
                Bytes given;
                std::string kept_error;
                std::string given_error;
                try {
                    kept = modified_image(file, index);
                } catch (const ParseError& e) {
                    kept_error = e.what();
                }
                SseqFile copy = file;
                try {
                    given = modified_image(std::move(copy), index);
                } catch (const ParseError& e) {
                    given_error = e.what();
                }
                EXPECT_EQ(given_error, kept_error);
                EXPECT_EQ(given, kept);
                images += kept_error.empty();
            }
        }
    }
    EXPECT_GT(images, static_cast<int>(SONGS));
}

}  // namespace
}  // namespace quorvel::testing
