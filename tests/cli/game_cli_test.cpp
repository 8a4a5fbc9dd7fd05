// quorvel-cli over a whole game's archive, run in process: --seq given more
// than once and as a pattern, the choice of sequences, apply's one output with
// every chosen sequence changed (equal to applying them one by one), shared
// files, named failures against pattern skips, the game-wide check report, and
// the JSON listings.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "cli/selection.h"
#include "insertion/insertion.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/patch_decoders.h"
#include "tests/support/random_song.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"

namespace quorvel::testing {
namespace {

// File 0 song() (track 1: four cues, track 2: none), 1 a bank, 2 short_song()
// (track 0 only), 3 no sequence, 4 loop_song() (track 1: two cues, a loop to
// one of them, two notes only through a call), 5 a second FAT entry naming
// file 0's bytes. Slot 1 is empty, so a number is not a list position.
SdatSpec game_spec() {
    SdatSpec spec;
    // A position in this list is the file id that the sequence records below refer to. Tests
    // depend on these positions and sizes: the broken file must be 32 bytes for the JSON listing,
    // and file 5 must repeat file 0 for the sharing messages.
    spec.files = {song(),     Bytes(40, 0xBB), short_song(),
                  not_sseq(), loop_song(),     ArchiveFile::same_as(0)};
    // A position in this list is the sequence number, so an inserted or removed record renumbers
    // everything after it and breaks the expected outputs. Three numbers, 0, 5 and 6, end at the
    // bytes of song(), two of them through FAT entry 0 and one through entry 5.
    spec.sequences = {
        {0, "SEQ_BGM_TITLE"},    // 0
        {},                      // 1: empty
        {2, "SEQ_BGM_FIELD"},    // 2
        {3, "SEQ_BGM_BROKEN"},   // 3
        {4, "SEQ_BGM_LOOP"},     // 4
        {0, "SEQ_SE_TITLE"},     // 5: file 0 again, another record
        {5, "SEQ_BGM_TITLE_2"},  // 6: file 0's bytes through FAT entry 5
        {2, std::nullopt},       // 7: SSEQ_7, file 2 again
    };
    return spec;
}

// Builds the image anew at each call. Tests compare a file on disk with a fresh call, so the
// builder has to give the same bytes each time.
Bytes game() {
    return sdat_image(game_spec()).bytes;
}

SdatArchive archive_of(const Bytes& image) {
    SdatArchive archive;
    archive.load_bytes(image);
    return archive;
}

// Turns a selection into strings, so that a single comparison covers which sequences were chosen,
// their order and whether each counts as named. A sequence matched only by a pattern has no
// suffix.
std::vector<std::string> names_of(const cli::Selection& selection) {
    std::vector<std::string> names;
    for (const cli::Chosen& c : selection.chosen) {
        names.push_back(c.entry->name + (c.named ? " (named)" : ""));
    }
    return names;
}

TEST(CliPattern, MatchesTheWholeName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"SEQ_BGM_TITLE", "SEQ_BGM_TITLE", true},
        {"SEQ_BGM_TITLE", "SEQ_BGM_TITLE_2", false},
        {"*", "SEQ_BGM_TITLE", true},
        {"*", "", true},
        {"SEQ_BGM_*", "SEQ_BGM_TITLE", true},
        {"SEQ_BGM_*", "SEQ_BGM_", true},  // * takes nothing
        {"SEQ_BGM_*", "SEQ_SE_TITLE", false},
        {"*_TITLE", "SEQ_SE_TITLE", true},
        {"*_TITLE", "SEQ_BGM_TITLE_2", false},
        {"*BGM*", "SEQ_BGM_LOOP", true},
        {"*BGM*", "SEQ_SE_TITLE", false},
        {"SEQ_???_LOOP", "SEQ_BGM_LOOP", true},
        {"SEQ_??_LOOP", "SEQ_BGM_LOOP", false},
        {"SEQ_BGM_TITLE_?", "SEQ_BGM_TITLE_2", true},
        {"SEQ_BGM_TITLE_?", "SEQ_BGM_TITLE_", false},  // ? takes exactly one
        {"seq_bgm_*", "SEQ_BGM_TITLE", false},         // case counts
        {"a*b*c", "aXbYbZc", true},                    // the first b is the wrong one
        {"a*b*c", "aXbYbZ", false},
        {"**", "x", true},
        {"SSEQ_*", "SSEQ_7", true},
    };
    for (const Case& c : cases) {
        // Puts the pattern and the name into the failure message, since the two booleans alone
        // would not tell which row failed.
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(cli::matches(c.pattern, c.name), c.expected);
    }
    // This split decides how a key is treated later: a pattern may skip sequences that do not fit,
    // while a plain name or number makes the same problem an error. A bare number such as 4 has to
    // fall on the plain side.
    EXPECT_TRUE(cli::is_pattern("SEQ_*"));
    EXPECT_TRUE(cli::is_pattern("SEQ_?"));
    EXPECT_FALSE(cli::is_pattern("SEQ_BGM_TITLE"));
    EXPECT_FALSE(cli::is_pattern("4"));
}

TEST(CliPattern, ChoosesEachSequenceOnceByNameNumberOrPattern) {
    const SdatArchive archive = archive_of(game());
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<std::string> chosen;  // ascending by number; "(named)" when named
        std::vector<std::string> failures;
    };
    // Choosing does not stop at a bad key: the last row returns one chosen sequence and three
    // failures together. In the row with *TITLE* and 5, the pattern finds numbers 0, 5 and 6, and
    // the plain key then marks only number 5 as named. A number padded with zeros, 0000000004, is
    // not accepted as 4.
    const Case cases[] = {
        {"a name", {"SEQ_BGM_LOOP"}, {"SEQ_BGM_LOOP (named)"}, {}},
        {"a number is no list position", {"2"}, {"SEQ_BGM_FIELD (named)"}, {}},
        {"the empty slot's number", {"1"}, {}, {"Sequence 1 not found."}},
        {"the unnamed one by its listed name", {"SSEQ_7"}, {"SSEQ_7 (named)"}, {}},
        {"a prefix",
         {"SEQ_BGM_*"},
         {"SEQ_BGM_TITLE", "SEQ_BGM_FIELD", "SEQ_BGM_BROKEN", "SEQ_BGM_LOOP", "SEQ_BGM_TITLE_2"},
         {}},
        {"named and matched counts as named",
         {"*TITLE*", "5"},
         {"SEQ_BGM_TITLE", "SEQ_SE_TITLE (named)", "SEQ_BGM_TITLE_2"},
         {}},
        {"twice is once", {"SEQ_BGM_LOOP", "4", "*LOOP"}, {"SEQ_BGM_LOOP (named)"}, {}},
        {"failures in the order of the keys",
         {"SEQ_NOPE", "X*", "SEQ_BGM_LOOP", "0000000004"},
         {"SEQ_BGM_LOOP (named)"},
         {"Sequence SEQ_NOPE not found.", "No sequence matches X*.",
          "Sequence 0000000004 not found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection's entries are reached through pointers, so the archive is kept in a local
        // that outlives every selection made from it.
        const cli::Selection selection = cli::choose_sequences(archive, c.keys);
        EXPECT_EQ(names_of(selection), c.chosen);
        EXPECT_EQ(selection.failures, c.failures);
    }
}

using CliGame = WorkFolder;

// Every verb finds a sequence the same way: "1x" is no number, and of two
// sequences with one name the first (the lower number) is the one.
TEST_F(CliGame, EveryVerbFindsTheSameSequence) {
    SdatSpec spec;
    spec.files = {song(), short_song()};
    spec.sequences = {{0, "SEQ_TWICE"}, {1, "SEQ_TWICE"}};  // 0 has track 1, 1 has not
    put_file("game.sdat", sdat_image(spec).bytes);
    // Sequence 1 exists in this archive, so a number parser that stopped at the x would find it
    // and the command would not fail with this message. The four verbs have to give the same text.
    const Failure not_found[] = {
        {"tracks",
         {"tracks", "game.sdat", "--seq", "1x"},
         "quorvel-cli: game.sdat: Sequence 1x not found.\n"},
        {"preview",
         {"preview", "game.sdat", "--seq", "1x", "--track", "0"},
         "quorvel-cli: game.sdat: Sequence 1x not found.\n"},
        {"check",
         {"check", "game.sdat", "--seq", "1x", "--track", "0"},
         "quorvel-cli: game.sdat: Sequence 1x not found.\n"},
        {"apply",
         {"apply", "game.sdat", "--seq", "1x", "--track", "0"},
         "quorvel-cli: game.sdat: Sequence 1x not found.\n"},
    };
    expect_failures(not_found, cli::EXIT_FAILED);

    // The ambiguous key shared by the calls below. The verb is kept out because it has to come
    // first on the command line.
    const Args twice = {"game.sdat", "--seq", "SEQ_TWICE"};
    // Builds verb, then archive and key, then the options of that verb, and runs the result.
    const auto with = [&](const char* verb, Args more) {
        Args args = {verb};
        args.insert(args.end(), twice.begin(), twice.end());
        args.insert(args.end(), more.begin(), more.end());
        return run_cli(args);
    };
    // The two sequences have different track lists, so equal output with number 0 shows which one
    // the name found.
    const Result tracks = with("tracks", {});
    EXPECT_EQ(tracks.out, run_cli({"tracks", "game.sdat", "--seq", "0"}).out);
    // Track 1 is present only in the first of the two, so success here is itself the proof that
    // the lower number was taken.
    EXPECT_EQ(with("preview", {"--track", "1"}).code, cli::EXIT_OK);
    EXPECT_EQ(with("check", {"--track", "1"}).code, cli::EXIT_OK);
    // With one plain key, apply prints a single line for the output file, without the per-sequence
    // lines and the total of the game-wide form.
    const Result apply = with("apply", {"--track", "1"});
    EXPECT_EQ(apply.err, "");
    EXPECT_EQ(apply.out, "game_bah.sdat: 4 cue(s) inserted\n");
    // Reads the result back to see that the cues went into file 0 and that the file of the other
    // sequence with this name kept its bytes.
    SdatArchive written = archive_of(file_bytes("game_bah.sdat"));
    EXPECT_EQ(written.file_bytes(0), modified_image(loaded(song()), 1));
    EXPECT_EQ(written.file_bytes(1), short_song());
}

// One apply of track 1 over the BGM songs: each file changed once, the skips
// and the shared file named, and the archive equal to two single replacements.
TEST_F(CliGame, ApplyChangesEveryChosenSequenceInOneArchive) {
    put_file("game.sdat", game());
    // The pattern chooses numbers 0, 2, 3, 4 and 6. Skips leave the exit code at success as long
    // as something was changed.
    const Result result = run_cli({"apply", "game.sdat", "--seq", "SEQ_BGM_*", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // Number 6 has no line of its own because its bytes are changed through number 0, yet it
    // counts in the total: sequences 0, 4 and 6 make three, while the cues are counted once per
    // file, 4 + 2 = 6. SEQ_SE_TITLE was not chosen but is still named, since its music changes
    // too.
    EXPECT_EQ(result.out,
              "game.sdat: SEQ_BGM_TITLE: 4 cue(s) inserted, in a file shared with SEQ_SE_TITLE, "
              "SEQ_BGM_TITLE_2\n"
              "game.sdat: SEQ_BGM_FIELD: skipped: Track 1 not found.\n"
              "game.sdat: SEQ_BGM_BROKEN: skipped: The file does not start with SSEQ.\n"
              "game.sdat: SEQ_BGM_LOOP: 2 cue(s) inserted\n"
              "game_bah.sdat: 3 sequence(s) changed, 6 cue(s) in all, 2 skipped\n");
    EXPECT_EQ(result.err, "");
    // The expected archive is built with the library calls instead of the command: file 0 is
    // replaced first, then the result is loaded again and file 4 is replaced in it. The order
    // matters for the comparison, which is byte for byte.
    const SdatArchive before = archive_of(game());
    const Bytes title = modified_image(loaded(song()), 1);
    const Bytes loop = modified_image(loaded(loop_song()), 1);
    const Bytes first = replace_file(before, 0, title);
    check_replaced(before, 0, title, first);
    const Bytes both = replace_file(archive_of(first), 4, loop);
    EXPECT_EQ(file_bytes("game_bah.sdat"), both);
    const SdatArchive after = archive_of(both);
    EXPECT_EQ(after.file_bytes(5), title);  // the second FAT entry names the new bytes
    // The input has to stay as it was, because the result goes to a file of its own.
    EXPECT_EQ(file_bytes("game.sdat"), game());
}

TEST_F(CliGame, SeveralSeqAndLoopCuesSayWhatEachFileGot) {
    put_file("game.sdat", game());
    // The keys are given with number 4 before number 0, but the report below runs in ascending
    // number. Two plain keys are enough to get the game-wide form, even without a pattern.
    const Result result = run_cli({"apply", "game.sdat", "--seq", "SEQ_BGM_LOOP", "--seq", "0",
                                   "--track", "1", "--loop-cues", "-o", "out.sdat"});
    EXPECT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out,
              "game.sdat: SEQ_BGM_TITLE: 4 cue(s) inserted, loop cues on: 0 jump(s)/call(s) sent "
              "to a cue, in a file shared with SEQ_SE_TITLE, SEQ_BGM_TITLE_2\n"
              "game.sdat: SEQ_BGM_LOOP: 2 cue(s) inserted, loop cues on: 1 jump(s)/call(s) sent "
              "to a cue\n"
              "out.sdat: 2 sequence(s) changed, 6 cue(s) in all, 0 skipped\n");
    // The expected images need the same option as the command. Without it the jump of the loop
    // song would keep pointing past its cue and the bytes would differ.
    const CueOptions loop_cues{true};
    const SdatArchive before = archive_of(game());
    const Bytes title = modified_image(loaded(song()), 1, loop_cues);
    const Bytes loop = modified_image(loaded(loop_song()), 1, loop_cues);
    EXPECT_EQ(file_bytes("out.sdat"),
              replace_file(archive_of(replace_file(before, 0, title)), 4, loop));
}

TEST_F(CliGame, ANamedFailureOrARefusalFailsTheWholeApplyAndWritesNothing) {
    // In the first and third rows a pattern also matches the named sequence, and being named wins:
    // what would have been a skip becomes an error. In the row with five keys, the keys that found
    // nothing are reported first, then the sequences that failed, by ascending number, and
    // SEQ_BGM_LOOP, which could have been changed, does not rescue the run. A refusal during
    // rewriting is fatal even under a pattern.
    const Failure cases[] = {
        {"named without the track",
         {"apply", "game.sdat", "--seq", "SEQ_BGM_*", "--seq", "SEQ_BGM_FIELD", "--track", "1"},
         "quorvel-cli: game.sdat: SEQ_BGM_FIELD: Track 1 not found.\n"},
        {"named by number, does not load",
         {"apply", "game.sdat", "--seq", "4", "--seq", "3", "--track", "1"},
         "quorvel-cli: game.sdat: SEQ_BGM_BROKEN: The file does not start with SSEQ.\n"},
        {"named with nothing to add",
         {"apply", "game.sdat", "--seq", "SEQ_*", "--seq", "SEQ_BGM_TITLE", "--track", "2"},
         "quorvel-cli: game.sdat: SEQ_BGM_TITLE: There is nothing new to add.\n"},
        {"every failure its own line",
         {"apply", "game.sdat", "--seq", "SEQ_NOPE", "--seq", "X*", "--seq", "SEQ_BGM_FIELD",
          "--seq", "3", "--seq", "SEQ_BGM_LOOP", "--track", "1"},
         "quorvel-cli: game.sdat: Sequence SEQ_NOPE not found.\n"
         "quorvel-cli: game.sdat: No sequence matches X*.\n"
         "quorvel-cli: game.sdat: SEQ_BGM_FIELD: Track 1 not found.\n"
         "quorvel-cli: game.sdat: SEQ_BGM_BROKEN: The file does not start with SSEQ.\n"},
        {"a refusal of a sequence chosen by a pattern",
         {"apply", "far.sdat", "--seq", "*", "--track", "0"},
         "quorvel-cli: far.sdat: SEQ_FAR: A relocated pointer does not fit in 24 bits.\n"},
        {"an archive that cannot be rewritten",
         {"apply", "late.sdat", "--seq", "SEQ_BGM_*", "--track", "1"},
         "quorvel-cli: late.sdat: The FILE block is not the last block of the archive.\n"},
        {"the output exists",
         {"apply", "game.sdat", "--seq", "SEQ_BGM_*", "--track", "1", "-o", "late.sdat"},
         "quorvel-cli: game.sdat: late.sdat already exists; add --force to replace it.\n"},
    };
    put_file("game.sdat", game());
    // With the FAT placed behind it, the FILE block is no longer last, which the rewriting
    // refuses. The error names the archive alone, as no single sequence is to blame. The same file
    // also serves as the existing output in the last row.
    SdatSpec late = game_spec();
    late.fat_after_file = true;
    put_file("late.sdat", sdat_image(late).bytes);
    SdatSpec far = game_spec();
    // The largest 24-bit value is 0xFFFFFF, only three above this jump target. A cue inserted
    // before the note shifts the target, and a shift of four already gives 0x1000000, which no
    // longer fits.
    far.files.push_back(sseq_image(SeqBuilder()
                                       .wait()             // 80 30
                                       .note()             // 3C 7F 30: cue
                                       .jump_to(0xFFFFFC)  // 94 FC FF FF: moves past 24 bits
                                       .end()));           // FF
    // The six files of the shared spec have ids 0 to 5, so the one just added is file 6.
    far.sequences.push_back({6, "SEQ_FAR"});
    put_file("far.sdat", sdat_image(far).bytes);
    expect_failures(cases, cli::EXIT_FAILED);
}

TEST_F(CliGame, WhenNothingChangesTheSkipsAreListedAndNothingIsWritten) {
    put_file("game.sdat", game());
    // Each of the two patterns matches exactly one sequence, and neither can take the cues. Both
    // are only skipped, so the failure comes from the run as a whole having changed nothing.
    const Result result =
        run_cli({"apply", "game.sdat", "--seq", "SEQ_BGM_F*", "--seq", "*BROKEN", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out,
              "game.sdat: SEQ_BGM_FIELD: skipped: Track 1 not found.\n"
              "game.sdat: SEQ_BGM_BROKEN: skipped: The file does not start with SSEQ.\n");
    // The skips stay on the normal output and only this summary goes to the error output.
    EXPECT_EQ(result.err,
              "quorvel-cli: game.sdat: No chosen sequence was changed; nothing was written.\n");
    // Comparing the whole folder also catches a stray file under a name the test did not expect.
    EXPECT_EQ(entries(), std::set<std::string>{"game.sdat"});
}

// One --seq that is a pattern keeps the game-wide form, even for one match;
// several archives run one after another, each with its own lines.
TEST_F(CliGame, APatternKeepsTheGameFormAndEachArchiveRunsOnItsOwn) {
    put_file("a.sdat", game());
    // This archive holds no name that the pattern below can match, so the second run has to fail
    // after the first has succeeded.
    put_file(
        "b.sdat",
        sdat_image(SdatSpec{.files = {short_song()}, .sequences = {{0, "SEQ_SE_JUMP"}}}).bytes);
    // The exit code reports failure as soon as one archive fails, but the output already written
    // for a.sdat stays.
    const Result result =
        run_cli({"apply", "a.sdat", "b.sdat", "--seq", "SEQ_BGM_LO*", "--track", "0"});
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out,
              "a.sdat: SEQ_BGM_LOOP: 1 cue(s) inserted\n"
              "a_bah.sdat: 1 sequence(s) changed, 1 cue(s) in all, 0 skipped\n");
    EXPECT_EQ(result.err, "quorvel-cli: b.sdat: No sequence matches SEQ_BGM_LO*.\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"a.sdat", "a_bah.sdat", "b.sdat"}));
}

// Random game archives: the whole game in one apply equals applying each of
// its sequences by name, one after another in ascending file order, each
// written and read back; a sequence that fails alone (no such track, nothing
// new to add after its shared file changed) is what the pattern skips.
TEST_F(CliGame, OneApplyEqualsApplyingTheSequencesOneByOneInFileOrder) {
    // Counts the single applies that succeeded over all seeds, for the check at the end.
    std::uint64_t changed = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The folder has to be emptied for each seed, because apply refuses an output that exists
        // and once.sdat may be left from the seed before.
        clear();
        const Bytes image = sdat_image(random_game(seed)).bytes;
        put_file("game.sdat", image);
        // Everything random comes from the seed, so a failing seed named in the trace can be run
        // again alone.
        Random random(seed);
        const std::string track = std::to_string(random.below(4));
        const bool loop_cues = random.chance(30);
        Args args = {"apply", "game.sdat", "--seq", "*", "--track", track, "-o", "once.sdat"};
        // The entry at index 3, after --seq, is filled in by the loop below. Each step reads
        // step.sdat and writes next.sdat, so that input and output never share a name.
        Args one_by_one = {"apply", "step.sdat", "--seq", "", "--track", track, "-o", "next.sdat"};
        if (loop_cues) {
            args.push_back("--loop-cues");
            one_by_one.push_back("--loop-cues");
        }
        // The result is not judged yet: whether this run should succeed depends on whether any
        // single step does.
        const Result once = run_cli(args);

        std::vector<SequenceEntry> order = archive_of(image).sequences;
        // The stable sort keeps sequences that share a file id in the order the archive lists
        // them, so the first of them is tried first, as in the whole-game run.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.file_id < b.file_id; });
        put_file("step.sdat", image);
        std::uint64_t steps = 0;
        for (const SequenceEntry& entry : order) {
            one_by_one[3] = entry.name;
            // A failed step leaves step.sdat alone, so the next sequence goes on from the last
            // good state. The rename makes the new archive the next input and also frees the name
            // next.sdat, without which the following step would be refused.
            if (run_cli(one_by_one).code == cli::EXIT_OK) {
                std::filesystem::rename("next.sdat", "step.sdat");
                ++steps;
            }
        }
        // When no sequence can be changed alone, the pattern run must fail as well and leave no
        // output, and there is nothing to compare.
        if (steps == 0) {
            EXPECT_EQ(once.code, cli::EXIT_FAILED);
            EXPECT_FALSE(std::filesystem::exists("once.sdat"));
            continue;
        }
        ASSERT_EQ(once.code, cli::EXIT_OK) << once.err;
        EXPECT_EQ(file_bytes("once.sdat"), file_bytes("step.sdat"));
        changed += steps;
    }
    // Guards against a test that passes by comparing nothing: over the 40 seeds, more than one
    // step per seed must have succeeded on average.
    EXPECT_GT(changed, 40u);
}

// Track 1 with `bars` bars of wait and note, then a loop back to the first
// note: `bars` cues, and with loop cues the loop lands on the first of them.
Bytes bars_song(int bars) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 <t1>
        .end()               // FF
        .label("t1");
    for (int i = 0; i < bars; ++i) {
        seq.wait();  // 80 30
        if (i == 0) {
            seq.label("first");
        }
        seq.note();  // 3C 7F 30: cue
    }
    seq.wait()           // 80 30
        .jump("first");  // 94 <first>
    return sseq_image(seq);
}

// A game of more songs than one thread takes at a time, each song its own
// number of cues, so a report line or a file out of its place shows: every
// fourth file has no track 1 and the next one is no sequence.
SdatSpec many_songs_spec(int files) {
    SdatSpec spec;
    for (int i = 0; i < files; ++i) {
        spec.files.push_back(i % 4 == 0 ? short_song() : i % 4 == 1 ? not_sseq() : bars_song(i));
        spec.sequences.push_back({static_cast<std::uint16_t>(i), "SEQ_" + std::to_string(i)});
    }
    return spec;
}

// The report and the archive of one apply over many songs are what one song
// after another gives: lines in the sequences' order, each file in its place,
// with each set of options and as a patch.
TEST_F(CliGame, ManySongsAreReportedAndWrittenInTheirOrder) {
    constexpr int FILES = 90;
    struct Case {
        const char* name;
        Args options;
        CueOptions cue_options;
        std::string loops;  // what a changed song's line says after its count
        bool patch;
    };
    const Case cases[] = {
        {"plain", {}, {}, "", false},
        {"loop cues",
         {"--loop-cues"},
         {true, false},
         ", loop cues on: 1 jump(s)/call(s) sent to a cue",
         false},
        {"call cues", {"--call-cues"}, {false, true}, "", false},
        {"as a patch", {"--patch", "xdelta"}, {}, "", true},
    };
    const Bytes image = sdat_image(many_songs_spec(FILES)).bytes;
    put_file("game.sdat", image);
    const SdatArchive before = archive_of(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines;
        std::vector<Bytes> images;
        images.reserve(FILES);
        std::vector<FileReplacement> replacements;
        int changed = 0;
        int cues = 0;
        for (int i = 0; i < FILES; ++i) {
            const std::string name = "game.sdat: SEQ_" + std::to_string(i) + ": ";
            if (i % 4 == 0) {
                lines += name + "skipped: Track 1 not found.\n";
            } else if (i % 4 == 1) {
                lines += name + "skipped: The file does not start with SSEQ.\n";
            } else {
                lines += name + std::to_string(i) + " cue(s) inserted" + c.loops + "\n";
                images.push_back(modified_image(
                    loaded(before.file_bytes(static_cast<std::uint32_t>(i))), 1, c.cue_options));
                replacements.push_back({static_cast<std::uint32_t>(i), images.back()});
                ++changed;
                cues += i;
            }
        }
        const std::string out = c.patch ? "game.xdelta" : "out.sdat";
        Args args = {"apply", "game.sdat", "--seq", "*", "--track", "1", "-o", out, "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = run_cli(args);
        ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
        const std::string summary =
            out + ": " + std::to_string(changed) + " sequence(s) changed, " + std::to_string(cues) +
            " cue(s) in all, " + std::to_string(FILES - changed) + " skipped\n";
        EXPECT_EQ(result.out.substr(0, lines.size() + summary.size()), lines + summary);
        const Bytes expected = replace_files(before, replacements);
        EXPECT_EQ(c.patch ? decode_xdelta(file_bytes(out), image) : file_bytes(out), expected);
    }
}

// Songs of very different sizes side by side, large ones in front of small
// ones and the other way round, so a buffer one song leaves to the next on
// its thread shows if any of its bytes stay: each file of the output is its
// own song's image and the report counts each song's own cues.
TEST_F(CliGame, SongsOfEverySizeInOneBatchKeepToTheirOwnBytes) {
    const int bars[] = {300, 1, 2, 250, 40, 1,  3, 500, 2,  120, 1, 60,  7, 400, 1, 1,
                        90,  5, 1, 200, 2,  30, 1, 1,   80, 1,   4, 350, 1, 9,   1, 150};
    constexpr int FILES = static_cast<int>(std::size(bars));
    SdatSpec spec;
    for (int i = 0; i < FILES; ++i) {
        spec.files.push_back(bars_song(bars[i]));
        spec.sequences.push_back({static_cast<std::uint16_t>(i), "SEQ_" + std::to_string(i)});
    }
    const Bytes image = sdat_image(spec).bytes;
    put_file("game.sdat", image);
    const SdatArchive before = archive_of(image);
    std::vector<Bytes> images;
    images.reserve(FILES);
    std::vector<FileReplacement> replacements;
    std::string lines;
    int cues = 0;
    for (int i = 0; i < FILES; ++i) {
        images.push_back(
            modified_image(loaded(before.file_bytes(static_cast<std::uint32_t>(i))), 1));
        replacements.push_back({static_cast<std::uint32_t>(i), images.back()});
        lines += "game.sdat: SEQ_" + std::to_string(i) + ": " + std::to_string(bars[i]) +
                 " cue(s) inserted\n";
        cues += bars[i];
    }
    const Result result =
        run_cli({"apply", "game.sdat", "--seq", "*", "--track", "1", "-o", "out.sdat", "--force"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    EXPECT_EQ(result.out, lines + "out.sdat: " + std::to_string(FILES) + " sequence(s) changed, " +
                              std::to_string(cues) + " cue(s) in all, 0 skipped\n");
    const SdatArchive after = archive_of(file_bytes("out.sdat"));
    for (int i = 0; i < FILES; ++i) {
        SCOPED_TRACE("SEQ_" + std::to_string(i));
        EXPECT_EQ(after.file_bytes(static_cast<std::uint32_t>(i)),
                  images[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(file_bytes("out.sdat"), replace_files(before, replacements));
}

// Refusals among many songs fail the apply with a line each, in the
// sequences' order, however the songs were shared out.
TEST_F(CliGame, RefusalsAmongManySongsAreListedInTheirOrder) {
    SdatSpec spec = many_songs_spec(70);
    const Bytes far = sseq_image(SeqBuilder()
                                     .open_track(1, "t1")  // 93 01 <t1>
                                     .end()                // FF
                                     .label("t1")
                                     .wait()             // 80 30
                                     .note()             // 3C 7F 30: cue
                                     .jump_to(0xFFFFFC)  // 94 FC FF FF: moves past 24 bits
                                     .end());            // FF
    std::string err;
    for (const int i : {3, 18, 19, 66}) {
        spec.files[static_cast<std::size_t>(i)] = far;
        err += "quorvel-cli: game.sdat: SEQ_" + std::to_string(i) +
               ": A relocated pointer does not fit in 24 bits.\n";
    }
    put_file("game.sdat", sdat_image(spec).bytes);
    const Result result = run_cli({"apply", "game.sdat", "--seq", "*", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(entries(), std::set<std::string>{"game.sdat"});
}

TEST_F(CliGame, CheckReportsEveryChosenSequenceAndATotalThatCountsAFileOnce) {
    put_file("game.sdat", game());
    // The pattern brings in numbers 0, 2, 3, 4 and 6 and the plain key adds 5, so all three
    // sequences on the bytes of song() are reported.
    const Result result = run_cli(
        {"check", "game.sdat", "--seq", "SEQ_BGM_*", "--seq", "SEQ_SE_TITLE", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // The three sequences with the same bytes must show the same figures, so the text is written
    // once and used for each.
    const std::string title =
        "4 insertion point(s)   4 note(s) in the region   0 note(s) only through calls   0 "
        "jump(s)/call(s) to a cued note   4 cue(s) for 4 of 4 note(s) that follow a wait as played";
    // Sharing is told on the later sequences and points back to the first one chosen, so number 0
    // carries no remark. Four sequences could be read, but the total adds each file once: 4 + 2 =
    // 6 insertion points and 4 of 4 plus 2 of 3 = 6 of 7 notes. FAT entry 5 names the bytes of
    // file 0 and therefore does not count as a third file.
    EXPECT_EQ(result.out,
              "0   SEQ_BGM_TITLE   " + title + "\n" +
                  "2   SEQ_BGM_FIELD   skipped: Track 1 not found.\n"
                  "3   SEQ_BGM_BROKEN   skipped: The file does not start with SSEQ.\n"
                  "4   SEQ_BGM_LOOP   2 insertion point(s)   2 note(s) in the region   2 note(s) "
                  "only through calls   1 jump(s)/call(s) to a cued note   2 cue(s) for 2 of 3 "
                  "note(s) that follow a wait as played\n"
                  "5   SEQ_SE_TITLE   " +
                  title + "   file shared with SEQ_BGM_TITLE\n" + "6   SEQ_BGM_TITLE_2   " + title +
                  "   file shared with SEQ_BGM_TITLE\n" +
                  "Total: 4 sequence(s) in 2 file(s), 2 skipped   6 insertion point(s)   6 "
                  "note(s) in the region   2 note(s) only through calls   1 jump(s)/call(s) to a "
                  "cued note   6 cue(s) for 6 of 7 note(s) that follow a wait as played\n");
    EXPECT_EQ(result.err, "");
    // Checking only reads, so the folder holds nothing but the input afterwards.
    EXPECT_EQ(entries(), std::set<std::string>{"game.sdat"});
}

// The counts as played follow the options: with call cues the loop song's
// note in its called phrase gets a cue of its own.
TEST_F(CliGame, CheckCountsTheCuesOfTheChosenOptions) {
    put_file("game.sdat", game());
    const Result result =
        run_cli({"check", "game.sdat", "--seq", "*LOOP", "--track", "1", "--call-cues"});
    EXPECT_EQ(result.code, cli::EXIT_OK) << result.err;
    // Compared with the check without call cues, only the last figure moves, from 2 of 3 to 3 of
    // 3; the insertion points stay at 2. With a single sequence the total repeats the same facts,
    // hence one string for both places.
    const std::string facts =
        "2 insertion point(s)   2 note(s) in the region   2 note(s) only through calls   1 "
        "jump(s)/call(s) to a cued note   3 cue(s) for 3 of 3 note(s) that follow a wait as played";
    EXPECT_EQ(result.out, "4   SEQ_BGM_LOOP   " + facts +
                              "\nTotal: 1 sequence(s) in 1 file(s), 0 skipped   " + facts + "\n");
}

TEST_F(CliGame, CheckAsJsonIsOneArrayOfTheSingleReports) {
    put_file("game.sdat", game());
    put_file("loop.sseq", loop_song());
    // The keys are given as LOOP, FIELD, SE, but the array is ordered by number: 2, 4, 5.
    const Result result = run_cli({"check", "game.sdat", "--seq", "*LOOP", "--seq", "*FIELD",
                                   "--seq", "SEQ_SE_*", "--track", "1", "--json"});
    ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
    const nlohmann::json list = nlohmann::json::parse(result.out);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 3u);
    // A skipped sequence still gets an object, with the reason in place of the figures, so a
    // reader of the array has to look for that key first.
    EXPECT_EQ(list[0], nlohmann::json::parse(R"({"number": 2, "name": "SEQ_BGM_FIELD",
        "file_id": 2, "shares_file_with": null, "skipped": "Track 1 not found."})"));
    // The loop song's object is the loose file's report with four keys more.
    nlohmann::json loop = list[1];
    EXPECT_EQ(loop["number"], 4);
    EXPECT_EQ(loop["name"], "SEQ_BGM_LOOP");
    EXPECT_EQ(loop["file_id"], 4);
    EXPECT_EQ(loop["shares_file_with"], nullptr);
    // The keys that only make sense inside an archive are removed so that the rest can be compared
    // whole with the loose file's report. A figure added to one report but not to the other then
    // fails the test.
    for (const char* key : {"number", "name", "file_id", "shares_file_with"}) {
        loop.erase(key);
    }
    const Result loose = run_cli({"check", "loop.sseq", "--track", "1", "--json"});
    EXPECT_EQ(loop, nlohmann::json::parse(loose.out));
    // Number 0 uses the same file but was not chosen here, so there is no earlier sequence to
    // point to. In the text report above, where number 0 is chosen, the same sequence does carry
    // the remark.
    EXPECT_EQ(list[2]["name"], "SEQ_SE_TITLE");
    EXPECT_EQ(list[2]["shares_file_with"], nullptr);  // the first chosen on its file
    EXPECT_EQ(list[2]["insertion_points"], 4);
}

TEST_F(CliGame, CheckFailsForANamedSequenceItCannotRead) {
    // A named sequence that lacks the track fails the check just as it fails apply, although the
    // pattern also matches it. With --json the error is still plain text on the error output.
    const Failure cases[] = {
        {"named without the track",
         {"check", "game.sdat", "--seq", "SEQ_BGM_*", "--seq", "SEQ_BGM_FIELD", "--track", "1"},
         "quorvel-cli: game.sdat: SEQ_BGM_FIELD: Track 1 not found.\n"},
        {"a pattern without a match",
         {"check", "game.sdat", "--seq", "SEQ_XX_*", "--track", "1", "--json"},
         "quorvel-cli: game.sdat: No sequence matches SEQ_XX_*.\n"},
    };
    put_file("game.sdat", game());
    expect_failures(cases, cli::EXIT_FAILED);
}

TEST_F(CliGame, SequencesAndTracksAsJson) {
    put_file("game.sdat", game());
    put_file("song.sseq", song());
    const Result sequences = run_cli({"sequences", "game.sdat", "--json"});
    ASSERT_EQ(sequences.code, cli::EXIT_OK) << sequences.err;
    const nlohmann::json list = nlohmann::json::parse(sequences.out);
    // The archive has eight slots and the empty one is left out, which gives seven objects.
    ASSERT_EQ(list.size(), 7u);
    // The size is taken from the song itself, so a change to its length does not need a second
    // edit here.
    EXPECT_EQ(list[0], nlohmann::json::parse(R"({"number": 0, "name": "SEQ_BGM_TITLE",
        "file_id": 0, "size": )" + std::to_string(song().size()) +
                                             R"(, "tracks": 3, "error": null})"));
    // Index 2 holds number 3 because slot 1 is missing from the list. A file that cannot be read
    // does not fail the listing: its tracks are null and the error gives the reason.
    EXPECT_EQ(list[2], nlohmann::json::parse(R"({"number": 3, "name": "SEQ_BGM_BROKEN",
        "file_id": 3, "size": 32, "tracks": null,
        "error": "The file does not start with SSEQ."})"));
    EXPECT_EQ(list[6]["name"], "SSEQ_7");

    // The offsets belong to the layout of song() and have to be adjusted when events are added to
    // or removed from its tracks.
    const nlohmann::json tracks = nlohmann::json::parse(R"([
        {"track": 0, "offset": 0}, {"track": 1, "offset": 16}, {"track": 2, "offset": 42}])");
    // Sequence 6 reaches the song through the second FAT entry, so the same JSON for the loose
    // file and the archive shows that neither the container nor the entry changes the track list.
    for (const Args& args : {Args{"tracks", "song.sseq", "--json"},
                             Args{"tracks", "game.sdat", "--seq", "6", "--json"}}) {
        const Result result = run_cli(args);
        ASSERT_EQ(result.code, cli::EXIT_OK) << result.err;
        EXPECT_EQ(nlohmann::json::parse(result.out), tracks);
    }
}

TEST_F(CliGame, NumbersAreNotListPositions) {
    put_file("game.sdat", game());
    // Together the two commands rule out both ways of counting positions. Counted from zero, 2
    // would be SEQ_BGM_BROKEN and 1 would be SEQ_BGM_FIELD; counted from one, 1 would be
    // SEQ_BGM_TITLE. Only real numbers give the one track here and the failure below.
    const Result field = run_cli({"tracks", "game.sdat", "--seq", "2"});
    EXPECT_EQ(field.code, cli::EXIT_OK);
    EXPECT_EQ(field.out, "Track 0   (offset 0x0)\n");  // SEQ_BGM_FIELD, the second in the list
    const Result empty = run_cli({"apply", "game.sdat", "--seq", "1", "--track", "0"});
    EXPECT_EQ(empty.code, cli::EXIT_FAILED);
    EXPECT_EQ(empty.err, "quorvel-cli: game.sdat: Sequence 1 not found.\n");
}

TEST_F(CliGame, UsageErrorsOfSeveralSequences) {
    // These are errors of the command line, with an exit code of their own. A single question mark
    // is already a pattern, and preview takes one sequence only, so two keys are refused although
    // both exist in the archive.
    const Failure cases[] = {
        {"a pattern for tracks",
         {"tracks", "game.sdat", "--seq", "SEQ_*"},
         usage_error("A pattern in --seq is only for apply and check.", ARCHIVE_USAGE_TAIL)},
        {"a pattern for preview",
         {"preview", "game.sdat", "--seq", "?", "--track", "0"},
         usage_error("A pattern in --seq is only for apply and check.", ARCHIVE_USAGE_TAIL)},
        {"two for preview",
         {"preview", "game.sdat", "--seq", "0", "--seq", "2", "--track", "0"},
         usage_error("--seq is given twice.", ARCHIVE_USAGE_TAIL)},
        {"json for apply",
         {"apply", "game.sdat", "--seq", "*", "--track", "0", "--json"},
         usage_error("--json is only for sequences, tracks, check and notes.", ARCHIVE_USAGE_TAIL)},
    };
    // The archive is present and readable, so a missing file cannot be the cause of the failures.
    put_file("game.sdat", game());
    expect_failures(cases, cli::EXIT_USAGE);
}

}  // namespace
}  // namespace quorvel::testing
