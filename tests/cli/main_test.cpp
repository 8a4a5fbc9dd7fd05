// The built quorvel-cli program run as a separate process, as a build script
// runs it: exact standard output, standard error and exit code, with file
// names passed through the real command line. Runs where a POSIX shell starts
// the program; the Windows build skips it and keeps the in-process tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "insertion/insertion.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/sdat_builder.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace quorvel::testing {
namespace {

#ifndef _WIN32
std::string text_of(const std::filesystem::path& path) {
    const Bytes bytes = file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string shell_quoted(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs the program in the working folder; its output is captured in capture.
// With `piped`, that file comes in on standard input through a pipe.
Result run_program(const Args& args, const std::filesystem::path& capture,
                   const std::string& piped = {}) {
    std::string command = piped.empty() ? std::string() : "cat " + shell_quoted(piped) + " | ";
    command += shell_quoted(QUORVEL_CLI_PATH);
    for (const std::string& arg : args) {
        command += ' ' + shell_quoted(arg);
    }
    const std::filesystem::path out = capture / "stdout.txt";
    const std::filesystem::path err = capture / "stderr.txt";
    command += " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string());
    const int status = std::system(command.c_str());
    Result result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = text_of(out);
    result.err = text_of(err);
    return result;
}
#else
// Never reached: the fixture skips every test first.
Result run_program(const Args&, const std::filesystem::path&, const std::string& = {}) {
    return {};
}
#endif

class CliProgram : public WorkFolder {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "starts the program through a POSIX shell";
#endif
        WorkFolder::SetUp();
    }

    // Outside the working folder, so the captured output is no entry of it.
    TempDir capture_;
};

TEST_F(CliProgram, OutputErrorsAndExitCodes) {
    const std::string song_name = "s\xC3\xB4ng \xE2\x99\xAA.sseq";  // "sông ♪.sseq"
    struct Case {
        const char* name;
        Args args;
        int code;
        std::string out;
        std::string err;
        const char* written;  // the output file of track 1, or nullptr
    };
    const Case cases[] = {
        {"tracks",
         {"tracks", "song.sseq"},
         0,
         "Track 0   (offset 0x0)\nTrack 1   (offset 0x10)\nTrack 2   (offset 0x2A)\n",
         "",
         nullptr},
        {"preview",
         {"preview", "song.sseq", "--track", "2"},
         0,
         "Selected track: 2\nStarting offset: 0x2A\nNecessary insertions: 0\n\n"
         "The program will ALWAYS add:\n    setvar 2, 1\nBytes: B0 02 01 00\n\n"
         "There are no new points to modify in this track.\n",
         "",
         nullptr},
        {"preview of a bad file",
         {"preview", "bad.sseq", "--track", "1"},
         1,
         "",
         "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n",
         nullptr},
        {"batch with a bad file",
         {"apply", "bad.sseq", "song.sseq", "--track", "1"},
         1,
         "song_bah.sseq: 4 cue(s) inserted\n",
         "quorvel-cli: bad.sseq: The file does not start with SSEQ.\n",
         "song_bah.sseq"},
        {"existing output",
         {"apply", "song.sseq", "--track", "1", "-o", "bad.sseq"},
         1,
         "",
         "quorvel-cli: song.sseq: bad.sseq already exists; add --force to replace it.\n",
         nullptr},
        {"output is the input",
         {"apply", "song.sseq", "--track", "1", "-o", "song.sseq", "--force"},
         0,
         "song.sseq: 4 cue(s) inserted\n",
         "",
         "song.sseq"},
        {"non-ASCII name",
         {"apply", song_name, "--track", "1"},
         0,
         "s\xC3\xB4ng \xE2\x99\xAA_bah.sseq: 4 cue(s) inserted\n",
         "",
         "s\xC3\xB4ng \xE2\x99\xAA_bah.sseq"},
        {"unknown track",
         {"apply", "song.sseq", "--track", "9"},
         1,
         "",
         "quorvel-cli: song.sseq: Track 9 not found.\n",
         nullptr},
        {"usage error",
         {"apply", "song.sseq"},
         2,
         "",
         std::string("quorvel-cli: The apply command needs --track N.\n") + USAGE_TAIL,
         nullptr},
        {"version",
         {"--version"},
         0,
         std::string("quorvel-cli ") + QUORVEL_VERSION + "\n",
         "",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        put_file("song.sseq", song());
        put_file("bad.sseq", not_sseq());
        put_file(song_name, song());
        const Result result = run_program(c.args, capture_.path());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        if (c.written != nullptr) {
            EXPECT_EQ(file_bytes(c.written), modified_image(loaded(song()), 1));
        }
    }
}

TEST_F(CliProgram, HelpGoesToStandardOutput) {
    const Result result = run_program({"--help"}, capture_.path());
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Examples:\n  quorvel-cli "), std::string::npos) << result.out;
}

// An archive given through a pipe can be read only once, as it streams by:
// the saved archive and both patches are the bytes a save from the file gives.
TEST_F(CliProgram, AnArchiveThroughAPipeWritesWhatTheFileDoes) {
    SdatSpec spec;
    spec.files = {song(), Bytes(40, 0xBB)};
    spec.sequences = {{0, "SEQ_A"}};
    put_file("game.sdat", sdat_image(spec).bytes);
    for (const std::string patch : {"", "xdelta", "bps"}) {
        SCOPED_TRACE(patch.empty() ? "archive" : patch);
        Args from_file = {"apply", "game.sdat", "--seq", "0", "--track", "1", "-o", "from-file"};
        Args from_pipe = {"apply", "/dev/stdin", "--seq", "0", "--track", "1", "-o", "from-pipe"};
        for (Args* args : {&from_file, &from_pipe}) {
            if (!patch.empty()) {
                args->insert(args->end(), {"--patch", patch});
            }
        }
        const Result file = run_program(from_file, capture_.path());
        ASSERT_EQ(file.code, 0) << file.err;
        const Result pipe = run_program(from_pipe, capture_.path(), "game.sdat");
        ASSERT_EQ(pipe.code, 0) << pipe.err;
        const Bytes written = file_bytes("from-file");
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(file_bytes("from-pipe"), written);
        std::filesystem::remove("from-file");
        std::filesystem::remove("from-pipe");
    }
}

}  // namespace
}  // namespace quorvel::testing
