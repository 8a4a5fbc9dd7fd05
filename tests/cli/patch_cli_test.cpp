// apply --patch: for songs, archives and ROMs, with one and several sequences,
// the xdelta and the BPS patch, applied to the input by the decoders of
// tests/support and by the real xdelta3, give exactly the file that apply
// writes without --patch; the lines are apply's, naming the patch, then its
// size and the CRC-32 of the input. Names, -o, --force and the usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "patch/patch.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/nds_builder.h"
#include "tests/support/patch_decoders.h"
#include "tests/support/sdat_builder.h"

namespace quorvel::testing {
namespace {

// Files 0 song() (track 1: four cues), 1 a bank of `bank` bytes, 2
// short_song() (track 0: one cue); sequence 2 plays file 0 too.
Bytes sound(std::size_t bank = 40) {
    SdatSpec spec;
    spec.files = {song(), Bytes(bank, 0xBB), short_song()};
    spec.sequences = {{0, "SEQ_BGM_TITLE"}, {2, "SEQ_BGM_FIELD"}, {0, "SEQ_BGM_TITLE_2"}};
    return sdat_image(spec).bytes;
}

// The small game with sound(bank); `tight` puts every part on 4 bytes, so the
// grown archive must move. With a bank of 80 KiB the archive fills most of a
// 128 KiB cartridge, so moving it to the used end raises the capacity.
Bytes game(bool tight, bool signature = false, std::size_t bank = 40) {
    NdsSpec spec = small_game(sound(bank));
    if (tight) {
        spec.alignment = 4;
    }
    spec.signature = signature;
    return nds_image(spec).bytes;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The CRC-32 as the summary writes it: eight upper-case hex digits.
std::string crc_text(const Bytes& bytes) {
    char hex[9] = {};
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(slow_crc32(bytes)));
    return hex;
}

// What apply writes without --patch, to "plain" in the working folder.
Bytes file_bytes_of_apply(Args args) {
    args.insert(args.end(), {"-o", "plain", "--force"});
    EXPECT_EQ(run_cli(args).code, cli::EXIT_OK);
    return file_bytes("plain");
}

struct PatchCase {
    const char* name;
    const char* input;   // file name
    Bytes bytes;         // its content
    const char* output;  // apply's default output name
    Args options;        // after apply and the input
    bool moved = false;  // a ROM's archive moves
    bool capacity_raised = false;
};

std::vector<PatchCase> patch_cases() {
    const Args title = {"--seq", "SEQ_BGM_TITLE", "--track", "1"};
    const Args every = {"--seq", "*", "--track", "0", "--loop-cues"};
    return {
        {"a song", "song.sseq", song(), "song_bah.sseq", {"--track", "1"}},
        {"a song, loop cues",
         "loop.sseq",
         loop_song(),
         "loop_bah.sseq",
         {"--track", "1", "--loop-cues"}},
        {"an archive, one sequence: the files behind it move", "game.sdat", sound(),
         "game_bah.sdat", title},
        {"an archive, every sequence", "game.sdat", sound(), "game_bah.sdat", every},
        {"a ROM, the archive in place", "game.nds", game(false), "game_bah.nds", title},
        {"a ROM, the archive moved", "game.nds", game(true), "game_bah.nds", title, true},
        {"a ROM, every sequence, moved", "game.nds", game(true), "game_bah.nds", every, true},
        {"a ROM, the signature moved", "game.nds", game(true, true), "game_bah.nds", title, true},
        {"a ROM whose capacity is raised", "game.nds", game(true, false, 0x14000), "game_bah.nds",
         title, true, true},
    };
}

using CliPatch = WorkFolder;

TEST_F(CliPatch, EveryPatchMakesTheModifiedFileOutOfTheInput) {
    for (const PatchCase& c : patch_cases()) {
        SCOPED_TRACE(c.name);
        clear();
        put_file(c.input, c.bytes);
        Args apply = {"apply", c.input};
        apply.insert(apply.end(), c.options.begin(), c.options.end());
        const Result modified = run_cli(apply);
        ASSERT_EQ(modified.code, cli::EXIT_OK) << modified.err;
        const Bytes want = file_bytes(c.output);
        ASSERT_FALSE(want.empty());
        // The ROM cases are the layouts their names say.
        EXPECT_EQ(modified.out.find(" moved to ") != std::string::npos, c.moved) << modified.out;
        if (c.capacity_raised) {
            ASSERT_GT(want.size(), 0x14u);
            EXPECT_GT(want[0x14], c.bytes[0x14]) << "the capacity was not raised";
        }

        for (const PatchFormat format : {PatchFormat::XDELTA, PatchFormat::BPS}) {
            const std::string ext(patch_extension(format));
            const std::string patch_name =
                std::string(c.output).substr(0, std::string(c.output).rfind('.')) + ext;
            Args with_patch = apply;
            with_patch.insert(with_patch.end(), {"--patch", ext.substr(1)});
            const Result result = run_cli(with_patch);
            EXPECT_EQ(result.code, cli::EXIT_OK);
            EXPECT_EQ(result.err, modified.err);  // the same warnings
            const Bytes patch = file_bytes(patch_name);
            EXPECT_EQ(result.out, replaced_all(modified.out, c.output, patch_name) + patch_name +
                                      ": " + std::to_string(patch.size()) + " bytes; applies to " +
                                      c.input + " (CRC-32 " + crc_text(c.bytes) + ")\n");
            const Bytes decoded = format == PatchFormat::XDELTA ? decode_xdelta(patch, c.bytes)
                                                                : decode_bps(patch, c.bytes);
            EXPECT_EQ(decoded, want);
        }
        // The patches are written instead of the modified file, which stays
        // as the first run left it.
        EXPECT_EQ(file_bytes(c.output), want);
    }
}

// The real xdelta3 reads the command line's patches. It is a Linux program;
// the Windows build's tests run under Wine, where it cannot be started.
TEST_F(CliPatch, Xdelta3DecodesThem) {
#ifdef _WIN32
    GTEST_SKIP() << "xdelta3 does not run under Wine; the Linux build runs this test";
#else
    ASSERT_EQ(std::system("xdelta3 -V >/dev/null 2>&1"), 0)
        << "xdelta3 is missing: scripts/install-deps installs it";
    for (const PatchCase& c : patch_cases()) {
        SCOPED_TRACE(c.name);
        clear();
        put_file(c.input, c.bytes);
        Args apply = {"apply", c.input, "-o", "modified"};
        apply.insert(apply.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run_cli(apply).code, cli::EXIT_OK);
        Args with_patch = {"apply", c.input, "-o", "p.xdelta", "--patch", "xdelta"};
        with_patch.insert(with_patch.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run_cli(with_patch).code, cli::EXIT_OK);
        const std::string command =
            std::string("xdelta3 -d -s ") + c.input + " p.xdelta decoded 2>stderr";
        const int status = std::system(command.c_str());
        const Bytes message = file_bytes("stderr");
        ASSERT_EQ(status, 0) << std::string(message.begin(), message.end());
        EXPECT_EQ(file_bytes("decoded"), file_bytes("modified"));
    }
#endif
}

TEST_F(CliPatch, NamesForceAndFailures) {
    put_file("song.sseq", song());
    put_file("game.sdat", sound());
    put_file("song_bah.xdelta", {'o', 'l', 'd'});
    const Result song_run = run_cli({"apply", "song.sseq", "--track", "1", "--patch", "xdelta"});
    EXPECT_EQ(song_run.code, cli::EXIT_FAILED);
    EXPECT_EQ(song_run.out, "");
    EXPECT_EQ(song_run.err,
              "quorvel-cli: song.sseq: song_bah.xdelta already exists; add --force to replace "
              "it.\n");
    EXPECT_EQ(file_bytes("song_bah.xdelta"), (Bytes{'o', 'l', 'd'}));

    const Result forced = run_cli({"apply", "song.sseq", "--track", "1", "--patch", "bps", "-o",
                                   "song_bah.xdelta", "--force"});
    EXPECT_EQ(forced.code, cli::EXIT_OK);
    EXPECT_EQ(forced.out.rfind("song_bah.xdelta: 4 cue(s) inserted\nsong_bah.xdelta: ", 0), 0u)
        << forced.out;
    // -o names the patch, whatever its extension; --patch says what it holds.
    const Bytes bps = file_bytes("song_bah.xdelta");
    EXPECT_EQ(decode_bps(bps, song()), file_bytes_of_apply({"apply", "song.sseq", "--track", "1"}));

    // A failing sequence writes no patch.
    const Result failed =
        run_cli({"apply", "game.sdat", "--seq", "SEQ_BGM_FIELD", "--track", "9", "--patch", "bps"});
    EXPECT_EQ(failed.code, cli::EXIT_FAILED);
    EXPECT_EQ(failed.err, "quorvel-cli: game.sdat: SEQ_BGM_FIELD: Track 9 not found.\n");
    EXPECT_FALSE(std::filesystem::exists("game_bah.bps"));
}

TEST_F(CliPatch, UsageErrors) {
    put_file("song.sseq", song());
    const std::string tail =
        std::string(USAGE_TAIL)
            .insert(std::string(USAGE_TAIL).find("Run "),
                    "       quorvel-cli apply FILE... [--seq S] --track N "
                    "[--sdat PATH] [--loop-cues]\n"
                    "                         [--call-cues] --patch xdelta|bps [-o OUT] "
                    "[--force]\n");
    const Failure cases[] = {
        {"no format",
         {"apply", "song.sseq", "--track", "1", "--patch"},
         usage_error("--patch needs xdelta or bps.", tail.c_str())},
        {"another format",
         {"apply", "song.sseq", "--track", "1", "--patch", "ips"},
         usage_error("--patch needs xdelta or bps.", tail.c_str())},
        {"twice",
         {"apply", "song.sseq", "--track", "1", "--patch", "bps", "--patch", "bps"},
         usage_error("--patch is given twice.", tail.c_str())},
        {"not apply",
         {"preview", "song.sseq", "--track", "1", "--patch", "bps"},
         usage_error("--patch is only for apply.", tail.c_str())},
    };
    expect_failures(cases, cli::EXIT_USAGE);

    const Result help = run_cli({"--help"});
    EXPECT_NE(help.out.find("--patch xdelta|bps [-o OUT] [--force]\n"), std::string::npos);
    EXPECT_NE(help.out.find("  --patch xdelta|bps  "), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
