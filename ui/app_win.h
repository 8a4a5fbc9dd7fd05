// The application state of the window program and the functions that the
// window procedure (app_win.cpp) and the three actions (actions_win.cpp) share.
// Everything runs on the one GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "patch/patch.h"
#include "model/sseq_file.h"
#include "rom/nds.h"
#include "ui/choices.h"
#include "ui/layout.h"
#include "ui/texts.h"

namespace quorvel {

// One window, so plain globals; each starts null, empty or false.
extern HINSTANCE g_instance;                // this module; also the instance of every child control
extern HWND g_main;                         // the main window
extern HWND g_track;                        // track list, ID_TRACK
extern HWND g_picture;                      // picture of the tracks, ID_PICTURE
extern HWND g_preview;                      // preview box, ID_PREVIEW
extern HWND g_save;                         // Save button, ID_SAVE
extern HWND g_status;                       // status line, ID_STATUS
extern HWND g_loop_cues;                    // Loop cues check box, ID_LOOP_CUES
extern HWND g_call_cues;                    // Cues in called phrases check box, ID_CALL_CUES
extern HWND g_coverage;                     // coverage line under the preview, ID_COVERAGE
extern HWND g_save_plan;                    // what Save will do, ID_SAVE_PLAN
extern HWND g_play;                         // Play, which reads Stop while playing, ID_PLAY
extern HWND g_solo;                         // Solo check box, ID_SOLO
extern HWND g_cue_clicks;                   // Cue clicks check box, ID_CUE_CLICKS
extern LayoutMetrics g_metrics;             // the window's DPI and its font's measures
extern SseqFile g_sseq;                     // the loaded file; only used while g_loaded
extern bool g_loaded;                       // g_sseq holds a file the actions may use
extern std::filesystem::path g_input_path;  // the file most recently loaded successfully
// Set when g_sseq came out of an archive: the archive as loaded (saving writes
// all of it again) and the chosen sequence. Replaced together with g_sseq.
extern SdatArchive g_archive;
extern std::optional<SequenceEntry> g_sequence;
// Set when g_archive came out of a DS ROM. The ROM's header and tables only:
// the image stays on disk, and saving writes a copy of it with the archive's
// ranges changed. Replaced together with g_sseq.
extern NdsRom g_rom;
// The archive's file id and its path in the ROM; set exactly while g_rom is in use.
extern std::optional<RomFile> g_rom_archive;
// The archive's path when the ROM holds several, so the status names it; else empty.
extern std::string g_archive_label;
// The status of the last open or save, and the track it stands for: the line
// shows it again when that track is selected after one without a point; a
// track chosen after it brings back g_loaded_status. With g_status_over_reason
// it is shown even for a track without a point (a saved file's cued track).
extern std::wstring g_status_text;
extern std::optional<std::uint64_t> g_status_track;
extern bool g_status_over_reason;
// The status of the last successful open.
extern std::wstring g_loaded_status;
// Why Play is off, once the sound device was found missing or would not
// open; every status then says so behind its own text.
extern std::optional<SoundTrouble> g_sound_trouble;

// Registers "QuorvelWindow" and the picture pane's class for g_instance.
// Returns false when the system refuses.
bool register_window_class();

// Creates the main window, WINDOW_WIDTH by WINDOW_HEIGHT at 96 DPI and scaled
// to the DPI of its monitor (its WM_CREATE makes the controls, the Open button
// holding the focus), and stores it in g_main. Returns null when the system
// refuses.
HWND create_main_window();

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The message loop's keyboard step: Tab and Shift+Tab move the focus, the Alt
// keys reach their controls, Enter presses the focused button, Escape does
// nothing; and a turn of the mouse wheel over the picture goes to the
// picture, wherever the focus is. True when msg has been handled; every other
// message is the loop's to dispatch.
bool is_dialog_key(MSG& msg);

// Moves the controls to their rows of layout_rects for the client size and
// g_metrics, and redraws them all.
void layout(HWND window);

// The DPI of the monitor that shows the window (the system's before Windows 10).
int window_dpi(HWND window);

// The actions catch every std::exception and show its text with show_error.

// Asks for a file with the open dialog, then open_path. A cancel changes nothing.
void do_open();

// Loads path into a fresh SseqFile; on success it replaces g_sseq, fills the
// controls and selects the first track with an insertion point. On failure
// the earlier file stays loaded and shown, the status says the load failed,
// the Open button takes the focus and the error box names the file. A file
// that starts with "SDAT" is an archive: the picker asks for one of its
// sequences (a cancel changes nothing), then open_sequence. A DS ROM (is_nds)
// goes to open_rom. Returns true when the window now shows path.
bool open_path(const std::filesystem::path& path);

// Opens the first of paths (a drop or the program's command line) with
// open_path; the window holds one file at a time. When the open succeeds and
// paths names several files, the status says that only the first was opened.
// An empty list changes nothing.
void open_first(const std::vector<std::filesystem::path>& paths);

// The files named on a command line in the form GetCommandLineW returns:
// every argument after the program's own name, split and unquoted by
// CommandLineToArgvW, empty arguments left out.
std::vector<std::filesystem::path> command_line_files(const wchar_t* command_line);

// Loads sequence entry `index` (a position in archive.sequences) of the archive
// read from path, as open_path does a loose file: on success the window shows
// that sequence and keeps the archive for saving; on failure nothing is replaced.
// Returns true when the window now shows the sequence.
bool open_sequence(const std::filesystem::path& path, SdatArchive archive, std::size_t index);

// Reads the ROM's header and tables (never the whole image) and each of its
// SDAT archives in turn, then the picker asks for one sequence among all of
// them, each line led by its archive's path when there are several; the
// chosen archive is read again and kept with the ROM for saving. A ROM, an
// archive or a sequence that does not load fails the open as open_path's do,
// the error naming the archive. Returns true when the window now shows the
// sequence.
bool open_rom(const std::filesystem::path& path);

// The modal sequence picker owned by `owner` and centred on it: the archive's
// sequences in order with their track counts, a filter box (which has the
// focus) that narrows them, OK and Cancel; Enter or a double-click picks.
// Returns the picked position in archive.sequences, or nothing on a cancel or
// when the dialog cannot be shown.
std::optional<std::size_t> pick_sequence(HWND owner, const std::filesystem::path& path,
                                         const SdatArchive& archive);

// The same picker over lines made beforehand (those of several archives);
// returns the picked position in entries.
std::optional<std::size_t> pick_entry(HWND owner, const std::filesystem::path& path,
                                      const std::vector<PickerEntry>& entries);

// Shows the preview, the coverage line and the picture of the selected track
// under the check boxes' options, and enables Save exactly when the track has a point
// of save_points; otherwise the status says why. Does nothing while no file
// is loaded or no valid track is selected.
void refresh_preview();

// The options the check boxes choose: Loop cues, Cues in called phrases.
CueOptions cue_options();

// Makes text the status of the last open or save, standing for track entry
// `track` (none: for no track), and shows it; with over_reason it is kept
// for that track even when it has no point.
void show_status(const std::wstring& text, std::optional<std::uint64_t> track = std::nullopt,
                 bool over_reason = false);

// Shows text on the status line, with why Play is off behind it when it is.
void set_status_line(const std::wstring& text);

// Asks for the output path with the save dialog, which opens in the loaded
// file's folder proposing its stem + "_bah.sseq" (+ "_bah.sdat" for an
// archive, + "_bah.nds" for a ROM), then save_to. A cancel changes nothing.
void do_save();

// Writes the modified file of track entry `index` to path, with the options
// of the check boxes (cue_options), and reports the count and the file's name; for
// a sequence out of an archive, the whole archive with that file replaced; for
// one out of a ROM, a copy of the ROM with that archive replaced, only its
// changed ranges written, and the plan's warnings added to the report. A ROM
// that changed on disk since it was opened, or a replacement the ROM refuses,
// shows the error box and writes nothing. With `patch`, writes that patch of
// the opened archive or ROM file instead of the modified file (never for a
// loose song), and reports it with saved_patch_report.
void save_to(std::uint64_t index, const std::filesystem::path& path,
             std::optional<PatchFormat> patch = std::nullopt);

// Plays the loaded song from where the picture says Play starts, with the
// options of Solo (the selected track alone) and Cue clicks (a click at each
// note the picture marks as cued); stops it when it plays. Without a sound
// device, or when the device does not open, Play is turned off and the
// status says why.
void toggle_play();

// A change of Solo, Cue clicks, Loop cues or Cues in called phrases while the
// song plays: it goes on from where it is with the boxes' new options (the
// clicks at the cue marks as they now are). Nothing when idle.
void replay_with_options();

// Stops playing (nothing when idle) and gives Play its text back; the play
// line goes. Run on a new file, a new sequence and a track change.
void stop_play();

// The play line after a step of the timer, and the end of the song.
void on_play_timer();
void on_play_ended();

// Enables Play for a loaded song when the system has a sound device (a
// device that would not open gets another try); else Play stays off and the
// status says so. Returns whether Play is on.
bool enable_play();

// The second line of each lane's label from the song's bank.
void label_lanes();

// Error box owned by g_main with the UTF-8 message turned into UTF-16.
void show_error(const std::string& message);

}  // namespace quorvel
