// The window's choices over real fixtures: the picker's lines for an archive
// (a broken sequence is a line too), the picker's filter, and the track
// selected after a load.
#include "ui/choices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "rom/nds.h"
#include "tests/support/nds_builder.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sseq_builder.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

// Track 0 has a note with no wait in front (no point); track 1 has two points.
Bytes late_points_image() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .note()              // 3C 7F 30: no wait in front, no point
        .end()               // FF
        .label("t1")
        .wait()  // 80 30
        .note()  // point
        .wait()  // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

// One track, one point.
Bytes solo_image() {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

TEST(PickerEntries, CountTracksAndKeepTheLoadersMessage) {
    Bytes broken = solo_image();
    broken[0] = 'X';  // not "SSEQ"
    SdatSpec spec;
    spec.files = {late_points_image(), broken, solo_image()};
    spec.sequences = {
        {0, "SEQ_TWO"}, {std::nullopt, std::nullopt}, {1, "SEQ_BROKEN"}, {2, std::nullopt}};
    SdatArchive archive;
    archive.load_bytes(sdat_image(spec).bytes);
    ASSERT_EQ(archive.sequences.size(), 3u);

    const std::vector<PickerEntry> entries = picker_entries(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].tracks, std::optional<std::uint64_t>(2));
    EXPECT_EQ(entries[0].fault, "");
    EXPECT_EQ(entries[0].line, L"0\tSEQ_TWO\t2 track(s)\t48 bytes");
    EXPECT_EQ(entries[1].tracks, std::nullopt);
    EXPECT_EQ(entries[1].fault, "The file does not start with SSEQ.");
    EXPECT_EQ(entries[1].line, L"2\tSEQ_BROKEN\tdoes not load\t34 bytes");
    EXPECT_EQ(entries[2].tracks, std::optional<std::uint64_t>(1));
    EXPECT_EQ(entries[2].line, L"3\tSSEQ_3\t1 track(s)\t34 bytes");
}

TEST(PickerMatches, FindsPartsOfTheNameCaseAsideAndOfTheNumber) {
    SequenceEntry title;
    title.number = 112;
    title.name = "SEQ_BGM_Title";
    struct Case {
        const char* name;
        std::wstring filter;
        bool expected;
    };
    const Case cases[] = {
        {"empty filter", L"", true},
        {"same case", L"BGM", true},
        {"other case", L"bgm_title", true},
        {"mixed case", L"tItLe", true},
        {"the whole name", L"SEQ_BGM_TITLE", true},
        {"not in the name", L"FIELD", false},
        {"longer than the name", L"SEQ_BGM_TITLE_2", false},
        {"whole number", L"112", true},
        {"part of the number", L"11", true},
        {"end of the number", L"12", true},
        {"other number", L"113", false},
        {"letters are not folded beyond ASCII", L"\u00E9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picker_matches(title, c.filter), c.expected);
    }
}

// The lines of one archive of a ROM that holds several: the archive's path
// leads each line and stays with each entry, with the sequence it stands for.
TEST(PickerEntries, CarryTheArchivePathAndTheSequence) {
    SdatSpec spec;
    spec.files = {solo_image(), late_points_image()};
    spec.sequences = {{1, "SEQ_TWO"}, {0, "SEQ_ONE"}};
    SdatArchive archive;
    archive.load_bytes(sdat_image(spec).bytes);

    const std::vector<PickerEntry> entries = picker_entries(archive, "snd/bgm.sdat");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].line, L"snd/bgm.sdat\t0\tSEQ_TWO\t2 track(s)\t48 bytes");
    EXPECT_EQ(entries[1].line, L"snd/bgm.sdat\t1\tSEQ_ONE\t1 track(s)\t34 bytes");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].archive, "snd/bgm.sdat");
        EXPECT_EQ(entries[i].sequence.name, archive.sequences[i].name);
        EXPECT_EQ(entries[i].sequence.file_id, archive.sequences[i].file_id);
        EXPECT_EQ(entries[i].archive_index, 0u) << "the caller sets it";
    }
    // Without a path, the lines are the archive's own.
    EXPECT_EQ(picker_entries(archive).front().line, L"0\tSEQ_TWO\t2 track(s)\t48 bytes");
    EXPECT_EQ(picker_entries(archive).front().archive, "");
}

TEST(PickerMatches, AnEntryMatchesByItsArchivePathToo) {
    PickerEntry entry;
    entry.sequence.number = 7;
    entry.sequence.name = "SEQ_BGM_TITLE";
    entry.archive = "data/Sound/BGM.sdat";
    struct Case {
        const char* name;
        std::wstring filter;
        bool expected;
    };
    const Case cases[] = {
        {"empty", L"", true},
        {"sequence name", L"title", true},
        {"number", L"7", true},
        {"archive path, case aside", L"sound/bgm", true},
        {"file name of the archive", L"BGM.SDAT", true},
        {"neither", L"voice", false},
        // The line's track count is not searched: every line would match.
        {"track count", L"track", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picker_matches(entry, c.filter), c.expected);
    }
    entry.archive.clear();
    EXPECT_FALSE(picker_matches(entry, L"bgm.sdat")) << "a line without a path";
}

// Each word of the filter must be found, wherever in the line it is.
TEST(PickerMatches, EveryWordOfTheFilterMustMatch) {
    PickerEntry entry;
    entry.sequence.number = 112;
    entry.sequence.name = "SEQ_BGM_TITLE";
    entry.archive = "data/sound/bgm.sdat";
    struct Case {
        const char* name;
        std::wstring filter;
        bool expected;
    };
    const Case cases[] = {
        {"two words of the name", L"bgm title", true},
        {"in either order", L"title seq", true},
        {"name and number", L"title 112", true},
        {"name and archive path", L"sound title", true},
        {"one word not found", L"bgm field", false},
        {"the number wrong", L"title 113", false},
        {"spaces and tabs around", L"  title\t bgm  ", true},
        {"blank", L"   ", true},
        // A space inside the filter no longer has to stand in the name.
        {"the words as one phrase", L"seq_bgm title", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picker_matches(entry, c.filter), c.expected);
        EXPECT_EQ(picker_matches(entry.sequence, c.filter),
                  c.expected && c.filter.find(L"sound") == std::wstring::npos);
    }
}

// A file saved with cues: track 1 has the cue before each note after a wait,
// track 0 has none; track 2 is cued in part, as a game's own song may be.
Bytes saved_image() {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 93 01 t1
        .open_track(2, "t2")  // 93 02 t2
        .wait()               // 80 30
        .note()               // point: track 0 has no cue
        .end()                // FF
        .label("t1")
        .wait()  // 80 30
        .bah()   // B0 02 01 00
        .note()  // cued already
        .wait()  // 80 30
        .bah()   // B0 02 01 00
        .note()  // cued already
        .end()   // FF
        .label("t2")
        .wait()  // 80 30
        .bah()   // B0 02 01 00
        .note()  // cued already
        .wait()  // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

TEST(CuedTracks, FindTheTracksAFileWasSavedWith) {
    const SseqFile saved = loaded(saved_image());
    EXPECT_EQ(cued_tracks(saved), std::vector<std::size_t>{1}) << "not a track cued in part";
    EXPECT_EQ(track_after_load(saved, cued_tracks(saved), {}), 1u)
        << "the cued track, though track 0 has a point";

    const SseqFile fresh = loaded(late_points_image());
    EXPECT_TRUE(cued_tracks(fresh).empty());
    EXPECT_EQ(track_after_load(fresh, cued_tracks(fresh), {}), 1u) << "the first with a point";

    // Saved with cues in called phrases: the cue stands in the phrase, not in
    // the track's region, and the track is found all the same.
    SeqBuilder phrase;
    phrase
        .open_track(1, "t1")  // 93 01 t1
        .note()               // no wait in front
        .end()                // FF
        .label("t1")
        .raw({0xC7, 0x00})  // note-wait off
        .wait()             // 80 30
        .call("p")          // 95 p
        .end()              // FF
        .label("p")
        .note()  // follows the wait as track 1 plays
        .ret();  // FD
    const SseqFile song = loaded(sseq_image(phrase));
    ASSERT_TRUE(cued_tracks(song).empty());
    const SseqFile called = loaded(modified_image(song, 1, CueOptions{false, true}));
    EXPECT_EQ(cued_tracks(called), std::vector<std::size_t>{1});

    // A track with no note after a wait carries no cues either.
    SeqBuilder quiet;
    quiet.note().end();  // 3C 7F 30, FF
    EXPECT_TRUE(cued_tracks(loaded(sseq_image(quiet))).empty());
}

// Counted as quorvel-cli apply counts them for its summary line.
TEST(SentToCue, CountsTheJumpsLoopCuesSendToACue) {
    SeqBuilder loop;
    loop.wait()        // 80 30
        .label("top")  //
        .note()        // point, and the loop's target
        .wait()        // 80 30
        .note()        // point
        .jump("top")   // 94 top: lands on the first point
        .end();        // FF
    const SseqFile file = loaded(sseq_image(loop));
    struct Case {
        const char* name;
        CueOptions options;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"no boxes", {}, 0},
        {"loop cues", {true, false}, 1},
        {"call cues alone aim nothing here", {false, true}, 0},
        {"both", {true, true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent_to_cue(file, 0, c.options), c.expected);
    }
}

TEST(FirstTrackWithPoints, SkipsTracksWithoutAPoint) {
    SeqBuilder none;
    none.open_track(1, "t1")  // 93 01 t1
        .note()               // no wait in front
        .end()                // FF
        .label("t1")
        .note()  // no wait in front
        .end();
    struct Case {
        const char* name;
        Bytes image;
        std::size_t expected;
    };
    const Case cases[] = {
        {"first track has points", solo_image(), 0},
        {"second track has the first point", late_points_image(), 1},
        {"no track has a point: the first", sseq_image(none), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_track_with_points(loaded(c.image)), c.expected);
    }
}

// Cues in called phrases find points where the byte-order rule finds none
// (a note after a wait inside a phrase), and may drop one it finds (a note
// after a wait that plays after a note, as the track plays).
TEST(SavePoints, FollowTheCallCuesOption) {
    SeqBuilder phrase;
    phrase
        .open_track(1, "t1")  // 93 01 t1
        .note()               // no wait in front
        .end()                // FF
        .label("t1")
        .raw({0xC7, 0x00})  // note-wait off
        .wait()             // 80 30
        .call("p")          // 95 p
        .end()              // FF
        .label("p")
        .note()  // follows the wait as track 1 plays
        .ret();  // FD
    const SseqFile file = loaded(sseq_image(phrase));
    const CueOptions call{false, true};
    EXPECT_TRUE(save_points(file, 1, {}).empty()) << "the default refuses the track";
    EXPECT_EQ(save_points(file, 1, call), cue_placement(file, 1, call).points);
    EXPECT_EQ(save_points(file, 1, call).size(), 1u);
    EXPECT_EQ(save_points(file, 1, CueOptions{true, true}), save_points(file, 1, call));
    EXPECT_EQ(first_track_with_points(file), 0u) << "none: the first";
    EXPECT_EQ(first_track_with_points(file, call), 1u);

    const SseqFile late = loaded(late_points_image());
    EXPECT_EQ(save_points(late, 1, {}), insertion_points(late, 1));
    EXPECT_THROW(save_points(late, 9, call), ParseError);
}

// What Save will do, from the plan the writer follows: a loose song's size;
// an archive written again; a ROM whose archive stays, grows where it is at
// the end or moves, with its warnings; and the refusals, caught.
TEST(PlanSave, FollowsTheWritersPlan) {
    const Bytes song = late_points_image();
    const SseqFile file = loaded(song);
    const Bytes modified = modified_image(file, 1);

    const SavePlan loose = plan_save(file, 1, {}, {});
    EXPECT_EQ(loose.kind, SavePlan::Kind::SONG);
    EXPECT_EQ(loose.size_before, song.size());
    EXPECT_EQ(loose.size_after, modified.size());
    EXPECT_EQ(loose.refusal, "");

    SdatSpec game;
    game.files = {Bytes(40, 0x11), song, Bytes(24, 0x22)};
    game.sequences = {{1, "SEQ_BGM_TITLE"}};
    const Bytes sdat = sdat_image(game).bytes;
    SdatArchive archive;
    archive.load_bytes(sdat);
    const SavePlan in_archive =
        plan_save(file, 1, {}, {&archive, &archive.sequences[0], nullptr, nullptr});
    EXPECT_EQ(in_archive.kind, SavePlan::Kind::ARCHIVE);
    EXPECT_EQ(in_archive.size_before, sdat.size());
    EXPECT_EQ(in_archive.size_after, replace_file(archive, 1, modified).size());

    struct Case {
        const char* name;
        std::uint32_t alignment;  // 4: the archive's slot has no room to grow
        bool signature;
        std::uint8_t unit_code;
        Bytes appended;
        bool moved;
        const char* refusal;        // none: Save writes it
        bool last = false;          // the archive is the ROM's last file
        bool grows_at_end = false;  // and grows where it is
    };
    const Case cases[] = {
        {"in place", 0x200, false, 0, {}, false, nullptr},
        {"moves, signature", 4, true, 0, {}, true, nullptr},
        {"DSi image in place", 0x200, false, 2, {}, false, nullptr},
        {"DSi image that would move",
         4,
         false,
         2,
         {},
         false,
         "The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies "
         "past the used end."},
        {"must move over other data", 4, false, 0, Bytes(0x400, 0x42), false,
         "The file must move to the ROM's used end, where other data lies past it."},
        {"last in the ROM, signature: grows where it is",
         4,
         true,
         0,
         {},
         false,
         nullptr,
         true,
         true},
        {"last in a DSi image that would grow",
         4,
         false,
         2,
         {},
         false,
         "The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies "
         "past the used end.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NdsSpec spec = small_game(sdat);
        spec.alignment = c.alignment;
        spec.signature = c.signature;
        spec.unit_code = c.unit_code;
        spec.appended = c.appended;
        if (c.last) {
            spec.order = {0, 2, 3, 4, 1};
        }
        const NdsImage image = nds_image(spec);
        NdsRom rom;
        rom.load_source(memory_source(image.bytes));
        const RomFile place{"data/sound/sound_data.sdat", image.where.file_ids[1]};
        const SavePlan plan =
            plan_save(file, 1, {}, {&archive, &archive.sequences[0], &rom, &place});
        EXPECT_EQ(plan.kind, SavePlan::Kind::ROM);
        EXPECT_EQ(plan.size_before, image.bytes.size());
        if (c.refusal != nullptr) {
            EXPECT_EQ(plan.refusal, c.refusal);
            continue;
        }
        const RomEdit expected =
            plan_replace_file(rom, place.file_id, replace_file(archive, 1, modified));
        EXPECT_EQ(plan.refusal, "");
        EXPECT_EQ(plan.moved, c.moved);
        EXPECT_EQ(plan.grows_at_end, c.grows_at_end);
        EXPECT_EQ(expected.moved, c.moved) << "the fixture's layout is not the case's";
        EXPECT_EQ(expected.grown_at_end, c.grows_at_end) << "the fixture's layout";
        EXPECT_EQ(plan.size_after, expected.size);
        EXPECT_EQ(plan.warnings, expected.warnings);
    }

    // A track with nothing to insert cannot be saved: the song's own refusal.
    EXPECT_EQ(plan_save(file, 0, {}, {}).refusal, "There is nothing new to add.");
}

}  // namespace
}  // namespace quorvel::testing
