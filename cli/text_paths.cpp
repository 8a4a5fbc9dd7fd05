// UTF-8 out of UTF-16 and UTF-32 code units, and paths from and to UTF-8,
// written by hand so that they behave the same with every standard library.
#include "cli/text_paths.h"

#include <cstdint>
#include <sstream>

namespace quorvel::cli {

namespace {

// Appends one code point as one to four bytes. Surrogates and values above 0x10FFFF are replaced
// first, so the last branch never needs more than four. U+20AC, for example, takes the third
// branch and becomes E2 82 AC.
void put_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
    // A char8_t string is read as UTF-8 by the path on every platform; plain char would be taken
    // in the system's own encoding on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is not read past; it goes to put_utf8 alone and is replaced there.
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            // The increment consumes the low half too. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        put_utf8(out, c);
    }
    return out;
}

std::string utf8_from_wide(std::wstring_view text) {
    if constexpr (sizeof(wchar_t) == 2) {
        return utf8_from_utf16(std::u16string(text.begin(), text.end()));
    } else {
        std::string out;
        for (const wchar_t c : text) {
            // Where wchar_t is signed, a negative value turns into a huge one here and ends as
            // U+FFFD.
            put_utf8(out, static_cast<char32_t>(c));
        }
        return out;
    }
}

std::string hex_text(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

std::string utf8_lines(std::wstring_view text) {
    std::wstring lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows directly; a lone CR, or one at the end, stays.
        if (text[i] != L'\r' || i + 1 == text.size() || text[i + 1] != L'\n') {
            lines += text[i];
        }
    }
    return utf8_from_wide(lines);
}

}  // namespace quorvel::cli
