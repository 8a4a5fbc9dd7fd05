// The texts that the window's actions build, as pure functions, so the window
// program and quorvel-cli show the same words and both are tested on Linux.
// Results use BMP characters only, so they are the same code units wherever
// wchar_t is 16 or 32 bits wide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/sseq_file.h"

namespace quorvel {

// What the proposed output name puts behind the input's stem.
inline constexpr wchar_t OUTPUT_SUFFIX[] = L"_bah.sseq";

// "Track 12   (offset 0x1A4)": decimal number, upper-case hex offset.
std::wstring track_item(const TrackInfo& track);

// "Loaded: NAME — N track(s)"; NAME is the path's last component, empty when
// the path has no file name.
std::wstring loaded_status(const std::filesystem::path& path, std::uint64_t track_count);

// The status after a drop or a command line that named file_count files, of
// which only the first, path, was opened: loaded_status followed by
// ". Only the first of N files was opened." when file_count is 2 or more, and
// loaded_status alone otherwise.
std::wstring loaded_first_status(const std::filesystem::path& path, std::uint64_t track_count,
                                 std::uint64_t file_count);

// The stem of the path's file name followed by "_bah.sseq"; no folder.
// "song.sseq" -> "song_bah.sseq", "a.b.sseq" -> "a.b_bah.sseq",
// ".sseq" -> ".sseq_bah.sseq".
std::wstring proposed_name(const std::filesystem::path& input);

// At most the first `units` code units of name (the dialog buffer keeps one
// more for its closing NUL).
std::wstring cut_to_units(const std::wstring& name, std::size_t units);

// "Saved correctly.", an empty line, "It were inserted N fixed setvar 2, 1
// command(s)", joined with CR LF.
std::wstring saved_report(std::uint64_t count);

}  // namespace quorvel
