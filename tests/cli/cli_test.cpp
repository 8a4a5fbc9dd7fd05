// quorvel-cli run in process: parsing and usage errors, the three commands, the
// per-file loop with its error lines and exit codes, the --force rule, and the
// UTF-8 helpers that carry non-ASCII file names.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "insertion/insertion.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/invariants.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

// Calls the command line as a user would, with file names relative to a fresh working folder, and
// compares exit code, output text and resulting files. A command line that cannot be understood
// ends with EXIT_USAGE and the usage lines; one that is understood but cannot be carried out ends
// with EXIT_FAILED and a line for each failed file. Expected images come from the core through
// image_of(), so the tests check that the command passes file, track and output on correctly. The
// last tests call the name and text helpers directly, without a folder.
constexpr char SONG_TRACKS[] =
    "Track 0   (offset 0x0)\n"
    "Track 1   (offset 0x10)\n"
    "Track 2   (offset 0x2A)\n";

// Gives what apply should write without cue options: the core's image for the track at index. In
// these songs that index equals the number given to --track.
Bytes image_of(const Bytes& input, std::uint64_t index) {
    return modified_image(loaded(input), index);
}

using CliRun = WorkFolder;

TEST_F(CliRun, UsageErrorsChangeNothing) {
    // 2147483648 is 2^31, one more than a signed 32-bit number holds, and "1x" shows that the
    // whole value must be a number. In "apply without file" the 1 is taken as the value of
    // --track, not as a FILE. A track of -1 is not among these cases, since it parses; it fails
    // later as a track that is not found.
    const Failure cases[] = {
        {"no arguments", {}, usage_error("Missing command.")},
        {"unknown command", {"play", "song.sseq"}, usage_error("Unknown command 'play'.")},
        {"file instead of command", {"song.sseq"}, usage_error("Unknown command 'song.sseq'.")},
        {"unknown option",
         {"tracks", "song.sseq", "--verbose"},
         usage_error("Unknown option '--verbose'.")},
        {"tracks without file", {"tracks"}, usage_error("The tracks command needs a FILE.")},
        {"tracks with two files",
         {"tracks", "song.sseq", "song.sseq"},
         usage_error("The tracks command takes one FILE.")},
        {"tracks with a track",
         {"tracks", "song.sseq", "--track", "1"},
         usage_error("The tracks command takes no --track.")},
        {"preview without track",
         {"preview", "song.sseq"},
         usage_error("The preview command needs --track N.")},
        {"preview with two files",
         {"preview", "song.sseq", "song.sseq", "--track", "1"},
         usage_error("The preview command takes one FILE.")},
        {"preview with force",
         {"preview", "song.sseq", "--track", "1", "--force"},
         usage_error("-o and --force are only for apply, picture and render.")},
        {"preview with output",
         {"preview", "song.sseq", "--track", "1", "-o", "x.sseq"},
         usage_error("-o and --force are only for apply, picture and render.")},
        {"apply without file",
         {"apply", "--track", "1"},
         usage_error("The apply command needs a FILE.")},
        {"apply without track",
         {"apply", "song.sseq"},
         usage_error("The apply command needs --track N.")},
        {"track value missing",
         {"apply", "song.sseq", "--track"},
         usage_error("--track needs a track number.")},
        {"track not a number",
         {"apply", "song.sseq", "--track", "one"},
         usage_error("--track needs a track number.")},
        {"track with trailing text",
         {"apply", "song.sseq", "--track", "1x"},
         usage_error("--track needs a track number.")},
        {"track beyond 32 bits",
         {"apply", "song.sseq", "--track", "2147483648"},
         usage_error("--track needs a track number.")},
        {"track twice",
         {"apply", "song.sseq", "--track", "1", "--track", "2"},
         usage_error("--track is given twice.")},
        {"output value missing",
         {"apply", "song.sseq", "--track", "1", "-o"},
         usage_error("-o needs an output file.")},
        {"output twice",
         {"apply", "song.sseq", "--track", "1", "-o", "a.sseq", "-o", "b.sseq"},
         usage_error("-o is given twice.")},
        {"output with several files",
         {"apply", "song.sseq", "song.sseq", "--track", "1", "-o", "out.sseq"},
         usage_error("-o is allowed with one FILE only.")},
    };
    // The song is valid and its track 1 has notes to cue, so an apply that got past a bad option
    // would leave a new file and break the folder comparison.
    put_file("song.sseq", song());
    expect_failures(cases, cli::EXIT_USAGE);
}

TEST_F(CliRun, HelpAndVersionWinOverEverythingElse) {
    // The second command line has an unknown option ahead of --help, and no FILE or --track; each
    // of these alone would be a usage error.
    for (const Args& args : {Args{"--help"}, Args{"apply", "--bogus", "--help"}}) {
        const Result result = run_cli(args);
        EXPECT_EQ(result.code, cli::EXIT_OK);
        EXPECT_EQ(result.err, "");
        // rfind with position 0 can match at the start of the text only, so this asks for a
        // prefix.
        EXPECT_EQ(result.out.rfind("Usage: quorvel-cli tracks FILE\n", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("Examples:\n  quorvel-cli "), std::string::npos) << result.out;
    }
    const Result version = run_cli({"--version"});
    EXPECT_EQ(version.code, cli::EXIT_OK);
    EXPECT_EQ(version.out, std::string("quorvel-cli ") + QUORVEL_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(CliRun, DoubleDashMakesTheRestFiles) {
    // After "--" the word --help is a file name. The fresh folder has no such file, so the open
    // error proves that it was neither obeyed as an option nor refused as one.
    const Result result = run_cli({"tracks", "--", "--help"});
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvel-cli: --help: Could not open the file.\n");
}

TEST_F(CliRun, TracksListsTheWindowsItemsInListOrder) {
    put_file("song.sseq", song());
    const Result result = run_cli({"tracks", "song.sseq"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    EXPECT_EQ(result.out, SONG_TRACKS);
    EXPECT_EQ(result.err, "");
}

TEST_F(CliRun, PreviewPrintsTheWindowsReportOfATrackNumber) {
    struct Case {
        const char* name;
        std::string track;
        std::string expected;
    };
    // The offsets are those of the file as it stands, not shifted by earlier insertions: with the
    // first 4-byte cue in at 0x14 the second would land at 0x1D, yet it is listed as 0x19. Point
    // #1 is at the note, 0x14, and not at the pan command between it and its wait. Without points
    // the fixed setvar lines are still printed.
    const Case cases[] = {
        {"four points; the number is not the list position", "1",
         "Selected track: 1\n"
         "Starting offset: 0x10\n"
         "Necessary insertions: 4\n"
         "\n"
         "The program will ALWAYS add:\n"
         "    setvar 2, 1\n"
         "Bytes: B0 02 01 00\n"
         "\n"
         "Before the first note next to each wait:\n"
         "  #1  offset 0x14\n"
         "  #2  offset 0x19\n"
         "  #3  offset 0x1E\n"
         "  #4  offset 0x23\n"},
        {"no points", "2",
         "Selected track: 2\n"
         "Starting offset: 0x2A\n"
         "Necessary insertions: 0\n"
         "\n"
         "The program will ALWAYS add:\n"
         "    setvar 2, 1\n"
         "Bytes: B0 02 01 00\n"
         "\n"
         "There are no new points to modify in this track.\n"},
    };
    put_file("song.sseq", song());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run_cli({"preview", "song.sseq", "--track", c.track});
        EXPECT_EQ(result.code, cli::EXIT_OK);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliRun, FileFailuresGiveOneErrorLineAndWriteNothing) {
    // small.sseq with 27 bytes fails the size check and bad.sseq with 32 passes it, so the limit
    // lies between them. song() has tracks 0 to 2, so --track 3 finds nothing although the list
    // has a third entry. A track with nothing to add counts as a failure. A missing output folder
    // is not created, and that error line names the input, not the output.
    const Failure cases[] = {
        {"missing file",
         {"tracks", "missing.sseq"},
         "quorvel-cli: missing.sseq: Could not open the file.\n"},
        {"a folder", {"tracks", "folder"}, "quorvel-cli: folder: Could not open the file.\n"},
        {"too small",
         {"tracks", "small.sseq"},
         "quorvel-cli: small.sseq: The file is too small.\n"},
        {"not SSEQ",
         {"preview", "bad.sseq", "--track", "0"},
         "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n"},
        {"unknown track in preview",
         {"preview", "song.sseq", "--track", "7"},
         "quorvel-cli: song.sseq: Track 7 not found.\n"},
        {"list position is no track number",
         {"preview", "song.sseq", "--track", "3"},
         "quorvel-cli: song.sseq: Track 3 not found.\n"},
        {"unknown track in apply",
         {"apply", "song.sseq", "--track", "-1"},
         "quorvel-cli: song.sseq: Track -1 not found.\n"},
        {"nothing to add",
         {"apply", "song.sseq", "--track", "2"},
         "quorvel-cli: song.sseq: There is nothing new to add.\n"},
        {"apply to a bad file",
         {"apply", "bad.sseq", "--track", "0"},
         "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n"},
        {"output folder missing",
         {"apply", "song.sseq", "--track", "1", "-o", "nowhere/out.sseq"},
         "quorvel-cli: song.sseq: Could not create the output file.\n"},
    };
    put_file("song.sseq", song());
    put_file("bad.sseq", not_sseq());
    put_file("small.sseq", Bytes(27, 0));
    std::filesystem::create_directory("folder");
    expect_failures(cases, cli::EXIT_FAILED);
}

TEST_F(CliRun, ApplyWritesTheCoreImageBesideTheInput) {
    std::filesystem::create_directory("music");
    // Built from parts, so that the argument and the expected output line both carry the
    // platform's own separator.
    const std::filesystem::path input = std::filesystem::path("music") / "song.sseq";
    const std::filesystem::path output = std::filesystem::path("music") / "song_bah.sseq";
    put_file(input, song());
    const Result result = run_cli({"apply", cli::utf8_from_path(input), "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    EXPECT_EQ(result.out, cli::utf8_from_path(output) + ": 4 cue(s) inserted\n");
    EXPECT_EQ(result.err, "");
    const Bytes written = file_bytes(output);
    EXPECT_EQ(written, image_of(song(), 1));
    check_modified_image(loaded(song()), 1, written);
    EXPECT_EQ(file_bytes(input), song());
}

TEST_F(CliRun, ExistingOutputIsReplacedOnlyWithForce) {
    const Bytes old_bytes = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        Args args;
        const char* target;  // file that exists before the run
        Bytes before;
        int code;
        std::string out;
        std::string err;
        Bytes after;  // of target
    };
    // An output that is the input gets no special treatment: it is an existing file, refused
    // without --force. With --force the result must still be the full image of the old song, so
    // the input has to be read before it is replaced. The last case fixes the order of the checks:
    // having nothing to add is reported first, as --force would not help there.
    const Case cases[] = {
        {"default output exists",
         {"apply", "song.sseq", "--track", "1"},
         "song_bah.sseq",
         old_bytes,
         cli::EXIT_FAILED,
         "",
         "quorvel-cli: song.sseq: song_bah.sseq already exists; add --force to replace it.\n",
         old_bytes},
        {"default output forced",
         {"apply", "song.sseq", "--track", "1", "--force"},
         "song_bah.sseq",
         old_bytes,
         cli::EXIT_OK,
         "song_bah.sseq: 4 cue(s) inserted\n",
         "",
         image_of(song(), 1)},
        {"named output exists",
         {"apply", "song.sseq", "--track", "1", "-o", "out.sseq"},
         "out.sseq",
         old_bytes,
         cli::EXIT_FAILED,
         "",
         "quorvel-cli: song.sseq: out.sseq already exists; add --force to replace it.\n",
         old_bytes},
        {"output is the input",
         {"apply", "song.sseq", "--track", "1", "-o", "song.sseq"},
         "song.sseq",
         song(),
         cli::EXIT_FAILED,
         "",
         "quorvel-cli: song.sseq: song.sseq already exists; add --force to replace it.\n",
         song()},
        {"output is the input, forced",
         {"apply", "song.sseq", "--track", "1", "-o", "song.sseq", "--force"},
         "song.sseq",
         song(),
         cli::EXIT_OK,
         "song.sseq: 4 cue(s) inserted\n",
         "",
         image_of(song(), 1)},
        {"nothing to add is told before the existing output",
         {"apply", "song.sseq", "--track", "2"},
         "song_bah.sseq",
         old_bytes,
         cli::EXIT_FAILED,
         "",
         "quorvel-cli: song.sseq: There is nothing new to add.\n",
         old_bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the song_bah.sseq or out.sseq of an earlier case would still be there and
        // change what this one starts with.
        clear();
        put_file("song.sseq", song());
        put_file(c.target, c.before);
        const std::set<std::string> before = entries();
        const Result result = run_cli(c.args);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(file_bytes(c.target), c.after);
        EXPECT_EQ(entries(), before);  // no temporary file left behind
    }
}

TEST_F(CliRun, BatchReportsEveryFileAndKeepsGoing) {
    put_file("one.sseq", song());
    put_file("bad.sseq", not_sseq());
    put_file("two.sseq", short_song());
    // The two bad files stand between the good ones, so two.sseq shows that the loop goes on after
    // a failure. One failed file is enough for EXIT_FAILED, even with two outputs written.
    const Result result =
        run_cli({"apply", "one.sseq", "bad.sseq", "missing.sseq", "two.sseq", "--track", "0"});
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out,
              "one_bah.sseq: 1 cue(s) inserted\n"
              "two_bah.sseq: 1 cue(s) inserted\n");
    EXPECT_EQ(result.err,
              "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n"
              "quorvel-cli: missing.sseq: Could not open the file.\n");
    // Both songs get one cue in track 0, so the output lines differ only in name; the images
    // differ, which would expose a result written under the wrong name.
    EXPECT_EQ(file_bytes("one_bah.sseq"), image_of(song(), 0));
    EXPECT_EQ(file_bytes("two_bah.sseq"), image_of(short_song(), 0));
    EXPECT_EQ(entries(), (std::set<std::string>{"bad.sseq", "one.sseq", "one_bah.sseq", "two.sseq",
                                                "two_bah.sseq"}));

    // The outputs of the first run exist by now, hence --force. With the failing files left out
    // the exit code is EXIT_OK.
    const Result again = run_cli({"apply", "one.sseq", "two.sseq", "--track", "0", "--force"});
    EXPECT_EQ(again.code, cli::EXIT_OK);
    EXPECT_EQ(again.err, "");
}

TEST_F(CliRun, NonAsciiFileNamesWork) {
    const std::string input = "s\xC3\xB4ng \xE2\x99\xAA.sseq";  // "sông ♪.sseq"
    const std::string output = "s\xC3\xB4ng \xE2\x99\xAA_bah.sseq";
    put_file(cli::path_from_utf8(input), song());

    const Result tracks = run_cli({"tracks", input});
    EXPECT_EQ(tracks.code, cli::EXIT_OK);
    EXPECT_EQ(tracks.out, SONG_TRACKS);

    const Result apply = run_cli({"apply", input, "--track", "1"});
    EXPECT_EQ(apply.code, cli::EXIT_OK);
    EXPECT_EQ(apply.out, output + ": 4 cue(s) inserted\n");
    EXPECT_EQ(file_bytes(cli::path_from_utf8(output)), image_of(song(), 1));

    const Result refused = run_cli({"apply", input, "--track", "1"});
    EXPECT_EQ(refused.err, "quorvel-cli: " + input + ": " + output +
                               " already exists; add --force to replace it.\n");
}

TEST(CliNames, DefaultOutputIsTheWindowsProposedNameBesideTheInput) {
    // Names with no extension, with two dots, with a dot only in front or at the end, and with an
    // upper-case extension are where the command and the window could differ in what they take as
    // the extension.
    for (const char* name : {"song.sseq", "song", "a.b.sseq", ".sseq", "SONG.SSEQ", "x.",
                             "s\xC3\xB4ng \xE2\x99\xAA.sseq"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path input =
            std::filesystem::path("music") / cli::path_from_utf8(name);
        const std::filesystem::path output = cli::default_output(input);
        EXPECT_EQ(output.parent_path(), input.parent_path());
        EXPECT_EQ(cli::utf8_from_path(output.filename()),
                  cli::utf8_from_wide(proposed_name(input)));
    }
    // The loop only compares two functions with each other; this literal pins down the name
    // itself, and that a bare file name gets no folder in front.
    EXPECT_EQ(cli::default_output("song.sseq"), std::filesystem::path("song_bah.sseq"));
}

TEST(CliText, Utf8FromUtf16) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ASCII", u"Track 1", "Track 1"},
        {"two-byte form", u"s\u00F4ng", "s\xC3\xB4ng"},
        {"three-byte form", u"\u266A", "\xE2\x99\xAA"},
        {"surrogate pair", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {"lone high surrogate", std::u16string{0xD83C, u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"high surrogate at the end", std::u16string{u'a', 0xD83C}, "a\xEF\xBF\xBD"},
        {"lone low surrogate", std::u16string{0xDFB5}, "\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli::utf8_from_utf16(c.text), c.expected);
    }
}

TEST(CliText, Utf8FromWideAndPaths) {
    // Where wchar_t has 16 bits the last character takes two units, where it has 32 bits one; the
    // UTF-8 result is the same four bytes.
    EXPECT_EQ(cli::utf8_from_wide(L"s\u00F4ng \u266A \U0001F3B5"),
              "s\xC3\xB4ng \xE2\x99\xAA \xF0\x9F\x8E\xB5");
    const std::string name = "dir/s\xC3\xB4ng.sseq";
    // Compares the path itself with a u8 literal before the round trip below, which alone would
    // also pass if the two conversions erred in opposite ways.
    EXPECT_EQ(cli::path_from_utf8(name).filename().u8string(), u8"s\u00F4ng.sseq");
    EXPECT_EQ(cli::utf8_from_path(cli::path_from_utf8(name).filename()), "s\xC3\xB4ng.sseq");
}

}  // namespace
}  // namespace quorvel::testing
