// Whole files out: writing goes through a temporary file beside the target and
// a rename, so a target is either the complete new file or exactly what it
// was. Every file that Quorvel writes goes through write_file_atomically.
// Reading a whole file is the model's own (read_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "model/byte_fields.h"
#include "output/byte_source.h"
#include "output/edit.h"
#include "model/read_file.h"

namespace quorvel {

// Takes the next piece of a file's content; it is done with the bytes when it
// returns, so the caller may reuse their room.
using PutBytes = std::function<void(std::span<const std::uint8_t>)>;

// Writes bytes to a new temporary file in path's folder, closes it (flushed to
// the disk first when path exists, so a crash cannot cost a file the user
// had), then renames it over path. A replaced file keeps its
// permissions. The temporary file is created under a name that did not exist
// (another name is tried when one is taken), so no one else's file is ever
// emptied or removed. On any failure the temporary file is removed and path is
// untouched. path may be a file that was read to make bytes.
// A save that is killed cannot remove its temporary file, so each save first
// removes, in path's folder, the temporary files of this naming
// (NAME.quorvel-PROCESS-NUMBER.tmp) whose writing process no longer runs and
// that no one holds open (the writer holds its file: a lock on Linux and
// macOS, no sharing on Windows). A running save's file is never touched; a
// sweep that cannot look or remove fails nothing.
// Throws "Could not create the output file." when the temporary file cannot be
// made, and "Failed to write the output file." when writing, flushing, closing
// or the rename fails.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same writer for content made piece by piece: `write` is called once,
// after the temporary file is made, and hands the content to its PutBytes in
// order, so a file can be written from its parts without a whole copy in
// memory. A PutBytes throws "Failed to write the output file." as soon as a
// write fails. What write throws is thrown on, after the temporary file is
// removed and with path untouched; the writer's own texts are those above.
void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const PutBytes&)>& write);

// The writer of an output given as an edit of `source`, through the same
// temporary file and rename. When source is a whole file (its path set, offset
// 0), the system first copies the input up to the end of the last range that
// stays in place (copy_file_range or CopyFileW), then the ranges that moved
// are copied from their old positions (copy_file_range with positions on
// Linux, reads and writes in bounded pieces elsewhere), then the new bytes and
// runs are written; on ext2, ext3 and ext4 the output's room is reserved first
// and the copies go through a pipe of the writer's own instead (the same
// bytes, in about half the time). Otherwise the pieces are taken from
// source.view or read through source.read, and small ones gathered before
// they are written, which suits an edit of many small pieces (a song's) held
// in memory. Memory does not grow with the file. source may be path itself.
// Requires: source.size == edit.input_size() (std::invalid_argument).
// Throws "Could not open the file." when source's file cannot be read (a read
// error part-way or a file that shrank included), and the writer's own texts
// above.
void write_file_atomically(const std::filesystem::path& path, const ByteSource& source,
                           const Edit& edit);

namespace detail {

// For tests only: while set, the numbers in the temporary files' names come
// from `next` instead of a random source (nullptr: random again), so a test
// can make the writer meet a name that is taken.
void set_temporary_name_numbers(std::uint64_t (*next)());

// For tests and benchmarks only: how the writer of an edit copies ranges of its source's
// file on Linux while set. Automatic (the default) takes copy_file_range, or
// on ext2, ext3 and ext4 a pipe of the writer's own with the output's room
// reserved first; ReadWrite takes neither, so every byte goes through reads
// and writes. Other systems ignore it.
enum class CopyWay { Automatic, CopyFileRange, Splice, ReadWrite };
void set_copy_way(CopyWay way);

// For tests only: the name this process's writer gives its temporary file for
// target when the name's number is `number`: the target's name, ".quorvel-",
// the process id, "-", the number's low 32 bits, ".tmp", in target's folder.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::uint64_t number);

}  // namespace detail

}  // namespace quorvel
