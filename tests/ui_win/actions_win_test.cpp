// In-process tests of the actions and the keyboard: the real main window,
// created by the program's own registration code, driven with WM_COMMAND,
// WM_DROPFILES, keys through the program's own keyboard step, command lines and
// the "act on the path" halves. A CBT hook records each message box, file
// dialog and sequence picker as it appears and dismisses it (the picker as the
// test scripts it), so nothing waits for a person.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "archive/sdat.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "rom/nds.h"
#include "tests/support/files.h"
#include "tests/support/nds_builder.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/patch_decoders.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"
#include "tests/support/sseq_builder.h"
#include "tests/ui_win/driver_win.h"
#include "tests/ui_win/in_process_win.h"
#include "ui/app_win.h"
#include "ui/choices.h"
#include "ui/ids.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

enum class Icon { None, Error, Information };

// What the hook does with the sequence picker: types `filter` into its filter
// box, selects `line` of what is left, then ends it `how`.
enum class Pick { Cancel, Ok, DoubleClick };
struct PickerScript {
    Pick how = Pick::Cancel;
    int line = 0;  // the line chosen before OK or the double-click
    // A plain pointer: GCC 12 at -O3 flags strings in aggregate tables as
    // maybe uninitialised.
    const wchar_t* filter = L"";
};

struct Shown {
    std::wstring text;  // a message box's text, a file dialog's name, the picker's heading
    std::wstring caption;
    Icon icon;
    bool file_dialog;
    std::wstring filter;              // a file dialog's shown file type
    std::wstring folder;              // a file dialog's folder
    std::vector<std::wstring> lines;  // the picker's list as it appeared
    int selection = -1;               // the picker's selected line as it appeared
    bool picker = false;
    int focus = 0;                       // the picker's control with the focus, by id
    std::vector<std::wstring> filtered;  // the picker's list after the filter was typed
    std::wstring note;                   // the picker's note for the chosen line
    int selection_after_down = -1;       // the picker's selection after Down in the filter box
    POINT centre_offset{};               // picker centre minus main window centre
    int line_width = 0;                  // the picker's widest line, its columns side by side
    int list_width = 0;                  // the list's client width as it opened
    int list_extent = 0;                 // the width the list scrolls over
    SIZE list_growth{};                  // how the list grew when the picker was made larger
    SIZE dialog_growth{};                // how the picker grew when asked for 150 by 80 more
    bool resizable = false;
    std::chrono::steady_clock::time_point at;  // when it was first shown
};

// Filled and read by the hook, which runs on this thread inside the modal loops.
std::vector<Shown> g_shown;
PickerScript g_pick;

HWND g_file_dialog = nullptr;
HWND g_picker = nullptr;

constexpr int FILE_NAME_FIELD = 0x47C;
constexpr int FILE_TYPE_LIST = 0x470;

BOOL CALLBACK find_icon(HWND child, LPARAM data) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HICON*>(data) =
            reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

Icon icon_of(HWND box) {
    HICON icon = nullptr;
    EnumChildWindows(box, find_icon, reinterpret_cast<LPARAM>(&icon));
    if (icon != nullptr && icon == LoadIconW(nullptr, IDI_ERROR)) {
        return Icon::Error;
    }
    if (icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION)) {
        return Icon::Information;
    }
    return Icon::None;
}

std::wstring text_of(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring list_text(HWND list, UINT get_length, UINT get_text, WPARAM index) {
    const LRESULT length = SendMessageW(list, get_length, index, 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, get_text, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::vector<std::wstring> lines_of(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        lines.push_back(list_text(list, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(i)));
    }
    return lines;
}

POINT centre_of(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The width the picker's lines need in the list's font, each column as wide as
// its widest text plus a gap; what the list shows and scrolls over; and how
// the list follows a larger dialog.
void measure_picker(HWND window, HWND list, Shown& shown) {
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    std::vector<int> widest;
    for (const std::wstring& line : lines_of(list)) {
        std::size_t start = 0;
        for (std::size_t column = 0;; ++column) {
            const std::size_t tab = line.find(L'\t', start);
            const std::wstring text = line.substr(start, tab - start);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            widest.resize(std::max(widest.size(), column + 1), 0);
            widest[column] = std::max(widest[column], static_cast<int>(size.cx));
            if (tab == std::wstring::npos) {
                break;
            }
            start = tab + 1;
        }
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    shown.line_width = 0;
    for (const int width : widest) {
        shown.line_width += width;
    }
    RECT client{};
    GetClientRect(list, &client);
    shown.list_width = client.right;
    shown.list_extent = static_cast<int>(SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0));
    shown.resizable = (GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME) != 0;
    RECT before{};
    GetWindowRect(list, &before);
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 150,
                 outer.bottom - outer.top + 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT after{};
    GetWindowRect(list, &after);
    RECT larger{};
    GetWindowRect(window, &larger);
    shown.list_growth = {(after.right - after.left) - (before.right - before.left),
                         (after.bottom - after.top) - (before.bottom - before.top)};
    // The screen may hold less than asked for: what the dialog grew by.
    shown.dialog_growth = {(larger.right - larger.left) - (outer.right - outer.left),
                           (larger.bottom - larger.top) - (outer.bottom - outer.top)};
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the picker once it waits for input, then answers it as g_pick says:
// the filter typed, a line selected as a click would (LBN_SELCHANGE follows).
void CALLBACK answer_picker(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND window = g_picker;
    HWND list = GetDlgItem(window, ID_PICKER_LIST);
    Shown& shown = g_shown.back();
    shown.text = text_of(GetDlgItem(window, ID_PICKER_HEADING));
    shown.caption = text_of(window);
    shown.lines = lines_of(list);
    shown.selection = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    shown.focus = GetDlgCtrlID(GetFocus());
    const POINT picker = centre_of(window);
    const POINT main = centre_of(g_main);
    shown.centre_offset = {picker.x - main.x, picker.y - main.y};
    measure_picker(window, list, shown);
    // Down and Up in the filter box move in the list.
    HWND filter = GetDlgItem(window, ID_PICKER_FILTER);
    SendMessageW(filter, WM_KEYDOWN, VK_DOWN, 1);
    shown.selection_after_down = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    SendMessageW(filter, WM_KEYDOWN, VK_UP, 1);
    SetDlgItemTextW(window, ID_PICKER_FILTER, g_pick.filter);  // sends EN_CHANGE
    shown.filtered = lines_of(list);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(g_pick.line), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_PICKER_LIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    shown.note = text_of(GetDlgItem(window, ID_PICKER_NOTE));
    if (g_pick.how != Pick::Cancel) {
        const WPARAM command =
            g_pick.how == Pick::Ok ? IDOK : MAKEWPARAM(ID_PICKER_LIST, LBN_DBLCLK);
        PostMessageW(window, WM_COMMAND, command, reinterpret_cast<LPARAM>(list));
    }
    // Comes too late for a picker that the command ended; one that it did not
    // end is cancelled rather than left waiting for a person.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
}

// The file dialog fills its type list after it is activated; a timer message
// comes only once the dialog's loop waits for input.
void CALLBACK read_type_and_cancel(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND types = GetDlgItem(g_file_dialog, FILE_TYPE_LIST);
    const LRESULT selection = SendMessageW(types, CB_GETCURSEL, 0, 0);
    g_shown.back().filter =
        list_text(types, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(selection));
    g_shown.back().text = text_of(GetDlgItem(g_file_dialog, FILE_NAME_FIELD));
    wchar_t folder[MAX_PATH] = {};
    SendMessageW(g_file_dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    g_shown.back().folder = folder;
    PostMessageW(g_file_dialog, WM_COMMAND, IDCANCEL, 0);
}

LRESULT CALLBACK record_and_dismiss(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wparam);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring(name) == L"#32770") {
            if (GetDlgItem(window, ID_PICKER_LIST) != nullptr) {
                Shown& shown = g_shown.emplace_back();
                shown.picker = true;
                shown.at = std::chrono::steady_clock::now();
                g_picker = window;
                SetTimer(nullptr, 0, 0, answer_picker);
                return CallNextHookEx(nullptr, code, wparam, lparam);
            }
            HWND message = GetDlgItem(window, 0xFFFF);
            HWND file_name = GetDlgItem(window, FILE_NAME_FIELD);
            Shown& shown = g_shown.emplace_back();
            shown.text = message != nullptr ? text_of(message) : L"";
            shown.caption = text_of(window);
            shown.icon = icon_of(window);
            shown.file_dialog = file_name != nullptr;
            if (file_name != nullptr) {
                shown.text = text_of(file_name);
                g_file_dialog = window;
                SetTimer(nullptr, 0, 0, read_type_and_cancel);
            } else {
                PostMessageW(window, WM_COMMAND, message != nullptr ? IDOK : IDCANCEL, 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Two tracks: track 0 has one cue point, track 1 two.
Bytes song_image() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .wait()              // 80 30
        .note()              // point
        .end()               // FF
        .label("t1")
        .wait()
        .note()  // point
        .wait()
        .note()  // point
        .end();
    return sseq_image(seq);
}

// One track with one cue point, told apart from song_image by its count.
Bytes solo_image() {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

Bytes broken_image() {
    Bytes broken = song_image();
    broken[0] = 'X';  // not "SSEQ"
    return broken;
}

// An HDROP as Explorer hands it over: DROPFILES, then each name NUL-ended in
// UTF-16, then one more NUL. The window's DragFinish frees it.
HDROP drop_of(const std::vector<std::filesystem::path>& paths) {
    std::wstring names;
    for (const std::filesystem::path& path : paths) {
        names += path.wstring();
        names += L'\0';
    }
    names += L'\0';
    const std::size_t name_bytes = names.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + name_bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), name_bytes);
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Four files: a non-sequence in front, the two songs, and one more behind, so
// replacing the first song moves two files. Sequence 0 is named, slot 1 is
// empty, sequence 2 has no name.
SdatSpec game_spec() {
    SdatSpec spec;
    spec.files = {Bytes(40, 0x11), song_image(), solo_image(), Bytes(24, 0x22)};
    spec.sequences = {{1, "SEQ_BGM_TITLE"}, {std::nullopt, std::nullopt}, {2, std::nullopt}};
    return spec;
}

SdatArchive archive_of(const Bytes& image) {
    SdatArchive archive;
    archive.load_bytes(image);
    return archive;
}

// A second archive for a ROM that holds two: one song, SEQ_VOICE.
Bytes voice_archive() {
    SdatSpec spec;
    spec.files = {solo_image()};
    spec.sequences = {{0, "SEQ_VOICE"}};
    return sdat_image(spec).bytes;
}

// A small game whose sound archive (file spec 1, data/sound/sound_data.sdat)
// is game_spec's.
NdsSpec game_rom_spec() {
    return small_game(sdat_image(game_spec()).bytes);
}

NdsRom rom_of(const Bytes& image) {
    NdsRom rom;
    rom.load_source(memory_source(image));
    return rom;
}

// What the core makes of saving track entry `track` of sequence file
// `sequence_file` of the ROM's archive `archive_id`: the archive replaced,
// then the ROM's plan for it.
struct RomSave {
    Bytes archive;  // the archive with the modified sequence
    RomEdit edit;
};
RomSave rom_save(const Bytes& rom, std::uint32_t archive_id, std::uint32_t sequence_file,
                 std::uint64_t track) {
    const NdsRom before = rom_of(rom);
    const SdatArchive archive = archive_of(before.file_bytes(archive_id));
    const Bytes song = modified_image(loaded(archive.file_bytes(sequence_file)), track);
    RomSave save;
    save.archive = replace_file(archive, sequence_file, song);
    save.edit = plan_replace_file(before, archive_id, save.archive);
    return save;
}

class Actions : public InProcessWindow {
  protected:
    void SetUp() override { open_window(); }

    void TearDown() override { close_window(); }

    // A new window and fresh state, as a new start of the program has.
    void open_window() {
        reset_program_state();
        g_shown.clear();
        g_pick = {};
        ASSERT_NE(create_main_window(), nullptr);
        hook_ = SetWindowsHookExW(WH_CBT, record_and_dismiss, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook_, nullptr);
    }

    void close_window() {
        UnhookWindowsHookEx(hook_);
        DestroyWindow(g_main);
        drop_queued_messages();
    }

    std::filesystem::path write_file(const std::wstring& name, const Bytes& bytes) {
        const std::filesystem::path path = folder_ / name;
        put_file(path, bytes);
        return path;
    }

    void command(int id, int code) { SendMessageW(g_main, WM_COMMAND, MAKEWPARAM(id, code), 0); }

    int item_count() { return static_cast<int>(SendMessageW(g_track, CB_GETCOUNT, 0, 0)); }

    void drop(const std::vector<std::filesystem::path>& paths) {
        SendMessageW(g_main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of(paths)), 0);
    }

    void select_track(int index) {
        SendMessageW(g_track, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        command(ID_TRACK, CBN_SELCHANGE);
    }

    // Shows and activates the window, as a start does, so it has a focus.
    void show() {
        ShowWindow(g_main, SW_SHOW);
        SetForegroundWindow(g_main);
        pump();
    }

    // A key pressed and released on the focused control, through the program's
    // own keyboard step as its message loop takes it.
    static void key(WPARAM vk, bool shift = false) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        for (const UINT message : {UINT{WM_KEYDOWN}, UINT{WM_KEYUP}}) {
            MSG msg{GetFocus(), message, vk, message == WM_KEYUP ? LPARAM{1} << 31 : 1};
            if (!is_dialog_key(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
        pump();
    }

    // Alt and a letter: the system turns them into WM_SYSCHAR, bit 29 set.
    static void alt_key(wchar_t letter) {
        MSG msg{GetFocus(), WM_SYSCHAR, letter, LPARAM{1} << 29};
        if (!is_dialog_key(msg)) {
            DispatchMessageW(&msg);
        }
        pump();
    }

    static int focus_id() { return GetDlgCtrlID(GetFocus()); }

    std::vector<std::wstring> items() {
        std::vector<std::wstring> texts;
        for (int i = 0; i < item_count(); ++i) {
            texts.push_back(
                list_text(g_track, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(i)));
        }
        return texts;
    }

    // What a person sees of the window and what the actions use.
    struct WindowState {
        std::wstring status;
        std::wstring preview;
        std::vector<std::wstring> items;
        int selection;
        bool track_enabled;
        bool save_enabled;
        bool loaded;
        Bytes sseq;
        std::wstring input;
        bool from_archive;

        bool operator==(const WindowState&) const = default;
    };

    WindowState state() {
        return {text_of(g_status),
                text_of(g_preview),
                items(),
                static_cast<int>(SendMessageW(g_track, CB_GETCURSEL, 0, 0)),
                IsWindowEnabled(g_track) != FALSE,
                IsWindowEnabled(g_save) != FALSE,
                g_loaded,
                g_sseq.data,
                g_input_path.wstring(),
                g_sequence.has_value()};
    }

    TempDir folder_;
    HHOOK hook_ = nullptr;
};

TEST_F(Actions, OnlyClicksAndSelectionChangesAct) {
    open_path(write_file(L"song.sseq", song_image()));
    ASSERT_TRUE(g_shown.empty());
    const SseqFile song = loaded(song_image());
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);  // notifies nobody

    // Notification codes other than a click or a selection change start nothing.
    command(ID_OPEN, BN_DOUBLECLICKED);
    command(ID_SAVE, BN_DOUBLECLICKED);
    command(ID_TRACK, CBN_DROPDOWN);
    command(ID_TRACK, CBN_SETFOCUS);
    EXPECT_TRUE(g_shown.empty()) << g_shown.size() << " dialogs shown, expected none";
    EXPECT_EQ(text_of(g_preview), preview(song, 0));

    command(ID_TRACK, CBN_SELCHANGE);
    EXPECT_EQ(text_of(g_preview), preview(song, 1));
    command(ID_OPEN, BN_CLICKED);
    command(ID_SAVE, BN_CLICKED);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_TRUE(g_shown[0].file_dialog && g_shown[1].file_dialog);
}

// A failed open keeps the earlier file loaded and usable, and names the file
// that failed; only the status line tells of the failure.
TEST_F(Actions, FailedOpenKeepsTheEarlierFileInUse) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);
    command(ID_TRACK, CBN_SELCHANGE);
    WindowState before = state();
    open_path(folder_ / L"missing.sseq");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, L"missing.sseq: Could not open the file.");
    EXPECT_EQ(g_shown[0].caption, APP_TITLE);
    EXPECT_EQ(g_shown[0].icon, Icon::Error);
    EXPECT_EQ(text_of(g_status), TEXT_LOAD_FAILED);
    before.status = TEXT_LOAD_FAILED;
    EXPECT_TRUE(state() == before) << "the earlier file or its controls changed";
    EXPECT_EQ(g_input_path.wstring(), song.wstring());

    // It is still the file that is saved.
    save_to(1, folder_ / L"out.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"out.sseq"), modified_image(loaded(song_image()), 1));
}

TEST_F(Actions, SavingTwiceAndOverTheInputWritesTheSameBytes) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    const Bytes expected = modified_image(loaded(song_image()), 1);
    const std::filesystem::path out = folder_ / L"out.sseq";
    save_to(1, out);
    const Bytes first = file_bytes(out);
    save_to(1, song);  // over the loaded file itself
    save_to(1, out);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(file_bytes(out), expected) << "the second save differs";
    EXPECT_EQ(file_bytes(song), expected);
    ASSERT_EQ(g_shown.size(), 3u);
    const std::filesystem::path written[] = {out, song, out};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_shown[i].text, saved_file_report(2, written[i]));
        EXPECT_EQ(g_shown[i].icon, Icon::Information);
    }
    EXPECT_EQ(text_of(g_status), saved_status(out));
}

TEST_F(Actions, FailedSaveChangesNothing) {
    open_path(write_file(L"song.sseq", song_image()));
    const std::wstring status = text_of(g_status);
    save_to(5, folder_ / L"out.sseq");  // past the last track
    save_to(0, folder_ / L"no folder" / L"out.sseq");
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, L"Invalid track.");
    EXPECT_EQ(g_shown[1].text, L"Could not create the output file.");
    EXPECT_EQ(text_of(g_status), status);
    EXPECT_TRUE(IsWindowEnabled(g_track));
    EXPECT_TRUE(IsWindowEnabled(g_save));
}

// A drop and a command line both name files; either way the first is opened
// as the Open button opens it, and the status tells when there were more.
TEST_F(Actions, DropAndCommandLineOpenTheFirstFileLikeOpen) {
    const std::wstring odd_name = L"S\u00F2ng \u66F2 two words.sseq";
    const std::filesystem::path song = write_file(odd_name, song_image());
    const std::filesystem::path solo = write_file(L"solo.sseq", solo_image());
    const std::filesystem::path broken = write_file(L"broken.sseq", broken_image());
    const std::filesystem::path missing = folder_ / L"missing.sseq";
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> files;
        std::wstring status;
        std::vector<std::wstring> boxes;
        int items;  // after a failure the list keeps what it had: nothing here
    };
    const Case cases[] = {
        {"one file, spaces and non-ASCII", {song}, loaded_status(song, 2), {}, 2},
        {"two files: the first opens",
         {solo, song},
         only_first_of(loaded_status(solo, 1), 2),
         {},
         1},
        {"three files", {song, solo, broken}, only_first_of(loaded_status(song, 2), 3), {}, 2},
        {"broken file",
         {broken},
         TEXT_LOAD_FAILED,
         {L"broken.sseq: The file does not start with SSEQ."},
         0},
        {"broken first of two: no second try",
         {broken, song},
         TEXT_LOAD_FAILED,
         {L"broken.sseq: The file does not start with SSEQ."},
         0},
        {"missing file",
         {missing},
         TEXT_LOAD_FAILED,
         {L"missing.sseq: Could not open the file."},
         0},
    };
    const bool by_drop[] = {true, false};
    for (const bool dropped : by_drop) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", on the command line"));
            close_window();
            open_window();
            if (dropped) {
                drop(c.files);
            } else {
                std::wstring line = L"\"C:\\Program Files\\Quorvel\\quorvel.exe\"";
                for (const std::filesystem::path& file : c.files) {
                    line += L" \"" + file.wstring() + L"\"";
                }
                open_first(command_line_files(line.c_str()));
            }
            std::vector<std::wstring> boxes;
            for (const Shown& shown : g_shown) {
                EXPECT_EQ(shown.icon, Icon::Error);
                boxes.push_back(shown.text);
            }
            EXPECT_EQ(boxes, c.boxes);
            EXPECT_EQ(text_of(g_status), c.status);
            EXPECT_EQ(item_count(), c.items);
            const bool opened = c.boxes.empty();
            EXPECT_EQ(g_loaded, opened);
            EXPECT_EQ(IsWindowEnabled(g_track) != FALSE, opened);
            EXPECT_EQ(IsWindowEnabled(g_save) != FALSE, opened);
            if (opened) {
                EXPECT_EQ(g_input_path.wstring(), c.files.front().wstring());
                EXPECT_EQ(g_sseq.data, file_bytes(c.files.front()));
                EXPECT_EQ(text_of(g_preview), preview(g_sseq, 0));
            }
        }
    }
}

// A second drop is a second Open: it replaces the file, its list and preview.
TEST_F(Actions, SecondDropReplacesTheLoadedFile) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    const std::filesystem::path solo = write_file(L"solo.sseq", solo_image());
    drop({song});
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);
    command(ID_TRACK, CBN_SELCHANGE);
    drop({solo});
    EXPECT_TRUE(g_shown.empty()) << g_shown.size() << " boxes shown, expected none";
    EXPECT_EQ(g_sseq.data, solo_image());
    EXPECT_EQ(g_input_path.wstring(), solo.wstring());
    EXPECT_EQ(text_of(g_status), L"Loaded: solo.sseq \u2014 1 track(s)");
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text_of(g_preview), preview(loaded(solo_image()), 0));

    // Then a broken drop: the usual failed open, the solo song kept in use.
    drop({write_file(L"broken.sseq", broken_image())});
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, L"broken.sseq: The file does not start with SSEQ.");
    EXPECT_TRUE(g_loaded);
    EXPECT_EQ(g_sseq.data, solo_image());
    EXPECT_EQ(text_of(g_status), TEXT_LOAD_FAILED);
}

// Tab and Shift+Tab walk the controls in a fixed order, the Open button has the
// focus at start and after a failed open, the Alt keys reach their controls,
// Enter presses the focused button and Escape does nothing.
TEST_F(Actions, KeyboardReachesEveryControl) {
    show();
    EXPECT_EQ(focus_id(), ID_OPEN) << "focus at start";
    open_path(write_file(L"song.sseq", song_image()));
    ASSERT_TRUE(g_shown.empty());

    // The run gives the window a sound device, so Play is on and in the order.
    const int forward[] = {ID_TRACK,     ID_PICTURE,   ID_SOLO, ID_CUE_CLICKS, ID_PLAY,
                           ID_LOOP_CUES, ID_CALL_CUES, ID_SAVE, ID_PREVIEW,    ID_OPEN};
    for (const int id : forward) {
        key(VK_TAB);
        EXPECT_EQ(focus_id(), id) << "Tab from the control before " << id;
    }
    const int backward[] = {ID_PREVIEW,    ID_SAVE, ID_CALL_CUES, ID_LOOP_CUES, ID_PLAY,
                            ID_CUE_CLICKS, ID_SOLO, ID_PICTURE,   ID_TRACK,     ID_OPEN};
    for (const int id : backward) {
        key(VK_TAB, true);
        EXPECT_EQ(focus_id(), id) << "Shift+Tab to " << id;
    }

    // Arrow keys in the focused list choose a track, as a click would.
    alt_key(L't');
    EXPECT_EQ(focus_id(), ID_TRACK);
    key(VK_DOWN);
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text_of(g_preview), preview(g_sseq, 1));

    alt_key(L'l');
    EXPECT_EQ(SendMessageW(g_loop_cues, BM_GETCHECK, 0, 0), BST_CHECKED);
    alt_key(L'l');
    EXPECT_EQ(SendMessageW(g_loop_cues, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    alt_key(L'c');
    EXPECT_EQ(SendMessageW(g_call_cues, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(text_of(g_preview), preview(g_sseq, 1, CueOptions{false, true}));
    alt_key(L'c');
    EXPECT_EQ(SendMessageW(g_call_cues, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(text_of(g_preview), preview(g_sseq, 1));
    alt_key(L'u');
    EXPECT_EQ(SendMessageW(g_cue_clicks, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    alt_key(L'u');
    EXPECT_EQ(SendMessageW(g_cue_clicks, BM_GETCHECK, 0, 0), BST_CHECKED);

    // Escape in the multi-line preview box would close a dialog; not this window.
    SetFocus(g_preview);
    key(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(g_main));
    EXPECT_TRUE(g_shown.empty()) << g_shown.size() << " dialogs after Escape";

    alt_key(L's');
    alt_key(L'o');
    SetFocus(g_save);
    key(VK_RETURN);
    SetFocus(GetDlgItem(g_main, ID_OPEN));
    key(VK_RETURN);
    key(VK_ESCAPE);
    ASSERT_EQ(g_shown.size(), 4u);
    const std::wstring names[] = {L"song_bah.sseq", L"", L"song_bah.sseq", L""};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(g_shown[i].file_dialog);
        EXPECT_EQ(g_shown[i].text, names[i]) << "Save proposes a name, Open none";
    }
    EXPECT_TRUE(IsWindow(g_main));

    // A failed open sends the focus back to Open, the way on.
    SetFocus(g_track);
    open_path(folder_ / L"missing.sseq");
    pump();
    EXPECT_EQ(focus_id(), ID_OPEN);
}

// The boxes are the person's choice, not the file's: they stay as they are
// when another file is opened, and the new file is shown and saved with them.
TEST_F(Actions, CheckBoxesKeepTheirStateAcrossFiles) {
    SeqBuilder seq;
    seq.wait()           // 80 30
        .label("again")  //
        .note()          // point: the jump lands on it
        .wait()          // 80 30
        .jump("again");  // 94 again
    const Bytes song = sseq_image(seq);
    open_path(write_file(L"first.sseq", solo_image()));
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    open_path(write_file(L"second.sseq", song));
    EXPECT_EQ(SendMessageW(g_loop_cues, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(g_call_cues, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(text_of(g_coverage).find(L"Loop cues: 1 jump(s)/call(s) sent to a cue."),
              std::wstring::npos);
    save_to(0, folder_ / L"second_bah.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"second_bah.sseq"),
              modified_image(loaded(song), 0, CueOptions{true, true}));
}

// Checked, Save writes the loop-cue image the command line writes with
// --loop-cues; unchecked, the window's bytes as before.
TEST_F(Actions, LoopCuesBoxChoosesTheImage) {
    SeqBuilder seq;
    seq.wait()           // 80 30
        .label("again")  //
        .note()          // point: the jump lands on it
        .wait()          // 80 30
        .note()          // point
        .jump("again");  // 94 again
    const Bytes song = sseq_image(seq);
    const SseqFile file = loaded(song);
    const Bytes plain = modified_image(file, 0);
    const Bytes looped = modified_image(file, 0, CueOptions{true});
    ASSERT_NE(plain, looped) << "the fixture does not tell the two images apart";

    open_path(write_file(L"loop.sseq", song));
    EXPECT_EQ(SendMessageW(g_loop_cues, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "off at start";
    save_to(0, folder_ / L"plain.sseq");
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    save_to(0, folder_ / L"looped.sseq");
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    save_to(0, folder_ / L"plain again.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"plain.sseq"), plain);
    EXPECT_EQ(file_bytes(folder_ / L"looped.sseq"), looped);
    EXPECT_EQ(file_bytes(folder_ / L"plain again.sseq"), plain);
    ASSERT_EQ(g_shown.size(), 3u);
    // The report counts the jump sent to a cue, as quorvel-cli apply --loop-cues does.
    EXPECT_EQ(g_shown[1].text,
              L"Saved correctly.\r\n\r\nIt were inserted 2 fixed setvar 2, 1 command(s), loop cues "
              L"on: 1 jump(s)/call(s) sent to a cue\r\n\r\nWritten: looped.sseq");
    EXPECT_EQ(g_shown[2].text, saved_file_report(2, folder_ / L"plain again.sseq"))
        << "off again: the report as without the box";

    // A sequence of an archive is saved with its loop cues too.
    SdatSpec spec;
    spec.files = {Bytes(40, 0x11), song};
    spec.sequences = {{1, "SEQ_LOOP"}};
    const Bytes image = sdat_image(spec).bytes;
    g_pick = {Pick::Ok, 0};
    open_path(write_file(L"game.sdat", image));
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    save_to(0, folder_ / L"game_bah.sdat");
    EXPECT_EQ(archive_of(file_bytes(folder_ / L"game_bah.sdat")).file_bytes(1), looped);
}

// Checked, Cues in called phrases gives a track the default refuses its cues:
// the preview, the coverage line, Save and its bytes follow the option, with
// or without loop cues, as the command line's apply --call-cues writes them.
TEST_F(Actions, CallCuesBoxChoosesTheCuesAndTheTexts) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .raw({0xC7, 0x00})   // note-wait off
        .wait()              // 80 30
        .label("again")
        .note()         // point: the loop comes back to it
        .wait()         // 80 30
        .call("p")      // 95 p: its note follows the wait as the track plays
        .jump("again")  // 94 again: the loop
        .end()          // FF: the byte-order rule stops here
        .label("t1")
        .raw({0xC7, 0x00})        // note-wait off
        .wait()                   // 80 30
        .call("q")                // 95 q
        .end();                   // FF
    seq.label("p").note().ret();  // 3C 7F 30, FD
    seq.label("q").note().ret();  // 3C 7F 30, FD: follows the wait as track 1 plays
    const Bytes song = sseq_image(seq);
    const SseqFile file = loaded(song);
    const CueOptions call{false, true};
    const CueOptions both{true, true};
    ASSERT_TRUE(insertion_points(file, 1).empty()) << "the default must refuse track 1";
    const Bytes called = modified_image(file, 0, call);
    const Bytes looped = modified_image(file, 0, both);
    ASSERT_NE(called, looped) << "the fixture does not tell loop cues apart";

    const std::filesystem::path path = write_file(L"phrase.sseq", song);
    open_path(path);
    EXPECT_EQ(SendMessageW(g_call_cues, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "off at start";
    select_track(1);
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), L"Track 1 has no note after a wait: nothing to insert.");
    EXPECT_EQ(text_of(g_coverage),
              L"Cues: 0 of 1 notes that follow a wait as the track plays. "
              L"Without a cue: 1 that Cues in called phrases would cue.");

    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), loaded_status(path, 2));
    EXPECT_EQ(text_of(g_preview), preview(file, 1, call));
    EXPECT_NE(text_of(g_preview), preview(file, 1));
    EXPECT_EQ(text_of(g_coverage), L"Cues: 1 of 1 notes that follow a wait as the track plays.");
    save_to(1, folder_ / L"track1.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"track1.sseq"), modified_image(file, 1, call));
    select_track(0);
    save_to(0, folder_ / L"called.sseq");
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    save_to(0, folder_ / L"looped.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"called.sseq"), called);
    EXPECT_EQ(file_bytes(folder_ / L"looped.sseq"), looped);
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0].text, saved_file_report(1, folder_ / L"track1.sseq"));

    // Off again: the texts and Save are today's.
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    select_track(1);
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_preview), preview(file, 1));
    EXPECT_EQ(text_of(g_coverage),
              L"Cues: 0 of 1 notes that follow a wait as the track plays. "
              L"Without a cue: 1 that Cues in called phrases would cue.");

    // A sequence of an archive is saved with them too.
    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    SdatSpec spec;
    spec.files = {Bytes(40, 0x11), song};
    spec.sequences = {{1, "SEQ_PHRASE"}};
    g_pick = {Pick::Ok, 0};
    const Bytes image = sdat_image(spec).bytes;
    open_path(write_file(L"game.sdat", image));
    const Bytes replaced = replace_file(archive_of(image), 1, called);
    EXPECT_EQ(
        text_of(g_save_plan),
        save_plan_line({SavePlan::Kind::ARCHIVE, "", false, image.size(), replaced.size(), {}}))
        << "what Save will do, with the cues in called phrases";
    save_to(0, folder_ / L"game_bah.sdat");
    EXPECT_EQ(file_bytes(folder_ / L"game_bah.sdat"), replaced);

    // Saved with them and opened again with the box on: the cued track is
    // chosen and the load says so, Save is off; chosen again, it says why.
    open_path(folder_ / L"track1.sseq");
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text_of(g_status),
              L"Loaded: track1.sseq \u2014 2 track(s). Track 1 already has its "
              L"cues: this file was saved with them.");
    EXPECT_FALSE(IsWindowEnabled(g_save));
    select_track(0);
    select_track(1);
    const SseqFile saved = loaded(file_bytes(folder_ / L"track1.sseq"));
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), no_points_status(saved.tracks[1], cue_placement(saved, 1, call)));
    EXPECT_NE(text_of(g_status).find(L"already have the cue"), std::wstring::npos);
}

// Save is off for a track with nothing to insert and the status says why; a
// load selects the first track that has a point.
TEST_F(Actions, SaveFollowsTheTracksInsertionPoints) {
    SeqBuilder late;
    late.open_track(1, "t1")  // 93 01 t1
        .note()               // no wait in front: no point
        .end()                // FF
        .label("t1")
        .wait()       // 80 30
        .note()       // point
        .call("sub")  // 95 sub
        .end()        // FF
        .label("sub")
        .note()  // reached only through the call
        .ret();  // FD
    const Bytes song = sseq_image(late);
    const SseqFile file = loaded(song);
    const std::filesystem::path path = write_file(L"late.sseq", song);
    open_path(path);
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 1) << "the first track with a point";
    EXPECT_TRUE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), loaded_status(path, 2));
    // The note the call reaches follows no wait: it is not counted as left out.
    EXPECT_EQ(text_of(g_coverage), L"Cues: 1 of 1 notes that follow a wait as the track plays.");
    EXPECT_EQ(coverage(file, 1).called.size(), 1u) << "the fixture has no call-only note";

    select_track(0);
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), L"Track 0 has no note after a wait: nothing to insert.");
    EXPECT_EQ(text_of(g_preview), preview(file, 0));
    // Its one note follows no wait and needs no cue, so none is missing.
    EXPECT_EQ(text_of(g_coverage), L"Cues: 0 of 0 notes that follow a wait as the track plays.");

    select_track(1);
    EXPECT_TRUE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), loaded_status(path, 2)) << "the load's status comes back";

    // No track has a point: the first stays selected and says why.
    SeqBuilder none;
    none.note().end();  // 3C 7F 30, FF: no wait
    open_path(write_file(L"none.sseq", sseq_image(none)));
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), L"Track 0 has no note after a wait: nothing to insert.");
    EXPECT_TRUE(g_shown.empty());
}

// The picker opens with the filter box focused, centred on the window; typing
// narrows the list by name (case aside) or number, and a line that does not
// load shows the loader's message.
TEST_F(Actions, PickerFiltersAndExplains) {
    SdatSpec spec;
    spec.files = {song_image(), solo_image(), broken_image()};
    spec.sequences = {
        {0, "SEQ_BGM_TITLE"},         {1, "SEQ_BGM_FIELD"},         {2, "SEQ_SE_JUMP"},
        {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt},
        {1, "SEQ_FIELD_12"}};
    const std::filesystem::path game = write_file(L"game.sdat", sdat_image(spec).bytes);
    const std::wstring song = L"\t" + size_text(song_image().size());
    const std::wstring solo = L"\t" + size_text(solo_image().size());
    const std::vector<std::wstring> all = {
        L"0\tSEQ_BGM_TITLE\t2 track(s)" + song, L"1\tSEQ_BGM_FIELD\t1 track(s)" + solo,
        L"2\tSEQ_SE_JUMP\tdoes not load\t" + size_text(broken_image().size()),
        L"12\tSEQ_FIELD_12\t1 track(s)" + solo};
    struct Case {
        const char* name;
        PickerScript pick;
        std::vector<std::wstring> filtered;
        std::wstring note;
        const char* opened;  // the sequence open_path loads, or none
    };
    const Case cases[] = {
        {"name, case aside", {Pick::Ok, 1, L"bgm"}, {all[0], all[1]}, L"", "SEQ_BGM_FIELD"},
        {"number", {Pick::Ok, 0, L"12"}, {all[3]}, L"", "SEQ_FIELD_12"},
        {"part of a name and a number",
         {Pick::DoubleClick, 1, L"1"},
         {all[1], all[3]},
         L"",
         "SEQ_FIELD_12"},
        {"does not load",
         {Pick::Cancel, 0, L"Jump"},
         {all[2]},
         L"The file does not start with SSEQ.",
         nullptr},
        {"two words, each must match", {Pick::Ok, 0, L"field 12"}, {all[3]}, L"", "SEQ_FIELD_12"},
        {"nothing matches: it says so, and OK picks nothing",
         {Pick::Ok, 0, L"zzz"},
         {},
         L"No sequence matches.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_window();
        open_window();
        g_pick = c.pick;
        open_path(game);
        ASSERT_GE(g_shown.size(), 1u);
        const Shown& picker = g_shown[0];
        ASSERT_TRUE(picker.picker);
        EXPECT_EQ(picker.lines, all);
        EXPECT_EQ(picker.selection, 0);
        EXPECT_EQ(picker.focus, ID_PICKER_FILTER);
        EXPECT_EQ(picker.selection_after_down, 1) << "Down in the filter box did not move";
        EXPECT_LE(std::abs(picker.centre_offset.x), 1) << "not centred on the window";
        EXPECT_LE(std::abs(picker.centre_offset.y), 1) << "not centred on the window";
        EXPECT_EQ(picker.filtered, c.filtered);
        EXPECT_EQ(picker.note, c.note);
        if (c.opened != nullptr) {
            ASSERT_TRUE(g_sequence.has_value());
            EXPECT_EQ(g_sequence->name, c.opened);
        } else {
            EXPECT_FALSE(g_sequence.has_value());
            EXPECT_EQ(g_shown.size(), 1u) << "a box after the picker";
        }
    }
}

// How long the picker takes to appear for an archive of 1,000 sequences of
// 8 KiB each, from the open of the file: printed, not asserted (timings
// belong to benchmarks; this one needs the real window).
TEST_F(Actions, PickerOfAThousandSequencesTimed) {
    SeqBuilder seq;
    for (int i = 0; i < 1600; ++i) {
        seq.wait().note();  // 80 30, 3C 7F 30: 5 bytes, a point each
    }
    seq.end();
    const Bytes song = sseq_image(seq);
    SdatSpec spec;
    for (std::uint16_t i = 0; i < 1000; ++i) {
        spec.files.emplace_back(song);
        spec.sequences.push_back({i, "SEQ_BGM_" + std::to_string(i)});
    }
    const std::filesystem::path game = write_file(L"big.sdat", sdat_image(spec).bytes);
    g_pick = {Pick::Cancel, 0, L"SEQ_BGM_99"};
    const auto start = std::chrono::steady_clock::now();
    open_path(game);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].lines.size(), 1000u);
    EXPECT_EQ(g_shown[0].filtered.size(), 11u);  // 99 and 990 to 999
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(g_shown[0].at - start).count();
    std::cout << "[ timing ] picker of 1000 sequences (" << file_bytes(game).size()
              << " bytes) shown after " << ms << " ms\n";
    RecordProperty("picker_ms", static_cast<int>(ms));
}

TEST(CommandLineFiles, SplitsQuotedUtf16ArgumentsAfterTheProgram) {
    struct Case {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"program only", L"quorvel.exe", {}},
        {"quoted program with spaces", L"\"C:\\Program Files\\Quorvel\\quorvel.exe\"", {}},
        {"plain name", L"quorvel.exe song.sseq", {L"song.sseq"}},
        {"quoted path with spaces and non-ASCII",
         L"\"C:\\Q Q\\quorvel.exe\" \"C:\\My Music\\S\u00F2ng \u66F2.sseq\"",
         {L"C:\\My Music\\S\u00F2ng \u66F2.sseq"}},
        {"several, in order",
         L"quorvel.exe a.sseq \"b c.sseq\"  d.sseq",
         {L"a.sseq", L"b c.sseq", L"d.sseq"}},
        {"empty arguments left out", L"quorvel.exe \"\" song.sseq \"\"", {L"song.sseq"}},
        {"backslashes kept in folder names",
         L"quorvel.exe C:\\music\\song.sseq",
         {L"C:\\music\\song.sseq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> got;
        for (const std::filesystem::path& path : command_line_files(c.line.c_str())) {
            got.push_back(path.wstring());
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Actions, ErrorBoxShowsUtf8AsUtf16) {
    struct Case {
        const char* name;
        std::string message;
        std::wstring expected;
    };
    const Case cases[] = {
        {"empty message, empty box", "", L""},
        {"ASCII", "Invalid track.", L"Invalid track."},
        {"two- and three-byte sequences", "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x9B\xB2",
         L"Caf\u00E9 \u2014 \u66F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shown.clear();
        show_error(c.message);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].text, c.expected);
        EXPECT_EQ(g_shown[0].caption, APP_TITLE);
        EXPECT_EQ(g_shown[0].icon, Icon::Error);
    }
}

TEST_F(Actions, PickedSequenceOfAnArchiveLoadsAsALooseFile) {
    const Bytes image = sdat_image(game_spec()).bytes;
    const SdatArchive archive = archive_of(image);
    ASSERT_EQ(archive.sequences.size(), 2u);
    const std::vector<std::wstring> lines = {
        L"0\tSEQ_BGM_TITLE\t2 track(s)\t" + size_text(song_image().size()),
        L"2\tSSEQ_2\t1 track(s)\t" + size_text(solo_image().size())};
    struct Case {
        const char* name;
        PickerScript pick;
        const wchar_t* status;
        Bytes song;
    };
    const Case cases[] = {
        {"OK on the first line",
         {Pick::Ok, 0},
         L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 2 track(s)",
         song_image()},
        {"double-click on the second",
         {Pick::DoubleClick, 1},
         L"Loaded: game.sdat \u203A SSEQ_2 \u2014 1 track(s)",
         solo_image()},
    };
    const std::filesystem::path path = write_file(L"game.sdat", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shown.clear();
        g_pick = c.pick;
        open_path(path);
        ASSERT_EQ(g_shown.size(), 1u) << "expected the picker alone";
        EXPECT_TRUE(g_shown[0].picker);
        EXPECT_EQ(g_shown[0].caption, TEXT_PICKER_TITLE);
        EXPECT_EQ(g_shown[0].text, L"Sequences in game.sdat:");
        EXPECT_EQ(g_shown[0].lines, lines);
        EXPECT_EQ(g_shown[0].selection, 0) << "the first line starts selected";

        const SseqFile song = loaded(c.song);
        EXPECT_TRUE(g_loaded);
        EXPECT_EQ(g_sseq.data, c.song);
        EXPECT_EQ(text_of(g_status), c.status);
        EXPECT_EQ(item_count(), static_cast<int>(song.tracks.size()));
        EXPECT_EQ(text_of(g_preview), preview(song, 0));
        EXPECT_TRUE(IsWindowEnabled(g_track));
        EXPECT_TRUE(IsWindowEnabled(g_save));
        ASSERT_TRUE(g_sequence.has_value());
        EXPECT_EQ(g_sequence->number,
                  archive.sequences[static_cast<std::size_t>(c.pick.line)].number);
        EXPECT_EQ(g_archive.data, image);
    }
}

TEST_F(Actions, CancellingThePickerLeavesTheWindowAsItWas) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);
    command(ID_TRACK, CBN_SELCHANGE);
    const WindowState before = state();
    ASSERT_EQ(before.preview, preview(loaded(song_image()), 1));

    g_pick = {Pick::Cancel, 0};
    open_path(write_file(L"game.sdat", sdat_image(game_spec()).bytes));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(g_shown[0].picker);
    EXPECT_EQ(text_of(g_status), before.status);
    EXPECT_TRUE(state() == before) << "the window or the loaded file changed";

    // Dropped with other files, a cancelled pick still changes nothing.
    g_pick = {Pick::Cancel, 0};
    drop({folder_ / L"game.sdat", song});
    EXPECT_TRUE(state() == before) << "a cancelled pick of a drop changed the window";

    // The loaded sequence is still the one that is saved.
    save_to(1, folder_ / L"out.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"out.sseq"), modified_image(loaded(song_image()), 1));
}

// An archive dropped first among several files keeps its own status form.
TEST_F(Actions, DroppedArchiveAmongSeveralFilesSaysOnlyItWasOpened) {
    const std::filesystem::path game = write_file(L"game.sdat", sdat_image(game_spec()).bytes);
    g_pick = {Pick::Ok, 0};
    drop({game, write_file(L"song.sseq", song_image())});
    EXPECT_TRUE(g_sequence.has_value());
    EXPECT_EQ(text_of(g_status),
              L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 2 track(s). Only the first of 2 "
              L"files was opened.");
}

TEST_F(Actions, UnusableArchiveFailsTheOpenAndKeepsTheEarlierFile) {
    SdatSpec empty = game_spec();
    empty.sequences = {{std::nullopt, std::nullopt}};  // one empty slot
    SdatImage bad_fat = sdat_image(game_spec());
    put32_at(bad_fat.bytes, bad_fat.where.fat_entry(3), 0xFFFFFF00);  // file 3 far outside
    Bytes broken_song = song_image();
    broken_song[0] = 'X';  // not "SSEQ"
    SdatSpec broken = game_spec();
    broken.files[1] = broken_song;
    struct Case {
        const char* name;
        Bytes archive;
        std::wstring message;
        const wchar_t* status;
        std::size_t pickers;
    };
    const Case cases[] = {
        {"no sequence", sdat_image(empty).bytes, L"bad.sdat: The archive holds no sequences.",
         TEXT_ARCHIVE_LOAD_FAILED, 0},
        {"broken container", bad_fat.bytes,
         L"This sound archive is damaged.\r\n\r\nbad.sdat: A FAT entry lies outside the FILE "
         L"block.",
         TEXT_ARCHIVE_LOAD_FAILED, 0},
        // The picked sequence itself is broken: the sequence loader's message.
        {"broken sequence", sdat_image(broken).bytes,
         L"This song is damaged.\r\n\r\nbad.sdat: SEQ_BGM_TITLE: The file does not start with "
         L"SSEQ.",
         TEXT_LOAD_FAILED, 1},
    };
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_path(song);
        g_shown.clear();
        g_pick = {Pick::Ok, 0};
        open_path(write_file(L"bad.sdat", c.archive));
        ASSERT_EQ(g_shown.size(), c.pickers + 1);
        const Shown& box = g_shown.back();
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.icon, Icon::Error);
        EXPECT_EQ(text_of(g_status), c.status);
        EXPECT_TRUE(g_loaded) << "the earlier file is no longer in use";
        EXPECT_TRUE(IsWindowEnabled(g_track));
        EXPECT_TRUE(IsWindowEnabled(g_save));
        EXPECT_EQ(text_of(g_preview), preview(loaded(song_image()), 0));
        EXPECT_EQ(g_sseq.data, song_image()) << "the earlier file was replaced";
        EXPECT_FALSE(g_sequence.has_value());
        EXPECT_EQ(g_input_path.wstring(), song.wstring());
    }
}

TEST_F(Actions, SavingASequenceOfAnArchiveWritesTheWholeArchive) {
    const Bytes image = sdat_image(game_spec()).bytes;
    const std::filesystem::path game = write_file(L"game.sdat", image);
    g_pick = {Pick::Ok, 0};
    open_path(game);
    ASSERT_TRUE(g_loaded);
    const SdatArchive before = archive_of(image);
    const Bytes sequence = modified_image(loaded(song_image()), 1);

    const std::filesystem::path out = folder_ / L"out.sdat";
    save_to(1, out);
    save_to(1, game);  // over the loaded archive itself
    const Bytes written = file_bytes(out);
    check_replaced(before, 1, sequence, written);
    EXPECT_EQ(archive_of(written).file_bytes(1), sequence);
    EXPECT_EQ(file_bytes(game), written) << "a save over the input differs";
    ASSERT_EQ(g_shown.size(), 3u);
    const SavePlan done{SavePlan::Kind::ARCHIVE, "", false, image.size(), written.size(), {}};
    const std::wstring where = L"\r\n\r\n" + saved_plan_text(done);
    EXPECT_EQ(g_shown[1].text, saved_file_report(2, out) + where);
    EXPECT_EQ(g_shown[1].icon, Icon::Information);
    EXPECT_EQ(g_shown[2].text, saved_file_report(2, game) + where);
    EXPECT_EQ(text_of(g_status), saved_status(game));
    EXPECT_EQ(g_archive.data, image) << "saving changed the loaded archive";
}

// The file dialogs: the open one shows every kind it opens at once, the save
// one opens in the loaded file's folder, proposes the name and shows the type
// of the loaded kind.
TEST_F(Actions, SaveDialogFitsTheLoadedKindAndStartsBesideIt) {
    const std::filesystem::path songs = folder_ / L"my songs";
    const std::filesystem::path games = folder_ / L"g\u00E4mes";
    std::filesystem::create_directories(songs);
    std::filesystem::create_directories(games);
    put_file(songs / L"song.sseq", song_image());
    put_file(games / L"game.sdat", sdat_image(game_spec()).bytes);
    command(ID_OPEN, BN_CLICKED);
    open_path(songs / L"song.sseq");
    command(ID_SAVE, BN_CLICKED);
    g_pick = {Pick::Ok, 0};
    open_path(games / L"game.sdat");
    command(ID_SAVE, BN_CLICKED);
    ASSERT_EQ(g_shown.size(), 4u);
    EXPECT_TRUE(g_shown[0].file_dialog);
    EXPECT_EQ(g_shown[0].filter,
              L"Songs, sound archives and DS ROMs (*.sseq;*.sdat;*.nds;*.srl;*.dsi)");
    EXPECT_EQ(g_shown[1].text, L"song_bah.sseq");
    EXPECT_EQ(g_shown[1].folder, songs.wstring());
    EXPECT_EQ(g_shown[1].filter, L"SSEQ (*.sseq)");
    EXPECT_TRUE(g_shown[2].picker);
    EXPECT_TRUE(g_shown[3].file_dialog);
    EXPECT_EQ(g_shown[3].text, L"game_bah.sdat");
    EXPECT_EQ(g_shown[3].folder, games.wstring());
    EXPECT_EQ(g_shown[3].filter, L"Sound archives (*.sdat)");
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// The core's ASCII sentences as the boxes show them.
std::wstring utf16(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

// A ROM opens the picker over the sequences of all its archives, each line led
// by its archive's path when there are several; the pick loads as an archive's
// sequence does, and Save proposes game_bah.nds in the ROM's folder.
TEST_F(Actions, RomOpensThePickerOverAllItsArchives) {
    NdsSpec two = game_rom_spec();
    two.files.push_back({"data/sound/voice.sdat", voice_archive()});
    const std::filesystem::path roms = folder_ / L"my roms";
    std::filesystem::create_directories(roms);
    const std::filesystem::path game = roms / L"game.nds";
    put_file(game, nds_image(two).bytes);
    const std::wstring song = L"\t" + size_text(song_image().size());
    const std::wstring solo = L"\t" + size_text(solo_image().size());
    const std::vector<std::wstring> lines = {
        L"data/sound/sound_data.sdat\t0\tSEQ_BGM_TITLE\t2 track(s)" + song,
        L"data/sound/sound_data.sdat\t2\tSSEQ_2\t1 track(s)" + solo,
        L"data/sound/voice.sdat\t0\tSEQ_VOICE\t1 track(s)" + solo};

    g_pick = {Pick::Ok, 0, L"VOICE"};
    open_path(game);
    ASSERT_EQ(g_shown.size(), 1u) << "expected the picker alone";
    EXPECT_TRUE(g_shown[0].picker);
    EXPECT_EQ(g_shown[0].text, L"Sequences in game.nds:");
    EXPECT_EQ(g_shown[0].lines, lines);
    EXPECT_EQ(g_shown[0].filtered, std::vector<std::wstring>{lines[2]});
    ASSERT_TRUE(g_loaded);
    EXPECT_EQ(text_of(g_status),
              L"Loaded: game.nds \u203A data/sound/voice.sdat \u203A SEQ_VOICE \u2014 1 track(s)");
    EXPECT_EQ(g_sseq.data, solo_image());
    ASSERT_TRUE(g_rom_archive.has_value());
    EXPECT_EQ(g_rom_archive->path, "data/sound/voice.sdat");
    // The archive of a ROM is kept as its range of the ROM, its head read.
    EXPECT_EQ(g_archive.source.read(0, g_archive.source.size), voice_archive());
    EXPECT_EQ(g_input_path.wstring(), game.wstring());

    // The filter finds the archive's path too; the sequence's name as before.
    g_shown.clear();
    g_pick = {Pick::DoubleClick, 1, L"sound_data"};
    open_path(game);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].filtered, (std::vector<std::wstring>{lines[0], lines[1]}));
    EXPECT_EQ(
        text_of(g_status),
        L"Loaded: game.nds \u203A data/sound/sound_data.sdat \u203A SSEQ_2 \u2014 1 track(s)");
    EXPECT_EQ(g_rom_archive->path, "data/sound/sound_data.sdat");

    g_shown.clear();
    command(ID_SAVE, BN_CLICKED);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(g_shown[0].file_dialog);
    EXPECT_EQ(g_shown[0].text, L"game_bah.nds");
    EXPECT_EQ(g_shown[0].folder, roms.wstring());
    EXPECT_EQ(g_shown[0].filter, L"DS ROMs (*.nds;*.srl;*.dsi)");

    // One archive: its lines as an archive's own, without the path.
    g_shown.clear();
    g_pick = {Pick::Cancel, 0};
    open_path(write_file(L"one.nds", nds_image(game_rom_spec()).bytes));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].lines, (std::vector<std::wstring>{L"0\tSEQ_BGM_TITLE\t2 track(s)" + song,
                                                           L"2\tSSEQ_2\t1 track(s)" + solo}));
    EXPECT_EQ(g_rom_archive->path, "data/sound/sound_data.sdat") << "the cancel changed the file";
}

// Save writes the whole ROM as the core plans it: in place, moved or grown
// where it is at the end, with the warning of a download-play signature or a
// DSi image in the information box.
// A refusal shows the error box and leaves the output as it was.
TEST_F(Actions, SavingASequenceOfARomWritesTheWholeRom) {
    struct Case {
        const char* name;
        std::uint32_t alignment;  // 4: the archive's slot has no room to grow
        bool signature;
        std::uint8_t unit_code;
        Bytes appended;
        bool moved;
        const char* warning;        // none: no warning
        const char* refusal;        // none: the save succeeds
        bool last = false;          // the archive is the ROM's last file, as after a move
        bool grows_at_end = false;  // and grows where it is
    };
    const Case cases[] = {
        {"fits in place", 0x200, false, 0, {}, false, nullptr, nullptr},
        {"last in the ROM, grows where it is, signature",
         4,
         true,
         0,
         {},
         false,
         SIGNATURE_WARNING,
         nullptr,
         true,
         true},
        {"moves, signature", 4, true, 0, {}, true, SIGNATURE_WARNING, nullptr},
        {"in place, signature kept valid", 0x200, true, 0, {}, false, nullptr, nullptr},
        {"DSi-enhanced", 0x200, false, 2, {}, false, DSI_ENHANCED_WARNING, nullptr},
        {"must move over other data", 4, false, 0, Bytes(0x400, 0x42), false, nullptr,
         "The file must move to the ROM's used end, where other data lies past it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_window();
        open_window();
        NdsSpec spec = game_rom_spec();
        spec.alignment = c.alignment;
        spec.signature = c.signature;
        spec.unit_code = c.unit_code;
        spec.appended = c.appended;
        if (c.last) {
            spec.order = {0, 2, 3, 4, 1};
        }
        const NdsImage rom = nds_image(spec);
        const std::uint32_t archive_id = rom.where.file_ids[1];
        const std::filesystem::path game = write_file(L"game.nds", rom.bytes);
        g_pick = {Pick::Ok, 0};
        open_path(game);
        ASSERT_TRUE(g_rom_archive.has_value());
        select_track(1);
        // Known at the choice of the track: a refusal turns Save off and says why.
        if (c.refusal != nullptr) {
            EXPECT_FALSE(IsWindowEnabled(g_save));
            EXPECT_EQ(text_of(g_status), save_refusal_text(c.refusal));
            EXPECT_EQ(text_of(g_save_plan), L"");
        }
        const std::filesystem::path out = write_file(L"game_bah.nds", Bytes{1, 2, 3});
        g_shown.clear();
        save_to(1, out);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(file_bytes(game), rom.bytes) << "the input changed";
        if (c.refusal != nullptr) {
            EXPECT_EQ(g_shown[0].text, utf16(c.refusal));
            EXPECT_EQ(g_shown[0].icon, Icon::Error);
            EXPECT_EQ(file_bytes(out), (Bytes{1, 2, 3})) << "a refused save wrote";
            continue;
        }
        const RomSave expected = rom_save(rom.bytes, archive_id, 1, 1);
        const std::vector<std::string> plan_warnings =
            c.warning != nullptr ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        const SavePlan plan{
            SavePlan::Kind::ROM, "", c.moved, rom.bytes.size(), expected.edit.size, plan_warnings,
            c.grows_at_end};
        EXPECT_TRUE(IsWindowEnabled(g_save));
        EXPECT_EQ(text_of(g_save_plan), save_plan_line(plan));
        EXPECT_EQ(expected.edit.moved, c.moved) << "the fixture's layout is not the case's";
        EXPECT_EQ(expected.edit.grown_at_end, c.grows_at_end) << "the fixture's layout";
        check_rom_edit(rom.bytes, archive_id, expected.archive, expected.edit);
        const Bytes written = file_bytes(out);
        EXPECT_EQ(written, applied(rom.bytes, expected.edit)) << "not the core's image";
        EXPECT_EQ(rom_of(written).file_bytes(archive_id), expected.archive);
        const std::vector<std::string> warnings =
            c.warning != nullptr ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        EXPECT_EQ(expected.edit.warnings, warnings);
        EXPECT_EQ(g_shown[0].text,
                  with_warnings(saved_file_report(2, out) + L"\r\n\r\n" + saved_plan_text(plan),
                                warnings));
        EXPECT_EQ(g_shown[0].icon, Icon::Information);
        EXPECT_EQ(text_of(g_status), saved_status(out));
    }
}

// A save copies the ROM file, so once the ROM itself was saved over, a further
// save from the state read at the open is refused and writes nothing.
TEST_F(Actions, SavingOverTheRomThenAgainIsRefused) {
    const NdsImage rom = nds_image(game_rom_spec());
    const std::filesystem::path game = write_file(L"game.nds", rom.bytes);
    g_pick = {Pick::Ok, 0};
    open_path(game);
    save_to(1, game);
    const RomSave expected = rom_save(rom.bytes, rom.where.file_ids[1], 1, 1);
    EXPECT_EQ(file_bytes(game), applied(rom.bytes, expected.edit));
    const std::filesystem::path out = folder_ / L"again.nds";
    save_to(1, out);
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[1].text.substr(0, saved_file_report(2, game).size()),
              saved_file_report(2, game));
    EXPECT_EQ(g_shown[2].text, utf16(TEXT_ROM_CHANGED));
    EXPECT_EQ(g_shown[2].icon, Icon::Error);
    EXPECT_FALSE(std::filesystem::exists(out)) << "a refused save wrote";
    EXPECT_EQ(text_of(g_status), saved_status(game));
}

// An archive or a ROM saved as a patch (the Save dialog's types 2 and 3): each
// patch, applied to the opened file, gives exactly the file Save writes
// without one; the report says which patch, its size and the CRC-32 of the
// opened file.
TEST_F(Actions, SavingAsAPatchWritesThePatchOfTheOpenedFile) {
    NdsSpec tight = game_rom_spec();
    tight.alignment = 4;  // the archive must move
    tight.signature = true;
    const struct {
        const char* name;
        const wchar_t* file;
        Bytes bytes;
        const wchar_t* plain;
        std::vector<std::string> warnings;
    } cases[] = {
        {"an archive", L"game.sdat", sdat_image(game_spec()).bytes, L"game_bah.sdat", {}},
        {"a ROM, the archive in place",
         L"game.nds",
         nds_image(game_rom_spec()).bytes,
         L"game_bah.nds",
         {}},
        {"a ROM, the archive moved",
         L"game.nds",
         nds_image(tight).bytes,
         L"game_bah.nds",
         {SIGNATURE_WARNING}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_window();
        open_window();
        for (const wchar_t* name : {c.plain, L"game_bah.xdelta", L"game_bah.bps"}) {
            std::filesystem::remove(folder_ / name);
        }
        const std::filesystem::path input = write_file(c.file, c.bytes);
        g_pick = {Pick::Ok, 0};
        open_path(input);
        save_to(1, folder_ / c.plain);
        const Bytes plain = file_bytes(folder_ / c.plain);
        ASSERT_FALSE(plain.empty());
        const struct {
            int type;
            PatchFormat format;
            const wchar_t* name;
        } types[] = {{2, PatchFormat::XDELTA, L"game_bah.xdelta"},
                     {3, PatchFormat::BPS, L"game_bah.bps"}};
        for (const auto& t : types) {
            EXPECT_EQ(patch_of_save_type(static_cast<std::uint32_t>(t.type)), t.format);
            g_shown.clear();
            save_to(1, folder_ / t.name, t.format);
            ASSERT_EQ(g_shown.size(), 1u);
            const Bytes patch = file_bytes(folder_ / t.name);
            const Bytes decoded = t.format == PatchFormat::XDELTA ? decode_xdelta(patch, c.bytes)
                                                                  : decode_bps(patch, c.bytes);
            EXPECT_EQ(decoded, plain);
            const std::string file(c.file, c.file + std::wcslen(c.file));
            const std::string name(t.name, t.name + std::wcslen(t.name));
            EXPECT_EQ(
                g_shown[0].text,
                with_warnings(saved_patch_report(
                                  2, t.format,
                                  patch_summary(name, {patch.size(), slow_crc32(c.bytes)}, file)),
                              c.warnings));
            EXPECT_EQ(g_shown[0].icon, Icon::Information);
            EXPECT_EQ(text_of(g_status), saved_status(folder_ / t.name));
        }
        EXPECT_EQ(file_bytes(input), c.bytes) << "the input changed";
    }
}

// A ROM that does not open names the ROM, the archive and the sequence that
// failed, and keeps the earlier file in use.
TEST_F(Actions, UnusableRomFailsTheOpenAndKeepsTheEarlierFile) {
    NdsSpec no_sound = game_rom_spec();
    no_sound.files[1].bytes = Bytes(0x40, 0x33);  // no "SDAT"
    SdatImage bad_fat = sdat_image(game_spec());
    put32_at(bad_fat.bytes, bad_fat.where.fat_entry(3), 0xFFFFFF00);  // file 3 far outside
    NdsSpec bad_archive = game_rom_spec();
    bad_archive.files[1].bytes = bad_fat.bytes;
    SdatSpec broken_song = game_spec();
    broken_song.files[1] = broken_image();
    NdsSpec bad_song = game_rom_spec();
    bad_song.files[1].bytes = sdat_image(broken_song).bytes;
    struct Case {
        const char* name;
        Bytes rom;
        std::wstring message;
        const wchar_t* status;
        std::size_t pickers;
    };
    const Case cases[] = {
        {"too short", Bytes(0x100, 0),
         L"This is not a DS ROM, or it is damaged.\r\n\r\nbad.nds: The ROM image is too short.",
         TEXT_ROM_LOAD_FAILED, 0},
        {"no archive", nds_image(no_sound).bytes, L"bad.nds: The ROM holds no sequences.",
         TEXT_ROM_LOAD_FAILED, 0},
        {"broken archive", nds_image(bad_archive).bytes,
         L"This sound archive is damaged.\r\n\r\nbad.nds: data/sound/sound_data.sdat: A FAT "
         L"entry lies outside the FILE block.",
         TEXT_ROM_LOAD_FAILED, 0},
        {"broken sequence", nds_image(bad_song).bytes,
         L"This song is damaged.\r\n\r\nbad.nds: data/sound/sound_data.sdat: SEQ_BGM_TITLE: The "
         L"file does not start with SSEQ.",
         TEXT_LOAD_FAILED, 1},
    };
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_path(song);
        g_shown.clear();
        g_pick = {Pick::Ok, 0};
        open_path(write_file(L"bad.nds", c.rom));
        ASSERT_EQ(g_shown.size(), c.pickers + 1);
        EXPECT_EQ(g_shown.back().text, c.message);
        EXPECT_EQ(g_shown.back().icon, Icon::Error);
        EXPECT_EQ(text_of(g_status), c.status);
        EXPECT_TRUE(g_loaded);
        EXPECT_EQ(g_sseq.data, song_image()) << "the earlier file was replaced";
        EXPECT_FALSE(g_rom_archive.has_value());
        EXPECT_EQ(g_input_path.wstring(), song.wstring());
    }
}

// The title names the loaded file, and the sequence of an archive; a failed
// open leaves it as it was.
TEST_F(Actions, TitleNamesTheLoadedFileAndSequence) {
    EXPECT_EQ(text_of(g_main), L"Quorvel");
    open_path(write_file(L"song.sseq", song_image()));
    EXPECT_EQ(text_of(g_main), L"song.sseq \u2014 Quorvel");
    g_pick = {Pick::Ok, 0};
    open_path(write_file(L"game.sdat", sdat_image(game_spec()).bytes));
    EXPECT_EQ(text_of(g_main), L"game.sdat \u203A SEQ_BGM_TITLE \u2014 Quorvel");
    open_path(folder_ / L"missing.sseq");
    EXPECT_EQ(text_of(g_main), L"game.sdat \u203A SEQ_BGM_TITLE \u2014 Quorvel");
}

// A song saved with the cues and opened again selects the track it was saved
// for and says so at load, with Save off; nothing about it looks like a
// failure. Another track can still be saved, and the cued one, chosen again,
// says why Save is off.
TEST_F(Actions, ASongSavedWithCuesSaysSo) {
    open_path(write_file(L"song.sseq", song_image()));
    const std::filesystem::path out = folder_ / L"song_bah.sseq";
    save_to(1, out);
    open_path(out);
    const std::wstring at_load =
        L"Loaded: song_bah.sseq \u2014 2 track(s). Track 1 already has its "
        L"cues: this file was saved with them.";
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 1)
        << "the cued track, not track 0, which still has a point";
    EXPECT_EQ(text_of(g_status), at_load);
    EXPECT_EQ(text_of(g_coverage),
              L"Cues: 2 of 2 notes that follow a wait as the track plays. "
              L"All of them have it in the file already.");
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_save_plan), L"") << "a loose song has no line of what Save will do";
    // Track 0 of the saved song had its own cue point untouched: it still gets one.
    select_track(0);
    EXPECT_TRUE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status), at_load);
    select_track(1);
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(text_of(g_status),
              L"All 2 notes after a wait already have the cue (this file was saved with cues).");
    // Several cued tracks are named together; the first is selected.
    open_path(write_file(L"both.sseq", modified_image(loaded(file_bytes(out)), 0)));
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text_of(g_status),
              L"Loaded: both.sseq \u2014 2 track(s). Tracks 0 and 1 already "
              L"have their cues: this file was saved with them.");
    EXPECT_FALSE(IsWindowEnabled(g_save));
}

// The status of a save stands for the saved track: with a box on, choosing
// another gives way to that track's own text, and the saved track chosen
// again does not bring the save's status back.
TEST_F(Actions, StatusAfterASaveGivesWayToTheNextTrack) {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 93 01 t1
        .open_track(2, "t2")  // 93 02 t2
        .wait()               // 80 30
        .note()               // point
        .end()                // FF
        .label("t1")
        .note()  // no wait in front: track 1 has no point
        .end()   // FF
        .label("t2")
        .wait()  // 80 30
        .note()  // point
        .end();  // FF
    const std::filesystem::path path = write_file(L"three.sseq", sseq_image(seq));
    open_path(path);
    save_to(0, folder_ / L"three_bah.sseq");
    EXPECT_EQ(text_of(g_status), saved_status(folder_ / L"three_bah.sseq"));
    select_track(2);
    EXPECT_EQ(text_of(g_status), saved_status(folder_ / L"three_bah.sseq"))
        << "a loose song with both boxes off keeps the status of its save";
    select_track(0);
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    EXPECT_EQ(text_of(g_status), saved_status(folder_ / L"three_bah.sseq"))
        << "a box on the same track keeps it";
    struct Step {
        int track;
        std::wstring status;
    };
    const Step steps[] = {
        {2, loaded_status(path, 3)},
        {1, L"Track 1 has no note after a wait: nothing to insert."},
        {0, loaded_status(path, 3)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.track);
        select_track(step.track);
        EXPECT_EQ(text_of(g_status), step.status);
    }
}

// The coverage line's count is the one quorvel-cli check prints for the same
// track and options, with and without the boxes.
TEST_F(Actions, CoverageLineCountsAsCheckDoes) {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .raw({0xC7, 0x00})   // note-wait off
        .wait()              // 80 30
        .label("again")
        .note()         // point: the loop comes back to it
        .note()         // a chord: no cue due
        .wait()         // 80 30
        .call("p")      // 95 p: its note follows the wait as the track plays
        .wait()         // 80 30
        .jump("again")  // 94 again: the loop
        .end()          // FF
        .label("t1")
        .raw({0xC7, 0x00})        // note-wait off
        .wait()                   // 80 30
        .note()                   // point
        .end();                   // FF
    seq.label("p").note().ret();  // 3C 7F 30, FD
    const std::filesystem::path path = write_file(L"counted.sseq", sseq_image(seq));
    open_path(path);
    ASSERT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 0);
    struct Case {
        const char* name;
        bool loop;
        bool call;
        const wchar_t* options;  // check's for the same boxes
        std::wstring line;
    };
    const Case cases[] = {
        {"no boxes", false, false, L"",
         L"Cues: 1 of 2 notes that follow a wait as the track plays. Without a cue: 1 that Cues in "
         L"called phrases would cue."},
        // check takes no --loop-cues: here they send the loop's Jump, which
        // ends the pass, to its cue, and the count is the same.
        {"loop cues", true, false, L"",
         L"Cues: 1 of 2 notes that follow a wait as the track plays. Without a cue: 1 that Cues in "
         L"called phrases would cue. Loop cues: 1 jump(s)/call(s) sent to a cue."},
        {"call cues", false, true, L" --call-cues",
         L"Cues: 2 of 2 notes that follow a wait as the track plays."},
        // The Call aimed at its phrase's cue counts too, as apply counts it.
        {"both", true, true, L" --call-cues",
         L"Cues: 2 of 2 notes that follow a wait as the track plays. Loop cues: 2 jump(s)/call(s) "
         L"sent to a cue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageW(g_loop_cues, BM_SETCHECK, c.loop ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(g_call_cues, BM_SETCHECK, c.call ? BST_CHECKED : BST_UNCHECKED, 0);
        refresh_preview();
        const std::wstring line = text_of(g_coverage);
        EXPECT_EQ(line, c.line);
        const std::string report =
            output_of(L"\"" + std::filesystem::path(QUORVEL_CLI_PATH).wstring() + L"\" check \"" +
                      path.wstring() + L"\" --track 0" + c.options);
        const std::size_t at = report.find("Cues: ");
        ASSERT_NE(at, std::string::npos) << report;
        const std::string count = report.substr(at, report.find_first_of("\r\n", at) - at);
        EXPECT_EQ(line.substr(0, count.size()), std::wstring(count.begin(), count.end()))
            << "check says: " << count;
    }
}

// The line of what Save will do, for a sequence of an archive: written again,
// and how its size changes.
TEST_F(Actions, SaveLineOfAnArchive) {
    const Bytes image = sdat_image(game_spec()).bytes;
    g_pick = {Pick::Ok, 0};
    open_path(write_file(L"game.sdat", image));
    select_track(1);
    const Bytes sequence = modified_image(loaded(song_image()), 1);
    const Bytes replaced = replace_file(archive_of(image), 1, sequence);
    EXPECT_EQ(
        text_of(g_save_plan),
        save_plan_line({SavePlan::Kind::ARCHIVE, "", false, image.size(), replaced.size(), {}}));
    EXPECT_NE(text_of(g_save_plan).find(L"the sound archive is written again"), std::wstring::npos);
    EXPECT_TRUE(IsWindowEnabled(g_save));
}

// The picker at the display's scale (also run with Wine at 150 %): every
// column of a ROM's lines shows in full, the dialog widened to the widest
// line, which the list can also scroll over; and it can be resized, the list
// growing with it.
TEST_F(Actions, PickerShowsEveryColumnAtTheDisplayScale) {
    SdatSpec voice;
    voice.files = {solo_image()};
    voice.sequences = {{0, "SEQ_VOICE_OF_THE_LONGEST_NAME_IN_THE_GAME"}};
    NdsSpec spec = game_rom_spec();
    spec.files.push_back(
        {"data/sound/a_much_longer_folder_name/voice.sdat", sdat_image(voice).bytes});
    const std::filesystem::path game = write_file(L"game.nds", nds_image(spec).bytes);
    g_pick = {Pick::Cancel, 0};
    open_path(game);
    ASSERT_EQ(g_shown.size(), 1u);
    const Shown& picker = g_shown[0];
    ASSERT_TRUE(picker.picker);
    ASSERT_EQ(picker.lines.size(), 3u);
    EXPECT_GE(picker.list_extent, picker.line_width) << "the list cannot scroll to the last column";
    EXPECT_GE(picker.list_width, picker.line_width) << "the picker was not widened to its lines";
    EXPECT_TRUE(picker.resizable);
    EXPECT_GT(picker.dialog_growth.cy, 0) << "the picker cannot be made larger";
    EXPECT_EQ(picker.list_growth.cx, picker.dialog_growth.cx);
    EXPECT_EQ(picker.list_growth.cy, picker.dialog_growth.cy);
}

}  // namespace
}  // namespace quorvel::testing
