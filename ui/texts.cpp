// Pure builders of the window's texts; each uses a fresh formatter so no number
// format carries over from one text to the next.
#include "ui/texts.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "rom/nds.h"
#include "ui/ids.h"

namespace quorvel {
namespace {

// Every name in these texts becomes wide by one of three routes: file paths through wide, SYMB
// names through wide_name, and UTF-8 text (archive paths, warnings, summaries) through wide_utf8.
// This template serves the first. It copies unit for unit and decodes nothing, so the caller must
// pass units that already suit the width of wchar_t.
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
    // Both branches must compile on each platform, since this function is no template; to_wide
    // accepts either string type. A 16-bit wchar_t takes UTF-16, where a character outside the BMP
    // stays a surrogate pair, and a 32-bit one takes UTF-32, where it is a single unit.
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
        // Plain char may be signed. Without the inner cast the byte 0xE9 would be extended by its
        // sign and come out as 0xFFE9 instead of 0x00E9.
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
        // At the last byte next is 0, which fails the continuation test below, so a sequence cut
        // off by the end of the text falls to the else branch and nothing is read past the end.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        // Lead bytes of two-byte sequences only. 0xC0 and 0xC1 are left out because they could
        // only start overlong forms of ASCII, which UTF-8 forbids.
        if (byte >= 0xC2 && byte <= 0xDF && (next & 0xC0) == 0x80) {
            // Five bits of the lead byte and six of the next one: 0xC3 0xA9 gives (0x03 << 6) |
            // 0x29 = 0xE9. The extra ++i then skips the byte just used.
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
        // An ampersand is dropped only when something follows it, so one at the very end of the
        // text is kept. After the skip the next character is pushed without being tested, which is
        // how "A && B" becomes "A & B".
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;  // the marked letter, or the second of "&&"
        }
        shown.push_back(text[i]);
    }
    return shown;
}

std::wstring track_item(const TrackInfo& track) {
    std::wostringstream text;
    // std::hex stays in force for every integer written after it, so the decimal track number has
    // to go out first. A number added behind the offset would need std::dec.
    text << L"Track " << track.track << L"   (offset 0x" << std::hex << std::uppercase
         << track.offset << L")";
    return text.str();
}

std::wstring window_title(const std::filesystem::path& path, const std::string* sequence) {
    if (path.empty()) {
        return APP_TITLE;
    }
    std::wstring title = wide(path.filename());
    // A null pointer means a loose song and leaves the middle part out; an empty name is not the
    // same and would still bring the separator.
    if (sequence != nullptr) {
        title += L" \u203A " + wide_name(*sequence);
    }
    return title + L" \u2014 " + APP_TITLE;
}

std::wstring loaded_status(const std::filesystem::path& path, std::uint64_t track_count) {
    std::wostringstream text;
    text << L"Loaded: " << wide(path.filename()) << L" \u2014 " << track_count << L" track(s)";
    return text.str();
}

std::wstring only_first_of(std::wstring status, std::uint64_t file_count) {
    // Counts of 0 and 1 leave the status as it came, since then no file was passed over.
    if (file_count >= 2) {
        // A status may end in a sentence of its own already.
        status += status.ends_with(L'.') ? L" " : L". ";
        status += L"Only the first of " + std::to_wstring(file_count) + L" files was opened.";
    }
    return status;
}

std::wstring with_cued_tracks(std::wstring status, const std::vector<std::int32_t>& tracks) {
    if (tracks.empty()) {
        return status;
    }
    std::wostringstream text;
    text << status << (tracks.size() == 1 ? L". Track " : L". Tracks ");
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        // The first item gets no separator, the last " and ", those between a comma: 1, 2, 4 gives
        // "1, 2 and 4". The test for k == 0 must come first, or a single track, being first and
        // last at once, would start with " and ".
        text << (k == 0 ? L"" : k + 1 == tracks.size() ? L" and " : L", ") << tracks[k];
    }
    text << (tracks.size() == 1 ? L" already has its cues" : L" already have their cues")
         << L": this file was saved with them.";
    return text.str();
}

std::wstring archive_loaded_status(const std::filesystem::path& archive,
                                   const std::string& sequence, std::uint64_t track_count,
                                   const std::string& archive_path) {
    std::wostringstream text;
    text << L"Loaded: " << wide(archive.filename()) << L" \u203A ";
    if (!archive_path.empty()) {
        text << wide_utf8(archive_path) << L" \u203A ";
    }
    text << wide_name(sequence) << L" \u2014 " << track_count << L" track(s)";
    return text.str();
}

std::wstring picker_line(const SequenceEntry& sequence, std::optional<std::uint64_t> tracks,
                         const std::string& archive) {
    std::wostringstream text;
    // The archive column exists only when a path is given, so the lines of one list must all be
    // built with an archive or all without, or their columns would not line up.
    if (!archive.empty()) {
        text << wide_utf8(archive) << L'\t';
    }
    text << sequence.number << L'\t' << wide_name(sequence.name) << L'\t';
    // What is tested is whether there is a count, not its value: a sequence that loaded with no
    // tracks reads "0 track(s)", not "does not load".
    if (tracks) {
        text << *tracks << L" track(s)";
    } else {
        text << L"does not load";
    }
    text << L'\t' << size_text(sequence.size);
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

// Returns a path rather than a wstring, so the name keeps its native characters for real file use;
// rom_proposed_name converts it for display.
std::filesystem::path rom_output_name(const std::filesystem::path& rom) {
    std::filesystem::path name = rom.stem();
    // += extends the name itself, where /= would start a new path component.
    name += ROM_OUTPUT_SUFFIX;
    // The ROM's own extension is copied as it is spelt, letter case included.
    name += has_rom_extension(rom) ? rom.extension() : std::filesystem::path(u".nds");
    return name;
}

std::wstring rom_proposed_name(const std::filesystem::path& rom) {
    return wide(rom_output_name(rom));
}

std::wstring cut_to_units(const std::wstring& name, std::size_t units) {
    // substr limits the length to what is there, so a name shorter than units comes back whole.
    return name.substr(0, units);
}

std::wstring save_dialog_text(const std::filesystem::path& folder, const std::wstring& name,
                              std::size_t units) {
    if (!folder.empty()) {
        std::wstring joined = wide(folder);
        // back() has a character to read because the folder is not empty. The test keeps a folder
        // that already ends in a separator, such as a drive root, from getting a second one; '/'
        // counts as well, since Windows accepts it beside its own.
        if (joined.back() != L'/' &&
            joined.back() != static_cast<wchar_t>(folder.preferred_separator)) {
            joined += static_cast<wchar_t>(folder.preferred_separator);
        }
        joined += name;
        // An exact fit is accepted, so units must not include the closing NUL. When the joined
        // text is too long the folder is given up before the name is cut, because a cut path would
        // name something else.
        if (joined.size() <= units) {
            return joined;
        }
    }
    return cut_to_units(name, units);
}

std::wstring saved_report(std::uint64_t count, std::optional<std::uint64_t> sent_to_cue) {
    std::wostringstream text;
    text << L"Saved correctly.\r\n\r\nIt were inserted " << count
         << L" fixed setvar 2, 1 command(s)";
    // An empty optional means that loop cues were off. A value of 0 means they were on and found
    // nothing to send, and is still reported.
    if (sent_to_cue) {
        text << L", loop cues on: " << *sent_to_cue << L" jump(s)/call(s) sent to a cue";
    }
    return text.str();
}

std::wstring saved_file_report(std::uint64_t count, const std::filesystem::path& path,
                               std::optional<std::uint64_t> sent_to_cue) {
    return saved_report(count, sent_to_cue) + L"\r\n\r\nWritten: " + wide(path.filename());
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
    // Type 1 is the modified file, 2 and 3 are patches by patch_of_save_type; any other index
    // leaves the name as the user typed it.
    if (type != 1 && !patch) {
        return name;
    }
    const std::string_view ext = patch ? patch_extension(*patch) : std::string_view();
    // The extension is widened char by char, which suits ASCII only. Both it and modified must
    // bring their own dot, since the dot found below is cut off together with the old extension.
    const std::wstring extension = patch ? std::wstring(ext.begin(), ext.end()) : modified;
    // The extension starts at the last dot of the last component, unless
    // that dot starts the component (".nds" is a name, not an extension).
    const std::size_t slash = name.find_last_of(L"\\/");
    // Comparing against the start of the last component keeps a dot in a folder name from
    // counting. In "C:\my.roms\game" the last dot is at 5 and the component starts at 11, so the
    // name has no extension and the new one is simply appended.
    const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind(L'.');
    const bool has_extension = dot != std::wstring::npos && dot > start;
    return (has_extension ? name.substr(0, dot) : name) + extension;
}

std::wstring saved_patch_report(std::uint64_t count, PatchFormat format, const std::string& summary,
                                std::optional<std::uint64_t> sent_to_cue) {
    return saved_report(count, sent_to_cue) +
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

namespace {

// Shared by the Coverage and CuePlacement overloads below, so both give the same sentence for a
// track whose notes all have their cue.
std::wstring all_cued_text(std::uint64_t already_cued) {
    std::wostringstream text;
    text << L"All " << already_cued
         << L" notes after a wait already have the cue (this file was saved with cues).";
    return text.str();
}

}  // namespace

std::wstring no_points_status(const TrackInfo& track, const Coverage& coverage) {
    // Decides by already_cued alone and does not check that nothing is left to insert. The caller
    // must ask only for a track without insertion points, or the "All" would not hold.
    return coverage.already_cued > 0 ? all_cued_text(coverage.already_cued)
                                     : no_points_status(track);
}

std::wstring no_points_status(const TrackInfo& track, const CuePlacement& placement) {
    // This must come before the next test: with no such notes both counts are 0, and the equality
    // would produce "All 0 notes".
    if (placement.wait_notes == 0) {
        return no_points_status(track);
    }
    if (placement.cued == placement.wait_notes) {
        return all_cued_text(placement.wait_notes);
    }
    std::wostringstream text;
    // The number given is what stays without a cue: 5 notes after a wait with 2 of them cued gives
    // 3.
    text << L"Track " << track.track << L": no cue can go in front of its "
         << placement.wait_notes - placement.cued
         << L" notes that follow a wait without sounding where it must not: nothing to insert.";
    return text.str();
}

std::wstring played_coverage_line(const CuePlacement& placement, const CueOptions& options,
                                  std::uint64_t sent_to_cue) {
    std::wostringstream text;
    text << L"Cues: " << placement.cued << L" of " << placement.wait_notes
         << L" notes that follow a wait as the track plays.";
    // Without call cues, the playings neither cued nor listed as exceptions
    // are those the option would serve; an exception lists each of its playings.
    std::uint64_t unexplained =
        placement.wait_notes - std::min(placement.cued, placement.wait_notes);
    for (const CueException& e : placement.exceptions) {
        // The subtraction is limited to what is left, because an unsigned count taken below zero
        // would wrap to a huge number. With 335 notes and 175 cued, 160 remain; exceptions with 10
        // ticks in total bring that to 150.
        unexplained -= std::min<std::uint64_t>(unexplained, e.ticks.size());
    }
    // The separator also remembers whether a reason has been written: it starts as the heading of
    // the list and turns into a comma after the first entry. The test for the closing full stop
    // relies on this.
    const wchar_t* separator = L" Without a cue: ";
    if (!options.call_cues && unexplained > 0) {
        // The option's label is reused so that the sentence names it as the window shows it,
        // without the ampersand that marks its Alt key.
        text << separator << unexplained << L" that " << without_mnemonic(TEXT_CALL_CUES)
             << L" would cue";
        separator = L", ";
    }
    // The order of this table is the order of the reasons in the sentence. Each text starts with a
    // space because it is written straight after its count.
    const std::pair<ExceptionKind, const wchar_t*> kinds[] = {
        {ExceptionKind::SHARED, L" also played by another track"},
        {ExceptionKind::CONTEXT, L" also played where no wait comes before them"},
        {ExceptionKind::DEPTH, L" behind calls the player skips"},
    };
    for (const auto& [kind, words] : kinds) {
        const ExceptionKind wanted = kind;  // a structured binding is not captured everywhere
        // Counts exceptions, one for each entry, whereas the unexplained number above counts
        // playings. An exception with three ticks therefore adds 1 here but took 3 off there.
        const auto count =
            std::count_if(placement.exceptions.begin(), placement.exceptions.end(),
                          [wanted](const CueException& e) { return e.kind == wanted; });
        if (count > 0) {
            text << separator << count << words;
            separator = L", ";
        }
    }
    // A comma in front means that at least one reason was written, so the list needs its full
    // stop. With no reason the first sentence has already ended.
    if (separator[0] == L',') {
        text << L".";
    }
    // Empty points mean that a save would add nothing, so the cues counted are in the file
    // already. The check on wait_notes keeps a track without such notes, where 0 equals 0, from
    // claiming this.
    if (placement.points.empty() && placement.wait_notes > 0 &&
        placement.cued == placement.wait_notes) {
        text << L" All of them have it in the file already.";
    }
    if (options.loop_cues) {
        text << L" Loop cues: " << sent_to_cue << L" jump(s)/call(s) sent to a cue.";
    }
    return text.str();
}

std::wstring size_text(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_wstring(bytes) + L" bytes";
    }
    // GB is the last unit, and the loop stops there however large the value is: 2048 GB reads
    // "2048.0 GB".
    const wchar_t* const units[] = {L"KB", L"MB", L"GB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // 1023.95 and more would print as 1024.0 of the smaller unit.
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        // For example, 1048525 bytes are just over 1023.95 KB, so they are divided once more and
        // read "1.0 MB", while 1048500 bytes stay "1023.9 KB".
        value /= 1024.0;
        ++unit;
    }
    std::wostringstream text;
    // With fixed set, the precision counts decimals; without it, it would count significant digits
    // and 120.5 would lose its fraction.
    text.setf(std::ios::fixed);
    text.precision(1);
    text << value << L' ' << units[unit];
    return text.str();
}

namespace {

// "from A to B", in bytes when the short forms would read the same.
std::wstring from_to(std::uint64_t before, std::uint64_t after) {
    std::wstring a = size_text(before);
    std::wstring b = size_text(after);
    // The comparison is between the rounded texts, not the numbers. 8388608 and 8389120 bytes both
    // read "8.0 MB", which would hide the growth, so both sizes are then written in full.
    if (a == b) {
        a = std::to_wstring(before) + L" bytes";
        b = std::to_wstring(after) + L" bytes";
    }
    return L"from " + a + L" to " + b;
}

// The plan in the present (before Save) or the past (after it), without "Save: ".
std::wstring plan_words(const SavePlan& plan, bool done) {
    std::wstring text;
    const bool grows = plan.size_after > plan.size_before;
    const bool shrinks = plan.size_after < plan.size_before;
    // For an archive the sizes are those of the whole archive file; the branch below words the
    // same two fields as the ROM's size.
    if (plan.kind == SavePlan::Kind::ARCHIVE) {
        text = done ? L"the sound archive was written again with this sequence changed; "
                    : L"the sound archive is written again with this sequence changed; ";
        if (grows || shrinks) {
            text += std::wstring(grows ? (done ? L"it grew " : L"it grows ")
                                       : (done ? L"it shrank " : L"it shrinks ")) +
                    from_to(plan.size_before, plan.size_after) + L".";
        } else {
            text += (done ? L"its size stayed " : L"its size stays ") + size_text(plan.size_after) +
                    L".";
        }
        return text;
    }
    // moved is tested first, so it decides the wording even if grows_at_end is set too. Each
    // choice ends in "; " because the sentence about the ROM's size follows directly.
    text = plan.moved ? (done ? L"the sound archive moved to the end of the ROM; "
                              : L"the sound archive moves to the end of the ROM; ")
           : plan.grows_at_end
               ? (done ? L"the sound archive grew where it is at the end of the ROM; "
                       : L"the sound archive grows where it is at the end of the ROM; ")
               : (done ? L"the sound archive stayed in place; "
                       : L"the sound archive stays in place; ");
    if (grows) {
        text += (done ? L"the ROM grew " : L"the ROM grows ") +
                from_to(plan.size_before, plan.size_after) + L".";
    } else {
        text += (done ? L"the ROM kept its size (" : L"the ROM keeps its size (") +
                size_text(plan.size_after) + L").";
    }
    return text;
}

// One refusal in two wordings. save_refusal_text looks for the whole core sentence, so core must
// match it to the letter, full stop included; if the two drift apart, the reason is shown in the
// core's own words.
struct PlainRefusal {
    const char* core;  // the core's sentence
    const wchar_t* plain;
};

// The refusals that name the ROM's or the archive's inner workings.
const PlainRefusal PLAIN_REFUSALS[] = {
    {"The file does not fit in its place, and a DSi ROM cannot move it: its DSi area lies past "
     "the used end.",
     L"the sound archive grows too much to stay in its place, and in a DSi ROM it cannot move "
     L"to the end, where the DSi data lies."},
    {"The file must move to the ROM's used end, where other data lies past it.",
     L"the sound archive grows too much to stay in its place, and the end of the ROM, where it "
     L"would move, holds other data."},
    {"The modified ROM would be larger than 4 GiB.", L"the ROM would grow past 4 GB."},
    {"The file shares bytes with another part of the ROM.",
     L"the sound archive shares bytes with another part of the ROM, so it cannot be rewritten."},
    {"The modified archive is too large.", L"the sound archive would grow too large."},
    {"Two files of the archive overlap.",
     L"two files of the sound archive share bytes, so it cannot be rewritten."},
    {"The FILE block is not the last block of the archive.",
     L"the sound archive has data behind its files, so it cannot be rewritten."},
};

}  // namespace

std::wstring save_plan_line(const SavePlan& plan) {
    if (plan.kind == SavePlan::Kind::SONG) {
        return {};
    }
    // A refusal replaces the whole line, so the sizes and warnings of a plan that cannot be
    // carried out are not shown.
    if (!plan.refusal.empty()) {
        return save_refusal_text(plan.refusal);
    }
    std::wstring text = L"Save: " + plan_words(plan, false);
    for (const std::string& warning : plan.warnings) {
        text += L" " + wide_utf8(warning);
    }
    return text;
}

std::wstring save_refusal_text(const std::string& reason) {
    for (const PlainRefusal& refusal : PLAIN_REFUSALS) {
        if (reason == refusal.core) {
            return std::wstring(L"Save is not possible: ") + refusal.plain;
        }
    }
    // A reason without a plain wording still reaches the user as the core gave it.
    return L"Save is not possible: " + wide_utf8(reason);
}

std::wstring saved_plan_text(const SavePlan& plan) {
    // A refused plan wrote nothing, so there is no past tense to report.
    if (plan.kind == SavePlan::Kind::SONG || !plan.refusal.empty()) {
        return {};
    }
    std::wstring text = plan_words(plan, true);
    // Relies on each wording in plan_words starting with "the". A new one that began otherwise
    // would have its first letter overwritten, and an empty one would have no letter to replace.
    text[0] = L'T';  // the sentence's start: "the sound archive ..." -> "The ..."
    return text;
}

std::wstring failed_open_text(const std::filesystem::path& path, const std::string* sequence,
                              const std::wstring& message, const std::string* archive) {
    // The names go from the outside in: file, archive inside the ROM, sequence. A null pointer
    // leaves its level out together with its colon.
    std::wstring text = wide(path.filename()) + L": ";
    if (archive != nullptr) {
        text += wide_utf8(*archive) + L": ";
    }
    if (sequence != nullptr) {
        text += wide_name(*sequence) + L": ";
    }
    return text + message;
}

std::wstring failed_open_box(OpenFailure what, const std::string& reason,
                             const std::wstring& technical) {
    // Already in the user's words.
    const char* const plain_reasons[] = {"Could not open the file.", "Could not read the file.",
                                         TEXT_NO_SEQUENCES, TEXT_NO_ROM_SEQUENCES};
    // The bare reason is compared, not technical, which may already carry file names in front. The
    // match is exact, so a sentence reworded where it is raised has to be changed here too, or it
    // gains a line about damage.
    for (const char* plain : plain_reasons) {
        if (reason == plain) {
            return technical;
        }
    }
    // Without a default label, compilers that check enum switches can point out a kind that is
    // added but not handled here. The return after the switch covers a value outside the
    // enumerators.
    switch (what) {
        case OpenFailure::SONG:
            return technical;
        case OpenFailure::SEQUENCE:
            return L"This song is damaged.\r\n\r\n" + technical;
        case OpenFailure::ARCHIVE:
            return L"This sound archive is damaged.\r\n\r\n" + technical;
        case OpenFailure::ROM:
            return L"This is not a DS ROM, or it is damaged.\r\n\r\n" + technical;
    }
    return technical;
}

std::wstring open_filter() {
    std::wstring patterns;
    std::wstring pairs;
    for (const FileKind& kind : OPEN_KINDS) {
        patterns += (patterns.empty() ? L"" : L";") + std::wstring(kind.pattern);
        // Each NUL is added as a single character, because appending the literal L"\0" would add
        // nothing. The brackets build a wstring first, as two plain pointers cannot be added. The
        // first row becomes "SSEQ (*.sseq)", NUL, "*.sseq", NUL.
        pairs +=
            kind.name + (L" (" + std::wstring(kind.pattern) + L")") + L'\0' + kind.pattern + L'\0';
    }
    // This entry can only be built after the loop, when patterns holds every kind, yet it must
    // come first in the filter; that is why the single kinds were collected apart in pairs.
    std::wstring filter = OPEN_ALL_KINDS + (L" (" + patterns + L")") + L'\0' + patterns + L'\0';
    filter += pairs;
    // The second NUL ends the whole list. With NULs inside, the result must be handled by its size
    // or passed on as a raw pointer; code that treats it as a C string would stop after the first
    // name.
    filter += std::wstring(L"All files (*.*)") + L'\0' + L"*.*" + L'\0' + L'\0';
    return filter;
}

std::wstring status_without_sound(const std::wstring& status, SoundTrouble trouble) {
    const wchar_t* why = trouble == SoundTrouble::NO_DEVICE
                             ? L"No sound device was found, so Play is off."
                             : L"The sound device could not be opened, so Play is off.";
    // The empty case is kept apart so that the sentence does not start with a space.
    return status.empty() ? why : status + L" " + why;
}

std::string lane_sound(const TrackInstruments& track) {
    std::string text;
    bool built_in = false;
    for (const ProgramUse& use : track.programs) {
        if (use.kind == InstrumentKind::BUILT_IN) {
            // Without a bank every program is the same square: said once.
            if (!built_in) {
                // The built-in square is named without a program number, and the flag keeps later
                // programs of that kind from repeating it. Other kinds are not merged this way and
                // get an entry for each use.
                text += (text.empty() ? "" : ", ") + std::string(instrument_kind_name(use.kind));
            }
            built_in = true;
            continue;
        }
        text += (text.empty() ? "" : ", ") + std::string(instrument_kind_name(use.kind)) + " " +
                std::to_string(use.program);
        // Only a program that lists regions gets the brackets; any other is its kind and number
        // alone.
        if (!use.regions.empty()) {
            std::string regions;
            for (const InstrumentKind region : use.regions) {
                // The regions are joined in a string of their own, since the test for the first
                // item needs one that starts empty, and text already holds the program's name by
                // now.
                regions +=
                    (regions.empty() ? "" : ", ") + std::string(instrument_kind_name(region));
            }
            text += " (" + regions + ")";
        }
    }
    return text;
}

}  // namespace quorvel
