// The preview report, compared character for character: the header lines, the
// fixed cue text, the point lines and the text for a track with nothing to add.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "tests/support/expect.h"
#include "tests/support/sseq_builder.h"

namespace quorvel::testing {
namespace {

// Fills with one-byte FC commands (a loop end at depth 0 does nothing) up to a
// sequence-relative offset.
void fill_to(SeqBuilder& seq, std::uint32_t offset) {
    ASSERT_LE(seq.here(), offset);
    seq.raw(std::vector<std::uint8_t>(offset - seq.here(), 0xFC));
}

TEST(Preview, TrackThreeWithThreePoints) {
    SeqBuilder seq;
    seq.open_track(3, "t3")  // 93 03 A0 02 00
        .end();              // track 0 ends here
    fill_to(seq, 0x2A0);     // unreached bytes of track 0's region
    seq.label("t3").wait();  // track 3 starts at 0x2A0
    fill_to(seq, 0x2B6);
    seq.note().wait();  // point at 0x2B6
    fill_to(seq, 0x31F);
    seq.note().wait();  // point at 0x31F
    fill_to(seq, 0x40C);
    seq.note().end();  // point at 0x40C
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(file.tracks.size(), 2u);
    ASSERT_EQ(insertion_points(file, 1), (std::vector<std::uint64_t>{0x2B6, 0x31F, 0x40C}));

    EXPECT_EQ(preview(file, 1),
              L"Selected track: 3\r\n"
              L"Starting offset: 0x2A0\r\n"
              L"Necessary insertions: 3\r\n"
              L"\r\n"
              L"The program will ALWAYS add:\r\n"
              L"    setvar 2, 1\r\n"
              L"Bytes: B0 02 01 00\r\n"
              L"\r\n"
              L"Before the first note next to each wait:\r\n"
              L"  #1  offset 0x2B6\r\n"
              L"  #2  offset 0x31F\r\n"
              L"  #3  offset 0x40C\r\n");
}

TEST(Preview, NothingToAdd) {
    SeqBuilder seq;
    seq.note()   // no wait anywhere
        .end();  // FF
    EXPECT_EQ(preview(loaded(sseq_image(seq)), 0),
              L"Selected track: 0\r\n"
              L"Starting offset: 0x0\r\n"
              L"Necessary insertions: 0\r\n"
              L"\r\n"
              L"The program will ALWAYS add:\r\n"
              L"    setvar 2, 1\r\n"
              L"Bytes: B0 02 01 00\r\n"
              L"\r\n"
              L"There are no new points to modify in this track.\r\n");
}

TEST(Preview, ElevenPointsDecimalNumbersUpperCaseHex) {
    SeqBuilder seq;
    seq.open_track(255, "t")  // the highest track number
        .end();               // FF
    fill_to(seq, 0xAB);       // a start offset with hex letters
    seq.label("t");
    for (int k = 0; k < 11; ++k) {
        seq.wait()    // 80 30
            .note();  // 3C 7F 30: a point every 5 bytes from 0xAD
    }
    seq.end();
    const SseqFile file = loaded(sseq_image(seq));
    ASSERT_EQ(file.tracks.size(), 2u);

    EXPECT_EQ(preview(file, 1),
              L"Selected track: 255\r\n"
              L"Starting offset: 0xAB\r\n"
              L"Necessary insertions: 11\r\n"
              L"\r\n"
              L"The program will ALWAYS add:\r\n"
              L"    setvar 2, 1\r\n"
              L"Bytes: B0 02 01 00\r\n"
              L"\r\n"
              L"Before the first note next to each wait:\r\n"
              L"  #1  offset 0xAD\r\n"
              L"  #2  offset 0xB2\r\n"
              L"  #3  offset 0xB7\r\n"
              L"  #4  offset 0xBC\r\n"
              L"  #5  offset 0xC1\r\n"
              L"  #6  offset 0xC6\r\n"
              L"  #7  offset 0xCB\r\n"
              L"  #8  offset 0xD0\r\n"
              L"  #9  offset 0xD5\r\n"
              L"  #10  offset 0xDA\r\n"
              L"  #11  offset 0xDF\r\n");
}

TEST(Preview, ErrorsBeforeAnyText) {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // 3C 7F 30
        .end();  // FF, made unrecognisable below
    SseqFile file = loaded(sseq_image(seq));
    expect_parse_error([&] { preview(file, 1); }, "Invalid track.");
    file.data[SEQ_START + 5] = 0xE4;
    expect_parse_error([&] { preview(file, 0); }, "Unrecognized SSEQ opcode: 0xE4 en offset 0x21.");
}

}  // namespace
}  // namespace quorvel::testing
