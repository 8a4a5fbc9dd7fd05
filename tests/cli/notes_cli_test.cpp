// quorvel-cli notes and picture, run in process: the timeline as JSON and as a
// table, one track or all, the picture written beside the input and read back,
// the --force rule, the archive's default name, and the usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/sdat_builder.h"

namespace quorvel::testing {
namespace {

using CliNotes = WorkFolder;

// loop_song()'s track 1 as it plays, in note-wait mode (it has no C7): its
// two cued notes, and the two notes of the phrase it calls, which follow a
// note-wait note or a wait but get no cue.
TEST_F(CliNotes, JsonOfOneTrack) {
    put_file("song.sseq", loop_song());
    const Result result = run_cli({"notes", "song.sseq", "--track", "1", "--json"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json doc = nlohmann::json::parse(result.out);
    ASSERT_EQ(doc["tracks"].size(), 1u);
    const nlohmann::json& t = doc["tracks"][0];
    EXPECT_EQ(t["track"], 1);
    EXPECT_EQ(t["offset"], 0x0B);
    EXPECT_EQ(t["end"], "loop");
    EXPECT_EQ(t["end_tick"], 336);
    EXPECT_EQ(t["loop_tick"], 48);
    // The song has no 0xFE: to the player only track 0 exists.
    EXPECT_EQ(t["flags"],
              nlohmann::json::parse(R"([{"flag": "not-allocated", "offset": 11, "tick": 0}])"));
    std::vector<std::tuple<int, int, int, bool, std::string>> notes;
    for (const nlohmann::json& n : t["notes"]) {
        notes.emplace_back(n["tick"], n["key"], n["offset"], n["cue"], n["cue_state"]);
        EXPECT_EQ(n["velocity"], 0x7F);
        EXPECT_EQ(n["duration"], 0x30);
    }
    const decltype(notes) expected = {{48, 60, 0x0D, true, "cue"},
                                      {96, 60, 0x1E, false, "note-wait"},
                                      {192, 60, 0x23, false, "called"},
                                      {288, 60, 0x16, true, "cue"}};
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(doc["tempo"], nlohmann::json::parse(R"([{"tick": 0, "bpm": 120}])"));
}

// Without --track every track is shown under its own cues: track 0's note
// gets its cue, and in note-wait mode it takes its 48 ticks before the End.
TEST_F(CliNotes, JsonOfEveryTrackUnderItsOwnCues) {
    put_file("song.sseq", loop_song());
    const Result result = run_cli({"notes", "song.sseq", "--json"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    const nlohmann::json doc = nlohmann::json::parse(result.out);
    ASSERT_EQ(doc["tracks"].size(), 2u);
    const nlohmann::json& note = doc["tracks"][0]["notes"][0];
    EXPECT_EQ(doc["tracks"][0]["end"], "end");
    EXPECT_EQ(note["offset"], 0x07);
    EXPECT_EQ(note["cue"], true);
    EXPECT_EQ(note["length"], 48);
    EXPECT_EQ(doc["tracks"][0]["end_tick"], 96);
    EXPECT_EQ(doc["tracks"][1]["notes"][0]["cue"], true);
    EXPECT_EQ(doc["end_tick"], 336);
}

TEST_F(CliNotes, TableOfOneTrack) {
    put_file("song.sseq", loop_song());
    const Result result = run_cli({"notes", "song.sseq", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Track 1   (offset 0xB)   4 note(s), loops at tick 336 (3.50 s), back to tick 48\n"
              "  flag: not-allocated at 0xB, tick 0\n"
              "      tick    seconds  note  vel    dur  offset  cue\n"
              "        48     0.50 s  C4    127     48     0xD  cue\n"
              "        96     1.00 s  C4    127     48    0x1E  note-wait\n"
              "       192     2.00 s  C4    127     48    0x23  called\n"
              "       288     3.00 s  C4    127     48    0x16  cue\n"
              "Tempo: 120 bpm at tick 0\n");
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        out.push_back(it->str(1));
    }
    return out;
}

// With call cues the phrase's note after a wait hears its cue too.
TEST_F(CliNotes, CallCuesReachIntoThePhrase) {
    put_file("song.sseq", loop_song());
    const Result result = run_cli({"notes", "song.sseq", "--track", "1", "--call-cues", "--json"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    const nlohmann::json doc = nlohmann::json::parse(result.out);
    std::vector<std::pair<int, std::string>> states;
    for (const nlohmann::json& n : doc["tracks"][0]["notes"]) {
        states.emplace_back(n["offset"], n["cue_state"]);
    }
    EXPECT_EQ(states,
              (decltype(states){{0x0D, "cue"}, {0x1E, "note-wait"}, {0x23, "cue"}, {0x16, "cue"}}));
}

TEST_F(CliNotes, PictureBesideTheInputAndTheForceRule) {
    put_file("song.sseq", loop_song());
    const Result first = run_cli({"picture", "song.sseq", "--track", "1"});
    EXPECT_EQ(first.code, cli::EXIT_OK) << first.err;
    EXPECT_EQ(first.out, "song.svg: 2 track(s), 5 note(s), 2 cue(s)\n");
    const Bytes bytes = file_bytes("song.svg");
    const std::string svg(bytes.begin(), bytes.end());
    // One rectangle per note, one mark per cue, each with its track and tick.
    EXPECT_EQ(matches(svg, "<rect [^>]*class=\"note\" data-track=\"(\\d+)\""),
              (std::vector<std::string>{"0", "1", "1", "1", "1"}));
    EXPECT_EQ(matches(svg, "class=\"cue\" data-track=\"1\" data-tick=\"(\\d+)\""),
              (std::vector<std::string>{"48", "288"}));
    EXPECT_NE(svg.find("<title>song.sseq, track 1</title>"), std::string::npos);

    const Failure again[] = {{"picture exists",
                              {"picture", "song.sseq"},
                              "quorvel-cli: song.sseq: song.svg already exists; add --force to "
                              "replace it.\n"}};
    expect_failures(again, cli::EXIT_FAILED);
    const Result forced = run_cli({"picture", "song.sseq", "--force"});
    EXPECT_EQ(forced.code, cli::EXIT_OK) << forced.err;
    // Every track under its own cues now: track 0's cue as well.
    EXPECT_EQ(forced.out, "song.svg: 2 track(s), 5 note(s), 3 cue(s)\n");
    const Result named = run_cli({"picture", "song.sseq", "-o", "look.svg"});
    EXPECT_EQ(named.out, "look.svg: 2 track(s), 5 note(s), 3 cue(s)\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"look.svg", "song.sseq", "song.svg"}));
}

TEST_F(CliNotes, APictureOfASequenceOfAnArchiveIsNamedAfterIt) {
    SdatSpec spec;
    spec.files = {loop_song()};
    spec.sequences = {{0, "SEQ_BGM_LOOP"}};
    put_file("game.sdat", sdat_image(spec).bytes);
    const Result result = run_cli({"picture", "game.sdat", "--seq", "SEQ_BGM_LOOP"});
    EXPECT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out, "game_SEQ_BGM_LOOP.svg: 2 track(s), 5 note(s), 3 cue(s)\n");
    const Result notes = run_cli({"notes", "game.sdat", "--seq", "0", "--track", "1"});
    EXPECT_EQ(notes.code, cli::EXIT_OK) << notes.err;
    EXPECT_EQ(notes.out.rfind("Track 1   (offset 0xB)   4 note(s)", 0), 0u) << notes.out;
}

TEST_F(CliNotes, ErrorsChangeNothing) {
    put_file("song.sseq", loop_song());
    const Failure usage[] = {
        {"picture as json",
         {"picture", "song.sseq", "--json"},
         usage_error("--json is only for sequences, tracks, check and notes.")},
        {"notes with an output",
         {"notes", "song.sseq", "-o", "x.json"},
         usage_error("-o and --force are only for apply, picture and render.")},
        {"notes of two files",
         {"notes", "song.sseq", "song.sseq"},
         usage_error("The notes command takes one FILE.")},
        {"picture without a file",
         {"picture", "--track", "1"},
         usage_error("The picture command needs a FILE.")},
        {"loop cues for preview",
         {"preview", "song.sseq", "--track", "1", "--loop-cues"},
         usage_error("--loop-cues is only for apply, notes, picture and render.")},
        {"a pattern",
         {"picture", "game.sdat", "--seq", "SEQ_*"},
         usage_error("A pattern in --seq is only for apply and check.", ARCHIVE_USAGE_TAIL)},
    };
    expect_failures(usage, cli::EXIT_USAGE);
    const Failure failed[] = {
        {"no such track",
         {"picture", "song.sseq", "--track", "7"},
         "quorvel-cli: song.sseq: Track 7 not found.\n"},
        {"notes of no sequence",
         {"notes", "song.svg"},
         "quorvel-cli: song.svg: Could not open the file.\n"},
    };
    expect_failures(failed, cli::EXIT_FAILED);
}

}  // namespace
}  // namespace quorvel::testing
