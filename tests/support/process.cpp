// ChildProcess and HeldOpen on Linux and macOS: fork and exec, SIGKILL and
// waitpid; a file open with an exclusive flock, as the writer takes it.
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvel::testing {

// Starts a second process with fork and exec, ends it with SIGKILL and waits for it, and holds a
// file under an exclusive lock. The destructor goes through kill, and running_ makes a repeated
// call do nothing.
ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers lead into words, which must therefore be complete before this loop and
        // not change until exec.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    id_ = static_cast<std::uint64_t>(child);
    running_ = true;
}

ChildProcess::~ChildProcess() {
    kill();
}

void ChildProcess::kill() {
    if (!running_) {
        return;
    }
    const auto child = static_cast<pid_t>(id_);
    ::kill(child, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait, so it is tried again. Waiting also reaps the child, which
    // would otherwise stay a zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    running_ = false;
}

HeldOpen::HeldOpen(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking.
    if (file < 0 || ::flock(file, LOCK_EX | LOCK_NB) != 0) {
        if (file >= 0) {
            ::close(file);
        }
        throw std::runtime_error("cannot hold " + path.string());
    }
    file_ = file;
}

HeldOpen::~HeldOpen() {
    ::close(static_cast<int>(file_));
}

std::uint64_t this_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

}  // namespace quorvel::testing
