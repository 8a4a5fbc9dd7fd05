// xdelta and BPS patches of hand-built edits: each one, applied to its source
// by a decoder written apart from the writers (and by the real xdelta3 where it
// runs), must give exactly what the edit describes, across window borders and
// for sources that grow, shrink or have ranges moved. A source that is not the
// one is refused by the checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "output/byte_source.h"
#include "output/edit.h"
#include "patch/patch.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/patch_decoders.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t WINDOW = 8 * MiB;  // xdelta's target window

// n bytes that differ from their neighbours, so a range copied from the
// wrong place shows.
Bytes pattern(std::uint64_t n, std::uint32_t seed) {
    Bytes bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

struct EditCase {
    const char* name;
    std::uint64_t source_size;
    std::function<void(Edit&)> build;
};

const Bytes NEW = {0xB0, 0x02, 0x01, 0x00, 0x91, 0x3C};

const std::vector<EditCase>& edit_cases() {
    static const std::vector<EditCase> cases = {
        {"unchanged", 4096, [](Edit& e) { e.copy(0, 4096); }},
        {"bytes changed in place", 4096,
         [](Edit& e) {
             e.copy(0, 100);
             e.bytes(NEW);
             e.copy(106, 4096 - 106);
         }},
        {"cue inserted: the tail moves up", 4096,
         [](Edit& e) {
             e.copy(0, 1000);
             e.bytes(NEW);
             e.copy(1000, 3096);
         }},
        {"ranges moved back and forth", 4096,
         [](Edit& e) {
             e.copy(3000, 1096);
             e.copy(0, 1000);
             e.copy(2000, 500);
             e.copy(1000, 1000);
         }},
        {"one range copied twice, and ranges that overlap", 4096,
         [](Edit& e) {
             e.copy(500, 1000);
             e.copy(500, 1000);
             e.copy(1000, 2000);
             e.copy(1499, 1);
         }},
        {"archive moved to the end, old place filled", 8192,
         [](Edit& e) {
             e.copy(0, 1024);
             e.fill(0xFF, 2048);
             e.copy(3072, 5120);
             e.copy(1024, 1500);
             e.bytes(NEW);
             e.copy(2524, 548);
         }},
        {"fills of one byte and of many", 100,
         [](Edit& e) {
             e.fill(0x00, 1);
             e.copy(0, 50);
             e.fill(0xFF, 1);
             e.fill(0x00, 70000);
         }},
        {"grows", 1000,
         [](Edit& e) {
             e.copy(0, 1000);
             e.bytes(pattern(300, 9));
             e.fill(0xFF, 5000);
         }},
        {"shrinks", 5000, [](Edit& e) { e.copy(1000, 2000); }},
        {"ADD and COPY at the ends of the code table's sizes", 4096,
         [](Edit& e) {
             e.copy(100, 3);
             e.bytes(pattern(17, 5));
             e.copy(200, 4);
             e.bytes(pattern(18, 6));
             e.copy(300, 18);
             e.bytes(pattern(1, 7));
             e.copy(400, 19);
         }},
        {"source empty", 0, [](Edit& e) { e.bytes(NEW); }},
        {"target empty", 100, [](Edit&) {}},
        {"pieces ending and starting on a window border", 9 * MiB,
         [](Edit& e) {
             e.copy(0, WINDOW - 6);
             e.bytes(NEW);
             e.copy(WINDOW, MiB);
             e.fill(0xFF, WINDOW);
             e.bytes(NEW);
         }},
        {"copy, bytes and fill crossing windows", 20 * MiB,
         [](Edit& e) {
             e.copy(5, WINDOW - 8);
             e.bytes(pattern(16, 3));
             e.copy(MiB, 10 * MiB);
             e.fill(0x7F, WINDOW + 5);
             e.copy(12 * MiB, 8 * MiB);
         }},
        {"moved by more than a window, both ways", 20 * MiB,
         [](Edit& e) {
             e.copy(18 * MiB, 2 * MiB);
             e.copy(0, 18 * MiB);
         }},
    };
    return cases;
}

struct Made {
    Bytes source;
    Bytes target;
    Edit edit;
};

Made made(const EditCase& c) {
    Made m{pattern(c.source_size, 1), {}, Edit(c.source_size)};
    c.build(m.edit);
    m.target = apply_edit(m.edit, m.source);
    return m;
}

TEST(Patch, EveryPatchGivesTheEditsOutput) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        const Made m = made(c);
        EXPECT_EQ(decode_xdelta(make_patch(PatchFormat::XDELTA, m.edit, m.source), m.source),
                  m.target);
        EXPECT_EQ(decode_bps(make_patch(PatchFormat::BPS, m.edit, m.source), m.source), m.target);
    }
}

// The bytes of a small patch in each format, so the encoding's details show:
// bytes that stay are not stored, a moved range is a copy with its offset, a
// fill is one byte.
TEST(Patch, SmallPatchByteForByte) {
    const Bytes source = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    Edit edit(source.size());
    edit.copy(0, 2);  // stays
    edit.bytes(Bytes{'x', 'y'});
    edit.copy(6, 2);  // moves from 6 to 4
    edit.fill(0xFF, 3);
    const Bytes target = apply_edit(edit, source);

    const Bytes bps = make_patch(PatchFormat::BPS, edit, source);
    Bytes expected_bps = {
        'B',  'P',  'S', '1', 0x88, 0x89, 0x80,  // source size 8, target size 9, no metadata
        0x84,                                    // SourceRead 2
        0x85, 'x',  'y',                         // TargetRead 2
        0x86, 0x8C,                              // SourceCopy 2, source offset +6
        0x81, 0xFF,                              // TargetRead 1
        0x87, 0x8C,  // TargetCopy 2, from target offset +6 (the FF just read)
    };
    for (const std::uint32_t crc : {slow_crc32(source), slow_crc32(target)}) {
        for (int shift = 0; shift < 32; shift += 8) {
            expected_bps.push_back(static_cast<std::uint8_t>(crc >> shift));
        }
    }
    const std::uint32_t patch_crc = slow_crc32(expected_bps);
    for (int shift = 0; shift < 32; shift += 8) {
        expected_bps.push_back(static_cast<std::uint8_t>(patch_crc >> shift));
    }
    EXPECT_EQ(bps, expected_bps);

    const std::uint32_t adler = slow_adler32(target);
    const Bytes expected_xdelta = {
        0xD6,
        0xC3,
        0xC4,
        0x00,
        0x00,  // VCD, version 0, no secondary compression or app header
        0x05,  // window: VCD_SOURCE | VCD_ADLER32
        0x08,
        0x00,  // source segment: 8 bytes at 0
        0x15,  // 21 bytes of delta encoding follow
        0x09,
        0x00,  // target window 9 bytes, no section compressed
        0x03,
        0x07,
        0x02,  // data, instruction and address section sizes
        static_cast<std::uint8_t>(adler >> 24),
        static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8),
        static_cast<std::uint8_t>(adler),
        'x',
        'y',
        0xFF,  // data: the ADD's bytes, the RUN's byte
        0x13,
        0x02,
        0x03,
        0x13,
        0x02,  // COPY 2, ADD 2, COPY 2
        0x00,
        0x03,  // RUN 3
        0x00,
        0x06,  // addresses (VCD_SELF): 0, 6
    };
    EXPECT_EQ(make_patch(PatchFormat::XDELTA, edit, source), expected_xdelta);
}

TEST(Patch, ASourceWithOneByteChangedIsRefused) {
    const Made m = made(edit_cases()[5]);  // the archive moved to the end
    const Bytes bps = make_patch(PatchFormat::BPS, m.edit, m.source);
    const Bytes xdelta = make_patch(PatchFormat::XDELTA, m.edit, m.source);
    Bytes wrong = m.source;
    wrong[4000] ^= 0x01;
    try {
        decode_bps(bps, wrong);
        ADD_FAILURE() << "a wrong source was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "source checksum mismatch");
    }
    // xdelta knows no checksum of its source; a wrong byte that a copy reads
    // fails its window's Adler-32, as in xdelta3.
    try {
        decode_xdelta(xdelta, wrong);
        ADD_FAILURE() << "a wrong source was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "target window checksum mismatch");
    }
}

TEST(Patch, FileSummaryAndRefusals) {
    TempDir dir;
    const Made m = made(edit_cases()[5]);
    put_file(dir / "game.nds", m.source);
    for (const PatchFormat format : {PatchFormat::XDELTA, PatchFormat::BPS}) {
        const fs::path out = dir / ("game_bah" + std::string(patch_extension(format)));
        // From the file, and from the same bytes in memory.
        for (const ByteSource& source : {file_source(dir / "game.nds"), span_source(m.source)}) {
            const PatchInfo info = write_patch_file(format, m.edit, source, out);
            const Bytes written = file_bytes(out);
            EXPECT_EQ(written, make_patch(format, m.edit, m.source));
            EXPECT_EQ(info.size, written.size());
            EXPECT_EQ(info.source_crc32, slow_crc32(m.source));
        }
    }
    // A source file inside a larger one, as an archive inside a ROM.
    Bytes outer(100 + m.source.size() + 50, 0xDD);
    std::copy(m.source.begin(), m.source.end(), outer.begin() + 100);
    put_file(dir / "outer.nds", outer);
    write_patch_file(PatchFormat::BPS, m.edit,
                     slice_source(file_source(dir / "outer.nds"), 100, m.source.size()),
                     dir / "slice.bps");
    EXPECT_EQ(file_bytes(dir / "slice.bps"), make_patch(PatchFormat::BPS, m.edit, m.source));
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"game.nds", "game_bah.bps", "game_bah.xdelta",
                                                    "outer.nds", "slice.bps"}));

    // A file that shrank or went away after it was opened: no patch, and the
    // one already there is kept.
    put_file(dir / "short.nds", m.source);
    const ByteSource short_source = file_source(dir / "short.nds");
    put_file(dir / "short.nds", Bytes(m.source.begin(), m.source.end() - 1));
    put_file(dir / "gone.nds", m.source);
    const ByteSource gone_source = file_source(dir / "gone.nds");
    fs::remove(dir / "gone.nds");
    const Bytes kept = file_bytes(dir / "game_bah.bps");
    const struct {
        const ByteSource* source;
        const char* text;
    } refusals[] = {
        {&short_source, "Could not read the file."},
        {&gone_source, "Could not open the file."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        for (const PatchFormat format : {PatchFormat::XDELTA, PatchFormat::BPS}) {
            expect_parse_error(
                [&] { write_patch_file(format, m.edit, *r.source, dir / "game_bah.bps"); }, r.text);
        }
        EXPECT_EQ(file_bytes(dir / "game_bah.bps"), kept);
    }
    EXPECT_THROW(write_patch_file(PatchFormat::BPS, m.edit, span_source(Bytes(3)), dir / "x.bps"),
                 std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir / "x.bps"));
}

TEST(Patch, SummaryLine) {
    EXPECT_EQ(patch_summary("game_bah.xdelta", PatchInfo{212, 0x1A2B3C4D}, "game.nds"),
              "game_bah.xdelta: 212 bytes; applies to game.nds (CRC-32 1A2B3C4D)");
    // Leading zeros stay, so the CRC-32 reads as the one a patcher prints.
    EXPECT_EQ(patch_summary("a.bps", PatchInfo{0, 0x000ABCDE}, "b.nds"),
              "a.bps: 0 bytes; applies to b.nds (CRC-32 000ABCDE)");
}

TEST(Patch, TooLargeForTheDecodersIsRefusedBeforeReading) {
    const std::uint64_t two_gib = std::uint64_t{1} << 31;
    Edit input_too_large(two_gib);
    input_too_large.copy(0, 10);
    Edit output_too_large(10);
    output_too_large.fill(0x00, two_gib);
    for (const Edit* edit : {&input_too_large, &output_too_large}) {
        bool read = false;
        bool put = false;
        expect_parse_error(
            [&] {
                write_patch(
                    PatchFormat::XDELTA, *edit,
                    [&read](std::span<std::uint8_t>) {
                        read = true;
                        return std::size_t{0};
                    },
                    [&put](std::span<const std::uint8_t>) { put = true; });
            },
            "The file is too large for a patch (more than 2 GiB).");
        EXPECT_FALSE(read);
        EXPECT_FALSE(put);
    }
}

// A BPS number read apart from the writer: 7 bits a byte, low first, the last
// byte marked, 1 added back after each group that is not the last.
std::uint64_t bps_number(const Bytes& patch, std::size_t& pos) {
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    for (;;) {
        const std::uint8_t b = patch.at(pos++);
        value += (b & 0x7F) * shift;
        if ((b & 0x80) != 0) {
            return value;
        }
        shift <<= 7;
        value += shift;
    }
}

// On a song of 600 MiB a single action of the whole file would need a number
// of 2^31 or more, which the decoders people use cannot read: every number
// stays below 2^31, and the actions still make the whole output.
TEST(Patch, BpsNumbersStayBelow2To31OnA600MiBSong) {
    constexpr std::uint64_t SIZE = 600 * MiB;
    struct Case {
        const char* name;
        std::function<void(Edit&)> build;
    };
    const Case cases[] = {
        {"read in place, then new bytes",
         [](Edit& e) {
             e.copy(0, SIZE);
             e.bytes(NEW);
         }},
        {"moved behind new bytes, then a fill",
         [](Edit& e) {
             e.bytes(NEW);
             e.copy(0, SIZE);
             e.fill(0x00, SIZE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit edit(SIZE);
        c.build(edit);
        std::uint64_t left = SIZE;
        Bytes patch;
        write_patch(
            PatchFormat::BPS, edit,
            [&left](std::span<std::uint8_t> into) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()));
                std::fill(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(n), 0);
                left -= n;
                return n;
            },
            [&patch](std::span<const std::uint8_t> piece) {
                patch.insert(patch.end(), piece.begin(), piece.end());
            });
        ASSERT_GT(patch.size(), 4u + 12u);
        std::size_t pos = 4;
        std::vector<std::uint64_t> numbers;
        const auto next = [&] {
            numbers.push_back(bps_number(patch, pos));
            return numbers.back();
        };
        EXPECT_EQ(next(), SIZE);
        const std::uint64_t target_size = next();
        EXPECT_EQ(target_size, edit.output_size());
        EXPECT_EQ(next(), 0u);
        std::uint64_t written = 0;
        while (pos < patch.size() - 12) {
            const std::uint64_t action = next();
            const std::uint64_t length = (action >> 2) + 1;
            switch (action & 3) {
                case 1:  // TargetRead: its bytes follow
                    pos += static_cast<std::size_t>(length);
                    break;
                case 2:  // SourceCopy and TargetCopy: an offset follows
                case 3:
                    next();
                    break;
                default:
                    break;
            }
            written += length;
        }
        EXPECT_EQ(pos, patch.size() - 12);
        EXPECT_EQ(written, target_size);
        for (const std::uint64_t n : numbers) {
            EXPECT_LT(n, std::uint64_t{1} << 31);
        }
    }
}

// The real xdelta3 reads what the writer makes. It is a Linux program; the
// Windows build's tests run under Wine, where it cannot be started.
TEST(Patch, Xdelta3DecodesThePatches) {
#ifdef _WIN32
    GTEST_SKIP() << "xdelta3 does not run under Wine; the Linux build runs this test";
#else
    ASSERT_EQ(std::system("xdelta3 -V >/dev/null 2>&1"), 0)
        << "xdelta3 is missing: scripts/install-deps installs it";
    TempDir dir;
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        const Made m = made(c);
        put_file(dir / "source", m.source);
        put_file(dir / "patch.xdelta", make_patch(PatchFormat::XDELTA, m.edit, m.source));
        const std::string command = "cd '" + dir.path().string() +
                                    "' && xdelta3 -d -f -s source patch.xdelta target 2>stderr";
        const int status = std::system(command.c_str());
        const Bytes message = file_bytes(dir / "stderr");
        ASSERT_EQ(status, 0) << "xdelta3: " << std::string(message.begin(), message.end());
        EXPECT_EQ(file_bytes(dir / "target"), m.target);
    }
#endif
}

}  // namespace
}  // namespace quorvel::testing
