// Text and path conversions of quorvel-cli: arguments and output are UTF-8 on
// every system, while paths and the window's texts are whatever the platform
// uses. Nothing here knows a command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::cli {

// Paths from and to UTF-8 text; on Linux the bytes pass unchanged.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// UTF-8 of a wide text: UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere. A
// value that is no Unicode scalar value becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// "0x" and the value in upper-case hex, as offsets are shown: "0x7C5200".
std::string hex_text(std::uint64_t value);

// UTF-8 lines of one of the window's multi-line texts: its CR LF line ends
// become "\n", which the streams write as the platform's own line end.
std::string utf8_lines(std::wstring_view text);

}  // namespace quorvel::cli
