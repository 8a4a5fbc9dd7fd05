// Entry point of quorvel-cli: hands the arguments to run() as UTF-8 and returns
// its exit code. Windows passes arguments as UTF-16 only to wmain, so that is
// the entry point there; output is UTF-8 bytes on every system.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/text_paths.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(quorvel::cli::utf8_from_wide(argv[i]));
    }
    return quorvel::cli::run(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::cli::run(args, std::cout, std::cerr);
}
#endif
