// A program of the tests run as a second process, and ended as a crash or a
// kill -9 ends it: at once, with no chance to clean up. And a file held open
// the way the atomic writer holds its temporary file. The killed-save tests
// use them to leave what a killed save leaves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

class ChildProcess {
  public:
    // Starts program with args. Throws std::runtime_error when it does not start.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
    // Kills the process if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its process id, as the system names it.
    std::uint64_t id() const { return id_; }

    // Ends it at once (SIGKILL; TerminateProcess) and waits until it has
    // ended, so the system has closed its files and let its locks go.
    void kill();

  private:
    std::uint64_t id_ = 0;
#ifdef _WIN32
    void* handle_ = nullptr;  // the process handle
#endif
    bool running_ = false;
};

// Holds path open as a running save holds its temporary file (locked on
// Linux and macOS, without sharing on Windows) until destroyed. Throws
// std::runtime_error when it cannot open it.
class HeldOpen {
  public:
    explicit HeldOpen(const std::filesystem::path& path);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

  private:
    std::intptr_t file_ = -1;
};

// This process's id, as the system names it.
std::uint64_t this_process_id();

}  // namespace quorvel::testing
