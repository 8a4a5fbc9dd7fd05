// Control ids, window texts and the other fixed strings of the window program.
// Portable: shared by the Win32 code and the tests that run on Linux.
#pragma once

#include "ui/resource_ids.h"

namespace quorvel {

constexpr int ID_OPEN = 1001;
constexpr int ID_TRACK = 1002;
constexpr int ID_SAVE = 1003;
constexpr int ID_PREVIEW = 1004;
constexpr int ID_STATUS = 1005;
constexpr int ID_TRACK_LABEL = 2001;
constexpr int ID_PREVIEW_LABEL = 2002;
constexpr int ID_LOOP_CUES = 1006;
constexpr int ID_COVERAGE = 1007;
// The line under the coverage line that says what Save will do.
constexpr int ID_SAVE_PLAN = 1008;
constexpr int ID_CALL_CUES = 1009;
// The picture of the song's tracks, between the track list and the preview.
constexpr int ID_PICTURE = 1010;
// Playing the song: Play (Stop while it plays) and its two options.
constexpr int ID_PLAY = 1011;
constexpr int ID_SOLO = 1012;
constexpr int ID_CUE_CLICKS = 1013;
// The picture's context menu: the pitch scale.
constexpr int ID_PITCH_PER_LANE = 1101;
constexpr int ID_PITCH_SHARED = 1102;
// The sequence picker, a dialog resource, and its controls; OK and Cancel are
// IDOK and IDCANCEL.
constexpr int ID_PICKER = IDD_PICKER;
constexpr int ID_PICKER_LIST = IDC_PICKER_LIST;
constexpr int ID_PICKER_HEADING = IDC_PICKER_HEADING;
constexpr int ID_PICKER_FILTER = IDC_PICKER_FILTER;
constexpr int ID_PICKER_NOTE = IDC_PICKER_NOTE;

inline constexpr wchar_t APP_TITLE[] = L"Quorvel";
inline constexpr wchar_t WINDOW_CLASS[] = L"QuorvelWindow";
inline constexpr wchar_t PICTURE_CLASS[] = L"QuorvelPicture";

// An ampersand marks the Alt key's letter; the control shows it underlined.
inline constexpr wchar_t TEXT_OPEN[] = L"&Open song, archive or ROM...";
inline constexpr wchar_t TEXT_TRACK_LABEL[] = L"&Track:";
inline constexpr wchar_t TEXT_PREVIEW_LABEL[] = L"Preview:";
inline constexpr wchar_t TEXT_SAVE[] = L"&Save modified song, archive or ROM...";
inline constexpr wchar_t TEXT_LOOP_CUES[] = L"&Loop cues";
inline constexpr wchar_t TEXT_CALL_CUES[] = L"&Cues in called phrases";
// Play and Stop share their Alt key, so one key starts and stops. Solo has no
// letter of its own left (S, O and L are taken).
inline constexpr wchar_t TEXT_PLAY[] = L"&Play";
inline constexpr wchar_t TEXT_STOP[] = L"Sto&p";
inline constexpr wchar_t TEXT_SOLO[] = L"Solo";
inline constexpr wchar_t TEXT_CUE_CLICKS[] = L"C&ue clicks";
inline constexpr wchar_t TEXT_HINT[] =
    L"Open a song, archive or ROM and select the track that contains the bah's.";
inline constexpr wchar_t TEXT_PITCH_PER_LANE[] = L"Pitch scale of each lane's own notes";
inline constexpr wchar_t TEXT_PITCH_SHARED[] = L"One pitch scale for all lanes";
// What the picture shows while no file is loaded.
inline constexpr wchar_t TEXT_PICTURE_EMPTY[] = L"Open a file to see its tracks.";
inline constexpr wchar_t TEXT_LOAD_FAILED[] = L"Could not load the SSEQ.";
// The status after an archive that is broken or holds no sequence.
inline constexpr wchar_t TEXT_ARCHIVE_LOAD_FAILED[] = L"Could not load the SDAT.";
inline constexpr char TEXT_NO_SEQUENCES[] = "The archive holds no sequences.";
// The status after a ROM that is broken, or none of whose archives holds a sequence.
inline constexpr wchar_t TEXT_ROM_LOAD_FAILED[] = L"Could not load the ROM.";
inline constexpr char TEXT_NO_ROM_SEQUENCES[] = "The ROM holds no sequences.";
// A save copies the ROM on disk, so it must still be the ROM that was opened.
inline constexpr char TEXT_ROM_CHANGED[] =
    "The ROM changed on disk after it was opened; open it again before saving.";
inline constexpr wchar_t TEXT_PICKER_TITLE[] = L"Choose a sequence";
// The picker's note while its filter leaves no line.
inline constexpr wchar_t TEXT_PICKER_NO_MATCH[] = L"No sequence matches.";
inline constexpr wchar_t TEXT_UNKNOWN_ERROR[] = L"Unknown error";
inline constexpr wchar_t TEXT_REGISTER_FAILED[] = L"Could not register the window.";
inline constexpr wchar_t TEXT_CREATE_FAILED[] = L"Could not create the window.";

// Units of the file dialogs' name buffer, the closing NUL included.
constexpr int PATH_UNITS = 260;

// The file dialogs' filters: display text and pattern pairs, each NUL-ended,
// and one more NUL (the literal's own) to close the list. FILE_FILTER and
// DEFAULT_EXTENSION are the save dialog's for a sequence; saving an archive
// offers archives, saving a ROM ROMs. The open dialog's filter is built from OPEN_KINDS (texts.h).
inline constexpr wchar_t FILE_FILTER[] = L"SSEQ (*.sseq)\0*.sseq\0All files (*.*)\0*.*\0";
inline constexpr wchar_t DEFAULT_EXTENSION[] = L"sseq";
inline constexpr wchar_t ARCHIVE_EXTENSION[] = L"sdat";
inline constexpr wchar_t ROM_EXTENSION[] = L"nds";
// Saving an archive or a ROM offers the modified file first, then a patch of
// it; patch_of_save_type (texts.h) reads the types in this order.
inline constexpr wchar_t ARCHIVE_FILTER[] =
    L"Sound archives (*.sdat)\0*.sdat\0xdelta patch (*.xdelta)\0*.xdelta\0"
    L"BPS patch (*.bps)\0*.bps\0All files (*.*)\0*.*\0";
inline constexpr wchar_t ROM_FILTER[] =
    L"DS ROMs (*.nds;*.srl;*.dsi)\0*.nds;*.srl;*.dsi\0xdelta patch (*.xdelta)\0*.xdelta\0"
    L"BPS patch (*.bps)\0*.bps\0All files (*.*)\0*.*\0";

// Outer size of the main window at 96 DPI, frame and title bar included; it
// scales with the DPI of the monitor the window starts on.
constexpr int WINDOW_WIDTH = 840;
constexpr int WINDOW_HEIGHT = 680;

}  // namespace quorvel
