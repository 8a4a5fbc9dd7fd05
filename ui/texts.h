// The texts that the window's actions build, as pure functions, so the window
// program and quorvel-cli show the same words and both are tested on Linux.
// Results use BMP characters only, so they are the same code units wherever
// wchar_t is 16 or 32 bits wide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "patch/patch.h"
#include "model/sseq_file.h"
#include "sound/sound.h"
#include "ui/choices.h"

namespace quorvel {

// What the proposed output name puts behind the input's stem.
inline constexpr wchar_t OUTPUT_SUFFIX[] = L"_bah.sseq";
// The same for an archive, whose output is a whole archive again.
inline constexpr wchar_t ARCHIVE_OUTPUT_SUFFIX[] = L"_bah.sdat";
// The same for a DS ROM, whose output is a whole ROM again; it keeps a .nds,
// .srl or .dsi extension, which tells loaders what kind of image it is.
inline constexpr wchar_t ROM_OUTPUT_SUFFIX[] = L"_bah";

// A control's text as it is drawn: each ampersand that marks an Alt key left
// out, and "&&" as one ampersand. "&Open..." -> "Open...".
std::wstring without_mnemonic(const std::wstring& text);

// "Track 12   (offset 0x1A4)": decimal number, upper-case hex offset.
std::wstring track_item(const TrackInfo& track);

// The main window's title, as Windows programs name their document: "Quorvel"
// with nothing loaded (an empty path), "song.sseq — Quorvel" for a loose song,
// "game.nds › SEQ_BGM_TITLE — Quorvel" for a sequence of an archive or a ROM
// (U+203A, U+2014); the path's last component only.
std::wstring window_title(const std::filesystem::path& path, const std::string* sequence = nullptr);

// "Loaded: NAME — N track(s)"; NAME is the path's last component, empty when
// the path has no file name.
std::wstring loaded_status(const std::filesystem::path& path, std::uint64_t track_count);

// The status after a drop or a command line that named file_count files, of
// which only the first was opened: a loaded status (of a song or an archive)
// with ". Only the first of N files was opened." behind it when file_count is
// 2 or more, unchanged otherwise.
std::wstring only_first_of(std::wstring status, std::uint64_t file_count);

// The status of an open with a sentence on the tracks (by number) that carry
// their cues already behind it: "Loaded: NAME — 5 track(s). Track 4 already
// has its cues: this file was saved with them.", or for several "Tracks 1, 2
// and 4 already have their cues: this file was saved with them."; the status
// unchanged when there is none.
std::wstring with_cued_tracks(std::wstring status, const std::vector<std::int32_t>& tracks);

// "Loaded: ARCHIVE › SEQUENCE — N track(s)" (U+203A, then U+2014); ARCHIVE is
// the path's last component, SEQUENCE the name as the archive lists it, each of
// its bytes taken as one code unit (SYMB names are ASCII).
// A ROM that holds several archives names the archive too, by its path in the
// ROM (UTF-8): "Loaded: game.nds › data/sound/bgm.sdat › SEQUENCE — N track(s)".
std::wstring archive_loaded_status(const std::filesystem::path& archive,
                                   const std::string& sequence, std::uint64_t track_count,
                                   const std::string& archive_path = {});

// The picker's line for one sequence, in four columns split by tabs: number,
// name, "N track(s)" or "does not load" when tracks is empty (the loader
// refused the sequence), and the sequence file's size as size_text gives it:
// "12\tSEQ_BGM_TITLE\t8 track(s)\t3.4 KB". A ROM that holds several archives
// puts the archive's path in the ROM (UTF-8) in front as a fifth column:
// "data/sound/bgm.sdat\t12\tSEQ_BGM_TITLE\t8 track(s)\t3.4 KB".
std::wstring picker_line(const SequenceEntry& sequence, std::optional<std::uint64_t> tracks,
                         const std::string& archive = {});

// The picker's heading: "Sequences in NAME:", NAME being the path's last component.
std::wstring picker_heading(const std::filesystem::path& archive);

// The stem of the path's file name followed by "_bah.sseq"; no folder.
// "song.sseq" -> "song_bah.sseq", "a.b.sseq" -> "a.b_bah.sseq",
// ".sseq" -> ".sseq_bah.sseq".
std::wstring proposed_name(const std::filesystem::path& input);

// The same stem rule followed by "_bah.sdat": "game.sdat" -> "game_bah.sdat".
std::wstring archive_proposed_name(const std::filesystem::path& archive);

// The file name of a modified copy of the ROM at `rom`: its stem, "_bah", then
// its own extension when that is .nds, .srl or .dsi, else ".nds":
// "game.nds" -> "game_bah.nds", "game.srl" -> "game_bah.srl". The window and
// the command line both name their output by it.
std::filesystem::path rom_output_name(const std::filesystem::path& rom);

// rom_output_name as the Save dialog shows it.
std::wstring rom_proposed_name(const std::filesystem::path& rom);

// At most the first `units` code units of name (the dialog buffer keeps one
// more for its closing NUL).
std::wstring cut_to_units(const std::wstring& name, std::size_t units);

// What the Save dialog's name field starts with: folder and name joined, so
// the dialog opens in folder, when that fits in `units`; otherwise the name
// alone, cut to `units`. An empty folder gives the name alone.
std::wstring save_dialog_text(const std::filesystem::path& folder, const std::wstring& name,
                              std::size_t units);

// "Saved correctly.", an empty line, "It were inserted N fixed setvar 2, 1
// command(s)", joined with CR LF. With loop cues on, the count line goes on
// as quorvel-cli apply's does: ", loop cues on: 1 jump(s)/call(s) sent to a cue".
std::wstring saved_report(std::uint64_t count,
                          std::optional<std::uint64_t> sent_to_cue = std::nullopt);

// The report after a save to path: saved_report, an empty line and "Written:
// NAME", NAME being the path's last component.
std::wstring saved_file_report(std::uint64_t count, const std::filesystem::path& path,
                               std::optional<std::uint64_t> sent_to_cue = std::nullopt);

// The report with each warning (UTF-8 sentences) behind it, each after an
// empty line; the report unchanged when there is none.
std::wstring with_warnings(std::wstring report, const std::vector<std::string>& warnings);

// The patch that the Save dialog's type writes, by the dialog's 1-based type
// index in ARCHIVE_SAVE_FILTER or ROM_SAVE_FILTER: 2 an xdelta patch, 3 a BPS
// patch; none for the modified file and for All files.
std::optional<PatchFormat> patch_of_save_type(std::uint32_t type);

// The name in the Save dialog once its type is changed to `type`: name with
// the extension of that kind of file, `modified` (".nds", ".sdat") for the
// modified file; name as it is for All files. Only the last extension is
// replaced: "game_bah.nds" -> "game_bah.xdelta" -> "game_bah.nds".
std::wstring name_for_save_type(const std::wstring& name, std::uint32_t type,
                                const std::wstring& modified);

// The report after a patch was saved: saved_report, an empty line, "Written,
// as an xdelta patch:" (or "as a BPS patch:") and on the next line the
// summary the command line prints (patch_summary, UTF-8).
std::wstring saved_patch_report(std::uint64_t count, PatchFormat format, const std::string& summary,
                                std::optional<std::uint64_t> sent_to_cue = std::nullopt);

// The status after a save: "File saved correctly: " and the whole path, so the
// folder shows where the name alone would not.
std::wstring saved_status(const std::filesystem::path& path);

// Why Save is off for a track: "Track 0 has no note after a wait: nothing to
// insert.", with the track's number (not its position in the list).
std::wstring no_points_status(const TrackInfo& track);

// Why Save is off for a track of a song saved with cues, whose notes after a
// wait all have the cue already: "All 194 notes after a wait already have the
// cue (this file was saved with cues)." With no such note, no_points_status.
std::wstring no_points_status(const TrackInfo& track, const Coverage& coverage);

// The same with cues in called phrases, from their placement: the sentence of
// a song saved with cues when every note that follows a wait as the track
// plays has one already; "Track 1: no cue can go in front of its 3 notes that
// follow a wait without sounding where it must not: nothing to insert." when
// they all stay without one; no_points_status when there is no such note.
std::wstring no_points_status(const TrackInfo& track, const CuePlacement& placement);

// The line under the preview, in the numbers quorvel-cli check reports for
// the track under `options` (placement is cue_placement's, sent_to_cue the
// Jumps and Calls the save sends to a cue): "Cues: 175 of 335 notes that
// follow a wait as the track plays.", then those left without one and why,
// only the kinds there are: " Without a cue: 150 that Cues in called phrases
// would cue, 2 also played by another track, 1 also played where no wait
// comes before them, 1 behind calls the player skips." (the first only
// without call cues); " All of them have it in the file already." when
// every one has a cue and Save adds none; with loop cues " Loop cues: 1
// jump(s)/call(s) sent to a cue.". A note that follows no wait is never counted.
std::wstring played_coverage_line(const CuePlacement& placement, const CueOptions& options,
                                  std::uint64_t sent_to_cue);

// A file size as Explorer shows it, in units of 1024 with one decimal:
// "512 bytes", "120.5 KB", "8.1 MB", "1.5 GB".
std::wstring size_text(std::uint64_t bytes);

// The line of what Save will do, for an archive or a ROM (empty for a loose
// song, whose texts stay as they are):
// "Save: the sound archive is written again with this sequence changed; it
// grows from 8.0 KB to 8.1 KB.", "Save: the sound archive stays in place; the
// ROM keeps its size (8.0 MB).", "Save: the sound archive moves to the end of
// the ROM; the ROM grows from 8.1 MB to 16.1 MB.", "Save: the sound archive
// grows where it is at the end of the ROM; the ROM grows from 16.1 MB to
// 16.2 MB.", each warning of the plan
// behind it; or, when Save cannot write it, save_refusal_text. Two sizes that
// would read the same are given in bytes.
std::wstring save_plan_line(const SavePlan& plan);

// Why Save is off, in the user's words: "Save is not possible: " and the
// reason, the core's words turned into plain ones where they name the ROM's
// inner workings (the archive, not "the file"; no "used end").
std::wstring save_refusal_text(const std::string& reason);

// What the information box adds after a save of an archive or a ROM, in the
// past: "The sound archive moved to the end of the ROM; the ROM grew from
// 8.1 MB to 16.1 MB.", "The sound archive grew where it is at the end of the
// ROM; ..."; empty for a loose song.
std::wstring saved_plan_text(const SavePlan& plan);

// The error box of an open that failed: "NAME: MESSAGE", NAME being the path's
// last component, and for a sequence of an archive "NAME: SEQUENCE: MESSAGE",
// as quorvel-cli names a failing file. An archive inside a ROM comes between
// them by its path in the ROM (UTF-8): "game.nds: data/sound/bgm.sdat:
// SEQUENCE: MESSAGE", or without a sequence when the archive itself failed.
std::wstring failed_open_text(const std::filesystem::path& path, const std::string* sequence,
                              const std::wstring& message, const std::string* archive = nullptr);

// What failed to open, for the plain sentence in front of the reason.
enum class OpenFailure {
    SONG,      // a loose song: its texts stay as they are
    SEQUENCE,  // a sequence of an archive or a ROM
    ARCHIVE,   // a sound archive, loose or in a ROM
    ROM,       // the ROM itself
};

// The error box of a failed open in the user's words first: one plain
// sentence ("This is not a DS ROM, or it is damaged.", "This sound archive is
// damaged.", "This song is damaged."), an empty line, then the technical text
// of failed_open_text. A loose song's text, and a reason that is plain already
// (a file that cannot be opened or read, an archive or a ROM without
// sequences), come alone.
std::wstring failed_open_box(OpenFailure what, const std::string& reason,
                             const std::wstring& technical);

// One kind of file the window opens: its name in the Open dialog and its pattern.
struct FileKind {
    const wchar_t* name;
    const wchar_t* pattern;
};

// Every kind the window opens, in the Open dialog's order; a new kind of
// container is one more row (and a word in OPEN_ALL_KINDS).
inline constexpr FileKind OPEN_KINDS[] = {
    {L"SSEQ", L"*.sseq"},
    {L"Sound archives", L"*.sdat"},
    {L"DS ROMs", L"*.nds;*.srl;*.dsi"},
};
inline constexpr wchar_t OPEN_ALL_KINDS[] = L"Songs, sound archives and DS ROMs";

// The Open dialog's filter: first every kind at once ("Songs, sound archives
// and DS ROMs (*.sseq;*.sdat;*.nds;*.srl;*.dsi)"), then one pair per kind, then "All files (*.*)";
// each string NUL-ended and one more NUL behind the last, all in the result.
std::wstring open_filter();

// Why Play is off.
enum class SoundTrouble : std::uint8_t {
    NO_DEVICE,    // the system lists no sound output
    OPEN_FAILED,  // the device would not open for the song's format
};

// The status with the sentence that says why Play is off behind it: "No sound
// device was found, so Play is off." or "The sound device could not be
// opened, so Play is off."; the sentence alone after an empty status.
std::wstring status_without_sound(const std::wstring& status, SoundTrouble trouble);

// The second line of a lane's label: each program the track plays, in the
// order first played, with its kind: "PCM 3, drums 40", a drum set or key
// split with the kinds of the regions it reaches in brackets
// ("drums 40 (PCM, noise)"), "empty 6" for a slot the bank leaves empty;
// "built-in square" for a song without a bank;
// "" for a track that plays no note.
std::string lane_sound(const TrackInstruments& track);

}  // namespace quorvel
