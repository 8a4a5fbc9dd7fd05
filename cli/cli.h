// quorvel-cli's work as a function of its arguments, so the tests can run it in
// process: argument parsing, the commands and the exit code. main.cpp only
// turns the platform's arguments into UTF-8; the model and the texts come from
// quorvel_core and quorvel_texts, so the words are the window's own.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvel::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // at least one file failed
constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

// Runs one command line; args are the arguments after the program name, in
// UTF-8. Results go to out and failures to err, each line ended by "\n". A
// failing file gives "quorvel-cli: FILE: MESSAGE" (FILE as given), or
// "quorvel-cli: FILE: SEQUENCE: MESSAGE" when the failure is one sequence's of
// an archive, and the next file still runs. Returns EXIT_OK, EXIT_FAILED, or
// EXIT_USAGE after writing the reason and the short usage text to err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorvel::cli
