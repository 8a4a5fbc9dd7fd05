// The window program: application state, the main window with its
// controls, layout, the keyboard (tab order, Alt keys, Enter on a button), the
// window procedure and the entry point, which also opens the files named on
// the command line or dropped on the window. It only turns messages into
// calls; the actions live in actions_win.cpp, the geometry and texts in the
// portable layout and texts.
#include "ui/app_win.h"

#include <memory>

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/picture_win.h"
#include "ui/player_win.h"
#include "ui/texts.h"

namespace quorvel {

HINSTANCE g_instance = nullptr;
HWND g_main = nullptr;
HWND g_track = nullptr;
HWND g_picture = nullptr;
HWND g_preview = nullptr;
HWND g_save = nullptr;
HWND g_status = nullptr;
HWND g_loop_cues = nullptr;
HWND g_call_cues = nullptr;
HWND g_coverage = nullptr;
HWND g_save_plan = nullptr;
HWND g_play = nullptr;
HWND g_solo = nullptr;
HWND g_cue_clicks = nullptr;
LayoutMetrics g_metrics;
SseqFile g_sseq;
bool g_loaded = false;
std::filesystem::path g_input_path;
SdatArchive g_archive;
std::optional<SequenceEntry> g_sequence;
NdsRom g_rom;
std::optional<RomFile> g_rom_archive;
std::string g_archive_label;
std::wstring g_status_text = TEXT_HINT;
std::optional<std::uint64_t> g_status_track;
bool g_status_over_reason = false;
std::wstring g_loaded_status;
std::optional<SoundTrouble> g_sound_trouble;

namespace {

// The control that had the focus when the window was last deactivated, given
// it back on activation as a dialog does; the Open button at start.
HWND g_focus = nullptr;

struct ControlDef {
    DWORD ex_style;
    const wchar_t* class_name;
    const wchar_t* text;
    DWORD style;
    int id;
    HWND* handle;  // where the handle is kept; null for controls found by id
};

// In order of creation, which is the tab order: Open, track list, picture,
// Solo, Cue clicks, Play, Loop cues, Cues in called phrases, Save, preview. Plain push buttons and
// left-aligned statics (the coverage line wraps to its second line); the
// track label comes right before the list, so its Alt key reaches the list.
// The track list is not sorted, so item i is tracks[i].
const ControlDef CONTROLS[] = {
    {0, L"BUTTON", TEXT_OPEN, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ID_OPEN, nullptr},
    {0, L"STATIC", TEXT_TRACK_LABEL, WS_CHILD | WS_VISIBLE, ID_TRACK_LABEL, nullptr},
    {0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
     ID_TRACK, &g_track},
    {WS_EX_CLIENTEDGE, PICTURE_CLASS, L"",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL, ID_PICTURE, &g_picture},
    {0, L"BUTTON", TEXT_SOLO, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, ID_SOLO,
     &g_solo},
    {0, L"BUTTON", TEXT_CUE_CLICKS, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     ID_CUE_CLICKS, &g_cue_clicks},
    {0, L"BUTTON", TEXT_PLAY, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ID_PLAY, &g_play},
    {0, L"BUTTON", TEXT_LOOP_CUES, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     ID_LOOP_CUES, &g_loop_cues},
    {0, L"BUTTON", TEXT_CALL_CUES, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     ID_CALL_CUES, &g_call_cues},
    {0, L"BUTTON", TEXT_SAVE, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ID_SAVE, &g_save},
    {0, L"STATIC", TEXT_PREVIEW_LABEL, WS_CHILD | WS_VISIBLE, ID_PREVIEW_LABEL, nullptr},
    {WS_EX_CLIENTEDGE, L"EDIT", L"",
     WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
     ID_PREVIEW, &g_preview},
    {0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, ID_COVERAGE, &g_coverage},
    {0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, ID_SAVE_PLAN, &g_save_plan},
    {0, L"STATIC", TEXT_HINT, WS_CHILD | WS_VISIBLE, ID_STATUS, &g_status},
};

// The controls that take part in the work get the font first and the two
// labels last: each WM_SETFONT redraws its control at once, so this is the
// order in which a slow machine shows them in their final face.
const int FONT_ORDER[] = {ID_OPEN,   ID_TRACK,     ID_PICTURE,    ID_PREVIEW,     ID_SAVE,
                          ID_STATUS, ID_LOOP_CUES, ID_CALL_CUES,  ID_COVERAGE,    ID_SAVE_PLAN,
                          ID_PLAY,   ID_SOLO,      ID_CUE_CLICKS, ID_TRACK_LABEL, ID_PREVIEW_LABEL};

void create_controls(HWND window) {
    for (const ControlDef& def : CONTROLS) {
        HWND control = CreateWindowExW(def.ex_style,    // extended style
                                       def.class_name,  // window class
                                       def.text,        // initial text
                                       def.style,       // style
                                       0, 0, 0, 0,      // placed by layout
                                       window,          // parent
                                       // the control's id stands in the menu handle
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)),
                                       g_instance,  // instance
                                       nullptr);    // no creation data
        if (def.handle != nullptr) {
            *def.handle = control;
        }
    }
}

// Functions of Windows 10 (1607 and later), looked up when the program runs so
// that it still starts on Vista to 8.1, where one DPI holds for every monitor.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <class Function>
Function user32_function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
    // Through void (*)(), the one function type that converts to any other.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The DPI of the screen as a whole: that of every monitor before Windows 10.
int system_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The controls' font for `dpi`: the system's message font, as Windows programs
// use, at that DPI. Falls back to the stock GUI font, which is never deleted.
HFONT g_font = nullptr;
bool g_font_owned = false;

void release_font() {
    if (g_font_owned) {
        DeleteObject(g_font);
    }
    g_font = nullptr;
    g_font_owned = false;
}

void make_font(int dpi) {
    release_font();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    static const auto for_dpi =
        user32_function<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
    bool found = false;
    if (for_dpi != nullptr) {
        found = for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                        static_cast<UINT>(dpi)) != FALSE;
    }
    if (!found &&
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE) {
        // Given for the system DPI.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, system_dpi());
        found = true;
    }
    if (found) {
        g_font = CreateFontIndirectW(&metrics.lfMessageFont);
        g_font_owned = g_font != nullptr;
    }
    if (g_font == nullptr) {
        g_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
}

void set_fonts(HWND window) {
    const WPARAM font = reinterpret_cast<WPARAM>(g_font);
    for (int id : FONT_ORDER) {
        if (HWND control = GetDlgItem(window, id)) {
            SendMessageW(control, WM_SETFONT, font, TRUE);
        }
    }
}

// The width of a control's text in the controls' font, as the control draws it.
int text_width(HDC dc, const wchar_t* text) {
    const std::wstring shown = without_mnemonic(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    return static_cast<int>(size.cx);
}

// What the layout needs of this DPI and font.
LayoutMetrics measure(HWND window, int dpi) {
    LayoutMetrics metrics;
    metrics.dpi = dpi;
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        return metrics;
    }
    const HGDIOBJ old = SelectObject(dc, g_font);
    TEXTMETRICW text{};
    if (GetTextMetricsW(dc, &text) != FALSE) {
        metrics.line_height = static_cast<int>(text.tmHeight);
    }
    metrics.open_text = text_width(dc, TEXT_OPEN);
    metrics.track_label_text = text_width(dc, TEXT_TRACK_LABEL);
    metrics.preview_label_text = text_width(dc, TEXT_PREVIEW_LABEL);
    metrics.save_text = text_width(dc, TEXT_SAVE);
    metrics.loop_cues_text = text_width(dc, TEXT_LOOP_CUES);
    metrics.call_cues_text = text_width(dc, TEXT_CALL_CUES);
    metrics.play_text = std::max(text_width(dc, TEXT_PLAY), text_width(dc, TEXT_STOP));
    metrics.solo_text = text_width(dc, TEXT_SOLO);
    metrics.cue_clicks_text = text_width(dc, TEXT_CUE_CLICKS);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics;
}

// The outer size of the window whose client area is `client`, at `dpi`.
Size outer_size(HWND window, Size client, int dpi) {
    RECT rect{0, 0, client.width, client.height};
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    static const auto for_dpi =
        user32_function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    if (for_dpi == nullptr ||
        for_dpi(&rect, style, FALSE, ex_style, static_cast<UINT>(dpi)) == FALSE) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

// The font, the measures and the layout for the window's DPI.
void apply_dpi(HWND window, int dpi) {
    make_font(dpi);
    set_fonts(window);
    g_metrics = measure(window, dpi);
    layout(window);
}

// The Open button and the labels have no stored handle.
HWND control_for(HWND window, int id) {
    switch (id) {
        case ID_TRACK:
            return g_track;
        case ID_PICTURE:
            return g_picture;
        case ID_PREVIEW:
            return g_preview;
        case ID_SAVE:
            return g_save;
        case ID_STATUS:
            return g_status;
        case ID_LOOP_CUES:
            return g_loop_cues;
        case ID_CALL_CUES:
            return g_call_cues;
        case ID_COVERAGE:
            return g_coverage;
        case ID_SAVE_PLAN:
            return g_save_plan;
        case ID_PLAY:
            return g_play;
        case ID_SOLO:
            return g_solo;
        case ID_CUE_CLICKS:
            return g_cue_clicks;
        default:
            return GetDlgItem(window, id);
    }
}

// WM_CREATE: the controls at the window's DPI, the three that wait for a
// file disabled, files accepted from Explorer, and the focus on Open for when
// the window is first activated. The Alt keys' underlines start hidden where the system hides them
// until Alt is pressed, as in a dialog.
LRESULT on_create(HWND window) {
    create_controls(window);
    EnableWindow(g_track, FALSE);
    EnableWindow(g_picture, FALSE);
    EnableWindow(g_save, FALSE);
    EnableWindow(g_play, FALSE);
    // Both are what a person choosing the track wants to hear first.
    SendMessageW(g_solo, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(g_cue_clicks, BM_SETCHECK, BST_CHECKED, 0);
    apply_dpi(window, window_dpi(window));
    DragAcceptFiles(window, TRUE);
    g_focus = GetDlgItem(window, ID_OPEN);
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    return 0;
}

// WM_GETMINMAXINFO: no smaller than the layout's least client area. It also
// comes before WM_CREATE, when the measures are still those of 96 DPI.
LRESULT on_get_min_max_info(HWND window, MINMAXINFO* info) {
    const Size least = outer_size(window, minimum_client_size(g_metrics), g_metrics.dpi);
    info->ptMinTrackSize = {least.width, least.height};
    return 0;
}

// WM_DPICHANGED: the window moved to a monitor of another scale, or the scale
// changed. The font and the layout follow, and the window takes the rectangle
// the system suggests, which keeps it under the mouse.
LRESULT on_dpi_changed(HWND window, WPARAM wparam, const RECT* suggested) {
    const int dpi = HIWORD(wparam);
    make_font(dpi);
    set_fonts(window);
    g_metrics = measure(window, dpi);
    SetWindowPos(window, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    layout(window);  // also when the size stayed, and so sent no WM_SIZE
    return 0;
}

// WM_ACTIVATE: a window that is not a dialog gets the focus itself on
// activation, which would take it from the controls after every dialog.
LRESULT on_activate(HWND window, WPARAM wparam) {
    if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) {
            g_focus = focus;
        }
    } else if (g_focus != nullptr && IsWindowEnabled(g_focus)) {
        SetFocus(g_focus);
    } else {
        SetFocus(GetDlgItem(window, ID_OPEN));
    }
    return 0;
}

// WM_NEXTDLGCTL: the multi-line preview box asks for the next control this way
// when Tab is pressed in it, as inside a dialog.
LRESULT on_next_control(HWND window, WPARAM wparam, LPARAM lparam) {
    HWND next = LOWORD(lparam) != 0
                    ? reinterpret_cast<HWND>(wparam)
                    : GetNextDlgTabItem(window, GetFocus(), wparam != 0 ? TRUE : FALSE);
    if (next != nullptr) {
        SetFocus(next);
    }
    return 0;
}

// Enter: the dialog keys send IDOK, as a dialog's default button would get;
// here it presses the focused button, so Enter and Space both work.
void on_enter() {
    HWND focus = GetFocus();
    if (focus == GetDlgItem(g_main, ID_OPEN)) {
        do_open();
    } else if (focus == g_save && IsWindowEnabled(g_save)) {
        do_save();
    } else if (focus == g_play && IsWindowEnabled(g_play)) {
        toggle_play();
    }
}

// WM_COMMAND: only clicks of the two buttons and the check boxes, Enter and a
// new track selection act. Escape (IDCANCEL) has nothing to cancel.
LRESULT on_command(HWND window, WPARAM wparam, LPARAM lparam) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if (id == IDOK && code == 0) {
        on_enter();
        return 0;
    }
    if (id == ID_OPEN && code == BN_CLICKED) {
        do_open();
        return 0;
    }
    if (id == ID_SAVE && code == BN_CLICKED) {
        do_save();
        return 0;
    }
    if (id == ID_PLAY && code == BN_CLICKED) {
        toggle_play();
        return 0;
    }
    if ((id == ID_SOLO || id == ID_CUE_CLICKS) && code == BN_CLICKED) {
        replay_with_options();
        return 0;
    }
    // Another track is another thing to hear.
    if (id == ID_TRACK && code == CBN_SELCHANGE) {
        stop_play();
    }
    // A box changes what the preview, the coverage line and Save show.
    if ((id == ID_TRACK && code == CBN_SELCHANGE) ||
        ((id == ID_LOOP_CUES || id == ID_CALL_CUES) && code == BN_CLICKED)) {
        refresh_preview();
        // The clicks follow the cue marks the boxes just changed.
        replay_with_options();
        return 0;
    }
    return DefWindowProcW(window, WM_COMMAND, wparam, lparam);
}

// The dropped names in the drop's order, each read with the two-call pattern:
// its length in units first, then the units and their NUL.
std::vector<std::filesystem::path> dropped_files(HDROP drop) {
    std::vector<std::filesystem::path> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT units = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(units + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), units + 1));
        if (!name.empty()) {
            paths.emplace_back(name);
        }
    }
    return paths;
}

// WM_DROPFILES: the drop is given back before opening, which may show a modal
// error box.
LRESULT on_drop_files(HDROP drop) {
    const std::vector<std::filesystem::path> paths = dropped_files(drop);
    DragFinish(drop);
    open_first(paths);
    return 0;
}

struct ArgvDeleter {
    void operator()(LPWSTR* args) const { LocalFree(args); }
};

}  // namespace

bool register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = WndProc;
    window_class.hInstance = g_instance;
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&window_class) != 0 && register_picture_class();
}

HWND create_main_window() {
    g_metrics = LayoutMetrics{};            // until WM_CREATE measures the window's own
    g_main = CreateWindowExW(0,             // extended style
                             WINDOW_CLASS,  // window class
                             APP_TITLE,     // title
                             // the children are not painted over, so they do not flicker
                             WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,  // style
                             CW_USEDEFAULT,                          // x, left to the system
                             CW_USEDEFAULT,                          // y
                             WINDOW_WIDTH,                           // outer width
                             WINDOW_HEIGHT,                          // outer height
                             nullptr,                                // no parent
                             nullptr,                                // no menu
                             g_instance,                             // instance
                             nullptr);                               // no creation data
    // The size is designed at 96 DPI; the monitor the window starts on may show
    // more, and the window never starts larger than its work area.
    const int dpi = g_main != nullptr ? window_dpi(g_main) : USER_DEFAULT_SCREEN_DPI;
    if (dpi != USER_DEFAULT_SCREEN_DPI) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(g_main, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        const Size size = started_size(dpi, {work.right - work.left, work.bottom - work.top});
        RECT now{};
        GetWindowRect(g_main, &now);
        const Point corner =
            centred_on({now.left, now.top, now.left + size.width, now.top + size.height},
                       size.width, size.height, {work.left, work.top, work.right, work.bottom});
        SetWindowPos(g_main, nullptr, corner.x, corner.y, size.width, size.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return g_main;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            return on_create(window);
        case WM_SIZE:
            // A minimised window has no client area to lay out.
            if (wparam != SIZE_MINIMIZED) {
                layout(window);
            }
            return 0;
        case WM_GETMINMAXINFO:
            return on_get_min_max_info(window, reinterpret_cast<MINMAXINFO*>(lparam));
        case WM_DPICHANGED:
            return on_dpi_changed(window, wparam, reinterpret_cast<const RECT*>(lparam));
        case WM_COMMAND:
            return on_command(window, wparam, lparam);
        case WM_ACTIVATE:
            return on_activate(window, wparam);
        case WM_NEXTDLGCTL:
            return on_next_control(window, wparam, lparam);
        case WM_DROPFILES:
            return on_drop_files(reinterpret_cast<HDROP>(wparam));
        case WM_TIMER:
            on_play_timer();
            return 0;
        case WM_PLAYBACK_ENDED:
            on_play_ended();
            return 0;
        case WM_DESTROY:
            stop_play();
            release_font();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// All controls move in one step, then every one of them is drawn again: a
// control that only moved would otherwise keep showing the parent's background
// until something else repaints it. The window clips its children, so its own
// background is never painted over them, which is what would flicker.
void layout(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const std::vector<ControlRect> rows = layout_rects(client.right, client.bottom, g_metrics);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
    HDWP batch = BeginDeferWindowPos(static_cast<int>(rows.size()));
    for (const ControlRect& row : rows) {
        if (batch != nullptr) {
            batch = DeferWindowPos(batch, control_for(window, row.id), nullptr, row.x, row.y,
                                   row.width, row.height, flags);
        }
    }
    // A batch the system could not keep is dropped whole; each control then moves alone.
    if (batch == nullptr || EndDeferWindowPos(batch) == FALSE) {
        for (const ControlRect& row : rows) {
            SetWindowPos(control_for(window, row.id), nullptr, row.x, row.y, row.width, row.height,
                         flags);
        }
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int window_dpi(HWND window) {
    static const auto for_window = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = for_window != nullptr ? for_window(window) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : system_dpi();
}

void open_first(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) {
        return;
    }
    // A failed open or a cancelled pick keeps its own status.
    if (open_path(paths.front()) && paths.size() > 1) {
        g_loaded_status = only_first_of(g_loaded_status, paths.size());
        show_status(g_loaded_status, g_status_track, g_status_over_reason);
        refresh_preview();  // a track without points still says why
    }
}

bool is_dialog_key(MSG& msg) {
    // Escape in the multi-line preview box would close the window, as it closes
    // a dialog: nothing in this window has anything to cancel.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && msg.hwnd == g_preview) {
        return true;
    }
    // The wheel goes to the focus, which may be the track list: a turn over
    // the picture is meant for the picture, not for choosing another track.
    if ((msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL) && g_picture != nullptr &&
        WindowFromPoint({GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)}) == g_picture) {
        msg.hwnd = g_picture;
    }
    return IsDialogMessageW(g_main, &msg) != FALSE;
}

// CommandLineToArgvW takes the program's name by its own rules (no escapes)
// and every later argument with the usual quoting, in UTF-16 throughout.
std::vector<std::filesystem::path> command_line_files(const wchar_t* command_line) {
    int count = 0;
    const std::unique_ptr<LPWSTR, ArgvDeleter> args(CommandLineToArgvW(command_line, &count));
    std::vector<std::filesystem::path> paths;
    for (int i = 1; args != nullptr && i < count; ++i) {
        if (args.get()[i][0] != L'\0') {
            paths.emplace_back(args.get()[i]);
        }
    }
    return paths;
}

}  // namespace quorvel

// The previous instance and the ANSI command line are not used: the files come
// from GetCommandLineW, which keeps every name's characters.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace quorvel;
    g_instance = instance;  // first: WM_CREATE already needs it
    if (!register_window_class()) {
        MessageBoxW(nullptr, TEXT_REGISTER_FAILED, APP_TITLE, MB_ICONERROR);
        return 1;
    }
    if (create_main_window() == nullptr) {
        MessageBoxW(nullptr, TEXT_CREATE_FAILED, APP_TITLE, MB_ICONERROR);
        return 1;
    }
    ShowWindow(g_main, show);
    UpdateWindow(g_main);
    // After the window is shown, so an error box has its owner on screen.
    open_first(command_line_files(GetCommandLineW()));
    // A failing GetMessageW (-1) ends the loop like WM_QUIT; msg was zeroed.
    // The dialog keys (Tab, Shift+Tab, Alt keys, Enter, Escape) go first.
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!is_dialog_key(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}
