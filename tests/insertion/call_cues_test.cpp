// Cues in called phrases: a table of small songs, each saved without options,
// with loop cues, with call cues and with both. The music checker plays every
// track's first pass in input and output after every save; the table says
// where the call cues go, how many notes that follow a wait the track plays,
// how many hear a cue, and which notes stay without one and why.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/expect.h"
#include "tests/support/findings.h"
#include "tests/support/invariants.h"
#include "tests/support/music_check.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Most tracks switch note-wait off first; with it on, every note moves time.
SeqBuilder& poly(SeqBuilder& seq) {
    return seq.raw({0xC7, 0x00});
}

struct Exception {
    ExceptionKind kind;
    std::string label;  // the note, or the skipped Call
};

struct Case {
    std::string name;
    std::function<SeqBuilder()> song;
    std::uint64_t index;
    std::vector<std::string> seed_points;  // labels; empty: nothing to add without the option
    std::vector<std::string> call_points;  // labels of the cues with call cues
    std::uint64_t wait_notes;              // playings of a note that follows a wait
    std::uint64_t cued;                    // of those, the ones that hear a cue with call cues
    std::vector<Exception> exceptions;
};

const Case CASES[] = {
    {"PhraseAfterAWait",
     [] {
         SeqBuilder s;
         poly(s)
             .wait()                 // 80 30
             .call("p")              // 95 <p>: the call must land on the cue
             .end();                 // FF
         s.label("p").note().ret();  // 3C 7F 30, FD
         return s;
     },
     0,
     {},
     {"p"},
     1,
     1,
     {}},
    {"PhraseAfterANote",
     [] {
         SeqBuilder s;
         poly(s)
             .wait()
             .label("n")
             .note()     // 80 30, 3C 7F 30
             .call("p")  // 95 <p>: its note follows a note
             .end();
         s.label("p").note().ret();
         return s;
     },
     0,
     {"n"},
     {"n"},
     1,
     1,
     {}},
    {"PhraseReachedBothWays",
     [] {
         SeqBuilder s;
         poly(s)
             .wait()
             .call("p")  // wants the cue
             .label("n")
             .note()     // 3C 7F 30: the seed rule's point, behind the phrase's note
             .call("p")  // 95 <p>: after a note, must land behind the cue
             .end();
         s.label("p").note().ret();
         return s;
     },
     0,
     {"n"},
     {"p"},
     1,
     1,
     {}},
    {"PhraseCalledTwiceInARow",
     [] {
         SeqBuilder s;
         poly(s).wait().call("p").wait().call("p").end();
         s.label("p").note().ret();
         return s;
     },
     0,
     {},
     {"p"},
     2,
     2,
     {}},
    {"NestedCalls",
     [] {
         SeqBuilder s;
         poly(s)
             .wait(10)
             .label("n")
             .note()  // the seed rule's only point
             .wait(10)
             .call("p1")
             .end();
         s.label("p1").call("p2").ret();  // 95 <p2>: a pointer behind the End
         s.label("p2").note().label("p3call").call("p3").wait(5).label("m").note().ret();
         s.label("p3").raw({0xC0, 0x40}).ret();  // C0 40 (pan), FD
         return s;
     },
     0,
     {"n"},
     {"n", "p2", "m"},
     3,
     3,
     {}},
    {"CallAtDepthFour",
     [] {
         SeqBuilder s;
         poly(s).wait().label("n").note().wait().call("a").end();
         s.label("a").call("b").ret();
         s.label("b").call("c").ret();
         s.label("c").label("skipped").call("d").ret();  // depth 3: the player skips it
         s.label("d").note().ret();
         return s;
     },
     0,
     {"n"},
     {"n"},
     1,
     1,
     {{ExceptionKind::DEPTH, "skipped"}}},
    {"PhraseSharedWithAnotherTrack",
     [] {
         SeqBuilder s;
         s.raw({0xFE, 0x02, 0x00}).open_track(1, "t1");  // tracks 0 and 1 allocated
         poly(s).wait().call("p").end();
         s.label("t1");
         poly(s).wait().call("p").end();
         s.label("p").note().wait().label("inner").note().ret();  // track 1 plays it too
         return s;
     },
     0,
     {},
     {"p"},
     2,
     1,
     {{ExceptionKind::SHARED, "inner"}}},
    {"NoteWaitTrack",
     [] {
         SeqBuilder s;  // no C7 00: every note moves time
         s.wait().label("n").note().wait(0).label("after").note().end();
         return s;
     },
     0,
     {"n", "after"},
     {"n"},
     1,
     1,
     {}},
    {"JumpInsideAPhrase",
     [] {
         SeqBuilder s;
         poly(s).wait().label("n").note().wait().call("p").end();
         s.label("p").note().jump("q");  // 94 <q>: a pointer behind the End
         s.raw({0xFF});                  // never played
         s.label("q").wait().label("m").note().ret();
         return s;
     },
     0,
     {"n"},
     {"n", "p", "m"},
     3,
     3,
     {}},
    {"IfPrefixedNote",
     [] {
         SeqBuilder s;
         poly(s).wait().label("if").raw({0xA2}).note().end();  // the cue goes before A2
         return s;
     },
     0,
     {"if"},
     {"if"},
     1,
     1,
     {}},
    {"LoopBlockAroundACall",
     [] {
         SeqBuilder s;
         poly(s)
             .note()
             .raw({0xD4, 0x02})  // D4 02: the body runs twice
             .call("p")          // its note follows the note, then the wait
             .wait()
             .raw({0xFC})  // FC
             .wait()
             .label("n")
             .note()
             .end();
         s.label("p").note().ret();
         return s;
     },
     0,
     {"n"},
     {"n"},
     2,
     1,
     {{ExceptionKind::CONTEXT, "p"}}},
    // The second round of a loop needs the cue the first round already has: one
    // more cue there is still in the window of a note that follows a wait.
    {"ALoopWhoseFirstRoundIsCued",
     [] {
         SeqBuilder s;
         poly(s)
             .wait()             // 2
             .bah()              // 4: the input's own cue
             .raw({0xD4, 0x02})  // 8: D4 02
             .pan()              // A
             .label("n")         //
             .note()             // C
             .wait()             // F
             .raw({0xFC})        // 11: FC
             .end();             // 12
         return s;
     },
     0,
     {},
     {"n"},
     2,
     2,
     {}},
    // Calls back to the start of the data: a cue in front of it would also
    // sound where track 0 begins, before a note that follows no wait.
    {"CallsBackToTheDataStart",
     [] {
         SeqBuilder s;
         poly(s);         // 0: C7 00
         s.label("n")     //
             .note()      // 2: first without a wait, then after one
             .wait()      // 5
             .label("c")  //
             .call_to(0)  // 7: skipped at depth 3
             .wait()      // B
             .label("m")  //
             .note()      // D
             .end();      // 10
         return s;
     },
     0,
     {"m"},
     {"m"},
     4,
     1,
     {{ExceptionKind::CONTEXT, "n"}, {ExceptionKind::DEPTH, "c"}}},
    // A random wait whose range reaches above 0 may move time, though its
    // lower bound does not; a wait from a variable may too, whatever its number.
    {"RandomWaitFromZero",
     [] {
         SeqBuilder s;
         poly(s).raw({0xA0, 0x80, 0x00, 0x00, 0x10, 0x00}).label("n").note().end();
         return s;
     },
     0,
     {},
     {"n"},
     1,
     1,
     {}},
    {"RandomWaitOfNothing",
     [] {
         SeqBuilder s;
         poly(s).raw({0xA0, 0x80, 0x00, 0x00, 0x00, 0x00}).note().end();
         return s;
     },
     0,
     {},
     {},
     0,
     0,
     {}},
    {"WaitFromVariableZero",
     [] {
         SeqBuilder s;
         poly(s).raw({0xA1, 0x80, 0x00}).label("n").note().end();
         return s;
     },
     0,
     {},
     {"n"},
     1,
     1,
     {}},
    {"ACueInTheInputServesItsNote",
     [] {
         SeqBuilder s;
         poly(s).wait().bah().note().end();
         return s;
     },
     0,
     {},
     {},
     1,
     1,
     {}},
};

constexpr CueOptions OPTIONS[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string name_of(const CueOptions& o) {
    return std::string(o.loop_cues ? "loop cues" : "no loop cues") +
           (o.call_cues ? ", call cues" : "");
}

std::vector<std::uint64_t> offsets(const SeqBuilder& seq, const std::vector<std::string>& labels) {
    std::vector<std::uint64_t> out;
    for (const std::string& l : labels) {
        out.push_back(seq.at(l));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CallCues, EachSongSavesWithTheSameMusicAndTheCuesItsTrackWants) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const SeqBuilder seq = c.song();
        const SseqFile file = loaded(sseq_image(seq));
        EXPECT_EQ(insertion_points(file, c.index), offsets(seq, c.seed_points));
        const CuePlacement placement = cue_placement(file, c.index, CueOptions{false, true});
        EXPECT_EQ(placement.points, offsets(seq, c.call_points));
        EXPECT_EQ(placement.wait_notes, c.wait_notes);
        EXPECT_EQ(placement.cued, c.cued);
        std::vector<std::pair<ExceptionKind, std::uint64_t>> expected;
        for (const Exception& e : c.exceptions) {
            expected.push_back({e.kind, seq.at(e.label)});
        }
        std::vector<std::pair<ExceptionKind, std::uint64_t>> got;
        for (const CueException& e : placement.exceptions) {
            got.push_back({e.kind, e.offset});
        }
        EXPECT_EQ(got, expected);
        for (const CueOptions& options : OPTIONS) {
            SCOPED_TRACE(name_of(options));
            const bool nothing = options.call_cues ? c.call_points.empty() : c.seed_points.empty();
            if (nothing) {
                expect_parse_error([&] { modified_image(file, c.index, options); },
                                   "There is nothing new to add.");
                continue;
            }
            const Bytes out = modified_image(file, c.index, options);
            const std::uint64_t cues =
                options.call_cues ? c.call_points.size() : c.seed_points.size();
            EXPECT_EQ(out.size(), file.data.size() + 4 * cues);
            check_modified_image(file, c.index, out, options);
        }
    }
}

// Without the option, a song whose output already played the same music gets
// the same bytes as before: the seed points and only the loader's pointers moved.
TEST(CallCues, WithoutTheOptionAPhraseCalledFromTheTrackKeepsTodaysBytes) {
    SeqBuilder in;
    poly(in).wait().note().call("p").end();  // point at the note
    in.label("p").note().ret();
    SeqBuilder out;
    poly(out).wait().bah().note().call("p").end();  // B0 02 01 00 in front of the note
    out.label("p").note().ret();
    EXPECT_EQ(modified_image(loaded(sseq_image(in)), 0), sseq_image(out));
}

// The phrase's first note hears the cue through the calls aimed at it.
TEST(CallCues, CallsThatWantTheCueLandOnIt) {
    SeqBuilder in = CASES[3].song();
    SeqBuilder out;
    poly(out).wait().call("cue").wait().call("cue").end();
    out.label("cue").bah().label("p").note().ret();
    EXPECT_EQ(modified_image(loaded(sseq_image(in)), 0, CueOptions{false, true}), sseq_image(out));
}

// The loader's byte-order walk reads 94 00 00 00 here, a Jump whose operand
// ends on the phrase's key: a cue in front of that note would make the output
// read otherwise than the input, so call cues are refused, with nothing written.
TEST(CallCues, ACueInsideACommandTheLoaderReadsIsRefused) {
    SeqBuilder s;
    poly(s).wait().call("p").jump("x");
    s.raw({0x94, 0x00, 0x00});
    s.label("p").note(0x00, 0xFF).ret();  // 00 FF 30, FD: FF ends that walk
    s.label("x").end();
    const SseqFile file = loaded(sseq_image(s));
    std::ostringstream text;
    text << "Commands overlap at 0x" << std::hex << std::uppercase << s.at("p")
         << ": a cue there could change the music.";
    expect_parse_error([&] { modified_image(file, 0, CueOptions{false, true}); }, text.str());
}

// Three nested loop blocks of 255 rounds play far more commands than the walk
// follows: what the rest hears is unknown, so call cues are refused; the plain
// rule, which reads the bytes, still writes.
TEST(CallCues, ATrackTooLongToFollowIsRefused) {
    SeqBuilder s;
    poly(s)
        .raw({0xD4, 0xFF, 0xD4, 0xFF, 0xD4, 0xFF})  // three loop starts, 255 rounds each
        .wait(1)
        .note()
        .raw({0xFC, 0xFC, 0xFC})
        .end();
    const SseqFile file = loaded(sseq_image(s));
    EXPECT_TRUE(cue_placement(file, 0, CueOptions{false, true}).cut);
    expect_parse_error(
        [&] {
            modified_image(file, 0, CueOptions{false, true});
        },
        "A track plays too many commands to follow, so cues in called phrases "
        "cannot be placed.");
    EXPECT_EQ(modified_image(file, 0).size(), file.data.size() + 4);
}

// The cut is refused whichever track it is: the chosen one, or another track
// whose unknown rest might play the chosen one's code.
TEST(CallCues, ATrackTooLongToFollowIsRefusedBesideAShortOne) {
    const auto song = [](bool chosen_long) {
        SeqBuilder s;
        s.raw({0xFE, 0x02, 0x00}).open_track(1, "t1");  // tracks 0 and 1
        const auto body = [&s](bool long_one) {
            poly(s);
            if (long_one) {
                s.raw({0xD4, 0xFF, 0xD4, 0xFF, 0xD4, 0xFF}).wait(1).note().raw({0xFC, 0xFC, 0xFC});
            } else {
                s.wait(1).note();
            }
            s.end();
        };
        body(chosen_long);
        s.label("t1");
        body(!chosen_long);
        return s;
    };
    for (const bool chosen_long : {true, false}) {
        SCOPED_TRACE(chosen_long ? "the chosen track is long" : "the other track is long");
        const SseqFile file = loaded(sseq_image(song(chosen_long)));
        EXPECT_TRUE(cue_placement(file, 0, CueOptions{false, true}).cut);
        expect_parse_error(
            [&] {
                modified_image(file, 0, CueOptions{false, true});
            },
            "A track plays too many commands to follow, so cues in called phrases "
            "cannot be placed.");
    }
}

// The walk follows twice as many commands as the data has bytes: a 300 KB
// song that calls one phrase 76,000 times plays 456,000 commands, far over
// the least limit of 2^18, and every one of its 152,000 notes after a wait
// hears one of the phrase's two cues.
TEST(CallCues, ALargeSongOfManyCallsIsFollowedToItsEnd) {
    SeqBuilder s;
    poly(s);
    for (int k = 0; k < 76000; ++k) {
        s.call("p");
    }
    s.end().label("p").wait(1).label("n1").note().wait(1).label("n2").note().ret();
    const SseqFile file = loaded(sseq_image(s));
    ASSERT_GT(file.seq_size, 300000u);
    const CuePlacement placement = cue_placement(file, 0, CueOptions{false, true});
    EXPECT_FALSE(placement.cut);
    EXPECT_EQ(placement.points, (std::vector<std::uint64_t>{s.at("n1"), s.at("n2")}));
    EXPECT_EQ(placement.wait_notes, 152000u);
    EXPECT_EQ(placement.cued, 152000u);
    EXPECT_EQ(modified_image(file, 0, CueOptions{false, true}).size(), file.data.size() + 8);
}

// Outputs that change the music, each of them one way a writer goes wrong;
// the checker must name every one.
TEST(MusicChecker, FindsEveryWayAnOutputChangesTheMusicOrMissesACue) {
    SeqBuilder nested = CASES[4].song();
    const SseqFile nested_file = loaded(sseq_image(nested));
    struct Fault {
        std::string name;
        const SseqFile* in;
        Bytes out;
        bool call_cues;
    };
    // The seed rule's output with the pointer inside p1 left as it was.
    Bytes stale = modified_image(nested_file, 0);
    const std::uint64_t p1 = SEQ_START + 4 + nested.at("p1");
    ASSERT_EQ(stale[p1], 0x95);
    wr24(stale, p1 + 1, nested.at("p2"));

    SeqBuilder prefixed_seq = CASES[9].song();
    const SseqFile prefixed_file = loaded(sseq_image(prefixed_seq));
    SeqBuilder between;
    poly(between).wait().raw({0xA2}).bah().note().end();  // the condition now governs the cue

    SeqBuilder shared_seq = CASES[6].song();
    const SseqFile shared_file = loaded(sseq_image(shared_seq));
    SeqBuilder inside;  // a cue inside the shared phrase: track 1 hears it
    inside.raw({0xFE, 0x02, 0x00}).open_track(1, "t1");
    poly(inside).wait().call("p").end();
    inside.label("t1");
    poly(inside).wait().call("p").end();
    inside.label("p").bah().note().wait().bah().note().ret();

    const std::vector<Fault> faults = {
        {"UnrelocatedPointerInAPhrase", &nested_file, stale, false},
        {"CueBetweenAPrefixAndItsNote", &prefixed_file, sseq_image(between), false},
        {"CueHeardByAnotherTrack", &shared_file, sseq_image(inside), true},
        {"SeedOutputMissesTheCalledNotes", &nested_file, modified_image(nested_file, 0), true},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(music_findings(*f.in, 0, f.out, f.call_cues).empty());
    }
}

}  // namespace
}  // namespace quorvel::testing
