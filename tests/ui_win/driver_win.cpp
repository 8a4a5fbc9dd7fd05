// The second process's side of the end-to-end test: process start and stop,
// window lookup, the messages a person's clicks and typing would cause, and
// real key events through xdotool on the Linux side. Reads go through
// SendMessageTimeoutW, so a hung program fails a read.
#include "tests/ui_win/driver_win.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

namespace quorvel::testing {
namespace {

constexpr DWORD POLL_MS = 20;
// A read waits at most this long for one message, so text_of, which sends two, can take twice as
// long.
constexpr UINT SEND_TIMEOUT_MS = 5000;
constexpr DWORD KEYS_TIMEOUT_MS = 30000;

// Returns the window's own answer, or -1 when the send fails or times out. List and combo boxes
// also answer -1 for their errors, so callers can't tell the two apart and treat both as no
// result.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    const LRESULT sent = SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG,
                                             SEND_TIMEOUT_MS, &result);
    return sent == 0 ? -1 : static_cast<LRESULT>(result);
}

// Passed through EnumWindows as its LPARAM: the process id goes in, and the window comes out in
// found, which stays null when nothing matches.
struct MainSearch {
    DWORD process_id;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match. The process id is checked as well as
// the class, so a window of the same class in another running copy isn't taken.
BOOL CALLBACK find_main(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<MainSearch*>(data);
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == search->process_id && class_of(window) == L"QuorvelWindow") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct DialogSearch {
    HWND owner;
    int child_id;
    HWND found;
};

// File dialogs and message boxes share the system dialog class #32770, so owner and class alone
// can't separate them. The child id does: only a dialog that holds that control matches.
BOOL CALLBACK find_owned(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    if (GetWindow(window, GW_OWNER) == search->owner && class_of(window) == L"#32770" &&
        IsWindowVisible(window) && GetDlgItem(window, search->child_id) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Copies the screen area at origin, of info's size, as info's DIB rows.
bool capture_screen(POINT origin, BITMAPINFOHEADER& info, std::vector<char>& pixels) {
    const int width = info.biWidth;
    const int height = info.biHeight;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back first. This also lets DeleteObject free the bitmap later.
    SelectObject(memory, old);
    // For a width of 5 the pixels take 15 bytes; 15 + 3 = 18, and clearing the low two bits gives
    // 16.
    const DWORD row_bytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;  // rows pad to 4 bytes
    pixels.assign(static_cast<std::size_t>(row_bytes) * static_cast<DWORD>(height), 0);
    // At 24 bits there is no colour table, so the bare header can stand in for a BITMAPINFO. Fewer
    // rows than asked for counts as failure.
    const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return rows == height;
}

// A screen area of width by height at origin, as a 24-bit BMP file.
bool save_screen_area_bmp(POINT origin, int width, int height, const std::filesystem::path& path) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;  // bottom-up rows, as a BMP file keeps them
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    std::vector<char> pixels;
    if (!capture_screen(origin, info, pixels)) {
        return false;
    }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // With no colour table the pixels follow the two headers directly, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return out.good();
}

// Returns an empty string when the variable is unset, empty or too long. For a value that doesn't
// fit, the call returns the size it needs, which is at least MAX_PATH, so the length test rejects
// it.
std::wstring keys_folder() {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_KEYS", value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int units = static_cast<int>(text.size());
    // The first call only measures. Since the length is passed explicitly, no terminator is
    // counted or written, and the string has exactly the converted bytes.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), bytes, nullptr, nullptr);
    return result;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. The
// deadline is checked only between tests, so a slow condition can overrun it. With 50 ms and a
// quick condition, the tests fall at about 0, 20, 40 and 60 ms.
bool wait_until(const std::function<bool()>& done, DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(POLL_MS);
    }
    return true;
}

QuorvelProcess::~QuorvelProcess() {
    release();
}

// Safe to call repeatedly: clearing process_ at the end turns the next call into a no-op. A
// program still running is killed with exit code 99.
void QuorvelProcess::release() {
    if (process_.hProcess == nullptr) {
        return;
    }
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        // TerminateProcess only starts the termination, so this waits for the process to be really
        // gone before its handles close.
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
    main_ = nullptr;
}

bool QuorvelProcess::start(const std::filesystem::path& exe,
                           const std::vector<std::wstring>& args) {
    // An earlier program is ended first, since process_ holds just one and its handles would
    // otherwise be overwritten.
    release();
    // The path is quoted so that spaces don't split it: C:\a b\q.exe with the argument x becomes
    // "C:\a b\q.exe" "x". CreateProcessW may write into this buffer, so it must be a mutable
    // string.
    std::wstring command_line = L"\"" + exe.wstring() + L"\"";
    for (const std::wstring& arg : args) {
        command_line += L" \"" + arg + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        return false;
    }
    // The first start in a fresh prefix can take long.
    MainSearch search{process_.dwProcessId, nullptr};
    wait_until(
        [&] {
            EnumWindows(find_main, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr && IsWindowVisible(search.found);
        },
        60000);
    main_ = search.found;
    return main_ != nullptr;
}

// Returns the exit code, or STILL_ACTIVE if the program hasn't ended within 10 seconds. The
// handles stay open until release.
DWORD QuorvelProcess::close() {
    // Open dialogs are cancelled one at a time before the main window is asked to close. The limit
    // of five keeps a dialog that won't go away, or keeps coming back, from looping forever.
    for (int dialogs = 0; dialogs < 5; ++dialogs) {
        HWND open = find_dialog(main_, FILE_NAME_FIELD);
        open = open != nullptr ? open : find_dialog(main_, MESSAGE_TEXT);
        if (open == nullptr) {
            break;
        }
        press(open, IDCANCEL);
    }
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process_.hProcess, &code);
    }
    return code;
}

// Asks with WM_GETTEXT because GetWindowTextW can't read a control's text in another process.
// Empty text and a failed read both give an empty string.
std::wstring text_of(HWND window) {
    const LRESULT length = send(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) {
        return {};
    }
    // One extra unit holds the terminator, which the returned count leaves out.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const LRESULT copied =
        send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return copied <= 0 ? std::wstring()
                       : std::wstring(buffer.data(), static_cast<std::size_t>(copied));
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

HWND find_dialog(HWND owner, int child_id) {
    DialogSearch search{owner, child_id, nullptr};
    EnumWindows(find_owned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns null on timeout; the last lookup's result is what the condition leaves in dialog.
HWND wait_for_dialog(HWND owner, int child_id, DWORD timeout_ms) {
    HWND dialog = nullptr;
    wait_until([&] { return (dialog = find_dialog(owner, child_id)) != nullptr; }, timeout_ms);
    return dialog;
}

void type_path_and_confirm(HWND dialog, const std::wstring& path) {
    // The text is sent, not posted, so the field has it before the OK command below is handled.
    send(GetDlgItem(dialog, FILE_NAME_FIELD), WM_SETTEXT, 0,
         reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void set_text(HWND edit, const std::wstring& text) {
    send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Posts the command a button click would cause and waits for the dialog to be destroyed, so a
// following find_dialog can't return the same one. False means it was still there at the timeout.
bool press(HWND dialog, int button) {
    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
    return wait_until([&] { return !IsWindow(dialog); });
}

void click(HWND button) {
    // Posted because a handler that opens a modal dialog would hold a sent message until that
    // dialog closed.
    PostMessageW(button, BM_CLICK, 0, 0);
}

void select_item(HWND combo, int index) {
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE a
    // person's choice would cause is posted by hand. The low word is the control id and the high
    // word the code: id 5 gives 0x00010005.
    send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const WPARAM notification = MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE);
    PostMessageW(GetParent(combo), WM_COMMAND, notification, reinterpret_cast<LPARAM>(combo));
}

int item_count(HWND combo) {
    return static_cast<int>(send(combo, CB_GETCOUNT, 0, 0));
}

std::wstring item_text(HWND combo, int index) {
    const LRESULT length = send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const LRESULT copied = send(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(buffer.data()));
    return copied <= 0 ? std::wstring()
                       : std::wstring(buffer.data(), static_cast<std::size_t>(copied));
}

// Returns -1 both when nothing is selected and when the program doesn't answer.
int selection(HWND combo) {
    return static_cast<int>(send(combo, CB_GETCURSEL, 0, 0));
}

int line_count(HWND list) {
    return static_cast<int>(send(list, LB_GETCOUNT, 0, 0));
}

std::wstring line_text(HWND list, int index) {
    const LRESULT length = send(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const LRESULT copied =
        send(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return copied <= 0 ? std::wstring()
                       : std::wstring(buffer.data(), static_cast<std::size_t>(copied));
}

// GetFocus sees only the calling thread's own focus, so this asks for the state of the thread that
// owns the window. Null means no focus there or a failed query.
HWND focus_of(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

// Real key events need the folder shared with the watcher; without it xdotool returns false at
// once.
bool keys_available() {
    return !keys_folder().empty();
}

// One argument a line; the request appears whole, by a rename, so the watcher
// never reads half of it.
bool xdotool(const std::vector<std::wstring>& args) {
    // Numbers the requests from 1, so each reply is matched to its request by name: 1.args is
    // answered by 1.done.
    static int requests = 0;
    const std::filesystem::path folder = keys_folder();
    if (folder.empty()) {
        return false;
    }
    const std::wstring name = std::to_wstring(++requests);
    const std::filesystem::path part = folder / (name + L".part");
    const std::filesystem::path request = folder / (name + L".args");
    const std::filesystem::path done = folder / (name + L".done");
    {
        // Binary mode keeps each line end a single \n; text mode would add a carriage return that
        // a Linux reader could take as part of the argument. The block closes the file before the
        // rename, which Windows refuses on a file still open this way.
        std::ofstream out(part, std::ios::binary);
        for (const std::wstring& arg : args) {
            out << utf8(arg) << '\n';
        }
        if (!out.good()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(part, request, error);
    if (error || !wait_until([&] { return std::filesystem::exists(done); }, KEYS_TIMEOUT_MS)) {
        return false;
    }
    int status = -1;
    // The temporary stream closes at the end of this statement, so the reply can be removed next.
    std::ifstream(done) >> status;
    std::filesystem::remove(done, error);
    return status == 0;
}

RECT rect_in_parent(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A RECT is laid out as two POINTs, so both corners are converted from screen to the parent's
    // client coordinates in one call.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Counts the pixels that differ from the button face colour, read from the screen itself, so
// another window lying over the control is counted too. An empty control or a failed capture gives
// 0. Rows come bottom-up, which doesn't matter for a count.
int drawn_pixels_on_screen(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = rect.right - rect.left;
    info.biHeight = rect.bottom - rect.top;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    std::vector<char> pixels;
    if (info.biWidth <= 0 || info.biHeight <= 0 ||
        !capture_screen({rect.left, rect.top}, info, pixels)) {
        return 0;
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const auto row_bytes = (static_cast<std::size_t>(info.biWidth) * 3 + 3) & ~std::size_t{3};
    int drawn = 0;
    for (LONG y = 0; y < info.biHeight; ++y) {
        for (LONG x = 0; x < info.biWidth; ++x) {
            // Blue, green, red.
            const char* p = pixels.data() + static_cast<std::size_t>(y) * row_bytes +
                            static_cast<std::size_t>(x) * 3;
            const COLORREF colour =
                RGB(static_cast<BYTE>(p[2]), static_cast<BYTE>(p[1]), static_cast<BYTE>(p[0]));
            if (colour != face) {
                ++drawn;
            }
        }
    }
    return drawn;
}

bool save_client_area_bmp(HWND window, const std::filesystem::path& path) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    return save_screen_area_bmp(origin, client.right, client.bottom, path);
}

// Registering the same class twice in a module fails, so register_class runs only when the class
// isn't known yet. The instance is set in either case.
bool register_class_once(HINSTANCE& instance, const wchar_t* class_name, bool (*register_class)()) {
    instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    return GetClassInfoExW(instance, class_name, &known) != FALSE || register_class();
}

// Runs a command and collects its standard output until the pipe ends; its error output goes to
// this process's own. The command line is taken by value because CreateProcessW may modify it.
std::string output_of(std::wstring command_line) {
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        return "(did not start)";
    }
    // Both ends were created inheritable, but the child should get only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);  // the pipe ends when the child's copy closes
    std::string output;
    char buffer[256];
    DWORD got = 0;
    // Reads before waiting for the exit: a child that fills the pipe blocks until someone drains
    // it, so waiting first could stall both. ReadFile fails once the last write end is closed,
    // which ends the loop.
    while (started && ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    CloseHandle(read_end);
    if (!started) {
        return "(did not start)";
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return output;
}

}  // namespace quorvel::testing
