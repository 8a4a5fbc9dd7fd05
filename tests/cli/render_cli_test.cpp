// quorvel-cli render, run in process: the WAV header and length, the default
// names of a song, a sequence of an archive and each track, one track alone,
// clicks at the cue times only, the warning of a song without a bank, and the
// errors, which write nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sound_builder.h"

namespace quorvel::testing {
namespace {

using CliRender = WorkFolder;

// The RIFF tag, its size and "WAVE" take 12 bytes, the format chunk 8 + 16, and the "data" tag
// with its size 8: 44 in all. left_of() starts reading here and the tests work out frame counts
// from what follows, so a longer format chunk would shift both.
constexpr std::size_t WAV_HEADER = 44;

// Track 0 holds a long note; track 1, allocated by the 0xFE mask, cues two
// notes: ticks 48 and 144, heard from frames 97 and 289.
Bytes two_track_song() {
    SeqBuilder seq;
    // The mask bytes 02 00 are the little-endian value 0x0002, whose bit 1 stands for track 1. A
    // note holds its track for its length, so track 1's second note starts at 48 + 48 + 48 = 144.
    // At 120 bpm a tick is two frames, which puts tick 48 on frame 96 and its sound one frame
    // later; the click test depends on these positions.
    seq.raw({0xFE, 0x02, 0x00})  // 00: allocate track 1
        .open_track(1, "t1")     // 03
        .note(48, 100, 192)      // 08: tick 0
        .end()                   // 0C
        .label("t1")
        .wait(48)           // 0D
        .note(72, 100, 48)  // 0F: tick 48, cue
        .wait(48)           // 12
        .note(76, 100, 48)  // 14: tick 144, cue
        .end();             // 17
    return sseq_image(seq);
}

// The song in an archive with a bank and a wave archive of a square.
Bytes game() {
    // Eight 16-bit samples, low byte first: four of 0x4000 (16384), then four of 0xC000 (-16384).
    Bytes square;
    for (int i = 0; i < 8; ++i) {
        square.push_back(0);
        square.push_back(i < 4 ? 0x40 : 0xC0);
    }
    SdatSpec spec;
    // Positions in this list are the file ids used below: the sequence plays file 0, the bank is
    // file 1 and wave archive 0 is file 2. The bank's first slot names wave archive 0, and 0xFFFF
    // leaves the other three empty. Reordering the files without changing these numbers breaks the
    // links that let the song render without a warning.
    spec.files = {two_track_song(),
                  sbnk_image({{1, {RegionSpec{1, 0, 0, 60, 127, 127, 127, 127, 64}}}}),
                  swar_image({{1, true, 1024, 0, 0, square}})};
    spec.sequences = {{0, "SEQ_TWO"}};
    spec.banks = {BankSlot{1, {0, 0xFFFF, 0xFFFF, 0xFFFF}}};
    spec.wave_archives = {2};
    spec.players = {std::uint16_t{0}};
    return sdat_image(spec).bytes;
}

// Little-endian read. Each byte is widened to 32 unsigned bits before its shift, since a plain
// byte would become a signed int and a top byte of 0x80 or more would not fit after << 24. The
// caller must make sure that pos + 4 lies within b.
std::uint32_t u32_at(const Bytes& b, std::size_t pos) {
    return std::uint32_t{b[pos]} | std::uint32_t{b[pos + 1]} << 8 |
           std::uint32_t{b[pos + 2]} << 16 | std::uint32_t{b[pos + 3]} << 24;
}

// Little-endian too: the bytes D8 7F give 0x7FD8, which is 32728. The shift and the OR work on
// int, so the result is cast back to 16 bits.
std::uint16_t u16_at(const Bytes& b, std::size_t pos) {
    return static_cast<std::uint16_t>(b[pos] | b[pos + 1] << 8);
}

// The left channel's samples of a WAV file.
std::vector<std::int16_t> left_of(const Bytes& wav) {
    std::vector<std::int16_t> left;
    // A stereo frame is 4 bytes, left sample first, so stepping by 4 skips the right channel. The
    // bound takes whole frames and drops a partial one at the end; a file no longer than its
    // header gives an empty vector.
    for (std::size_t pos = WAV_HEADER; pos + 4 <= wav.size(); pos += 4) {
        // The cast to a signed type restores negative samples: 0xC000 becomes -16384.
        left.push_back(static_cast<std::int16_t>(u16_at(wav, pos)));
    }
    return left;
}

// First output sample of a sequencer frame. A frame lasts 2728 * 64 / 1024 = 170.5 samples, and
// adding 1023 rounds the quotient up: frame 97 falls on 16538.5 and gives 16539. The product is
// taken before the division because a rounded frame length would drift by half a sample per frame.
std::size_t frame_start(std::size_t frame) {
    return (frame * 2728 * 64 + 1023) / 1024;
}

TEST_F(CliRender, ALooseSongPlaysWithTheBuiltInSquareIntoAWav) {
    put_file("song.sseq", two_track_song());
    const Result result = run_cli({"render", "song.sseq", "--seconds", "0.5"});
    // An ASSERT, unlike an EXPECT, ends the test here, so a failed render shows its error text
    // instead of a string of mismatches on a file that was not written.
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out, "song.wav: 0.50 s\n");
    EXPECT_EQ(result.err,
              "quorvel-cli: warning: song.sseq: The song has no bank; every note plays with the "
              "built-in square.\n");
    const Bytes wav = file_bytes("song.wav");
    const std::uint32_t frames = 16364;  // 0.5 s at 32 728 Hz
    // 44 + 4 * 16364 = 65500 bytes. The ASSERT also guards the fixed header offsets read below.
    ASSERT_EQ(wav.size(), WAV_HEADER + 4 * frames);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own tag and size field, so it is the file size less 8: 65500 -
    // 8 = 65492.
    EXPECT_EQ(u32_at(wav, 4), 36 + 4 * frames);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1);  // PCM
    EXPECT_EQ(u16_at(wav, 22), 2);  // stereo
    EXPECT_EQ(u32_at(wav, 24), 32728u);
    // Byte rate: samples per second times the 4-byte block that the next check expects.
    EXPECT_EQ(u32_at(wav, 28), 32728u * 4);
    EXPECT_EQ(u16_at(wav, 32), 4);
    EXPECT_EQ(u16_at(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(wav, 40), 4 * frames);
    const std::vector<std::int16_t> left = left_of(wav);
    // A correct header over pure silence would pass the checks so far; one nonzero sample shows
    // that the built-in square was heard.
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](std::int16_t v) { return v != 0; }));
}

TEST_F(CliRender, DefaultLengthIsTheFirstPassAndItsTail) {
    put_file("song.sseq", two_track_song());
    const Result result = run_cli({"render", "song.sseq"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    // Track 0's 192 ticks at 120 bpm: 384 frames, 2.0 s, then the release.
    const Bytes wav = file_bytes("song.wav");
    const std::size_t frames = (wav.size() - WAV_HEADER) / 4;
    // The song's end is frame 384, heard at 385, which starts at sample 65643. The release has no
    // exact length here, so the test accepts an end after that sample and less than 32728 samples,
    // one second, later.
    EXPECT_GT(frames, frame_start(385));
    EXPECT_LT(frames, frame_start(385) + 32728);
    EXPECT_EQ(u32_at(wav, 40), 4 * frames);
    // The tail has rung out: the file ends in silence.
    const std::vector<std::int16_t> left = left_of(wav);
    EXPECT_EQ(left.back(), 0);
}

TEST_F(CliRender, ASequenceOfAnArchiveAloneAndWithClicks) {
    put_file("game.sdat", game());
    // The sequence is picked by name here and by number 0 below; both mean the same entry. Without
    // -o the output name joins the archive's stem and the sequence's name. The empty error text
    // checks that the bank and its wave were found, as a fallback to the built-in square would
    // warn.
    const Result whole = run_cli({"render", "game.sdat", "--seq", "SEQ_TWO", "--seconds", "2"});
    ASSERT_EQ(whole.code, cli::EXIT_OK) << whole.err;
    EXPECT_EQ(whole.out, "game_SEQ_TWO.wav: 2.00 s\n");
    EXPECT_EQ(whole.err, "");
    const Result alone = run_cli(
        {"render", "game.sdat", "--seq", "0", "--track", "1", "--seconds", "2", "-o", "alone.wav"});
    ASSERT_EQ(alone.code, cli::EXIT_OK) << alone.err;
    EXPECT_EQ(alone.out, "alone.wav: 2.00 s, track 1 alone\n");
    const Result clicked = run_cli({"render", "game.sdat", "--seq", "0", "--track", "1",
                                    "--seconds", "2", "--cue-clicks", "-o", "clicked.wav"});
    ASSERT_EQ(clicked.code, cli::EXIT_OK) << clicked.err;
    EXPECT_EQ(clicked.out, "clicked.wav: 2.00 s, track 1 alone, clicks at 2 cue(s)\n");

    const std::vector<std::int16_t> all = left_of(file_bytes("game_SEQ_TWO.wav"));
    const std::vector<std::int16_t> one = left_of(file_bytes("alone.wav"));
    const std::vector<std::int16_t> clicks = left_of(file_bytes("clicked.wav"));
    ASSERT_EQ(all.size(), one.size());
    // Track 1 alone: silent until its first note, which the whole song is not.
    const auto first_note = static_cast<std::ptrdiff_t>(frame_start(97));
    EXPECT_TRUE(std::all_of(one.begin(), one.begin() + first_note - 1,
                            [](std::int16_t v) { return v == 0; }));
    // Track 0's note sounds from tick 0, so the same stretch of the whole song must hold sound.
    // This shows that the silence above comes from leaving track 0 out.
    EXPECT_FALSE(std::all_of(all.begin(), all.begin() + first_note - 1,
                             [](std::int16_t v) { return v == 0; }));
    // The clicks differ from the plain track only from each cued note's frame on.
    std::set<std::size_t> windows;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (one[i] == clicks[i]) {
            continue;
        }
        // A click may change at most the 96 samples from its note's start: 16539 to 16634 for the
        // first cue, 49275 to 49370 for the second. Both fit in the 65456 samples of two seconds.
        const bool first = i >= frame_start(97) && i < frame_start(97) + 96;
        const bool second = i >= frame_start(289) && i < frame_start(289) + 96;
        ASSERT_TRUE(first || second) << "a click at sample " << i;
        windows.insert(first ? 1 : 2);
    }
    // Without this check a render that added no clicks at all would pass the loop, because no
    // sample would differ.
    EXPECT_EQ(windows, (std::set<std::size_t>{1, 2}));
}

TEST_F(CliRender, EachTrackIntoAFileOfItsOwn) {
    put_file("game.sdat", game());
    const Result result =
        run_cli({"render", "game.sdat", "--seq", "SEQ_TWO", "--each-track", "--seconds", "1"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out,
              "game_SEQ_TWO_track00.wav: 1.00 s, track 0 alone\n"
              "game_SEQ_TWO_track01.wav: 1.00 s, track 1 alone\n");
    // The exact folder listing also rules out a mix of the whole song written beside the track
    // files.
    EXPECT_EQ(entries(), (std::set<std::string>{"game.sdat", "game_SEQ_TWO_track00.wav",
                                                "game_SEQ_TWO_track01.wav"}));
    // One second is 32728 samples and track 1's first note starts at 16539, so both files hold
    // sound and must still differ. A shorter length could leave track 1 silent.
    EXPECT_NE(file_bytes("game_SEQ_TWO_track00.wav"), file_bytes("game_SEQ_TWO_track01.wav"));
}

TEST_F(CliRender, EachTrackLeavesOutTracksThePlayerNeverHas) {
    // song() opens tracks 1 and 2 without an 0xFE mask: only track 0 plays.
    put_file("song.sseq", song());
    const Result result = run_cli({"render", "song.sseq", "--each-track", "--seconds", "0.2"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out, "song_track00.wav: 0.20 s, track 0 alone\n");
    // Tracks 1 and 2 get neither an output line nor a silent file.
    EXPECT_EQ(entries(), (std::set<std::string>{"song.sseq", "song_track00.wav"}));
}

TEST_F(CliRender, AMissingWaveArchiveIsOneWarningLine) {
    SdatSpec spec;
    spec.files = {two_track_song(),
                  sbnk_image({{1, {RegionSpec{1, 0, 0, 60, 127, 127, 127, 127, 64}}}})};
    spec.sequences = {{0, "SEQ_TWO"}};
    // The bank asks for wave archive 5 while the archive has none. Two messages result, the
    // missing wave archive and the program that falls back to the square, and they must share one
    // line with exit status 0.
    spec.banks = {BankSlot{1, {5, 0xFFFF, 0xFFFF, 0xFFFF}}};
    put_file("game.sdat", sdat_image(spec).bytes);
    const Result result = run_cli({"render", "game.sdat", "--seq", "SEQ_TWO", "--seconds", "1"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.err,
              "quorvel-cli: warning: game.sdat: SEQ_TWO: Wave archive 5 is missing; its waves play "
              "with the built-in square. Program 0 plays with the built-in square: its instrument "
              "or wave is missing.\n");
    const std::vector<std::int16_t> left = left_of(file_bytes("game_SEQ_TWO.wav"));
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](std::int16_t v) { return v != 0; }));
}

TEST_F(CliRender, ErrorsWriteNothing) {
    put_file("song.sseq", two_track_song());
    put_file("game.sdat", game());
    put_file("taken.wav", Bytes{1, 2, 3});
    // Here the arguments are well formed and the command fails on what it finds in the folder, so
    // the status is EXIT_FAILED and the line names the input file. The usage cases further down
    // break a rule of the command line itself.
    const Failure failed[] = {
        {"an existing output",
         {"render", "song.sseq", "-o", "taken.wav"},
         "quorvel-cli: song.sseq: taken.wav already exists; add --force to replace it.\n"},
        {"a track the song lacks",
         {"render", "song.sseq", "--track", "9"},
         "quorvel-cli: song.sseq: Track 9 not found.\n"},
        {"an archive without --seq",
         {"render", "game.sdat"},
         "quorvel-cli: game.sdat: This is an SDAT archive; pick a sequence with --seq.\n"},
        {"a sequence the archive lacks",
         {"render", "game.sdat", "--seq", "SEQ_NONE"},
         "quorvel-cli: game.sdat: Sequence SEQ_NONE not found.\n"},
    };
    expect_failures(failed, cli::EXIT_FAILED);
    // The length must be above 0 and at most 3600, so 0 and 3601 test both edges. song.sseq exists
    // in these cases, which leaves the arguments as the cause of the error.
    const Failure usage[] = {
        {"a length of no number",
         {"render", "song.sseq", "--seconds", "x"},
         usage_error("--seconds needs a number of seconds above 0, at most 3600.")},
        {"a length of 0",
         {"render", "song.sseq", "--seconds", "0"},
         usage_error("--seconds needs a number of seconds above 0, at most 3600.")},
        {"a length past an hour",
         {"render", "song.sseq", "--seconds", "3601"},
         usage_error("--seconds needs a number of seconds above 0, at most 3600.")},
        {"two lengths",
         {"render", "song.sseq", "--seconds", "1", "--seconds", "2"},
         usage_error("--seconds is given twice.")},
        {"each track and one track",
         {"render", "song.sseq", "--each-track", "--track", "1"},
         usage_error("--each-track takes no --track.")},
        {"each track into one file",
         {"render", "song.sseq", "--each-track", "-o", "x.wav"},
         usage_error("-o is not for --each-track.")},
        {"clicks of no track",
         {"render", "song.sseq", "--cue-clicks"},
         usage_error("--cue-clicks needs --track N or --each-track.")},
        {"a length for notes",
         {"notes", "song.sseq", "--seconds", "1"},
         usage_error("--seconds, --cue-clicks and --each-track are only for render.")},
        {"render as json",
         {"render", "song.sseq", "--json"},
         usage_error("--json is only for sequences, tracks, check and notes.")},
        {"render of two files",
         {"render", "song.sseq", "song.sseq"},
         usage_error("The render command takes one FILE.")},
    };
    expect_failures(usage, cli::EXIT_USAGE);
}

TEST_F(CliRender, ForceReplacesTheOutput) {
    put_file("song.sseq", two_track_song());
    put_file("song.wav", Bytes{1, 2, 3});
    const Result result = run_cli({"render", "song.sseq", "--seconds", "0.1", "--force"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    // 0.1 s is 3272.8 samples, rounded to 3273 frames, so the file has 44 + 13092 = 13136 bytes.
    // The exact size shows that the old 3 bytes were neither kept nor added to.
    EXPECT_EQ(file_bytes("song.wav").size(), WAV_HEADER + 4 * 3273);
}

}  // namespace
}  // namespace quorvel::testing
