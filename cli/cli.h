// quorvel-cli's work as a function of its arguments, so the tests can run it in
// process: argument parsing, the per-file loop and the exit code. main.cpp only
// turns the platform's arguments into UTF-8; the model and the texts come from
// quorvel_core and quorvel_texts, so the words are the window's own.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // at least one file failed
constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

// Runs one command line; args are the arguments after the program name, in
// UTF-8. Results go to out and failures to err, each line ended by "\n". A
// failing file gives "quorvel-cli: FILE: MESSAGE" (FILE as given), or
// "quorvel-cli: FILE: SEQUENCE: MESSAGE" once --seq has picked a sequence of
// an archive, and the next file still runs. Returns EXIT_OK, EXIT_FAILED, or
// EXIT_USAGE after writing the reason and the short usage text to err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Where apply writes without -o: input's folder, input's stem + "_bah.sseq".
// The rule of proposed_name, applied to the path itself so that any file name
// works on every system.
std::filesystem::path default_output(const std::filesystem::path& input);

// Where apply writes an archive without -o: input's folder, input's stem +
// "_bah.sdat", by the same rule.
std::filesystem::path default_archive_output(const std::filesystem::path& input);

// Paths from and to UTF-8 text; on Linux the bytes pass unchanged.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// UTF-8 of a wide text: UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere. A
// value that is no Unicode scalar value becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

}  // namespace quorvel::cli
