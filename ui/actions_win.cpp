// The three user actions (open, preview, save) and the error box. Each action
// is split into asking for a path and acting on it, and is the only place
// where failures of loading and saving are caught and shown. A sequence out of
// an SDAT archive is worked on as a loose file and saved as the whole archive;
// one out of a DS ROM is saved as a copy of the ROM in which that archive changed,
// or, for an archive or a ROM, as an xdelta or BPS patch of the opened file.
#include "ui/app_win.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include "archive/sdat.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "output/file_io.h"
#include "patch/patch.h"
#include "rom/nds.h"
#include "ui/choices.h"
#include "ui/ids.h"
#include "ui/picture_win.h"
#include "ui/texts.h"

namespace quorvel {
namespace {

// Both dialogs share one record; `buffer` holds PATH_UNITS units.
OPENFILENAMEW file_dialog(wchar_t* buffer, DWORD flags, const wchar_t* filter,
                          const wchar_t* extension) {
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = g_main;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 0;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = PATH_UNITS;
    dialog.Flags = flags;
    dialog.lpstrDefExt = extension;
    return dialog;
}

// A file name as the core's texts take it: UTF-8.
std::string utf8_name(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

// The Save dialog's hook for an archive or a ROM: when the type changes
// between the modified file and a patch, the name's extension and the default
// extension follow, so the overwrite prompt asks about the file that will
// really be written. lCustData is the modified file's extension, with its dot.
UINT_PTR CALLBACK save_type_hook(HWND child, UINT message, WPARAM, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        const auto* dialog = reinterpret_cast<const OPENFILENAMEW*>(lparam);
        SetWindowLongPtrW(child, GWLP_USERDATA, dialog->lCustData);
        return 0;
    }
    if (message != WM_NOTIFY) {
        return 0;
    }
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lparam);
    if (notify->hdr.code != CDN_TYPECHANGE) {
        return 0;
    }
    const HWND dialog = GetParent(child);
    const auto* modified =
        reinterpret_cast<const wchar_t*>(GetWindowLongPtrW(child, GWLP_USERDATA));
    const auto type = static_cast<std::uint32_t>(notify->lpOFN->nFilterIndex);
    wchar_t name[PATH_UNITS] = {};
    if (SendMessageW(dialog, CDM_GETSPEC, PATH_UNITS, reinterpret_cast<LPARAM>(name)) <= 0) {
        return 0;  // no name typed yet: nothing to follow the type
    }
    const std::wstring renamed = name_for_save_type(name, type, modified);
    // The name box is a combo box (cmb13) in most versions, an edit (edt1) in others.
    for (const int control : {cmb13, edt1}) {
        SendMessageW(dialog, CDM_SETCONTROLTEXT, static_cast<WPARAM>(control),
                     reinterpret_cast<LPARAM>(renamed.c_str()));
    }
    // The type's extension, without its dot; All files keeps the one there was.
    const std::wstring probe = name_for_save_type(L"x", type, modified);
    const std::size_t dot = probe.rfind(L'.');
    if (dot != std::wstring::npos) {
        const std::wstring extension = probe.substr(dot + 1);
        SendMessageW(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(extension.c_str()));
    }
    return 0;
}

// The track list's selection, -1 (CB_ERR) when nothing is selected.
int selected_track() {
    return static_cast<int>(SendMessageW(g_track, CB_GETCURSEL, 0, 0));
}

void fill_track_list(std::size_t selection) {
    SendMessageW(g_track, CB_RESETCONTENT, 0, 0);
    for (const TrackInfo& track : g_sseq.tracks) {
        const std::wstring item = track_item(track);
        SendMessageW(g_track, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE, so open_path shows the preview itself.
    SendMessageW(g_track, CB_SETCURSEL, selection, 0);
}

// A disabled control must not keep the focus, or the keyboard has nowhere to go.
void enable_save(bool enabled) {
    if (!enabled && GetFocus() == g_save) {
        SetFocus(g_track);
    }
    EnableWindow(g_save, enabled ? TRUE : FALSE);
}

// Where a loaded sequence came from besides its file: the archive and its
// entry, and the ROM that holds the archive.
struct Origin {
    SdatArchive archive;
    std::optional<SequenceEntry> sequence;
    NdsRom rom;
    std::optional<RomFile> rom_archive;
    std::string archive_label;  // the archive's path when the ROM holds several
};

// Set by a load, so that the next picture shows the whole new song.
bool g_fit_picture = false;

// The picture of the song with the cues Save would insert in the chosen
// track under the boxes' options, as quorvel-cli picture --track shows it.
// When the cues cannot be placed (the preview says why), the notes without them.
void refresh_picture(std::uint64_t index) {
    Timeline timeline;
    try {
        timeline = cue_timeline(g_sseq, index, cue_options());
    } catch (const std::exception&) {
        timeline = build_timeline(g_sseq);
    }
    show_picture(std::move(timeline), g_sseq.tracks[static_cast<std::size_t>(index)].track,
                 std::exchange(g_fit_picture, false));
}

// Everything is loaded before this runs, so the state is replaced whole or not
// at all. Sets g_loaded before the controls, because the preview reads it.
void show_loaded(const std::filesystem::path& path, SseqFile file, Origin origin) {
    stop_play();  // what plays is the song being replaced
    g_sseq = std::move(file);
    g_archive = std::move(origin.archive);
    g_sequence = std::move(origin.sequence);
    g_rom = std::move(origin.rom);
    g_rom_archive = std::move(origin.rom_archive);
    g_archive_label = std::move(origin.archive_label);
    g_input_path = path;
    g_loaded = true;
    // A file saved with cues shows the track it was saved for, and says so.
    const std::vector<std::size_t> cued = cued_tracks(g_sseq);
    const std::size_t selection = track_after_load(g_sseq, cued, cue_options());
    fill_track_list(selection);
    EnableWindow(g_track, TRUE);
    EnableWindow(g_picture, TRUE);
    g_fit_picture = true;
    EnableWindow(g_save, TRUE);
    SetWindowTextW(g_main, window_title(path, g_sequence ? &g_sequence->name : nullptr).c_str());
    std::vector<std::int32_t> cued_numbers;
    for (const std::size_t k : cued) {
        cued_numbers.push_back(g_sseq.tracks[k].track);
    }
    enable_play();  // before the status, which says why when Play is off
    g_loaded_status = with_cued_tracks(
        g_sequence
            ? archive_loaded_status(path, g_sequence->name, g_sseq.tracks.size(), g_archive_label)
            : loaded_status(path, g_sseq.tracks.size()),
        cued_numbers);
    show_status(g_loaded_status, selection, !cued.empty());
    refresh_preview();
    label_lanes();
}

// UTF-8 to UTF-16 with the two-call pattern. Empty input is handled first,
// because a result of 0 means both "empty" and "failed".
std::wstring utf16_text(const std::string& message) {
    if (message.empty()) {
        return {};
    }
    const int bytes = static_cast<int>(message.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, message.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return TEXT_UNKNOWN_ERROR;
    }
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, message.data(), bytes, text.data(), units);
    return text;
}

void show_error_box(const std::wstring& text) {
    MessageBoxW(g_main, text.c_str(), APP_TITLE, MB_ICONERROR);
}

// The earlier file, if any, stays loaded and usable: nothing of it is touched.
// The focus goes to Open, the way on from a failed open.
void show_failed_open(OpenFailure what, const std::filesystem::path& path,
                      const std::string* sequence, const wchar_t* status,
                      const std::string& message, const std::string* archive = nullptr) {
    // It stands for the track still shown, until another is chosen.
    show_status(status, g_status_track);
    SetFocus(GetDlgItem(g_main, ID_OPEN));
    show_error_box(failed_open_box(what, message,
                                   failed_open_text(path, sequence, utf16_text(message), archive)));
}

// The lines of every archive of the ROM, one archive in memory at a time;
// `current` names the archive being read, for the error of one that fails.
std::vector<PickerEntry> rom_picker_entries(const NdsRom& rom, const std::vector<RomFile>& archives,
                                            const RomFile*& current) {
    std::vector<PickerEntry> entries;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        current = &archives[i];
        const RomFatEntry& place = rom.fat.at(current->file_id);
        SdatArchive archive;
        archive.load_source(slice_source(rom.source, place.start, place.end - place.start));
        for (PickerEntry& entry :
             picker_entries(archive, archives.size() > 1 ? current->path : std::string())) {
            entry.archive_index = i;
            entries.push_back(std::move(entry));
        }
    }
    current = nullptr;
    return entries;
}

// A save copies the ROM file, so it must still hold the header, the FAT, the
// archive's head and the song that were read at the open (a save over the
// input itself changes them). Reads them again; throws TEXT_ROM_CHANGED.
void check_rom_unchanged() {
    NdsRom now;
    try {
        now.load(g_rom.source.path);
    } catch (const std::exception&) {
        throw std::runtime_error(TEXT_ROM_CHANGED);
    }
    const auto same_entry = [](const RomFatEntry& a, const RomFatEntry& b) {
        return a.start == b.start && a.end == b.end;
    };
    if (now.source.size != g_rom.source.size || now.header != g_rom.header ||
        !std::equal(now.fat.begin(), now.fat.end(), g_rom.fat.begin(), g_rom.fat.end(),
                    same_entry) ||
        now.source.read(now.fat[g_rom_archive->file_id].start, g_archive.data.size()) !=
            g_archive.data ||
        g_archive.file_bytes(g_sequence->file_id) != g_sseq.data) {
        throw std::runtime_error(TEXT_ROM_CHANGED);
    }
}

bool checked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Where the loaded sequence came from, for the plan of its save.
SaveSource save_source() {
    return {g_sequence ? &g_archive : nullptr, g_sequence ? &*g_sequence : nullptr,
            g_rom_archive ? &g_rom : nullptr, g_rom_archive ? &*g_rom_archive : nullptr};
}

}  // namespace

void do_open() {
    wchar_t buffer[PATH_UNITS] = {};
    const std::wstring filter = open_filter();
    // No read-only box: nothing is ever written to the opened file.
    OPENFILENAMEW dialog =
        file_dialog(buffer, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                    filter.c_str(), DEFAULT_EXTENSION);
    if (GetOpenFileNameW(&dialog) == 0) {
        return;  // cancelled, or the dialog failed: neither is reported
    }
    const std::filesystem::path path(buffer);
    if (path.empty()) {
        return;
    }
    open_path(path);
}

// The file is loaded into fresh objects, so a failed load keeps the earlier
// one in g_sseq (and g_archive), still shown and usable.
bool open_path(const std::filesystem::path& path) {
    bool archive = false;
    try {
        if (is_nds_file(path)) {
            return open_rom(path);
        }
        Bytes bytes = read_file(path);
        if (!is_sdat(bytes)) {
            SseqFile file;
            file.load_bytes(std::move(bytes));
            show_loaded(path, std::move(file), Origin{});
            return true;
        }
        archive = true;
        SdatArchive sdat;
        sdat.load_bytes(std::move(bytes));
        if (sdat.sequences.empty()) {
            throw std::runtime_error(TEXT_NO_SEQUENCES);
        }
        const std::optional<std::size_t> pick = pick_sequence(g_main, path, sdat);
        if (!pick) {
            return false;  // cancelled: the window stays exactly as it was
        }
        return open_sequence(path, std::move(sdat), *pick);
    } catch (const std::exception& error) {
        show_failed_open(archive ? OpenFailure::ARCHIVE : OpenFailure::SONG, path, nullptr,
                         archive ? TEXT_ARCHIVE_LOAD_FAILED : TEXT_LOAD_FAILED, error.what());
        return false;
    }
}

// The sequence loader's messages apply unchanged to a file out of an archive.
bool open_sequence(const std::filesystem::path& path, SdatArchive archive, std::size_t index) {
    const SequenceEntry* entry =
        index < archive.sequences.size() ? &archive.sequences[index] : nullptr;
    try {
        const SequenceEntry sequence = archive.sequences.at(index);
        SseqFile file;
        file.load_bytes(archive.file_bytes(sequence.file_id));
        show_loaded(path, std::move(file), Origin{std::move(archive), sequence, NdsRom(), {}});
        return true;
    } catch (const std::exception& error) {
        show_failed_open(OpenFailure::SEQUENCE, path, entry != nullptr ? &entry->name : nullptr,
                         TEXT_LOAD_FAILED, error.what());
        return false;
    }
}

// The ROM, its archives and the chosen sequence are each loaded into fresh
// objects, so any failure keeps the earlier file as open_path's do.
bool open_rom(const std::filesystem::path& path) {
    // Outside the guarded block, because the error names what they hold.
    std::vector<RomFile> archives;
    std::vector<PickerEntry> entries;
    const RomFile* current = nullptr;
    const std::string* sequence = nullptr;
    try {
        NdsRom rom;
        rom.load(path);
        archives = rom.sdat_files();
        entries = rom_picker_entries(rom, archives, current);
        if (entries.empty()) {
            throw std::runtime_error(TEXT_NO_ROM_SEQUENCES);
        }
        const std::optional<std::size_t> pick = pick_entry(g_main, path, entries);
        if (!pick) {
            return false;  // cancelled: the window stays exactly as it was
        }
        const PickerEntry& chosen = entries[*pick];
        current = &archives[chosen.archive_index];
        const RomFatEntry& place = rom.fat.at(current->file_id);
        SdatArchive archive;
        archive.load_source(slice_source(rom.source, place.start, place.end - place.start));
        sequence = &chosen.sequence.name;
        SseqFile file;
        file.load_bytes(archive.file_bytes(chosen.sequence.file_id));
        show_loaded(path, std::move(file),
                    Origin{std::move(archive), chosen.sequence, std::move(rom), *current,
                           archives.size() > 1 ? current->path : std::string()});
        return true;
    } catch (const std::exception& error) {
        // A sequence that does not load is a song's failure; the rest the ROM's.
        const OpenFailure what = sequence != nullptr  ? OpenFailure::SEQUENCE
                                 : current != nullptr ? OpenFailure::ARCHIVE
                                                      : OpenFailure::ROM;
        show_failed_open(what, path, sequence,
                         sequence != nullptr ? TEXT_LOAD_FAILED : TEXT_ROM_LOAD_FAILED,
                         error.what(), current != nullptr ? &current->path : nullptr);
        return false;
    }
}

// Save is enabled exactly while the selected track's preview works and the
// track has somewhere to put a cue.
void refresh_preview() {
    if (!g_loaded) {
        return;
    }
    const int selection = selected_track();
    if (selection < 0 || static_cast<std::uint64_t>(selection) >= g_sseq.tracks.size()) {
        return;
    }
    const auto index = static_cast<std::uint64_t>(selection);
    const CueOptions options = cue_options();
    try {
        refresh_picture(index);
        const std::wstring text = preview(g_sseq, index, options);
        SetWindowTextW(g_preview, text.c_str());
        // The placement decides, with the boxes and without, as check counts.
        const CuePlacement placement = cue_placement(g_sseq, index, options);
        const std::wstring line =
            played_coverage_line(placement, options, sent_to_cue(g_sseq, index, options));
        SetWindowTextW(g_coverage, line.c_str());
        const bool points = !placement.points.empty();
        // What Save will do is known now; a sequence of an archive or a ROM
        // that Save cannot write has Save off at once. A loose song keeps its
        // refusals for Save, as they always were.
        const SavePlan plan =
            points ? plan_save(g_sseq, index, options, save_source()) : SavePlan{};
        const bool refused = plan.kind != SavePlan::Kind::SONG && !plan.refusal.empty();
        SetWindowTextW(g_save_plan, refused ? L"" : save_plan_line(plan).c_str());
        enable_save(points && !refused);
        // The status of an open or a save stands for its own track; another
        // track brings the status of the load back, or says why it has no point.
        // A loose song with both boxes off keeps it, as it always has.
        const bool keeps_status = !g_sequence && !options.loop_cues && !options.call_cues;
        if (g_status_track != index) {
            if (!keeps_status) {
                g_status_text = g_loaded_status;
            }
            g_status_track = index;
            g_status_over_reason = false;
        }
        const TrackInfo& track = g_sseq.tracks[static_cast<std::size_t>(index)];
        const std::wstring status = refused ? save_refusal_text(plan.refusal)
                                    : points || g_status_over_reason ? g_status_text
                                    : options.call_cues
                                        ? no_points_status(track, placement)
                                        : no_points_status(track, coverage(g_sseq, index));
        set_status_line(status);
    } catch (const std::exception& error) {
        SetWindowTextW(g_preview, L"");
        SetWindowTextW(g_coverage, L"");
        SetWindowTextW(g_save_plan, L"");
        enable_save(false);
        show_error(error.what());
    }
}

CueOptions cue_options() {
    return CueOptions{checked(g_loop_cues), checked(g_call_cues)};
}

void show_status(const std::wstring& text, std::optional<std::uint64_t> track, bool over_reason) {
    g_status_text = text;
    g_status_track = track;
    g_status_over_reason = over_reason;
    set_status_line(text);
}

void set_status_line(const std::wstring& text) {
    const std::wstring shown =
        g_sound_trouble ? status_without_sound(text, *g_sound_trouble) : text;
    SetWindowTextW(g_status, shown.c_str());
}

// An index past the end of tracks is left to insertion_points to refuse. The
// folder goes into the name field, which makes the dialog open there whatever
// folder it used last.
void do_save() {
    if (!g_loaded) {
        return;
    }
    const int selection = selected_track();
    if (selection < 0) {
        return;
    }
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::absolute(g_input_path, error).parent_path();
    const std::wstring proposed = g_rom_archive ? rom_proposed_name(g_input_path)
                                  : g_sequence  ? archive_proposed_name(g_input_path)
                                                : proposed_name(g_input_path);
    const std::wstring start = save_dialog_text(folder, proposed, PATH_UNITS - 1);
    wchar_t buffer[PATH_UNITS] = {};  // the text keeps the last unit for the NUL
    start.copy(buffer, start.size());
    const DWORD flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    OPENFILENAMEW dialog = g_rom_archive ? file_dialog(buffer, flags, ROM_FILTER, ROM_EXTENSION)
                           : g_sequence
                               ? file_dialog(buffer, flags, ARCHIVE_FILTER, ARCHIVE_EXTENSION)
                               : file_dialog(buffer, flags, FILE_FILTER, DEFAULT_EXTENSION);
    // An archive or a ROM may also be saved as a patch; the hook keeps the
    // name's extension in step with the chosen type.
    const std::wstring modified_extension = std::filesystem::path(proposed).extension().wstring();
    if (g_sequence) {
        dialog.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
        dialog.lpfnHook = save_type_hook;
        dialog.lCustData = reinterpret_cast<LPARAM>(modified_extension.c_str());
    }
    const std::wstring initial_folder = folder.wstring();
    dialog.lpstrInitialDir = initial_folder.empty() ? nullptr : initial_folder.c_str();
    if (GetSaveFileNameW(&dialog) == 0) {
        return;  // cancelled, or the dialog failed: neither is reported
    }
    const std::filesystem::path path(buffer);
    if (path.empty()) {
        return;
    }
    save_to(static_cast<std::uint64_t>(selection), path,
            g_sequence ? patch_of_save_type(dialog.nFilterIndex) : std::nullopt);
}

// g_sseq and g_archive are never changed: every save is an edit of the bytes
// as loaded, so saving over the loaded file itself is safe too. A ROM is
// copied from its file, which must still be the one that was read; a song or
// an archive is held whole and written from memory.
void save_to(std::uint64_t index, const std::filesystem::path& path,
             std::optional<PatchFormat> patch) {
    try {
        const CueOptions options = cue_options();
        const Edit song = modified_edit(g_sseq, index, options);
        std::vector<std::string> warnings;
        SavePlan done;
        // The output as an edit of the opened file, and that file's bytes.
        Edit edit;
        ByteSource input;
        if (g_rom_archive) {
            check_rom_unchanged();
            done = plan_save(g_sseq, index, options, save_source());
            const FileEdit change{g_sequence->file_id, song};
            const Edit archive = replace_files_edit(g_archive, std::span(&change, 1));
            const RomEdit plan =
                plan_replace_file(g_rom, g_rom_archive->file_id, archive.output_size());
            edit = replace_file_edit(g_rom, g_rom_archive->file_id, archive, plan);
            input = g_rom.source;
            warnings = plan.warnings;
        } else if (g_sequence) {
            done = plan_save(g_sseq, index, options, save_source());
            const FileEdit change{g_sequence->file_id, song};
            edit = replace_files_edit(g_archive, std::span(&change, 1));
            input = span_source(g_archive.data);
        } else {
            edit = song;
            input = span_source(g_sseq.data);
        }
        const std::uint64_t cues = (song.output_size() - song.input_size()) / BAH_BYTES.size();
        // As quorvel-cli apply says it, only with loop cues on.
        const std::optional<std::uint64_t> sent =
            options.loop_cues ? std::optional(sent_to_cue(g_sseq, index, options)) : std::nullopt;
        std::wstring report;
        if (patch && g_sequence) {
            const PatchInfo info = write_patch_file(*patch, edit, input, path);
            report = saved_patch_report(
                cues, *patch,
                patch_summary(utf8_name(path.filename()), info, utf8_name(g_input_path.filename())),
                sent);
        } else {
            write_file_atomically(path, input, edit);
            // For an archive or a ROM, where the archive went and the new size.
            const std::wstring where = saved_plan_text(done);
            report =
                saved_file_report(cues, path, sent) + (where.empty() ? L"" : L"\r\n\r\n" + where);
        }
        report = with_warnings(std::move(report), warnings);
        MessageBoxW(g_main, report.c_str(), APP_TITLE, MB_ICONINFORMATION);
        show_status(saved_status(path), index);
    } catch (const std::exception& error) {
        show_error(error.what());
    }
}

void show_error(const std::string& message) {
    show_error_box(utf16_text(message));
}

}  // namespace quorvel
