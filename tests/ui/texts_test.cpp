// The texts the window builds: track items, status lines, the proposed output
// name and its cut to the dialog buffer, where the Save dialog starts, the save
// report, the file filters, the coverage line, for an archive its status
// line, picker lines and output name, and for a ROM its picker lines, output
// name and the warnings of a save.
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rom/nds.h"
#include "ui/ids.h"

namespace quorvel::testing {
namespace {

// The expected texts are whole strings, so the three spaces before the bracket and the 0x prefix
// count too. TrackInfo is filled as number, then offset: {12, 420} must read "Track 12" with 420 =
// 1*256 + 10*16 + 4, which is 1A4. The number stays decimal while the offset beside it is hex.
TEST(TrackItem, ShowsDecimalNumberAndUpperCaseHexOffset) {
    struct Case {
        const char* name;
        TrackInfo track;
        std::wstring expected;
    };
    const Case cases[] = {
        {"entry track at 0", {0, 0}, L"Track 0   (offset 0x0)"},
        {"track 12 at 420", {12, 420}, L"Track 12   (offset 0x1A4)"},
        {"hex digits upper case", {15, 0xABCDEF}, L"Track 15   (offset 0xABCDEF)"},
        {"no leading zeros", {3, 0x10}, L"Track 3   (offset 0x10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track_item(c.track), c.expected);
    }
}

// The width a control's text needs is measured on what the control draws.
TEST(WithoutMnemonic, DropsTheAltKeyMarks) {
    // A single & marks the next letter and goes, a doubled && stands for one real &, and an & with
    // nothing behind it stays. "&&&L" needs the pairs read from the left: the first two give one
    // &, the third marks the L and is dropped, leaving "&L". Dropping each & on its own would lose
    // the real one.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {TEXT_OPEN, L"Open song, archive or ROM..."},
        {L"Save && go", L"Save & go"},
        {L"ends in &", L"ends in &"},
        {L"&&&L", L"&L"},
        {L"", L""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(without_mnemonic(text), shown);
    }
}

TEST(WindowTitle, NamesTheFileAndTheSequenceBeforeTheProgram) {
    const std::string title = "SEQ_BGM_TITLE";
    // Paths are built from u"" literals here and in the tables below, so a non-ASCII name is
    // UTF-16 from the start and does not depend on the narrow encoding of the system that runs the
    // test.
    const std::filesystem::path folder = std::filesystem::path(u"roms");
    EXPECT_EQ(window_title({}), L"Quorvel");
    EXPECT_EQ(window_title(folder / u"song.sseq"), L"song.sseq \u2014 Quorvel");
    EXPECT_EQ(window_title(folder / u"game.nds", &title),
              L"game.nds \u203A SEQ_BGM_TITLE \u2014 Quorvel");
    EXPECT_EQ(window_title(folder / u"S\u00F2ng \u66F2.sdat", &title),
              L"S\u00F2ng \u66F2.sdat \u203A SEQ_BGM_TITLE \u2014 Quorvel");
}

// The count is printed as it is, with the same "track(s)" for 1 and for 12, so there is no plural
// form to keep in step. A path that ends in a separator has no file name: "music/" leaves an empty
// name and therefore two spaces in front of the dash.
TEST(LoadedStatus, NamesTheFileAndCountsTracksWithEmDash) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::uint64_t count;
        std::wstring expected;
    };
    const Case cases[] = {
        {"plain name", u"song.sseq", 3, L"Loaded: song.sseq \u2014 3 track(s)"},
        {"folder dropped", u"music/song.sseq", 1, L"Loaded: song.sseq \u2014 1 track(s)"},
        {"count in decimal", u"song.sseq", 12, L"Loaded: song.sseq \u2014 12 track(s)"},
        // Non-ASCII names threw on Linux while names went through the C locale.
        {"non-ASCII name", u"s\u00F2ng \u66F2.sseq", 2,
         L"Loaded: s\u00F2ng \u66F2.sseq \u2014 2 track(s)"},
        {"no file name", u"music/", 1, L"Loaded:  \u2014 1 track(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded_status(c.path, c.count), c.expected);
    }
}

// Each text has its own formatter: a hex offset must not turn the next count hex.
TEST(LoadedStatus, CountStaysDecimalAfterATrackItem) {
    // 31 is printed first as 0x1F, then 26 as a count. Were the hex setting to survive between the
    // two calls, the second text would read 1a track(s) instead of 26.
    EXPECT_EQ(track_item({1, 0x1F}), L"Track 1   (offset 0x1F)");
    EXPECT_EQ(loaded_status(u"a.sseq", 26), L"Loaded: a.sseq \u2014 26 track(s)");
}

// A drop or command line of several files opens the first; the single-file
// status must stay exactly the loaded status.
TEST(OnlyFirstOf, ExtendsTheLoadedStatusOnlyForSeveralFiles) {
    // File counts of 0 and 1 both return the status untouched; from 2 on, a full stop and the
    // extra sentence are added. The case with 16 tracks and 12 files uses two different numbers
    // above 9, so exchanged arguments or hex output would show.
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::uint64_t tracks;
        std::uint64_t files;
        std::wstring expected;
    };
    const Case cases[] = {
        {"one file: the plain status", u"song.sseq", 3, 1, L"Loaded: song.sseq \u2014 3 track(s)"},
        {"no count given: the plain status", u"song.sseq", 3, 0,
         L"Loaded: song.sseq \u2014 3 track(s)"},
        {"two files", u"music/song.sseq", 3, 2,
         L"Loaded: song.sseq \u2014 3 track(s). Only the first of 2 files was opened."},
        {"counts in decimal", u"a.sseq", 16, 12,
         L"Loaded: a.sseq \u2014 16 track(s). Only the first of 12 files was opened."},
        {"non-ASCII name", u"s\u00F2ng \u66F2.sseq", 1, 3,
         L"Loaded: s\u00F2ng \u66F2.sseq \u2014 1 track(s). Only the first of 3 files was opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(only_first_of(loaded_status(c.path, c.tracks), c.files), c.expected);
    }
}

// An archive dropped among other files keeps its own status form.
TEST(OnlyFirstOf, AnArchiveStatusIsExtendedTheSameWay) {
    // only_first_of takes the finished status as text, so it needs no knowledge of archives:
    // whatever stands in front, the sentence is added behind it.
    EXPECT_EQ(only_first_of(archive_loaded_status(u"game.sdat", "SEQ_A", 2), 3),
              L"Loaded: game.sdat \u203A SEQ_A \u2014 2 track(s). Only the first of 3 files was "
              L"opened.");
    EXPECT_EQ(only_first_of(L"Loaded: game.sdat \u203A SEQ_A \u2014 2 track(s)", 1),
              L"Loaded: game.sdat \u203A SEQ_A \u2014 2 track(s)");
}

// The sequence name is a byte string while the archive name is a path, and the two take different
// ways into the wide text. The byte E9 followed by the end of the name is not valid UTF-8, and is
// expected as the single character U+00E9.
TEST(ArchiveLoadedStatus, NamesArchiveAndSequenceWithSeparators) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string sequence;
        std::uint64_t count;
        std::wstring expected;
    };
    const Case cases[] = {
        {"named sequence", u"game.sdat", "SEQ_BGM_TITLE", 8,
         L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 8 track(s)"},
        {"folder dropped, default name", u"rom/sound_data.sdat", "SSEQ_12", 1,
         L"Loaded: sound_data.sdat \u203A SSEQ_12 \u2014 1 track(s)"},
        {"non-ASCII archive name", u"\u66F2.sdat", "SEQ_A", 16,
         L"Loaded: \u66F2.sdat \u203A SEQ_A \u2014 16 track(s)"},
        // A byte above 0x7F in a name must give one unit, not stop the open.
        {"non-ASCII byte in a name", u"game.sdat", "SEQ_\xE9", 2,
         L"Loaded: game.sdat \u203A SEQ_\u00E9 \u2014 2 track(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive_loaded_status(c.path, c.sequence, c.count), c.expected);
    }
    // A ROM with several archives names the one the sequence is in.
    EXPECT_EQ(archive_loaded_status(u"game.nds", "SEQ_VOICE", 1, "data/sound/voice.sdat"),
              L"Loaded: game.nds \u203A data/sound/voice.sdat \u203A SEQ_VOICE \u2014 1 track(s)");
}

TEST(PickerLine, ShowsNumberNameTrackCountAndSizeInTabbedColumns) {
    // Plain fields rather than a SequenceEntry in the table: GCC 12 at -O3 flags
    // the strings of an aggregate table as maybe uninitialised.
    struct Case {
        const char* name;
        std::uint32_t number;
        const char* sequence;
        // An empty optional means that the loader refused the sequence, which is a different thing
        // from a count of zero; the line then says "does not load" in the place of the count and
        // keeps its four columns.
        std::optional<std::uint64_t> tracks;
        std::uint32_t size;
        std::wstring expected;
    };
    // The size column follows the rules of size_text: 3481 / 1024 = 3.399 reads 3.4 KB, 60 stays
    // in bytes, and 4000000000 / 1073741824 = 3.725 reads 3.7 GB. That last size is above the
    // largest signed 32-bit value, so a signed conversion on the way would print it as negative.
    const Case cases[] = {
        {"named", 12, "SEQ_BGM_TITLE", 8, 3481, L"12\tSEQ_BGM_TITLE\t8 track(s)\t3.4 KB"},
        {"default name, number 0", 0, "SSEQ_0", 1, 60, L"0\tSSEQ_0\t1 track(s)\t60 bytes"},
        // A sequence the loader refuses still has the size its table gives.
        {"does not load", 7, "SEQ_BROKEN", std::nullopt, 2048,
         L"7\tSEQ_BROKEN\tdoes not load\t2.0 KB"},
        // Numbers stay decimal however large.
        {"large numbers", 65535, "SEQ_Z", 16, 4000000000u, L"65535\tSEQ_Z\t16 track(s)\t3.7 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh entry is made for each case, so no field is carried over from the case before.
        SequenceEntry entry;
        entry.number = c.number;
        entry.name = c.sequence;
        entry.file_id = 3;  // not shown
        entry.size = c.size;
        EXPECT_EQ(picker_line(entry, c.tracks), c.expected);
    }
}

// A ROM with several archives leads each line with the archive's path, its
// Latin-1 names held as UTF-8 shown as the characters they are.
TEST(PickerLine, LeadsWithTheArchivePathOfARom) {
    // One entry serves the whole table, since just the archive path and the track count vary. Its
    // 512 bytes are below 1024, so the last column is a plain byte count in each line.
    SequenceEntry entry;
    entry.number = 3;
    entry.name = "SEQ_BGM_TITLE";
    entry.size = 512;
    struct Case {
        const char* name;
        std::string archive;
        std::optional<std::uint64_t> tracks;
        std::wstring expected;
    };
    // An empty archive path adds neither text nor a tab, so the line has four columns instead of
    // five. In a valid pair the two bytes become one character: C3 BA gives U+00FA. In the stray
    // case C3 is followed by a slash, which cannot continue it, and FF never occurs in UTF-8, so
    // each of them becomes the character with its own value.
    const Case cases[] = {
        {"no archive: the archive's own line", "", 8, L"3\tSEQ_BGM_TITLE\t8 track(s)\t512 bytes"},
        {"path in front", "data/sound/sound_data.sdat", 8,
         L"data/sound/sound_data.sdat\t3\tSEQ_BGM_TITLE\t8 track(s)\t512 bytes"},
        {"does not load", "snd/b.sdat", std::nullopt,
         L"snd/b.sdat\t3\tSEQ_BGM_TITLE\tdoes not load\t512 bytes"},
        {"Latin-1 name as UTF-8", "m\xC3\xBAsica/\xC3\xA9t\xC3\xA9.sdat", 1,
         L"m\u00FAsica/\u00E9t\u00E9.sdat\t3\tSEQ_BGM_TITLE\t1 track(s)\t512 bytes"},
        {"a stray byte stays one unit", "a\xC3/b\xFF.sdat", 1,
         L"a\u00C3/b\u00FF.sdat\t3\tSEQ_BGM_TITLE\t1 track(s)\t512 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picker_line(entry, c.tracks, c.archive), c.expected);
    }
}

TEST(PickerHeading, NamesTheArchiveWithoutItsFolder) {
    // The heading shows the file name with its extension and ends in a colon, as it introduces the
    // list below it.
    EXPECT_EQ(picker_heading(u"rom/game.sdat"), L"Sequences in game.sdat:");
}

// The stem follows std::filesystem::path, which decides the odd cases. A dot at the very front
// belongs to the name, so ".sseq" is all stem and gains the whole suffix; ".." has no extension
// either; "a." has the extension "." and leaves "a"; "a.b.sseq" loses just its last part. A path
// without a file name yields the bare suffix.
TEST(ProposedName, IsTheStemWithBahSuffixAndNoFolder) {
    struct Case {
        const char* name;
        std::filesystem::path input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"extension replaced", u"song.sseq", L"song_bah.sseq"},
        {"no extension", u"song", L"song_bah.sseq"},
        {"only the last extension goes", u"a.b.sseq", L"a.b_bah.sseq"},
        {"leading dot is not an extension", u".sseq", L".sseq_bah.sseq"},
        {"two units with leading dot", u".x", L".x_bah.sseq"},
        {"dot-dot", u"..", L".._bah.sseq"},
        {"trailing dot", u"a.", L"a_bah.sseq"},
        {"folder dropped", u"music/song.sseq", L"song_bah.sseq"},
        {"no file name", u"music/", L"_bah.sseq"},
        {"non-ASCII stem", u"\u66F2.sseq", L"\u66F2_bah.sseq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proposed_name(c.input), c.expected);
    }
}

// The extension is .sdat whatever the input was called, so "music.bin" becomes "music_bah.sdat".
// The stem rules are those of a loose song, including the leading dot that is not an extension.
TEST(ArchiveProposedName, IsTheStemWithTheArchiveSuffix) {
    struct Case {
        const char* name;
        std::filesystem::path input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"extension replaced", u"game.sdat", L"game_bah.sdat"},
        {"folder dropped", u"rom/sound_data.sdat", L"sound_data_bah.sdat"},
        // The kind comes from the bytes, so an archive may carry any name.
        {"other extension", u"music.bin", L"music_bah.sdat"},
        {"no extension", u"game", L"game_bah.sdat"},
        {"leading dot is not an extension", u".sdat", L".sdat_bah.sdat"},
        {"no file name", u"rom/", L"_bah.sdat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive_proposed_name(c.input), c.expected);
    }
    // The dialog buffer's cut applies as for a sequence.
    const std::wstring long_name = archive_proposed_name(std::u16string(300, u'x') + u".sdat");
    // 300 letters and the 9 units of "_bah.sdat" make 309, so the cut at 259 falls inside the stem
    // and the suffix is lost with the rest.
    EXPECT_EQ(cut_to_units(long_name, PATH_UNITS - 1), std::wstring(259, L'x'));
    // 250 letters and the 9 units of the suffix make exactly 259, the longest proposal that keeps
    // its extension whole.
    EXPECT_EQ(cut_to_units(archive_proposed_name(std::u16string(250, u'x') + u".sdat"), 259),
              std::wstring(250, L'x') + L"_bah.sdat");
}

// Unlike the archive's name, this one keeps the input's extension when it is .nds, .srl or .dsi.
// The comparison ignores case but the spelling is kept, so GAME.DSI gives GAME_bah.DSI. Any other
// extension, or none, is replaced by .nds.
TEST(RomProposedName, IsTheStemWithTheRomSuffixAndItsOwnRomExtension) {
    struct Case {
        const char* name;
        std::filesystem::path input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"nds", u"game.nds", L"game_bah.nds"},
        {"folder left out", std::filesystem::path(u"roms") / u"game.nds", L"game_bah.nds"},
        {"srl", u"game.srl", L"game_bah.srl"},
        {"dsi, upper case", u"GAME.DSI", L"GAME_bah.DSI"},
        {"another extension", u"game.bin", L"game_bah.nds"},
        {"no extension", u"game", L"game_bah.nds"},
        {"two dots", u"my.game.nds", L"my.game_bah.nds"},
        {"non-ASCII", u"g\u00E4me \u66F2.nds", L"g\u00E4me \u66F2_bah.nds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rom_proposed_name(c.input), c.expected);
    }
}

TEST(CutToUnits, KeepsAtMostTheDialogBufferLessItsNul) {
    // PATH_UNITS counts the closing NUL, so one unit less is left for text.
    const std::size_t units = PATH_UNITS - 1;
    // An ASSERT rather than an EXPECT, because the table below is written for 259: with another
    // buffer size its cases would fail one after the other without telling why.
    ASSERT_EQ(units, 259u);
    struct Case {
        const char* name;
        std::wstring text;
        std::wstring expected;
    };
    // 300 letters plus "_bah.sseq" are 309 units, so the cut takes the suffix and 41 letters of
    // the stem.
    const std::wstring long_name = proposed_name(std::u16string(300, u'x') + u".sseq");
    const Case cases[] = {
        {"short name unchanged", L"song_bah.sseq", L"song_bah.sseq"},
        {"exactly 259 units unchanged", std::wstring(259, L'a'), std::wstring(259, L'a')},
        {"260 units lose the last", std::wstring(259, L'a') + L"b", std::wstring(259, L'a')},
        {"long proposed name cut inside the stem", long_name, std::wstring(259, L'x')},
        {"empty", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring got = cut_to_units(c.text, units);
        // The length is compared on its own first, so a cut that is off by one unit shows as two
        // small numbers and not just as two strings of some 260 letters.
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_EQ(got, c.expected);
    }
}

// The middle of the three lines is empty, which is why two CR LF pairs stand together. The count
// carries no thousands separator, as 1234567 shows, and the wording is the same for each count.
// Other reports below are built on this text, so a change of wording here reaches their expected
// strings too.
TEST(SavedReport, IsThreeLinesJoinedWithCrLf) {
    struct Case {
        std::uint64_t count;
        std::wstring expected;
    };
    const Case cases[] = {
        {5, L"Saved correctly.\r\n\r\nIt were inserted 5 fixed setvar 2, 1 command(s)"},
        {1234567, L"Saved correctly.\r\n\r\nIt were inserted 1234567 fixed setvar 2, 1 command(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(saved_report(c.count), c.expected);
    }
}

// The dialogs read pairs up to an empty string; a lost NUL merges the pairs.
TEST(FileFilter, HoldsTwoPairsAndClosingNul) {
    // The length is given explicitly because the filter has NULs inside: built from the pointer
    // alone, the string would stop after "SSEQ (*.sseq)". sizeof counts the literal's own
    // terminator as well, and that terminator is part of what the comparison needs at the end.
    const std::wstring got(FILE_FILTER, sizeof(FILE_FILTER) / sizeof(wchar_t));
    // Each NUL is appended as a character of its own. Written inside one literal, the NULs would
    // cut the text short as soon as it was turned into a wstring. The last two are the end of the
    // last pattern and the empty string that closes the list.
    const std::wstring expected = std::wstring(L"SSEQ (*.sseq)") + L'\0' + L"*.sseq" + L'\0' +
                                  L"All files (*.*)" + L'\0' + L"*.*" + L'\0' + L'\0';
    EXPECT_EQ(got, expected);
}

// The open dialog lists every kind at once first, so archives show without a
// change of filter; saving an archive or a ROM offers the modified file first,
// then the two patches.
TEST(FileFilter, OpenListsEveryKindFirstAndArchiveSaveShowsArchivesFirst) {
    // As with FILE_FILTER, the size comes from the array, so the comparison sees past the first
    // NUL.
    const std::wstring archive(ARCHIVE_FILTER, sizeof(ARCHIVE_FILTER) / sizeof(wchar_t));
    // This piece and the ones below are each a full pair, description and pattern with a NUL
    // behind both, so they can be joined in any order and need just one more NUL at the very end.
    const std::wstring sdat = std::wstring(L"Sound archives (*.sdat)") + L'\0' + L"*.sdat" + L'\0';
    const std::wstring all = std::wstring(L"All files (*.*)") + L'\0' + L"*.*" + L'\0';
    const std::wstring sseq = std::wstring(L"SSEQ (*.sseq)") + L'\0' + L"*.sseq" + L'\0';
    const std::wstring rom =
        std::wstring(L"DS ROMs (*.nds;*.srl;*.dsi)") + L'\0' + L"*.nds;*.srl;*.dsi" + L'\0';
    // The patterns of one entry are separated by semicolons without spaces, and the description
    // repeats the same list in brackets. A new kind of file has to be added to both halves.
    const std::wstring every =
        std::wstring(L"Songs, sound archives and DS ROMs (*.sseq;*.sdat;*.nds;*.srl;*.dsi)") +
        L'\0' + L"*.sseq;*.sdat;*.nds;*.srl;*.dsi" + L'\0';
    // The combined entry comes first, then one entry for each kind, then all files.
    EXPECT_EQ(open_filter(), every + sseq + sdat + rom + all + L'\0');
    const std::wstring patches = std::wstring(L"xdelta patch (*.xdelta)") + L'\0' + L"*.xdelta" +
                                 L'\0' + L"BPS patch (*.bps)" + L'\0' + L"*.bps" + L'\0';
    // The order of the pairs carries meaning: the dialog reports the chosen type by its position,
    // counted from 1. Here the archive is 1, xdelta 2, BPS 3 and all files 4, the numbers that the
    // SaveType test works with. Moving a pair means changing patch_of_save_type and
    // name_for_save_type along with it.
    EXPECT_EQ(archive, sdat + patches + all + L'\0');
    // The ROM filter differs from the archive's in its first pair alone, so one numbering of the
    // types serves both.
    EXPECT_EQ(std::wstring(ROM_FILTER, sizeof(ROM_FILTER) / sizeof(wchar_t)),
              rom + patches + all + L'\0');
}

// The types as ARCHIVE_FILTER and ROM_FILTER list them: what each writes, and
// the name the dialog shows once it is chosen.
TEST(SaveType, ChoosesWhatIsWrittenAndTheNamesExtension) {
    // Types 2 and 3 write a patch; 1 and 4 write the whole file, so their format is empty. The new
    // extension replaces just what follows the last dot of the file name: "my.game" becomes
    // "my.xdelta", "game" gains one, and ".nds" counts as a name without extension. In
    // "C:\mods.v2\game" the dot belongs to the folder and must not be taken for the start of an
    // extension. Type 4 leaves the name as typed.
    const struct {
        std::uint32_t type;
        std::optional<PatchFormat> patch;
        const wchar_t* name;
        const wchar_t* renamed;
    } cases[] = {
        {1, std::nullopt, L"game_bah.xdelta", L"game_bah.nds"},
        {2, PatchFormat::XDELTA, L"game_bah.nds", L"game_bah.xdelta"},
        {3, PatchFormat::BPS, L"game_bah.xdelta", L"game_bah.bps"},
        {4, std::nullopt, L"game_bah.xdelta", L"game_bah.xdelta"},  // All files: as typed
        {2, PatchFormat::XDELTA, L"my.game", L"my.xdelta"},
        {2, PatchFormat::XDELTA, L"game", L"game.xdelta"},
        {2, PatchFormat::XDELTA, L".nds", L".nds.xdelta"},
        {3, PatchFormat::BPS, L"C:\\mods.v2\\game", L"C:\\mods.v2\\game.bps"},
    };
    for (const auto& c : cases) {
        // The names are wide strings, so gtest's printer turns them into text for the trace.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(patch_of_save_type(c.type), c.patch);
        // The third argument is the extension of the modified file itself, used for type 1; the
        // other types here do not show it in their result.
        EXPECT_EQ(name_for_save_type(c.name, c.type, L".nds"), c.renamed);
    }
}

// The text is the ordinary saved report, an empty line, a line that names the format, and the
// summary as handed in. The article changes with the format: "an xdelta", "a BPS".
TEST(SavedPatchReport, SaysWhichPatchAndTheSummaryLine) {
    EXPECT_EQ(
        saved_patch_report(4, PatchFormat::XDELTA,
                           "game_bah.xdelta: 212 bytes; applies to game.nds (CRC-32 1A2B3C4D)"),
        L"Saved correctly.\r\n\r\nIt were inserted 4 fixed setvar 2, 1 command(s)\r\n\r\n"
        L"Written, as an xdelta patch:\r\n"
        L"game_bah.xdelta: 212 bytes; applies to game.nds (CRC-32 1A2B3C4D)");
    // The summary comes as UTF-8 bytes, so C3 A9 in the patch's name must arrive as the one
    // character U+00E9.
    EXPECT_EQ(saved_patch_report(1, PatchFormat::BPS,
                                 "g\xC3\xA9.bps: 9 bytes; applies to g.nds (CRC-32 00000001)"),
              L"Saved correctly.\r\n\r\nIt were inserted 1 fixed setvar 2, 1 command(s)\r\n\r\n"
              L"Written, as a BPS patch:\r\n"
              L"g\u00E9.bps: 9 bytes; applies to g.nds (CRC-32 00000001)");
}

TEST(SaveDialogText, PutsTheFolderInFrontWhenItFits) {
    // The separator is taken from the platform, so the expected texts hold on Windows and on Linux
    // alike.
    const std::wstring sep(1, static_cast<wchar_t>(std::filesystem::path::preferred_separator));
    const std::filesystem::path folder = std::filesystem::path(u"music") / u"s\u00F2ngs";
    // This text has 5 + 1 + 5 + 1 + 13 = 25 units. The two cases at the limit use its size: with
    // room for 25 the full path is given, with room for 24 the folder is dropped.
    const std::wstring in_folder = L"music" + sep + L"s\u00F2ngs" + sep + L"song_bah.sseq";
    struct Case {
        const char* name;
        std::filesystem::path folder;
        std::wstring proposed;
        std::size_t units;
        std::wstring expected;
    };
    // When folder and name together are too long, the folder goes as a whole and the name is kept,
    // since cutting the joined text would take away the end of the name. A folder that already
    // ends in a separator gets no second one. With no folder, the name is still cut to the room
    // there is: 300 letters become 259.
    const Case cases[] = {
        {"folder and name", folder, L"song_bah.sseq", 259, in_folder},
        {"folder with its separator", std::filesystem::path(u"music") / u"", L"a_bah.sseq", 259,
         L"music" + sep + L"a_bah.sseq"},
        {"exactly fits", folder, L"song_bah.sseq", in_folder.size(), in_folder},
        {"one unit too long: the name alone", folder, L"song_bah.sseq", in_folder.size() - 1,
         L"song_bah.sseq"},
        {"no folder: the name alone", {}, L"song_bah.sseq", 259, L"song_bah.sseq"},
        {"long name: cut as before", {}, std::wstring(300, L'x'), 259, std::wstring(259, L'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_dialog_text(c.folder, c.proposed, c.units), c.expected);
    }
}

// The name is added without its folder behind an empty line. The second check builds its
// expectation from saved_report, so it tests the added part alone, while the first spells out the
// whole text.
TEST(SavedFileReport, AddsTheWrittenNameToTheReport) {
    EXPECT_EQ(saved_file_report(3, std::filesystem::path(u"out") / u"song_bah.sseq"),
              L"Saved correctly.\r\n\r\nIt were inserted 3 fixed setvar 2, 1 command(s)"
              L"\r\n\r\nWritten: song_bah.sseq");
    EXPECT_EQ(saved_file_report(1, u"\u66F2_bah.sdat"),
              saved_report(1) + L"\r\n\r\nWritten: \u66F2_bah.sdat");
}

// The information box of a ROM save: each warning on its own after an empty line.
TEST(WithWarnings, PutsEachWarningBehindTheReport) {
    // The report goes in as finished text. An empty list has to give it back unchanged, without
    // trailing line breaks; otherwise each warning brings its own empty line in front, so the
    // order of the list is the order in the box.
    const std::wstring report = saved_file_report(3, u"game_bah.nds");
    EXPECT_EQ(with_warnings(report, {}), report);
    EXPECT_EQ(with_warnings(report, {"First warning.", "Second warning."}),
              report + L"\r\n\r\nFirst warning.\r\n\r\nSecond warning.");
    // The constant's wording is spelled out here once, so a change to it fails in this place. The
    // text given in front is arbitrary and is not looked into.
    EXPECT_EQ(with_warnings(L"Saved.", {SIGNATURE_WARNING}),
              L"Saved.\r\n\r\nThe header changed, so the download-play signature no longer "
              L"matches it: download play from this ROM works only on consoles with patched "
              L"firmware.");
}

// In contrast to the loaded status, the folder is kept here, with the platform's separator between
// the parts.
TEST(SavedStatus, ShowsTheWholePath) {
    const std::filesystem::path path = std::filesystem::path(u"music") / u"song_bah.sseq";
    const std::wstring sep(1, static_cast<wchar_t>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(saved_status(path), L"File saved correctly: music" + sep + L"song_bah.sseq");
}

TEST(WithCuedTracks, NamesTheTracksInANaturalList) {
    const std::wstring loaded = L"Loaded: song_bah.sseq \u2014 5 track(s)";
    struct Case {
        const char* name;
        std::vector<std::int32_t> tracks;
        std::wstring expected;
    };
    // With no tracks the status comes back as it was. One track takes the singular "has its cues",
    // several take the plural "have their cues"; the last two numbers are joined by "and" without
    // a comma, as in "0, 2 and 12". The loaded status has no full stop of its own, so the addition
    // brings one in front.
    const Case cases[] = {
        {"none", {}, loaded},
        {"one", {4}, loaded + L". Track 4 already has its cues: this file was saved with them."},
        {"two",
         {1, 4},
         loaded + L". Tracks 1 and 4 already have their cues: this file was saved with them."},
        {"three",
         {0, 2, 12},
         loaded + L". Tracks 0, 2 and 12 already have their cues: this file was saved with them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_cued_tracks(loaded, c.tracks), c.expected);
    }
    // The note on a drop of several files follows the sentence without a second full stop.
    EXPECT_EQ(only_first_of(with_cued_tracks(loaded, {4}), 2),
              loaded +
                  L". Track 4 already has its cues: this file was saved with them. Only the "
                  L"first of 2 files was opened.");
}

TEST(SavedReport, AddsTheJumpsSentToACueWithLoopCues) {
    EXPECT_EQ(saved_report(2, 1),
              L"Saved correctly.\r\n\r\nIt were inserted 2 fixed setvar 2, 1 command(s), loop "
              L"cues on: 1 jump(s)/call(s) sent to a cue");
    // A jump count of 0 is not the same as no count: given, it says that loop cues were on and
    // found nothing to send; left out, the report does not speak of loop cues.
    EXPECT_EQ(saved_report(2, 0),
              saved_report(2) + L", loop cues on: 0 jump(s)/call(s) sent to a cue");
    EXPECT_EQ(saved_file_report(3, u"song_bah.sseq", 2),
              saved_report(3, 2) + L"\r\n\r\nWritten: song_bah.sseq");
    // Without the third argument the file report must read as it does for a save with loop cues
    // off, so callers that do not pass it keep their text.
    EXPECT_EQ(saved_file_report(3, u"song_bah.sseq"),
              L"Saved correctly.\r\n\r\nIt were inserted 3 fixed setvar 2, 1 command(s)\r\n\r\n"
              L"Written: song_bah.sseq");
}

// The counts of quorvel-cli check, the notes left out with their reasons.
TEST(PlayedCoverageLine, CountsTheNotesThatFollowAWaitAsTheTrackPlays) {
    // Builds an exception with the given number of playings. Their values are all zero, because
    // the line counts exceptions and does not print where they are played.
    const auto exception = [](ExceptionKind kind, std::uint64_t offset, std::size_t playings) {
        return CueException{kind, offset, std::vector<std::uint64_t>(playings, 0), {}};
    };
    // 335 - 175 = 160 notes have no cue. Four of them are listed with a reason, and the other 156
    // are those that the box for called phrases would still cue. The two SHARED entries hold three
    // playings between them, yet the line must say 2: it counts notes, not playings.
    CuePlacement part;
    part.points = {0x10, 0x20};
    part.wait_notes = 335;
    part.cued = 175;
    part.exceptions = {
        exception(ExceptionKind::SHARED, 0x40, 2), exception(ExceptionKind::SHARED, 0x44, 1),
        exception(ExceptionKind::CONTEXT, 0x48, 1), exception(ExceptionKind::DEPTH, 0x50, 0)};
    // Full coverage with no points to insert means that the cues were in the file before, so the
    // line adds a sentence saying so. The next placement is covered as fully but has one point, a
    // cue that this save puts in, and must not get that sentence.
    CuePlacement all;
    all.wait_notes = 194;
    all.cued = 194;
    CuePlacement fresh;
    fresh.points = {0x10};
    fresh.wait_notes = 3;
    fresh.cued = 3;
    // With zero notes the two counts are equal as well, and the line still must not claim that
    // they have their cues already.
    const CuePlacement none;
    struct Case {
        const char* name;
        // The table points to the placements above instead of copying them, so they have to stay
        // declared before it and live as long as the loop.
        const CuePlacement* placement;
        CueOptions options;
        std::uint64_t sent;
        std::wstring expected;
    };
    const std::wstring lead = L"Cues: 175 of 335 notes that follow a wait as the track plays.";
    // In the options the first flag is loop cues and the second is cues in called phrases. With
    // the second on, the 156 are no longer mentioned, as the box they point to is already ticked.
    // With the first on, a last sentence gives the number of jumps and calls, here 3; with it off,
    // nothing is said of them.
    const Case cases[] = {
        {"no boxes: the rest the other box would cue",
         &part,
         {},
         0,
         lead + L" Without a cue: 156 that Cues in called phrases would cue, 2 also played by "
                L"another track, 1 also played where no wait comes before them, 1 behind calls "
                L"the player skips."},
        {"call cues: only the reasons",
         &part,
         {false, true},
         0,
         lead + L" Without a cue: 2 also played by another track, 1 also played where no wait "
                L"comes before them, 1 behind calls the player skips."},
        {"loop cues",
         &part,
         {true, false},
         3,
         lead + L" Without a cue: 156 that Cues in called phrases would cue, 2 also played by "
                L"another track, 1 also played where no wait comes before them, 1 behind calls "
                L"the player skips. Loop cues: 3 jump(s)/call(s) sent to a cue."},
        {"saved with cues",
         &all,
         {},
         0,
         L"Cues: 194 of 194 notes that follow a wait as the track plays. All of them have it in "
         L"the file already."},
        {"every note cued by this save",
         &fresh,
         {},
         0,
         L"Cues: 3 of 3 notes that follow a wait as the track plays."},
        {"nothing follows a wait",
         &none,
         {},
         0,
         L"Cues: 0 of 0 notes that follow a wait as the track plays."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(played_coverage_line(*c.placement, c.options, c.sent), c.expected);
    }
}

TEST(NoPointsStatus, NamesTheTrackNumber) {
    // The offset is part of TrackInfo but does not appear in the text: 0x1A4 in the second check
    // leaves no trace.
    EXPECT_EQ(no_points_status({0, 0}), L"Track 0 has no note after a wait: nothing to insert.");
    EXPECT_EQ(no_points_status({12, 0x1A4}),
              L"Track 12 has no note after a wait: nothing to insert.");
}

// A song saved with cues says so instead of looking like a failure.
TEST(NoPointsStatus, TellsOfNotesThatAlreadyHaveTheCue) {
    // The status turns to "All 194 notes" when notes follow a wait and each of them is cued
    // already. An empty Coverage has 0 of 0, which is equal too, and has to fall back to the plain
    // sentence instead of reading "All 0 notes".
    Coverage saved;
    saved.region_notes = 194;
    saved.already_cued = 194;
    EXPECT_EQ(no_points_status({10, 0}, saved),
              L"All 194 notes after a wait already have the cue (this file was saved with cues).");
    EXPECT_EQ(no_points_status({10, 0}, Coverage{}),
              L"Track 10 has no note after a wait: nothing to insert.");
}

// With cues in called phrases, why Save is off comes from their placement.
TEST(NoPointsStatus, WithCallCuesTellsWhyNoCueGoesIn) {
    // This overload reads a CuePlacement instead of a Coverage. None of the three placements has
    // any points, which is the state in which there is nothing to insert; the counts then decide
    // which sentence explains it.
    CuePlacement none;
    EXPECT_EQ(no_points_status({1, 0x10}, none),
              L"Track 1 has no note after a wait: nothing to insert.");
    CuePlacement saved;
    saved.wait_notes = 7;
    saved.cued = 7;
    EXPECT_EQ(no_points_status({1, 0x10}, saved),
              L"All 7 notes after a wait already have the cue (this file was saved with cues).");
    // The number in the text is wait_notes less cued, 5 - 2 = 3. It is not the length of the
    // exception list, which holds one entry here.
    CuePlacement shared;
    shared.wait_notes = 5;
    shared.cued = 2;  // already in the song
    shared.exceptions = {{ExceptionKind::SHARED, 0x40, {}, {}}};
    EXPECT_EQ(no_points_status({3, 0x10}, shared),
              L"Track 3: no cue can go in front of its 3 notes that follow a wait without "
              L"sounding where it must not: nothing to insert.");
}

TEST(FailedOpenBox, PutsAPlainSentenceBeforeTheTechnicalText) {
    // The same technical text is passed in each case, even where the reason differs, so what
    // changes in the result is just whether a plain sentence stands in front and which one.
    const std::wstring technical = L"game.nds: The ROM image is too short.";
    struct Case {
        const char* name;
        OpenFailure what;
        std::string reason;
        std::wstring expected;
    };
    // Both the kind and the reason decide. A ROM, an archive and a sequence each have a sentence
    // about damage, but a file that could not be opened or read, or one without sequences, is not
    // damaged, so such reasons suppress it. A loose song shows the technical text alone.
    const Case cases[] = {
        {"a loose song as it was", OpenFailure::SONG, "The file does not start with SSEQ.",
         technical},
        {"a ROM", OpenFailure::ROM, "The ROM image is too short.",
         L"This is not a DS ROM, or it is damaged.\r\n\r\n" + technical},
        {"an archive", OpenFailure::ARCHIVE, "A FAT entry lies outside the FILE block.",
         L"This sound archive is damaged.\r\n\r\n" + technical},
        {"a sequence", OpenFailure::SEQUENCE, "Invalid SSEQ header.",
         L"This song is damaged.\r\n\r\n" + technical},
        {"a file that cannot be read", OpenFailure::ROM, "Could not read the file.", technical},
        {"a file that cannot be opened", OpenFailure::ARCHIVE, "Could not open the file.",
         technical},
        {"no sequences", OpenFailure::ROM, TEXT_NO_ROM_SEQUENCES, technical},
        {"an archive without sequences", OpenFailure::ARCHIVE, TEXT_NO_SEQUENCES, technical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failed_open_box(c.what, c.reason, technical), c.expected);
    }
}

TEST(SizeText, UsesUnitsOf1024WithOneDecimal) {
    const std::pair<std::uint64_t, std::wstring> cases[] = {
        {0, L"0 bytes"},
        {1023, L"1023 bytes"},
        {1024, L"1.0 KB"},
        {123'392, L"120.5 KB"},
        {1'048'524, L"1023.9 KB"},
        {1'048'525, L"1.0 MB"},  // 1023.95 KB and over read as the next
                                 // unit
        {8'493'465, L"8.1 MB"},
        {16'882'073, L"16.1 MB"},
        {1'610'612'736, L"1.5 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(size_text(bytes), text) << bytes;
    }
}

TEST(SavePlanLine, SaysWhereTheArchiveGoesAndWhatTheRomBecomes) {
    using Kind = SavePlan::Kind;
    struct Case {
        const char* name;
        // The values in the table stand for the kind, the refusal, whether the archive moves to
        // the end, the size before, the size after, the warnings and, last and optional, whether
        // the archive grows where it is at the end. The sizes are the archive's for an archive and
        // the ROM's for a ROM.
        SavePlan plan;
        std::wstring line;
        std::wstring after;  // the information box's addition
    };
    // Sizes go through size_text unless both would read the same although they differ: 123392 and
    // 123424 both give 120.5 KB, so they are shown in bytes. The same holds for 16882073 and
    // 16890265, both 16.1 MB. Equal sizes are said to stay, even when the archive moves or grows,
    // because the padding can take it. A loose song gets no text from either function, refused or
    // not.
    const Case cases[] = {
        {"a loose song says nothing", {Kind::SONG, "", false, 100, 104, {}}, L"", L""},
        {"a loose song's refusal stays Save's",
         {Kind::SONG, "The modified file is too large.", false, 1, 1, {}},
         L"",
         L""},
        {"archive grows",
         {Kind::ARCHIVE, "", false, 123'392, 133'632, {}},
         L"Save: the sound archive is written again with this sequence changed; it grows from "
         L"120.5 KB to 130.5 KB.",
         L"The sound archive was written again with this sequence changed; it grew from 120.5 KB "
         L"to 130.5 KB."},
        {"archive grows by a few bytes",
         {Kind::ARCHIVE, "", false, 123'392, 123'424, {}},
         L"Save: the sound archive is written again with this sequence changed; it grows from "
         L"123392 bytes to 123424 bytes.",
         L"The sound archive was written again with this sequence changed; it grew from 123392 "
         L"bytes to 123424 bytes."},
        {"archive keeps its size",
         {Kind::ARCHIVE, "", false, 2048, 2048, {}},
         L"Save: the sound archive is written again with this sequence changed; its size stays "
         L"2.0 KB.",
         L"The sound archive was written again with this sequence changed; its size stayed 2.0 "
         L"KB."},
        {"in place",
         {Kind::ROM, "", false, 8'493'465, 8'493'465, {}},
         L"Save: the sound archive stays in place; the ROM keeps its size (8.1 MB).",
         L"The sound archive stayed in place; the ROM kept its size (8.1 MB)."},
        {"moves and grows",
         {Kind::ROM, "", true, 8'493'465, 16'882'073, {}},
         L"Save: the sound archive moves to the end of the ROM; the ROM grows from 8.1 MB to "
         L"16.1 MB.",
         L"The sound archive moved to the end of the ROM; the ROM grew from 8.1 MB to 16.1 MB."},
        {"grows where it is at the end",
         {Kind::ROM, "", false, 16'882'073, 16'890'265, {}, true},
         L"Save: the sound archive grows where it is at the end of the ROM; the ROM grows from "
         L"16882073 bytes to 16890265 bytes.",
         L"The sound archive grew where it is at the end of the ROM; the ROM grew from 16882073 "
         L"bytes to 16890265 bytes."},
        {"grows where it is, inside the padding, with a warning",
         {Kind::ROM, "", false, 16'777'216, 16'777'216, {SIGNATURE_WARNING}, true},
         L"Save: the sound archive grows where it is at the end of the ROM; the ROM keeps its "
         L"size (16.0 MB). The header changed, so the download-play signature no longer matches "
         L"it: download play from this ROM works only on consoles with patched firmware.",
         L"The sound archive grew where it is at the end of the ROM; the ROM kept its size (16.0 "
         L"MB)."},
        {"moves into the padding, with a warning",
         {Kind::ROM, "", true, 16'777'216, 16'777'216, {DSI_ENHANCED_WARNING}},
         L"Save: the sound archive moves to the end of the ROM; the ROM keeps its size (16.0 MB). "
         L"This DSi-enhanced ROM's DSi-mode digests no longer match its files: a DSi or 3DS "
         L"refuses it in DSi mode; DS mode, flashcarts and loaders are unaffected.",
         L"The sound archive moved to the end of the ROM; the ROM kept its size (16.0 MB)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One plan feeds both texts: the line before the save speaks in the present, the box
        // afterwards in the past. Warnings appear in the first alone; in the box they have their
        // own paragraphs through with_warnings, so repeating them here would show them twice.
        EXPECT_EQ(save_plan_line(c.plan), c.line);
        EXPECT_EQ(saved_plan_text(c.plan), c.after);
    }
}

// The left column holds the reasons as the core words them, so the two have to be changed
// together. The last case is a reason without plain wording of its own: it follows "Save is not
// possible: " unchanged, so an unfamiliar reason still reaches the user.
TEST(SaveRefusalText, PutsTheCoresReasonInPlainWords) {
    const std::pair<const char*, std::wstring> cases[] = {
        {"The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies "
         "past the used end.",
         L"Save is not possible: the sound archive grows too much to stay in its place, and in a "
         L"DSi ROM it cannot move to the end, where the DSi data lies."},
        {"The file must move to the ROM's used end, where other data lies past it.",
         L"Save is not possible: the sound archive grows too much to stay in its place, and the "
         L"end of the ROM, where it would move, holds other data."},
        {"The modified ROM would be larger than 4 GiB.",
         L"Save is not possible: the ROM would grow past 4 GB."},
        {"The file shares bytes with another part of the ROM.",
         L"Save is not possible: the sound archive shares bytes with another part of the ROM, so "
         L"it cannot be rewritten."},
        {"The modified archive is too large.",
         L"Save is not possible: the sound archive would grow too large."},
        {"Two files of the archive overlap.",
         L"Save is not possible: two files of the sound archive share bytes, so it cannot be "
         L"rewritten."},
        {"The FILE block is not the last block of the archive.",
         L"Save is not possible: the sound archive has data behind its files, so it cannot be "
         L"rewritten."},
        {"A relocated pointer does not fit in 24 bits.",
         L"Save is not possible: A relocated pointer does not fit in 24 bits."},
    };
    for (const auto& [reason, text] : cases) {
        EXPECT_EQ(save_refusal_text(reason), text) << reason;
    }
    // The sizes and flags stay at their defaults, since a refusal comes before them: the line
    // tells why Save is off, and the text for after a save is empty because nothing was written.
    SavePlan refused;
    refused.kind = SavePlan::Kind::ROM;
    refused.refusal = "The modified ROM would be larger than 4 GiB.";
    EXPECT_EQ(save_plan_line(refused), L"Save is not possible: the ROM would grow past 4 GB.");
    EXPECT_EQ(saved_plan_text(refused), L"");
}

// The parts run from the outside in, file, archive, sequence, reason, with a colon and a space
// behind each name. A null pointer leaves its part out together with the colon. An empty reason
// still leaves the colon and space behind the file name.
TEST(FailedOpenText, NamesTheFileAndTheSequence) {
    const std::string sequence = "SEQ_BGM_TITLE";
    EXPECT_EQ(failed_open_text(std::filesystem::path(u"music") / u"bad.sseq", nullptr,
                               L"The file does not start with SSEQ."),
              L"bad.sseq: The file does not start with SSEQ.");
    EXPECT_EQ(failed_open_text(u"game.sdat", &sequence, L"Invalid SSEQ header."),
              L"game.sdat: SEQ_BGM_TITLE: Invalid SSEQ header.");
    EXPECT_EQ(failed_open_text(u"s\u00F2ng.sseq", nullptr, L""), L"s\u00F2ng.sseq: ");
    // An archive of a ROM between the ROM and the sequence, or alone.
    const std::string archive = "data/sound/sound_data.sdat";
    // The archive is the last argument although its name stands before the sequence in the text.
    // Both orders of presence are covered: archive with sequence, and archive alone when the
    // failure lies in the archive itself.
    EXPECT_EQ(failed_open_text(u"game.nds", &sequence, L"Invalid SSEQ header.", &archive),
              L"game.nds: data/sound/sound_data.sdat: SEQ_BGM_TITLE: Invalid SSEQ header.");
    EXPECT_EQ(failed_open_text(u"game.nds", nullptr, L"The FAT runs past the end of its block.",
                               &archive),
              L"game.nds: data/sound/sound_data.sdat: The FAT runs past the end of its block.");
}

TEST(StatusWithoutSound, SaysInPlainWordsWhyPlayIsOff) {
    struct Case {
        const char* name;
        std::wstring status;
        SoundTrouble trouble;
        std::wstring expected;
    };
    // The status is kept in full and the sentence follows after one space, so a message already on
    // show is not lost when there is no sound. With an empty status the sentence stands alone,
    // without that space in front.
    const Case cases[] = {
        {"no device", L"Loaded: song.sseq \u2014 3 track(s)", SoundTrouble::NO_DEVICE,
         L"Loaded: song.sseq \u2014 3 track(s) No sound device was found, so Play is off."},
        {"open failed", L"File saved correctly.", SoundTrouble::OPEN_FAILED,
         L"File saved correctly. The sound device could not be opened, so Play is off."},
        {"empty status", L"", SoundTrouble::NO_DEVICE,
         L"No sound device was found, so Play is off."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_without_sound(c.status, c.trouble), c.expected) << c.name;
    }
}

// The result is a byte string, unlike the wide texts above. Programs keep the order of the list,
// so 12, 2, 0 is not sorted. The kinds in brackets are those of the regions inside a drum set or a
// key split. A program of kind NONE reads "empty", and an empty list gives an empty text. The
// built-in square carries no program number, so programs 0 and 7 would read alike and are named
// once.
TEST(LaneSound, NamesEachProgramWithItsKind) {
    using K = InstrumentKind;
    struct Case {
        const char* name;
        std::vector<ProgramUse> programs;
        std::string expected;
    };
    const Case cases[] = {
        {"no note", {}, ""},
        {"one PCM", {{3, K::PCM, {}}}, "PCM 3"},
        {"in the order first played",
         {{12, K::PSG, {}}, {2, K::NOISE, {}}, {0, K::PCM, {}}},
         "PSG 12, noise 2, PCM 0"},
        {"a drum set's regions", {{40, K::DRUMS, {K::PCM, K::NOISE}}}, "drums 40 (PCM, noise)"},
        {"a key split", {{5, K::SPLIT, {K::PCM}}, {6, K::NONE, {}}}, "split 5 (PCM), empty 6"},
        {"no bank: the built-in square once",
         {{0, K::BUILT_IN, {}}, {7, K::BUILT_IN, {}}},
         "built-in square"},
    };
    for (const Case& c : cases) {
        TrackInstruments track;
        // The track number is set to a value that none of the expected texts contains, so it would
        // show if it slipped into the result.
        track.track = 4;
        track.programs = c.programs;
        EXPECT_EQ(lane_sound(track), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::testing
