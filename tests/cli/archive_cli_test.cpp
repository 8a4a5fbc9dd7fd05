// quorvel-cli on SDAT archives, run in process: the sequences listing, --seq
// for tracks, preview and apply, the whole archive written by apply, the error
// lines that name the sequence, and the usage errors of the archive forms.
#include <gtest/gtest.h>

#include <sstream>

#include "archive/sdat.h"
#include "cli/cli.h"
#include "insertion/insertion.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"

namespace quorvel::testing {
namespace {

// File 0 is song() (three tracks, track 1 gets four cues), 1 a bank, 2
// short_song(), 3 no sequence at all. Record 3 plays file 0 without a name.
SdatSpec game_spec() {
    // All four slots are used, so the sequence numbers run from 0 to 3. Numbers and file ids part
    // from slot 1 on: sequence 1 plays file 2.
    SdatSpec spec;
    spec.files = {song(), Bytes(40, 0xBB), short_song(), not_sseq()};
    spec.sequences = {
        {0, "SEQ_BGM_TITLE"},
        {2, "SEQ_BGM_FIELD"},
        {3, "SEQ_BROKEN"},
        {0, std::nullopt},
    };
    return spec;
}

Bytes game() {
    // Builds the archive anew on each call. Tests compare files on disk with a later call, so the
    // builder must give the same bytes each time.
    return sdat_image(game_spec()).bytes;
}

SdatArchive archive_of(const Bytes& image) {
    SdatArchive archive;
    archive.load_bytes(image);
    return archive;
}

// The archive apply must write for `file_id`'s track entry `index`.
Bytes applied(const Bytes& image, std::uint32_t file_id, std::uint64_t index) {
    // Takes the steps through the library, without the command line: load the file, insert the
    // cues, put the result back. The file_id is a FAT id, not a sequence number, so SEQ_BGM_FIELD
    // needs 2 here.
    const SdatArchive archive = archive_of(image);
    return replace_file(archive, file_id,
                        modified_image(loaded(archive.file_bytes(file_id)), index));
}

using CliArchive = WorkFolder;

TEST_F(CliArchive, SequencesListsNumberNameSizeAndTracksOrTheLoadersMessage) {
    // The bare name is used for writing here and again as the command's argument, so both depend
    // on the same current folder.
    put_file("game.sdat", game());
    const Result result = run_cli({"sequences", "game.sdat"});
    // A sequence that does not load is no failure of the listing: its row carries the loader's
    // message in place of the track count, the exit code stays OK and the error output stays
    // empty.
    EXPECT_EQ(result.code, cli::EXIT_OK);
    const std::string title = std::to_string(song().size());
    const std::string field = std::to_string(short_song().size());
    // The sizes are those of the stored files, so rows 0 and 3, which both play file 0, show the
    // same size and tracks.
    EXPECT_EQ(result.out, "0   SEQ_BGM_TITLE   " + title + " bytes   3 track(s)\n" +
                              "1   SEQ_BGM_FIELD   " + field + " bytes   1 track(s)\n" +
                              "2   SEQ_BROKEN   32 bytes   The file does not start with SSEQ.\n" +
                              "3   SSEQ_3   " + title + " bytes   3 track(s)\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(CliArchive, TracksAndPreviewOfASequenceAreThoseOfTheLooseFile) {
    put_file("game.sdat", game());
    put_file("song.sseq", song());
    // Two command lines that must print the same text.
    struct Case {
        const char* name;
        Args archive;
        Args loose;
    };
    // One case puts --seq in front of the file name, so the order of the arguments is covered too.
    // SSEQ_3 is record 3, which plays file 0 and so matches song.sseq as well.
    const Case cases[] = {
        {"tracks by name",
         {"tracks", "game.sdat", "--seq", "SEQ_BGM_TITLE"},
         {"tracks", "song.sseq"}},
        {"tracks by number", {"tracks", "--seq", "0", "game.sdat"}, {"tracks", "song.sseq"}},
        {"tracks by the numbered name",
         {"tracks", "game.sdat", "--seq", "SSEQ_3"},
         {"tracks", "song.sseq"}},
        {"preview",
         {"preview", "game.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "1"},
         {"preview", "song.sseq", "--track", "1"}},
        {"check",
         {"check", "game.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "1"},
         {"check", "song.sseq", "--track", "1"}},
        {"check as JSON",
         {"check", "game.sdat", "--seq", "0", "--track", "1", "--json"},
         {"check", "song.sseq", "--track", "1", "--json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result archive = run_cli(c.archive);
        const Result loose = run_cli(c.loose);
        EXPECT_EQ(archive.code, cli::EXIT_OK);
        EXPECT_EQ(archive.err, "");
        // Without this, two runs that both printed nothing would count as equal.
        EXPECT_NE(archive.out, "");
        EXPECT_EQ(archive.out, loose.out);
    }
}

TEST_F(CliArchive, ApplyWritesTheWholeArchiveBesideTheInput) {
    // A subfolder, so that an output written to the current folder instead of beside the input
    // would be noticed.
    std::filesystem::create_directory("rom");
    const std::filesystem::path input = std::filesystem::path("rom") / "game.sdat";
    const std::filesystem::path output = std::filesystem::path("rom") / "game_bah.sdat";
    put_file(input, game());
    // The path goes in as UTF-8 text, and the expected output line is made by the same conversion,
    // so the platform's separator does not matter.
    const Result result =
        run_cli({"apply", cli::utf8_from_path(input), "--seq", "SEQ_BGM_TITLE", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    EXPECT_EQ(result.out, cli::utf8_from_path(output) + ": 4 cue(s) inserted\n");
    EXPECT_EQ(result.err, "");
    const Bytes written = file_bytes(output);
    // Compares every byte with the library's result; check_replaced below then judges the same
    // output against the archive as it was before.
    EXPECT_EQ(written, applied(game(), 0, 1));
    const SdatArchive before = archive_of(game());
    check_replaced(before, 0, modified_image(loaded(song()), 1), written);
    // The input must still hold its old bytes after the new archive is written.
    EXPECT_EQ(file_bytes(input), game());
}

TEST_F(CliArchive, ApplyWithLoopCuesReplacesTheSequenceWithItsLoopCueImage) {
    // The jump takes 4 bytes, 0A to 0D, and goes back to 02, where a cue is inserted in front of
    // the note. That makes the one jump the output line counts.
    SeqBuilder loop;
    loop.wait()      // 00: 80 30
        .label("n")  // n:
        .note()      // 02: 3C 7F 30, cued
        .wait()      // 05: 80 30
        .note()      // 07: 3C 7F 30, cued
        .jump("n")   // 0A: 94 <n>, back to a cued note
        .end();      // 0E: FF
    SdatSpec spec;
    // The sequence is file 1, between two others, so the test covers both a file in front of the
    // replaced one and a file behind it. Its sequence number is 0, so mixing up number and file id
    // would pick the wrong file.
    spec.files = {Bytes(40, 0xBB), sseq_image(loop), short_song()};
    spec.sequences = {{1, "SEQ_LOOP"}};
    const Bytes game_image = sdat_image(spec).bytes;
    put_file("loop.sdat", game_image);
    const Result result =
        run_cli({"apply", "loop.sdat", "--seq", "SEQ_LOOP", "--track", "0", "--loop-cues"});
    EXPECT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out,
              "loop_bah.sdat: 2 cue(s) inserted, loop cues on: 1 jump(s)/call(s) sent to a cue\n");
    const SseqFile sseq = loaded(sseq_image(loop));
    const Bytes looped = modified_image(sseq, 0, CueOptions{true});
    // If the loop option changed nothing, the check below would also pass for a command that
    // ignored --loop-cues.
    ASSERT_NE(looped, modified_image(sseq, 0));
    check_replaced(archive_of(game_image), 1, looped, file_bytes("loop_bah.sdat"));
}

TEST_F(CliArchive, TheContentTellsAnArchiveFromASequence) {
    // An archive under a sequence's extension; the command must still accept --seq for it.
    put_file("music.sseq", game());
    const Result archive =
        run_cli({"apply", "music.sseq", "--seq", "SEQ_BGM_FIELD", "--track", "0", "-o", "out.bin"});
    EXPECT_EQ(archive.code, cli::EXIT_OK);
    // SEQ_BGM_FIELD is file 2, and its single track is entry 0.
    EXPECT_EQ(file_bytes("out.bin"), applied(game(), 2, 0));

    // The reverse: a sequence under an archive's extension, which must work without --seq.
    put_file("song.sdat", song());
    const Result loose = run_cli({"apply", "song.sdat", "--track", "1"});
    EXPECT_EQ(loose.code, cli::EXIT_OK);
    // The default output name takes its extension from the content as well: song.sdat gives
    // song_bah.sseq.
    EXPECT_EQ(file_bytes("song_bah.sseq"), modified_image(loaded(song()), 1));
}

TEST_F(CliArchive, FailuresGiveOneErrorLineNamingTheSequenceAndWriteNothing) {
    // Messages about a chosen sequence carry its name from the archive after the file name, even
    // when it was picked by number: --seq 0 is reported as SEQ_BGM_TITLE. If no sequence was
    // found, the key is shown as it was typed; 7 lies past the four slots.
    const Failure cases[] = {
        {"archive without --seq",
         {"tracks", "game.sdat"},
         "quorvel-cli: game.sdat: This is an SDAT archive; pick a sequence with --seq.\n"},
        {"apply to an archive without --seq",
         {"apply", "game.sdat", "--track", "1"},
         "quorvel-cli: game.sdat: This is an SDAT archive; pick a sequence with --seq.\n"},
        {"--seq for an SSEQ file",
         {"preview", "song.sseq", "--seq", "0", "--track", "1"},
         "quorvel-cli: song.sseq: --seq is only for SDAT archives.\n"},
        {"unknown sequence",
         {"tracks", "game.sdat", "--seq", "SEQ_NOPE"},
         "quorvel-cli: game.sdat: Sequence SEQ_NOPE not found.\n"},
        {"empty slot's number",
         {"tracks", "game.sdat", "--seq", "7"},
         "quorvel-cli: game.sdat: Sequence 7 not found.\n"},
        {"sequence that does not load",
         {"tracks", "game.sdat", "--seq", "SEQ_BROKEN"},
         "quorvel-cli: game.sdat: SEQ_BROKEN: The file does not start with SSEQ.\n"},
        {"unknown track",
         {"preview", "game.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "9"},
         "quorvel-cli: game.sdat: SEQ_BGM_TITLE: Track 9 not found.\n"},
        {"nothing to add",
         {"apply", "game.sdat", "--seq", "0", "--track", "2"},
         "quorvel-cli: game.sdat: SEQ_BGM_TITLE: There is nothing new to add.\n"},
        {"FAT behind FILE",
         {"apply", "late.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "1"},
         "quorvel-cli: late.sdat: SEQ_BGM_TITLE: The FILE block is not the last block of the "
         "archive.\n"},
        {"existing output",
         {"apply", "game.sdat", "--seq", "SEQ_BGM_FIELD", "--track", "0", "-o", "song.sseq"},
         "quorvel-cli: game.sdat: SEQ_BGM_FIELD: song.sseq already exists; add --force to "
         "replace it.\n"},
        {"sequences of an SSEQ file",
         {"sequences", "song.sseq"},
         "quorvel-cli: song.sseq: The file does not start with SDAT.\n"},
        {"sequences of a cut archive",
         {"sequences", "cut.sdat"},
         "quorvel-cli: cut.sdat: The archive is too small.\n"},
        {"sequences of a missing file",
         {"sequences", "missing.sdat"},
         "quorvel-cli: missing.sdat: Could not open the file.\n"},
    };
    put_file("game.sdat", game());
    put_file("song.sseq", song());
    Bytes cut = game();
    // 0x30 is 48 bytes, less than the 64-byte header, so the size check answers before a block is
    // looked at.
    cut.resize(0x30);
    put_file("cut.sdat", cut);
    SdatSpec late = game_spec();
    // Such an archive loads, and its sequence is found and named in the message. Only putting a
    // file back is refused, because that needs FILE to be the last block.
    late.fat_after_file = true;
    put_file("late.sdat", sdat_image(late).bytes);
    expect_failures(cases, cli::EXIT_FAILED);
}

TEST_F(CliArchive, ForceReplacesAnExistingArchiveOutput) {
    put_file("game.sdat", game());
    // Three bytes that can't be mistaken for an archive, so it is plain whether the output was
    // replaced.
    put_file("game_bah.sdat", {'o', 'l', 'd'});
    const Args args = {"apply", "game.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "1"};
    // Without --force the command must fail and leave the old bytes alone.
    EXPECT_EQ(run_cli(args).code, cli::EXIT_FAILED);
    EXPECT_EQ(file_bytes("game_bah.sdat"), (Bytes{'o', 'l', 'd'}));
    // A copy with one more argument, so the two runs differ in --force and nothing else.
    Args forced = args;
    forced.push_back("--force");
    const Result result = run_cli(forced);
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // The result is the same as for a new file: nothing of the old output is left.
    EXPECT_EQ(file_bytes("game_bah.sdat"), applied(game(), 0, 1));
    // The input itself, replaced in place.
    const Result in_place = run_cli({"apply", "game.sdat", "--seq", "SEQ_BGM_FIELD", "--track", "0",
                                     "-o", "game.sdat", "--force"});
    EXPECT_EQ(in_place.code, cli::EXIT_OK);
    // The runs before left game.sdat unchanged, so the expected archive can be made from a fresh
    // game(). It also shows that the input was read in full before it was overwritten.
    EXPECT_EQ(file_bytes("game.sdat"), applied(game(), 2, 0));
}

TEST_F(CliArchive, BatchOverArchivesReportsEveryFileAndKeepsGoing) {
    // Without SYMB the sequences are named by number, so SEQ_BGM_TITLE does not exist in this
    // archive although the same song is in it.
    SdatSpec other = game_spec();
    other.symb = false;
    other.alignment = 4;
    put_file("a.sdat", game());
    put_file("b.sdat", sdat_image(other).bytes);
    put_file("c.sdat", game());
    // The failing archive stands in the middle, so c.sdat is only written if the run goes on after
    // the error.
    const Result result =
        run_cli({"apply", "a.sdat", "b.sdat", "c.sdat", "--seq", "SEQ_BGM_TITLE", "--track", "1"});
    // One failed file is enough for the failure code, even though the other two were written.
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out, "a_bah.sdat: 4 cue(s) inserted\nc_bah.sdat: 4 cue(s) inserted\n");
    EXPECT_EQ(result.err, "quorvel-cli: b.sdat: Sequence SEQ_BGM_TITLE not found.\n");
    EXPECT_EQ(file_bytes("a_bah.sdat"), applied(game(), 0, 1));
    EXPECT_EQ(file_bytes("c_bah.sdat"), applied(game(), 0, 1));
    // The complete folder listing shows that no b_bah.sdat and no stray temporary file was left
    // behind.
    EXPECT_EQ(entries(),
              (std::set<std::string>{"a.sdat", "b.sdat", "c.sdat", "a_bah.sdat", "c_bah.sdat"}));
}

TEST_F(CliArchive, UsageErrorsOfTheArchiveFormsShowTheirUsage) {
    // These faults lie in the arguments themselves, so they end with the usage text and
    // EXIT_USAGE, where the failures above give one line and EXIT_FAILED.
    const Failure cases[] = {
        {"sequences without file",
         {"sequences"},
         usage_error("The sequences command needs a FILE.", ARCHIVE_USAGE_TAIL)},
        {"sequences with two files",
         {"sequences", "game.sdat", "game.sdat"},
         usage_error("The sequences command takes one FILE.", ARCHIVE_USAGE_TAIL)},
        {"sequences with a track",
         {"sequences", "game.sdat", "--track", "1"},
         usage_error("The sequences command takes no --track.", ARCHIVE_USAGE_TAIL)},
        {"sequences with --seq",
         {"sequences", "game.sdat", "--seq", "0"},
         usage_error("The sequences command takes no --seq.", ARCHIVE_USAGE_TAIL)},
        {"sequences with -o",
         {"sequences", "game.sdat", "-o", "x"},
         usage_error("-o and --force are only for apply, picture and render.", ARCHIVE_USAGE_TAIL)},
        {"seq value missing",
         {"tracks", "game.sdat", "--seq"},
         usage_error("--seq needs a sequence name or number.", ARCHIVE_USAGE_TAIL)},
        {"seq twice",
         {"tracks", "game.sdat", "--seq", "0", "--seq", "1"},
         usage_error("--seq is given twice.", ARCHIVE_USAGE_TAIL)},
        {"preview with --seq, no track",
         {"preview", "game.sdat", "--seq", "0"},
         usage_error("The preview command needs --track N.", ARCHIVE_USAGE_TAIL)},
    };
    // The archive exists and is valid, so a missing or broken file can't be the cause of the
    // errors.
    put_file("game.sdat", game());
    expect_failures(cases, cli::EXIT_USAGE);
}

TEST_F(CliArchive, HelpShowsTheArchiveForms) {
    const Result result = run_cli({"--help"});
    // Help that was asked for is a success and goes to the normal output.
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // Searches for single pieces, so the rest of the help can change freely. The leading spaces
    // and line ends belong to the text searched for, so the indentation of these lines is checked
    // too.
    EXPECT_NE(result.out.find("       quorvel-cli sequences ARCHIVE\n"), std::string::npos);
    EXPECT_NE(result.out.find("  --seq S "), std::string::npos);
    EXPECT_NE(result.out.find("  quorvel-cli apply game.sdat --seq SEQ_BGM_TITLE --track 1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
