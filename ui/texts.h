// The texts that the window's actions build, as pure functions, so the window
// program and quorvel-cli show the same words and both are tested on Linux.
// Results use BMP characters only, so they are the same code units wherever
// wchar_t is 16 or 32 bits wide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/sdat.h"
#include "model/sseq_file.h"

namespace quorvel {

// What the proposed output name puts behind the input's stem.
inline constexpr wchar_t OUTPUT_SUFFIX[] = L"_bah.sseq";
// The same for an archive, whose output is a whole archive again.
inline constexpr wchar_t ARCHIVE_OUTPUT_SUFFIX[] = L"_bah.sdat";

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

// A loaded status with ". Only the first of N files was opened." behind it when
// file_count is 2 or more, unchanged otherwise; for an archive's status too.
std::wstring only_first_of(std::wstring status, std::uint64_t file_count);

// "Loaded: ARCHIVE › SEQUENCE — N track(s)" (U+203A, then U+2014); ARCHIVE is
// the path's last component, SEQUENCE the name as the archive lists it, each of
// its bytes taken as one code unit (SYMB names are ASCII).
std::wstring archive_loaded_status(const std::filesystem::path& archive,
                                   const std::string& sequence, std::uint64_t track_count);

// The sequence picker's line for one sequence: "SEQ_BGM_TITLE   (no. 12, 2048
// bytes)", name first so a typed prefix finds it; number and size in decimal.
std::wstring picker_item(const SequenceEntry& sequence);

// The picker's heading: "Sequences in NAME:", NAME being the path's last component.
std::wstring picker_heading(const std::filesystem::path& archive);

// The stem of the path's file name followed by "_bah.sseq"; no folder.
// "song.sseq" -> "song_bah.sseq", "a.b.sseq" -> "a.b_bah.sseq",
// ".sseq" -> ".sseq_bah.sseq".
std::wstring proposed_name(const std::filesystem::path& input);

// The same stem rule followed by "_bah.sdat": "game.sdat" -> "game_bah.sdat".
std::wstring archive_proposed_name(const std::filesystem::path& archive);

// At most the first `units` code units of name (the dialog buffer keeps one
// more for its closing NUL).
std::wstring cut_to_units(const std::wstring& name, std::size_t units);

// "Saved correctly.", an empty line, "It were inserted N fixed setvar 2, 1
// command(s)", joined with CR LF.
std::wstring saved_report(std::uint64_t count);

}  // namespace quorvel
