// Reading a whole file, and the one atomic writer: a temporary file beside the
// target, created under a name that was free, then a rename over it. The calls
// to the operating system sit in the first part, one set per system.
#include "output/file_io.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace quorvel {

namespace {

namespace fs = std::filesystem;

const char* const CANNOT_READ = "Could not open the file.";
const char* const CANNOT_CREATE = "Could not create the output file.";
const char* const WRITE_FAILED = "Failed to write the output file.";

// The room for one piece of a plain copy or of a fill: the writer's memory
// does not grow with the file.
constexpr std::size_t CHUNK = std::size_t{1} << 20;

// The most one system call is asked to move; Windows counts in 32 bits.
constexpr std::uint64_t MAX_CALL = std::uint64_t{1} << 30;

// ---- the operating system's files ----

enum class Claim { Made, Taken, Failed };

#ifdef _WIN32

using Handle = HANDLE;
const Handle NO_FILE = INVALID_HANDLE_VALUE;

Claim create_new(const fs::path& path, Handle& out) {
    out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (out != NO_FILE) {
        return Claim::Made;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return Claim::Taken;
    }
    // A folder of that name is refused as access denied.
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Claim::Taken;
    }
    return Claim::Failed;
}

Handle open_existing_for_writing(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A regular file opened for reading; NO_FILE for anything else.
Handle open_for_reading(const fs::path& path) {
    // Without backup semantics a folder does not open.
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool write_at(Handle file, std::uint64_t pos, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size, MAX_CALL));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
        DWORD written = 0;
        if (!WriteFile(file, data, want, &written, &at) || written == 0) {
            return false;
        }
        pos += written;
        data += written;
        size -= written;
    }
    return true;
}

// Bytes read at pos, 0 at the end of the file, -1 on an error.
std::int64_t read_at(Handle file, std::uint64_t pos, std::uint8_t* data, std::size_t size) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size, MAX_CALL));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD got = 0;
    if (!ReadFile(file, data, want, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

bool set_size(Handle file, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return false;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool flush_to_disk(Handle file) {
    return FlushFileBuffers(file) != 0;
}

void start_writing_back(Handle, std::uint64_t, std::uint64_t) {}

bool close_file(Handle file) {
    return CloseHandle(file) != 0;
}

std::uint64_t this_process() {
    return GetCurrentProcessId();
}

// True only when no process of that id runs here: one that has ended but
// whose object others still hold counts as gone.
bool process_gone(std::uint64_t id) {
    if (id > std::numeric_limits<DWORD>::max()) {
        return true;
    }
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The writer opens its file with no sharing, which holds it until the handle
// is closed, by the writer or by the system when the writer is killed.
void hold_while_writing(Handle) {}

// Deletes path if no one has it open: with no sharing asked, the open fails
// while any handle to it is left.
void remove_if_unused(const fs::path& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

#else

using Handle = int;
constexpr Handle NO_FILE = -1;

bool fits_offset(std::uint64_t pos) {
    return pos <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

Claim create_new(const fs::path& path, Handle& out) {
    // 0666 as for any new file: the user's umask decides.
    do {
        out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (out == NO_FILE && errno == EINTR);
    if (out != NO_FILE) {
        return Claim::Made;
    }
    return errno == EEXIST ? Claim::Taken : Claim::Failed;
}

// A regular file opened for reading; NO_FILE for anything else, as a folder or
// a pipe cannot be read twice.
Handle open_for_reading(const fs::path& path) {
    Handle file = NO_FILE;
    do {
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file == NO_FILE && errno == EINTR);
    if (file == NO_FILE) {
        return NO_FILE;
    }
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return NO_FILE;
    }
    return file;
}

bool write_at(Handle file, std::uint64_t pos, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (!fits_offset(pos)) {
            return false;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, MAX_CALL));
        const ssize_t written = ::pwrite(file, data, want, static_cast<off_t>(pos));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        const auto done = static_cast<std::size_t>(written);
        pos += done;
        data += done;
        size -= done;
    }
    return true;
}

// Bytes read at pos, 0 at the end of the file, -1 on an error.
std::int64_t read_at(Handle file, std::uint64_t pos, std::uint8_t* data, std::size_t size) {
    if (!fits_offset(pos)) {
        return -1;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, MAX_CALL));
    ssize_t got = 0;
    do {
        got = ::pread(file, data, want, static_cast<off_t>(pos));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool set_size(Handle file, std::uint64_t size) {
    if (!fits_offset(size)) {
        return false;
    }
    int result = 0;
    do {
        result = ::ftruncate(file, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool flush_to_disk(Handle file) {
    return ::fsync(file) == 0;
}

// Starts the disk writes of bytes already written, without waiting for them,
// so that the flush before a rename waits for less. Only a head start: an
// error shows in the flush.
void start_writing_back([[maybe_unused]] Handle file, [[maybe_unused]] std::uint64_t from,
                        [[maybe_unused]] std::uint64_t size) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (fits_offset(from) && fits_offset(size)) {
        ::sync_file_range(file, static_cast<off_t>(from), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
    }
#endif
}

// Not retried on EINTR: on Linux the file is closed whatever close says, and
// the error says a delayed write may have failed, so the save fails.
bool close_file(Handle file) {
    return ::close(file) == 0;
}

std::uint64_t this_process() {
    return static_cast<std::uint64_t>(::getpid());
}

// True only when no process of that id runs here. One of another user
// answers EPERM and is running; an id past any pid_t is none.
bool process_gone(std::uint64_t id) {
    if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return true;
    }
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

// The writer's lock on its file, which the system lets go when the writer
// ends, however it ends. A file system without locks gives none: the sweep
// then leaves such files alone.
void hold_while_writing(Handle file) {
    int result = 0;
    do {
        result = ::flock(file, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
}

// Removes path if no writer holds its lock, and only the file that was
// checked: a name that was made again meanwhile is left.
void remove_if_unused(const fs::path& path) {
    Handle file = NO_FILE;
    do {
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (file == NO_FILE && errno == EINTR);
    if (file == NO_FILE) {
        return;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(file, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        ::unlink(path.c_str());
    }
    ::close(file);
}

#endif

// ---- the temporary file's name ----

std::atomic<std::uint64_t (*)()> g_name_numbers{nullptr};

// Enough names for a folder where a few are taken by chance; more taken names
// than this are not chance, and the save stops rather than try forever.
constexpr int NAME_TRIES = 100;

constexpr char NAME_MARK[] = ".quorvel-";
constexpr char NAME_END[] = ".tmp";

// The process id in a name of temporary_name's form; nothing for any other
// name (older ones without an id included).
std::optional<std::uint64_t> writer_of(const std::string& name) {
    const std::size_t mark = name.rfind(NAME_MARK);
    const std::size_t end_size = sizeof NAME_END - 1;
    if (mark == std::string::npos || mark == 0 || name.size() < end_size ||
        name.compare(name.size() - end_size, end_size, NAME_END) != 0) {
        return std::nullopt;
    }
    const std::size_t first = mark + sizeof NAME_MARK - 1;
    const std::size_t dash = name.find('-', first);
    const std::size_t last = name.size() - end_size;
    const auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && to - from <= 19 &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from),
                           name.begin() + static_cast<std::ptrdiff_t>(to),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || dash >= last || !digits(first, dash) ||
        !digits(dash + 1, last)) {
        return std::nullopt;
    }
    return std::stoull(name.substr(first, dash - first));
}

// Removes the temporary files a killed save left in folder: files of this
// writer's naming whose writer no longer runs here and that no one holds
// open. A running save's file is never touched: its process runs, and it
// holds its file. Nothing here fails a save.
void sweep_stale_temporaries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, ec);
    const std::uint64_t self = this_process();
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::directory_entry& entry = *entries;
        // As UTF-8, since the system's narrow code page may not hold every name.
        const std::u8string text = entry.path().filename().u8string();
        const std::optional<std::uint64_t> writer =
            writer_of(std::string(text.begin(), text.end()));
        std::error_code status_ec;
        if (!writer || *writer == self || !entry.is_regular_file(status_ec) ||
            entry.is_symlink(status_ec) || !process_gone(*writer)) {
            continue;
        }
        remove_if_unused(entry.path());
    }
}

class NameSource {
  public:
    NameSource() : next_(g_name_numbers.load()) {
        if (next_ == nullptr) {
            std::random_device seed;
            random_.seed((std::uint64_t{seed()} << 32) | seed());
        }
    }

    fs::path beside(const fs::path& target) {
        return detail::temporary_name(target, next_ != nullptr ? next_() : random_());
    }

  private:
    std::uint64_t (*next_)();
    std::mt19937_64 random_;
};

// A temporary file beside the target, created under a name that did not exist,
// and removed on every way out, a throw from the content's writer included,
// unless it was renamed over its target. Only a name this guard created is
// ever removed: a name that was taken belongs to someone else. The file is
// closed before it is removed or renamed, which Windows needs.
//
// When the rename replaces a file, the content is flushed to the disk first.
// Without it a crash or power cut soon after the save can leave the name
// pointing at a file whose data never reached the disk (file systems that delay
// writing, ext4 and XFS among them, may keep the rename and lose the data), so
// the user's old file would be gone and the new one empty or cut short. A new
// name is not flushed: a crash can then cost only the new file, never a file
// the user had, and a save as a new file (a ROM's game_bah.nds, most often)
// costs no more than a plain copy. The flush costs a few milliseconds for a
// song; for a ROM image the time the disk needs to take the written data
// (about 0.13 s for 136 MiB on a disk that writes 1 GB/s). The folder is not
// flushed after the rename: after a crash then, the target is the old file or
// the new one, whole either way.
class TemporaryFile {
  public:
    // Throws "Could not create the output file." when no name can be created.
    explicit TemporaryFile(const fs::path& target) {
        sweep_stale_temporaries(target.parent_path());
        std::error_code ec;
        early_write_back_ = fs::exists(fs::symlink_status(target, ec));
        NameSource names;
        for (int tries = 0; tries < NAME_TRIES; ++tries) {
            path_ = names.beside(target);
            switch (create_new(path_, file_)) {
                case Claim::Made:
                    made_ = true;
                    hold_while_writing(file_);
                    return;
                case Claim::Taken:
                    continue;
                case Claim::Failed:
                    throw ParseError(CANNOT_CREATE);
            }
        }
        throw ParseError(CANNOT_CREATE);
    }
    ~TemporaryFile() {
        if (file_ != NO_FILE) {
            close_file(file_);
        }
        if (made_ && !renamed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    Handle handle() const { return file_; }

    // When the file will replace one, and so be flushed before the rename,
    // its disk writes are started every WRITE_BACK_STEP bytes while the rest
    // is still being written: the flush then waits for the last step only.
    void write_at(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t piece = early_write_back_
                                          ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                bytes.size(), WRITE_BACK_STEP))
                                          : bytes.size();
            if (!quorvel::write_at(file_, pos, bytes.data(), piece)) {
                throw ParseError(WRITE_FAILED);
            }
            pos += piece;
            bytes = bytes.subspan(piece);
            if (early_write_back_ && pos == written_end_ + piece) {
                written_end_ = pos;
                if (written_end_ - started_to_ >= WRITE_BACK_STEP) {
                    start_writing_back(file_, started_to_, written_end_ - started_to_);
                    started_to_ = written_end_;
                }
            }
        }
    }

    // `count` copies of `fill` at pos, written from a bounded buffer.
    void fill_at(std::uint64_t pos, std::uint8_t fill, std::uint64_t count) {
        const Bytes run(static_cast<std::size_t>(std::min<std::uint64_t>(count, CHUNK)), fill);
        while (count > 0) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, CHUNK));
            write_at(pos, std::span(run).first(piece));
            pos += piece;
            count -= piece;
        }
    }

    void set_size(std::uint64_t size) {
        if (!quorvel::set_size(file_, size)) {
            throw ParseError(WRITE_FAILED);
        }
    }

    // Closes the file, first flushing it to the disk when target exists: a
    // write the system had only accepted can still fail here.
    void finish(const fs::path& target) {
        std::error_code ec;
        const bool replacing = fs::exists(fs::symlink_status(target, ec));
        const bool synced = !replacing || flush_to_disk(file_);
        const bool closed = close_file(file_);
        file_ = NO_FILE;
        if (!synced || !closed) {
            throw ParseError(WRITE_FAILED);
        }
    }

#ifdef _WIN32
    // The name stays ours while the file is closed for the system's copy.
    void close_for_copy() {
        const bool closed = close_file(file_);
        file_ = NO_FILE;
        if (!closed) {
            throw ParseError(WRITE_FAILED);
        }
    }
    void reopen() {
        file_ = open_existing_for_writing(path_);
        if (file_ == NO_FILE) {
            throw ParseError(WRITE_FAILED);
        }
    }
#endif

    // Renames the finished file over target. A replaced file keeps its
    // permissions. They are set after the rename: a read-only temporary could
    // not be removed on Windows if the rename failed.
    void rename_over(const fs::path& target) {
        std::error_code ec;
        const auto old = fs::status(target, ec);
        const bool replacing = !ec && fs::is_regular_file(old);
        fs::rename(path_, target, ec);
        if (ec) {
            throw ParseError(WRITE_FAILED);
        }
        renamed_ = true;
        if (replacing) {
            fs::permissions(target, old.permissions(), ec);
        }
    }

  private:
    static constexpr std::uint64_t WRITE_BACK_STEP = std::uint64_t{4} << 20;

    fs::path path_;
    Handle file_ = NO_FILE;
    bool made_ = false;
    bool renamed_ = false;
    // Writes in order from the start, as most outputs are made: how far they
    // reach, and how far the disk writes were started.
    bool early_write_back_ = false;
    std::uint64_t written_end_ = 0;
    std::uint64_t started_to_ = 0;
};

// The source of a copy, open for reading from the check until the copy is done.
class SourceFile {
  public:
    // Throws "Could not open the file." when path is not a readable file.
    explicit SourceFile(const fs::path& path) : file_(open_for_reading(path)) {
        if (file_ == NO_FILE) {
            throw ParseError(CANNOT_READ);
        }
    }
    ~SourceFile() { close(); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    Handle handle() const { return file_; }
    void close() {
        if (file_ != NO_FILE) {
            close_file(file_);
            file_ = NO_FILE;
        }
    }

  private:
    Handle file_;
};

std::atomic<detail::CopyWay> g_copy_way{detail::CopyWay::Automatic};

// Copies between the source and the temporary file inside the kernel, so the
// bytes never pass through this process. copy_file_range shares the blocks
// where the file system can (Btrfs, XFS) and copies on the server on a network
// share (NFS, SMB). On ext2, ext3 and ext4 it can do neither and falls back
// to moving 64 KiB at a time through a small pipe of its own, laying the new
// file out block by block as it goes. There the writer's own pipe of 1 MiB,
// with the output's blocks reserved in one call first, copies a ROM in about
// half the time (128 MiB: 15 ms against 28 ms). Other systems copy nothing
// here: their reads and writes take over.
class KernelCopier {
  public:
    KernelCopier() = default;
    ~KernelCopier() { close_pipe(); }
    KernelCopier(const KernelCopier&) = delete;
    KernelCopier& operator=(const KernelCopier&) = delete;

    // Reserves the room of an output of `size` bytes in the file out, where
    // that pays. A reservation that fails is left to the writes: they fail
    // for themselves when the room is not there.
    void reserve(Handle out, std::uint64_t size) {
#ifdef __linux__
        if (way(out) == Way::Splice && size > 0 && fits_offset(size)) {
            int result = 0;
            do {
                result = ::fallocate(out, 0, 0, static_cast<off_t>(size));
            } while (result != 0 && errno == EINTR);
        }
#else
        (void)out;
        (void)size;
#endif
    }

    // Moves up to n bytes of in at `from` to out at `to`, and tells how many
    // it moved: fewer, 0 included, at the end of the source, on an error or
    // where the kernel will not copy. The caller's reads and writes then go
    // on from there, and tell a read error from a write error.
    std::uint64_t copy(Handle in, std::uint64_t from, Handle out, std::uint64_t to,
                       std::uint64_t n) {
#ifdef __linux__
        // Each below off_t's limit, so neither sum can overflow.
        if (!fits_offset(n) || !fits_offset(from) || !fits_offset(to) || !fits_offset(from + n) ||
            !fits_offset(to + n)) {
            return 0;
        }
        switch (way(out)) {
            case Way::CopyFileRange:
                return copy_file_range_of(in, from, out, to, n);
            case Way::Splice:
                return splice_of(in, from, out, to, n);
            case Way::Unknown:
            case Way::None:
                break;
        }
#else
        (void)in;
        (void)from;
        (void)out;
        (void)to;
        (void)n;
#endif
        return 0;
    }

  private:
    enum class Way { Unknown, CopyFileRange, Splice, None };

#ifdef __linux__
    // The file system's magic number that ext2, ext3 and ext4 share.
    static constexpr unsigned long EXT_MAGIC = 0xEF53;
    // The pipe's size asked for: the largest that a user may make without
    // privileges (fs.pipe-max-size), and enough that each round moves a
    // megabyte.
    static constexpr int PIPE_SIZE = 1 << 20;

    Way way(Handle out) {
        if (way_ != Way::Unknown) {
            return way_;
        }
        switch (g_copy_way.load()) {
            case detail::CopyWay::CopyFileRange:
                return way_ = Way::CopyFileRange;
            case detail::CopyWay::Splice:
                return way_ = Way::Splice;
            case detail::CopyWay::ReadWrite:
                return way_ = Way::None;
            case detail::CopyWay::Automatic:
                break;
        }
        struct statfs info {};
        const bool ext =
            ::fstatfs(out, &info) == 0 && static_cast<unsigned long>(info.f_type) == EXT_MAGIC;
        return way_ = ext ? Way::Splice : Way::CopyFileRange;
    }

    static std::uint64_t copy_file_range_of(Handle in, std::uint64_t from, Handle out,
                                            std::uint64_t to, std::uint64_t n) {
        std::uint64_t done = 0;
        while (done < n) {
            loff_t in_pos = static_cast<loff_t>(from + done);
            loff_t out_pos = static_cast<loff_t>(to + done);
            const auto want = static_cast<std::size_t>(std::min(n - done, MAX_CALL));
            const ssize_t moved = ::copy_file_range(in, &in_pos, out, &out_pos, want, 0);
            if (moved < 0 && errno == EINTR) {
                continue;
            }
            if (moved <= 0) {
                break;
            }
            done += static_cast<std::uint64_t>(moved);
        }
        return done;
    }

    // Through the pipe: the source's pages go in by reference, and come out
    // copied once into the output's.
    std::uint64_t splice_of(Handle in, std::uint64_t from, Handle out, std::uint64_t to,
                            std::uint64_t n) {
        if (!open_pipe()) {
            return 0;
        }
        std::uint64_t done = 0;
        while (done < n) {
            loff_t in_pos = static_cast<loff_t>(from + done);
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(n - done, pipe_size_));
            const ssize_t got = ::splice(in, &in_pos, pipe_[1], nullptr, want, SPLICE_F_MOVE);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            auto left = static_cast<std::size_t>(got);
            loff_t out_pos = static_cast<loff_t>(to + done);
            while (left > 0) {
                const ssize_t put = ::splice(pipe_[0], nullptr, out, &out_pos, left, SPLICE_F_MOVE);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    // What the pipe still holds never reached the output: a
                    // new pipe starts empty, and the caller goes on from the
                    // last byte written.
                    close_pipe();
                    return done + (static_cast<std::size_t>(got) - left);
                }
                left -= static_cast<std::size_t>(put);
            }
            done += static_cast<std::uint64_t>(got);
        }
        return done;
    }

    bool open_pipe() {
        if (pipe_[0] != NO_FILE) {
            return true;
        }
        if (::pipe2(pipe_, O_CLOEXEC) != 0) {
            pipe_[0] = pipe_[1] = NO_FILE;
            return false;
        }
        // A smaller pipe (the system's limit reached) still copies, in more
        // rounds.
        ::fcntl(pipe_[1], F_SETPIPE_SZ, PIPE_SIZE);
        const int size = ::fcntl(pipe_[1], F_GETPIPE_SZ);
        if (size <= 0) {
            close_pipe();
            return false;
        }
        pipe_size_ = static_cast<std::size_t>(size);
        return true;
    }

    void close_pipe() {
        for (Handle& end : pipe_) {
            if (end != NO_FILE) {
                ::close(end);
                end = NO_FILE;
            }
        }
    }

    Handle pipe_[2] = {NO_FILE, NO_FILE};
    std::size_t pipe_size_ = 0;
    Way way_ = Way::Unknown;
#else
    void close_pipe() {}
#endif
};

// Copies the first `limit` bytes of source (fewer when it is shorter) to the
// start of the temporary file.
void copy_start(const fs::path& source_path, SourceFile& source, TemporaryFile& out,
                std::uint64_t limit, KernelCopier& kernel) {
#ifdef _WIN32
    // CopyFileW copies the whole file, onto the name this writer created;
    // set_size then cuts it. It gives the copy the source's attributes, and a
    // read-only copy could not be patched: a saved file gets plain ones.
    (void)limit;
    (void)kernel;
    source.close();
    out.close_for_copy();
    if (!CopyFileW(source_path.c_str(), out.path().c_str(), FALSE)) {
        throw ParseError(WRITE_FAILED);
    }
    const DWORD attributes = GetFileAttributesW(out.path().c_str());
    const DWORD unwanted = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        ((attributes & unwanted) != 0 &&
         !SetFileAttributesW(out.path().c_str(), attributes & ~unwanted))) {
        throw ParseError(WRITE_FAILED);
    }
    out.reopen();
#else
    (void)source_path;
    // Where the kernel will not copy (another file system, an old kernel),
    // the plain copy below goes on from where it stopped; it also tells a
    // read error from a write error.
    std::uint64_t copied = kernel.copy(source.handle(), 0, out.handle(), 0, limit);
    Bytes buffer;
    while (copied < limit) {
        if (buffer.empty()) {
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit - copied, CHUNK)));
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - copied, CHUNK));
        if (!fits_offset(copied)) {
            throw ParseError(CANNOT_READ);
        }
        const ssize_t got = ::pread(source.handle(), buffer.data(), std::min(want, buffer.size()),
                                    static_cast<off_t>(copied));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ParseError(CANNOT_READ);
        }
        if (got == 0) {
            break;
        }
        out.write_at(copied, std::span(buffer).first(static_cast<std::size_t>(got)));
        copied += static_cast<std::uint64_t>(got);
    }
#endif
}

// Copies n bytes of source at `from` to the temporary file at `to`: by the
// kernel where it can, otherwise through one bounded buffer. Throws "Could not
// open the file." when the source cannot be read or ends early.
void copy_range(SourceFile& source, std::uint64_t from, TemporaryFile& out, std::uint64_t to,
                std::uint64_t n, Bytes& buffer, KernelCopier& kernel) {
    const std::uint64_t moved = kernel.copy(source.handle(), from, out.handle(), to, n);
    from += moved;
    to += moved;
    n -= moved;
    while (n > 0) {
        if (buffer.empty()) {
            buffer.resize(CHUNK);
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
        const std::int64_t got = read_at(source.handle(), from, buffer.data(), want);
        if (got <= 0) {
            throw ParseError(CANNOT_READ);
        }
        const auto done = static_cast<std::size_t>(got);
        out.write_at(to, std::span(buffer).first(done));
        from += done;
        to += done;
        n -= done;
    }
}

// The pieces that do not stay in place, gathered into one buffer of output
// before it is written, with short copies taken from a window of the source
// read ahead: an archive whose songs each grew moves thousands of short
// ranges, and a system call for each would cost more than the bytes. Long
// pieces go straight to the file (copies by the kernel where it can).
class Gathered {
  public:
    Gathered(SourceFile& source, std::uint64_t source_size, TemporaryFile& out,
             KernelCopier& kernel)
        : source_(source), source_size_(source_size), out_(out), kernel_(kernel) {}

    void copy(std::uint64_t pos, std::uint64_t from, std::uint64_t n, Bytes& buffer) {
        if (n >= WINDOW) {
            flush();
            copy_range(source_, from, out_, pos, n, buffer, kernel_);
            return;
        }
        if (from < window_from_ || from - window_from_ > window_.size() ||
            window_.size() - (from - window_from_) < n) {
            read_window(from, n);
        }
        const auto at = static_cast<std::ptrdiff_t>(from - window_from_);
        append(pos, std::span(window_).subspan(static_cast<std::size_t>(at),
                                               static_cast<std::size_t>(n)));
    }

    void bytes(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
        if (bytes.size() >= WINDOW) {
            flush();
            out_.write_at(pos, bytes);
            return;
        }
        append(pos, bytes);
    }

    void fill(std::uint64_t pos, std::uint8_t fill, std::uint64_t n) {
        if (n >= WINDOW) {
            flush();
            out_.fill_at(pos, fill, n);
            return;
        }
        start_at(pos, n);
        pending_.insert(pending_.end(), static_cast<std::size_t>(n), fill);
    }

    // Writes what is gathered; call before the output is finished.
    void flush() {
        if (!pending_.empty()) {
            out_.write_at(pending_pos_, pending_);
            pending_.clear();
        }
    }

  private:
    // Short pieces gather up to this; pieces this long or longer go alone.
    static constexpr std::uint64_t WINDOW = std::uint64_t{1} << 16;
    // What is gathered is written once it would pass this: each page of the
    // buffer costs a fault when first touched, more than the few more writes
    // a smaller one takes (an archive whose every song changed writes
    // megabytes of new bytes through it).
    static constexpr std::uint64_t PENDING = std::uint64_t{256} << 10;

    // Makes pos, n bytes long, the next bytes of what is gathered.
    void start_at(std::uint64_t pos, std::uint64_t n) {
        if (!pending_.empty() &&
            (pending_pos_ + pending_.size() != pos || pending_.size() + n > PENDING)) {
            flush();
        }
        if (pending_.empty()) {
            pending_pos_ = pos;
        }
    }

    void append(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
        start_at(pos, bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }

    // The source from `from` on, at least n bytes of it. Throws CANNOT_READ
    // when the file ends first.
    void read_window(std::uint64_t from, std::uint64_t n) {
        const std::uint64_t want =
            std::min(std::max(n, WINDOW), from < source_size_ ? source_size_ - from : 0);
        window_.resize(static_cast<std::size_t>(want));
        window_from_ = from;
        std::size_t got = 0;
        while (got < window_.size()) {
            const std::int64_t k =
                read_at(source_.handle(), from + got, window_.data() + got, window_.size() - got);
            if (k <= 0) {
                break;
            }
            got += static_cast<std::size_t>(k);
        }
        window_.resize(got);
        if (got < n) {
            throw ParseError(CANNOT_READ);
        }
    }

    SourceFile& source_;
    std::uint64_t source_size_;
    TemporaryFile& out_;
    KernelCopier& kernel_;
    Bytes window_;
    std::uint64_t window_from_ = 0;
    Bytes pending_;
    std::uint64_t pending_pos_ = 0;
};

// The end of the last piece that stays where it was in the input: the part of
// the output that a plain copy of the input gives.
std::uint64_t in_place_end(const Edit& edit) {
    std::uint64_t pos = 0;
    std::uint64_t end = 0;
    for (const EditPiece& piece : edit.pieces()) {
        if (piece.kind == EditPiece::Kind::COPY && piece.from == pos) {
            end = pos + piece.size;
        }
        pos += piece.size;
    }
    return end;
}

// The edit written from its source's file: the system's copy of the part in
// place, then every other piece at its position.
void write_from_file(const fs::path& path, const fs::path& source_path, const Edit& edit) {
    SourceFile input(source_path);
    // A file that changed size since the edit was made is not its input.
    std::error_code ec;
    if (fs::file_size(source_path, ec) != edit.input_size() || ec) {
        throw ParseError(CANNOT_READ);
    }
    TemporaryFile temporary(path);
    KernelCopier kernel;
    kernel.reserve(temporary.handle(), edit.output_size());
    const std::uint64_t limit = in_place_end(edit);
    if (limit > 0) {
        copy_start(source_path, input, temporary, limit, kernel);
    }
#ifdef _WIN32
    // CopyFileW closed the source for its own copy.
    std::optional<SourceFile> reopened;
    if (limit > 0) {
        reopened.emplace(source_path);
    }
    SourceFile& source = reopened ? *reopened : input;
#else
    SourceFile& source = input;
#endif
    temporary.set_size(edit.output_size());
    Bytes buffer;
    Gathered gathered(source, edit.input_size(), temporary, kernel);
    std::uint64_t pos = 0;
    for (const EditPiece& piece : edit.pieces()) {
        switch (piece.kind) {
            case EditPiece::Kind::COPY:
                if (piece.from != pos || pos + piece.size > limit) {
                    gathered.copy(pos, piece.from, piece.size, buffer);
                }
                break;
            case EditPiece::Kind::BYTES:
                gathered.bytes(pos, piece.bytes);
                break;
            case EditPiece::Kind::FILL:
                gathered.fill(pos, piece.fill, piece.size);
                break;
        }
        pos += piece.size;
    }
    gathered.flush();
    // Windows renames over a file only when no one has it open.
    source.close();
    input.close();
    temporary.finish(path);
    temporary.rename_over(path);
}

// Small pieces are gathered to about this size before they are written, so a
// content made of many short ranges costs few system calls.
constexpr std::size_t GATHER = std::size_t{1} << 16;

}  // namespace

namespace detail {

void set_temporary_name_numbers(std::uint64_t (*next)()) {
    g_name_numbers.store(next);
}

void set_copy_way(CopyWay way) {
    g_copy_way.store(way);
}

// The writer's process id in the name tells a sweep whether its writer can
// still be at work.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::uint64_t number) {
    std::filesystem::path name = target.filename();
    name += NAME_MARK + std::to_string(this_process()) + "-" + std::to_string(number & 0xFFFFFFFF) +
            NAME_END;
    return target.parent_path() / name;
}

}  // namespace detail

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    write_file_atomically(path, [bytes](const PutBytes& put) { put(bytes); });
}

void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const PutBytes&)>& write) {
    TemporaryFile temporary(path);
    std::uint64_t written = 0;
    Bytes gathered;
    const auto flush = [&] {
        temporary.write_at(written, gathered);
        written += gathered.size();
        gathered.clear();
    };
    write([&](std::span<const std::uint8_t> piece) {
        if (gathered.size() + piece.size() > GATHER) {
            flush();
        }
        if (piece.size() >= GATHER) {
            temporary.write_at(written, piece);
            written += piece.size();
            return;
        }
        gathered.insert(gathered.end(), piece.begin(), piece.end());
    });
    flush();
    temporary.finish(path);
    temporary.rename_over(path);
}

void write_file_atomically(const std::filesystem::path& path, const ByteSource& source,
                           const Edit& edit) {
    if (source.size != edit.input_size()) {
        throw std::invalid_argument("The input is not the one the edit was made for.");
    }
    if (!source.path.empty() && source.offset == 0) {
        write_from_file(path, source.path, edit);
        return;
    }
    write_file_atomically(path, [&](const PutBytes& put) {
        for (const EditPiece& piece : edit.pieces()) {
            switch (piece.kind) {
                case EditPiece::Kind::COPY:
                    if (!source.view.empty()) {
                        put(source.view.subspan(static_cast<std::size_t>(piece.from),
                                                static_cast<std::size_t>(piece.size)));
                        break;
                    }
                    for (std::uint64_t done = 0; done < piece.size;) {
                        const std::uint64_t n = std::min<std::uint64_t>(piece.size - done, CHUNK);
                        put(source.read(piece.from + done, n));
                        done += n;
                    }
                    break;
                case EditPiece::Kind::BYTES:
                    put(piece.bytes);
                    break;
                case EditPiece::Kind::FILL: {
                    const Bytes run(
                        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size, CHUNK)),
                        piece.fill);
                    for (std::uint64_t done = 0; done < piece.size; done += run.size()) {
                        put(std::span(run).first(static_cast<std::size_t>(
                            std::min<std::uint64_t>(piece.size - done, run.size()))));
                    }
                    break;
                }
            }
        }
    });
}

}  // namespace quorvel
