// quorvel-cli check and apply --loop-cues, run in process: the report as text
// and as JSON parsed back, the options' usage errors, failures per file, and
// the loop-cue image with its summary line. check never writes a file.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "insertion/insertion.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/invariants.h"

namespace quorvel::testing {
namespace {

// Runs check and apply on small songs built byte by byte and compares exit code, output and the
// working folder with values worked out from the songs' offsets. A test first puts its song into
// the fixture's fresh folder, then calls run_cli, then looks at what came back and which files
// exist. Text reports give offsets in upper-case hex and JSON gives them in decimal, so one fact
// appears here both as 0x19 and as 25. Images that apply writes are compared with what the core
// gives for the same song and options.
std::string hex_upper(std::uint64_t value) {
    std::ostringstream text;
    text << std::hex << std::uppercase << value;
    return text.str();
}

// Worked out for track 1 of loop_song(), which starts at 0x0B. The notes at 0x0D and 0x16 each
// follow a wait and get a cue, while the subroutine's notes at 0x1E and 0x23 are reached only by
// the Call at 0x10. The last line counts 0x0D, 0x16 and 0x23; 0x1E is left out because, as the
// track plays, it comes straight after the note at 0x0D.
constexpr char LOOP_SONG_TRACK_1[] =
    "Track 1   (offset 0xB)\n"
    "Insertion points: 2\n"
    "Notes in the region: 2, 2 with a cue\n"
    "Jumps and calls to a cued note: 1\n"
    "  Jump at 0x19 to 0xD: lands behind the cue; --loop-cues sends it to the cue\n"
    "Notes reached only through calls, without a cue: 2\n"
    "  Call to 0x1E, up to its Return: 2 note(s) at 0x1E, 0x23\n"
    "Cues: 2 of 3 notes that follow a wait as the track plays\n";

using CliCheck = WorkFolder;

TEST_F(CliCheck, PrintsTheReportAndChangesNothing) {
    struct Case {
        const char* name;
        Bytes song;
        std::string track;
        std::string out;
    };
    // The second song covers the zero case: its track 2 is a single note with no wait in front, so
    // only the region's note count is not 0 and no detail lines follow the counts.
    const Case cases[] = {
        {"loops and calls", loop_song(), "1", LOOP_SONG_TRACK_1},
        {"a track without cues", song(), "2",
         "Track 2   (offset 0x2A)\n"
         "Insertion points: 0\n"
         "Notes in the region: 1, 0 with a cue\n"
         "Jumps and calls to a cued note: 0\n"
         "Notes reached only through calls, without a cue: 0\n"
         "Cues: 0 of 0 notes that follow a wait as the track plays\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        put_file("song.sseq", c.song);
        const Result result = run_cli({"check", "song.sseq", "--track", c.track});
        EXPECT_EQ(result.code, cli::EXIT_OK);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(file_bytes("song.sseq"), c.song);
        EXPECT_EQ(entries(), std::set<std::string>{"song.sseq"});
    }
}

TEST_F(CliCheck, JsonCarriesTheSameFacts) {
    put_file("song.sseq", loop_song());
    const Result result = run_cli({"check", "song.sseq", "--track", "1", "--json"});
    // Ends the test before the parse: a failed run prints no report, and nlohmann::json::parse
    // throws on empty input, which would hide the message in result.err.
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["track"], 1);
    EXPECT_EQ(report["offset"], 0x0B);
    EXPECT_EQ(report["insertion_points"], 2);
    EXPECT_EQ(report["region_notes"], 2);
    EXPECT_EQ(report["pointers_to_cues"], nlohmann::json::parse(R"([{
        "command": "jump", "offset": 25, "target": 13, "relocated": true}])"));
    EXPECT_EQ(report["call_only_notes"], 2);
    EXPECT_EQ(report["called"], nlohmann::json::parse(R"([{
        "entry": 30, "stop": "return", "notes": [30, 35]}])"));
    EXPECT_EQ(report["wait_notes"], 3);
    EXPECT_EQ(report["cued"], 2);
    // Empty although only 2 of the 3 notes have a cue: the one left out, at 0x23 (35), is already
    // listed under "called" as reached only through the Call.
    EXPECT_EQ(report["exceptions"], nlohmann::json::array());
    EXPECT_EQ(report["already_cued"], 0);
    // The 11 keys are the ones checked above, so a key added to the report fails here until this
    // test covers it.
    EXPECT_EQ(report.size(), 11u) << report.dump();
}

// A song saved by apply, checked again: its notes count as already cued, in
// the text, in the JSON and in the game-wide line, and nothing is written.
TEST_F(CliCheck, ASavedSongCountsItsCuesAsAlreadyCued) {
    put_file("song.sseq", loop_song());
    // Without -o, apply names its output song_bah.sseq. The rest of the test reads that file,
    // hence the ASSERT.
    ASSERT_EQ(run_cli({"apply", "song.sseq", "--track", "1"}).code, cli::EXIT_OK);
    const Bytes saved = file_bytes("song_bah.sseq");
    const Result text = run_cli({"check", "song_bah.sseq", "--track", "1"});
    EXPECT_EQ(text.code, cli::EXIT_OK) << text.err;
    // One search string over three lines also fixes their order. The third line is absent from the
    // report of a song not yet saved by apply, such as LOOP_SONG_TRACK_1, and the region count of
    // 2 still includes both notes.
    EXPECT_NE(text.out.find("Insertion points: 0\n"
                            "Notes in the region: 2, 0 with a cue\n"
                            "Notes that already have the cue: 2\n"),
              std::string::npos)
        << text.out;
    const Result json = run_cli({"check", "song_bah.sseq", "--track", "1", "--json"});
    ASSERT_EQ(json.code, cli::EXIT_OK) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["insertion_points"], 0);
    EXPECT_EQ(report["already_cued"], 2);
    EXPECT_EQ(file_bytes("song_bah.sseq"), saved);
    EXPECT_EQ(entries(), (std::set<std::string>{"song.sseq", "song_bah.sseq"}));
}

TEST_F(CliCheck, UsageErrors) {
    const Failure cases[] = {
        {"check without track",
         {"check", "song.sseq"},
         usage_error("The check command needs --track N.")},
        {"check with two files",
         {"check", "song.sseq", "song.sseq", "--track", "1"},
         usage_error("The check command takes one FILE.")},
        {"check with loop cues",
         {"check", "song.sseq", "--track", "1", "--loop-cues"},
         usage_error("--loop-cues is only for apply, notes, picture and render.")},
        {"apply with json",
         {"apply", "song.sseq", "--track", "1", "--json"},
         usage_error("--json is only for sequences, tracks, check and notes.")},
        {"preview with json",
         {"preview", "song.sseq", "--track", "1", "--json"},
         usage_error("--json is only for sequences, tracks, check and notes.")},
        {"tracks with call cues",
         {"tracks", "song.sseq", "--call-cues"},
         usage_error("--call-cues is only for apply, preview, check, notes, picture and render.")},
        {"check with output",
         {"check", "song.sseq", "--track", "1", "-o", "x.sseq"},
         usage_error("-o and --force are only for apply, picture and render.")},
    };
    // A valid song is in place, so the command line alone can cause the failure, and a run that
    // wrongly went on to write would show as a changed folder.
    put_file("song.sseq", loop_song());
    expect_failures(cases, cli::EXIT_USAGE);
}

// With call cues the phrase's note after its own wait gets a cue too; check
// says so, and apply writes those cues.
TEST_F(CliCheck, CallCuesReachTheCalledPhrase) {
    put_file("song.sseq", loop_song());
    const Result check = run_cli({"check", "song.sseq", "--track", "1", "--call-cues"});
    EXPECT_EQ(check.code, cli::EXIT_OK) << check.err;
    EXPECT_NE(check.out.find("\nCues: 3 of 3 notes that follow a wait as the track plays\n"),
              std::string::npos)
        << check.out;
    const Result apply = run_cli({"apply", "song.sseq", "--track", "1", "--call-cues"});
    EXPECT_EQ(apply.code, cli::EXIT_OK) << apply.err;
    EXPECT_EQ(apply.out, "song_bah.sseq: 3 cue(s) inserted\n");
    // Each cue is a 4-byte command, so three of them add 12 bytes.
    EXPECT_EQ(file_bytes("song_bah.sseq").size(), loop_song().size() + 12);
    check_modified_image(loaded(loop_song()), 1, file_bytes("song_bah.sseq"),
                         CueOptions{false, true});
}

// A shared phrase: the note inside it stays without a cue, reported by kind.
TEST_F(CliCheck, ExceptionsByKind) {
    SeqBuilder seq;
    seq.raw({0xFE, 0x02, 0x00});  // tracks 0 and 1 allocated
    seq.open_track(1, "t1").raw({0xC7, 0x00}).wait().call("p").end();
    seq.label("t1").raw({0xC7, 0x00}).wait().call("p").end();
    seq.label("p").note().wait().note().ret();  // 21: note, 24: wait, 26: note
    put_file("song.sseq", sseq_image(seq));
    // Call cues are on, so it is the second track's Call that keeps the note at p + 5 bare. In
    // CallCuesReachTheCalledPhrase the note after the phrase's own wait does get a cue, as one
    // track alone plays that phrase.
    const Result check = run_cli({"check", "song.sseq", "--track", "0", "--call-cues"});
    EXPECT_EQ(check.code, cli::EXIT_OK) << check.err;
    // p + 5 is the phrase's second note, behind a 3-byte note and a 2-byte wait. The first note
    // follows the caller's wait and is the 1 of 2 that counts as cued.
    EXPECT_NE(check.out.find("Cues: 1 of 2 notes that follow a wait as the track plays\n"
                             "Notes in code another track also plays, without a cue: 1 at 0x" +
                             hex_upper(seq.at("p") + 5) + "\n"),
              std::string::npos)
        << check.out;
    const Result json = run_cli({"check", "song.sseq", "--track", "0", "--call-cues", "--json"});
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["wait_notes"], 2);
    EXPECT_EQ(report["cued"], 1);
    EXPECT_EQ(report["exceptions"], nlohmann::json::parse("[{\"kind\": \"shared\", \"offset\": " +
                                                          std::to_string(seq.at("p") + 5) + "}]"));
}

TEST_F(CliCheck, FailuresAreOneLineEach) {
    // bad.sseq is 32 bytes long, enough to pass the size check and fail on its first bytes. The
    // unknown track is asked for with --json to show that a failure stays a plain line on standard
    // error and leaves standard output empty.
    const Failure cases[] = {
        {"not an SSEQ",
         {"check", "bad.sseq", "--track", "0"},
         "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n"},
        {"unknown track",
         {"check", "song.sseq", "--track", "9", "--json"},
         "quorvel-cli: song.sseq: Track 9 not found.\n"},
        {"missing file",
         {"check", "gone.sseq", "--track", "0"},
         "quorvel-cli: gone.sseq: Could not open the file.\n"},
    };
    put_file("song.sseq", loop_song());
    put_file("bad.sseq", not_sseq());
    expect_failures(cases, cli::EXIT_FAILED);
}

// A wait, then a Call to a phrase whose first note follows that wait.
Bytes called_phrase_song() {
    SeqBuilder seq;
    seq.wait(1)               // 0: 80 01
        .call("phrase")       // 2: 95 07 00 00
        .end()                // 6: FF
        .label("phrase")      //
        .note(0x3C, 0x7F, 1)  // 7: 3C 7F 01
        .ret();               // A: FD
    return sseq_image(seq);
}

// A Jump back to the cued note, in a phrase behind a Call the player skips at
// depth 3: no save relocates it, so loop cues send it nowhere.
Bytes skipped_jump_song() {
    SeqBuilder seq;
    // The track's Call enters p1 at depth 1, p2 runs at depth 2 and p3 at depth 3, so the Jump in
    // p4 is never played.
    seq.wait(1).label("n").note(0x3C, 0x7F, 1).call("p1").end();
    seq.label("p1").call("p2").ret();
    seq.label("p2").call("p3").ret();
    seq.label("p3").call("p4").ret();  // at depth 3: skipped
    seq.label("p4").jump("n").ret();
    return sseq_image(seq);
}

TEST_F(CliCheck, ApplyWithLoopCuesWritesTheCoreImageAndSaysSo) {
    struct Case {
        const char* name;
        Bytes song;
        std::string track;
        std::uint64_t index;
        bool call_cues;
        std::string out;
    };
    // With both options on loop_song() the count stays 1: the third cue belongs to the note at
    // 0x23, while the Call lands on 0x1E, which has none. In called_phrase_song() the Call's
    // target at 7 is the cued note itself, so the Call is the one sent.
    const Case cases[] = {
        {"a loop to a cued note", loop_song(), "1", 1, false,
         "song_bah.sseq: 2 cue(s) inserted, loop cues on: 1 jump(s)/call(s) sent to a cue\n"},
        // The loop of track 1 lands on a wait: loop cues change nothing.
        {"a loop to a wait", song(), "1", 1, false,
         "song_bah.sseq: 4 cue(s) inserted, loop cues on: 0 jump(s)/call(s) sent to a cue\n"},
        // With call cues too, the count is of every Jump and Call sent to a cue.
        {"with call cues", loop_song(), "1", 1, true,
         "song_bah.sseq: 3 cue(s) inserted, loop cues on: 1 jump(s)/call(s) sent to a cue\n"},
        {"a call sent to its phrase's cue", called_phrase_song(), "0", 0, true,
         "song_bah.sseq: 1 cue(s) inserted, loop cues on: 1 jump(s)/call(s) sent to a cue\n"},
        {"a Jump to the cue that no save moves", skipped_jump_song(), "0", 0, false,
         "song_bah.sseq: 1 cue(s) inserted, loop cues on: 0 jump(s)/call(s) sent to a cue\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueOptions options{true, c.call_cues};
        // Removes the song_bah.sseq of the case before, which apply would refuse to replace
        // without --force.
        clear();
        put_file("song.sseq", c.song);
        std::vector<std::string> args{"apply", "song.sseq", "--track", c.track, "--loop-cues"};
        if (c.call_cues) {
            args.push_back("--call-cues");
        }
        const Result result = run_cli(args);
        EXPECT_EQ(result.code, cli::EXIT_OK);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        const SseqFile file = loaded(c.song);
        const Bytes written = file_bytes("song_bah.sseq");
        EXPECT_EQ(written, modified_image(file, c.index, options));
        check_modified_image(file, c.index, written, options);
    }
    const CueOptions loop_cues{true};
    // Without the option the line and the bytes stay today's.
    clear();
    put_file("song.sseq", loop_song());
    const Result plain = run_cli({"apply", "song.sseq", "--track", "1"});
    EXPECT_EQ(plain.out, "song_bah.sseq: 2 cue(s) inserted\n");
    EXPECT_EQ(file_bytes("song_bah.sseq"), modified_image(loaded(loop_song()), 1));
    // Shows that this song tells the two settings apart; if both images were equal, the comparison
    // above would also pass with loop cues switched on by mistake.
    EXPECT_NE(file_bytes("song_bah.sseq"), modified_image(loaded(loop_song()), 1, loop_cues));
}

}  // namespace
}  // namespace quorvel::testing
