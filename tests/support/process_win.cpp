// ChildProcess and HeldOpen on Windows: CreateProcessW, TerminateProcess and a
// wait on the process; a file open without sharing, as the writer opens it.
#include "tests/support/process.h"

#include <stdexcept>

#ifndef STRICT
#define STRICT
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quorvel::testing {

namespace {

// One word of a command line, quoted as the runtime's splitter reads it back.
std::wstring quoted(const std::wstring& word) {
    std::wstring text = L"\"";
    // Backslashes are special only before a quote, so a run of them is counted and written once
    // the next character is known.
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote: one backslash and a
        // quote become three backslashes and a quote.
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    // The closing quote follows, so a run at the end is doubled as well.
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
    std::wstring command = quoted(program.wstring());
    for (const std::string& arg : args) {
        command += L" " + quoted(std::filesystem::path(arg).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // With no application name given, the program is the first word of the command line. The call
    // may write to that buffer, so it gets a mutable string.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("CreateProcessW failed");
    }
    // The thread handle is not used again; the process handle is kept for kill and closed by the
    // destructor.
    CloseHandle(process.hThread);
    handle_ = process.hProcess;
    id_ = process.dwProcessId;
    running_ = true;
}

ChildProcess::~ChildProcess() {
    kill();
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
    }
}

void ChildProcess::kill() {
    if (!running_) {
        return;
    }
    TerminateProcess(static_cast<HANDLE>(handle_), 9);
    // TerminateProcess returns before the process is gone, so the wait is what makes its end
    // certain.
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    running_ = false;
}

HeldOpen::HeldOpen(const std::filesystem::path& path) {
    // Share mode 0 makes other opens of the file fail until the handle is closed.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold " + path.string());
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
}

HeldOpen::~HeldOpen() {
    CloseHandle(reinterpret_cast<HANDLE>(file_));
}

std::uint64_t this_process_id() {
    return GetCurrentProcessId();
}

}  // namespace quorvel::testing
