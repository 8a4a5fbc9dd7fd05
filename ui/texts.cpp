// Pure builders of the window's texts; each uses a fresh formatter so no number
// format carries over from one text to the next.
#include "ui/texts.h"

#include <sstream>

#include "rom/nds.h"

namespace quorvel {
namespace {

template <class Units>
std::wstring to_wide(const Units& units) {
    std::wstring text;
    text.reserve(units.size());
    for (const auto unit : units) {
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// The UTF-16 and UTF-32 forms of a path do not depend on the C locale, where
// wstring() does on Linux and throws for non-ASCII names there.
std::wstring wide(const std::filesystem::path& name) {
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return to_wide(name.u16string());
    } else {
        return to_wide(name.u32string());
    }
}

// SYMB names are ASCII; any other byte still becomes one BMP unit, never an error.
std::wstring wide_name(const std::string& name) {
    std::wstring text;
    text.reserve(name.size());
    for (const char byte : name) {
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}

// UTF-8 as the ROM's file names hold it (Latin-1 names, so one or two bytes a
// character); a byte that starts no valid sequence becomes one unit as it is,
// so no name ever fails to show.
std::wstring wide_utf8(const std::string& text) {
    std::wstring wide_text;
    wide_text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte >= 0xC2 && byte <= 0xDF && (next & 0xC0) == 0x80) {
            wide_text.push_back(static_cast<wchar_t>(((byte & 0x1Fu) << 6) | (next & 0x3Fu)));
            ++i;
        } else {
            wide_text.push_back(static_cast<wchar_t>(byte));
        }
    }
    return wide_text;
}

}  // namespace

std::wstring without_mnemonic(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;  // the marked letter, or the second of "&&"
        }
        shown.push_back(text[i]);
    }
    return shown;
}

std::wstring track_item(const TrackInfo& track) {
    std::wostringstream text;
    text << L"Track " << track.track << L"   (offset 0x" << std::hex << std::uppercase
         << track.offset << L")";
    return text.str();
}

std::wstring loaded_status(const std::filesystem::path& path, std::uint64_t track_count) {
    std::wostringstream text;
    text << L"Loaded: " << wide(path.filename()) << L" \u2014 " << track_count << L" track(s)";
    return text.str();
}

std::wstring only_first_of(std::wstring status, std::uint64_t file_count) {
    if (file_count >= 2) {
        status += L". Only the first of " + std::to_wstring(file_count) + L" files was opened.";
    }
    return status;
}

std::wstring archive_loaded_status(const std::filesystem::path& archive,
                                   const std::string& sequence, std::uint64_t track_count) {
    std::wostringstream text;
    text << L"Loaded: " << wide(archive.filename()) << L" \u203A " << wide_name(sequence)
         << L" \u2014 " << track_count << L" track(s)";
    return text.str();
}

std::wstring picker_line(const SequenceEntry& sequence, std::optional<std::uint64_t> tracks,
                         const std::string& archive) {
    std::wostringstream text;
    if (!archive.empty()) {
        text << wide_utf8(archive) << L'\t';
    }
    text << sequence.number << L'\t' << wide_name(sequence.name) << L'\t';
    if (tracks) {
        text << *tracks << L" track(s)";
    } else {
        text << L"does not load";
    }
    return text.str();
}

std::wstring picker_heading(const std::filesystem::path& archive) {
    return L"Sequences in " + wide(archive.filename()) + L":";
}

std::wstring proposed_name(const std::filesystem::path& input) {
    return wide(input.stem()) + OUTPUT_SUFFIX;
}

std::wstring archive_proposed_name(const std::filesystem::path& archive) {
    return wide(archive.stem()) + ARCHIVE_OUTPUT_SUFFIX;
}

std::filesystem::path rom_output_name(const std::filesystem::path& rom) {
    std::filesystem::path name = rom.stem();
    name += ROM_OUTPUT_SUFFIX;
    name += has_rom_extension(rom) ? rom.extension() : std::filesystem::path(u".nds");
    return name;
}

std::wstring rom_proposed_name(const std::filesystem::path& rom) {
    return wide(rom_output_name(rom));
}

std::wstring cut_to_units(const std::wstring& name, std::size_t units) {
    return name.substr(0, units);
}

std::wstring save_dialog_text(const std::filesystem::path& folder, const std::wstring& name,
                              std::size_t units) {
    if (!folder.empty()) {
        std::wstring joined = wide(folder);
        if (joined.back() != L'/' &&
            joined.back() != static_cast<wchar_t>(folder.preferred_separator)) {
            joined += static_cast<wchar_t>(folder.preferred_separator);
        }
        joined += name;
        if (joined.size() <= units) {
            return joined;
        }
    }
    return cut_to_units(name, units);
}

std::wstring saved_report(std::uint64_t count) {
    std::wostringstream text;
    text << L"Saved correctly.\r\n\r\nIt were inserted " << count
         << L" fixed setvar 2, 1 command(s)";
    return text.str();
}

std::wstring saved_file_report(std::uint64_t count, const std::filesystem::path& path) {
    return saved_report(count) + L"\r\n\r\nWritten: " + wide(path.filename());
}

std::wstring with_warnings(std::wstring report, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        report += L"\r\n\r\n" + wide_utf8(warning);
    }
    return report;
}

std::optional<PatchFormat> patch_of_save_type(std::uint32_t type) {
    if (type == 2) {
        return PatchFormat::XDELTA;
    }
    if (type == 3) {
        return PatchFormat::BPS;
    }
    return std::nullopt;
}

std::wstring name_for_save_type(const std::wstring& name, std::uint32_t type,
                                const std::wstring& modified) {
    const std::optional<PatchFormat> patch = patch_of_save_type(type);
    if (type != 1 && !patch) {
        return name;
    }
    const std::string_view ext = patch ? patch_extension(*patch) : std::string_view();
    const std::wstring extension = patch ? std::wstring(ext.begin(), ext.end()) : modified;
    // The extension starts at the last dot of the last component, unless
    // that dot starts the component (".nds" is a name, not an extension).
    const std::size_t slash = name.find_last_of(L"\\/");
    const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind(L'.');
    const bool has_extension = dot != std::wstring::npos && dot > start;
    return (has_extension ? name.substr(0, dot) : name) + extension;
}

std::wstring saved_patch_report(std::uint64_t count, PatchFormat format,
                                const std::string& summary) {
    return saved_report(count) +
           (format == PatchFormat::XDELTA ? L"\r\n\r\nWritten, as an xdelta patch:\r\n"
                                          : L"\r\n\r\nWritten, as a BPS patch:\r\n") +
           wide_utf8(summary);
}

std::wstring saved_status(const std::filesystem::path& path) {
    return L"File saved correctly: " + wide(path);
}

std::wstring no_points_status(const TrackInfo& track) {
    std::wostringstream text;
    text << L"Track " << track.track << L" has no note after a wait: nothing to insert.";
    return text.str();
}

std::wstring coverage_line(const Coverage& coverage) {
    std::wostringstream text;
    text << L"Cues: " << coverage.insertion_points << L" of " << coverage.region_notes
         << L" notes. Reached only through calls, without a cue: " << call_only_notes(coverage)
         << L" notes. Jumps and calls to a cued note: " << coverage.pointers_to_cues.size() << L".";
    return text.str();
}

std::wstring failed_open_text(const std::filesystem::path& path, const std::string* sequence,
                              const std::wstring& message, const std::string* archive) {
    std::wstring text = wide(path.filename()) + L": ";
    if (archive != nullptr) {
        text += wide_utf8(*archive) + L": ";
    }
    if (sequence != nullptr) {
        text += wide_name(*sequence) + L": ";
    }
    return text + message;
}

std::wstring open_filter() {
    std::wstring patterns;
    std::wstring pairs;
    for (const FileKind& kind : OPEN_KINDS) {
        patterns += (patterns.empty() ? L"" : L";") + std::wstring(kind.pattern);
        pairs +=
            kind.name + (L" (" + std::wstring(kind.pattern) + L")") + L'\0' + kind.pattern + L'\0';
    }
    std::wstring filter = OPEN_ALL_KINDS + (L" (" + patterns + L")") + L'\0' + patterns + L'\0';
    filter += pairs;
    filter += std::wstring(L"All files (*.*)") + L'\0' + L"*.*" + L'\0' + L'\0';
    return filter;
}

}  // namespace quorvel
