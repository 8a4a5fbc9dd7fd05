// Drives quorvel.exe from a second process as a person would: starts it,
// finds its window and controls, clicks, types paths into the real file
// dialogs and answers the real message boxes. Every wait polls with an upper
// bound, so a hang fails the test instead of blocking it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace quorvel::testing {

// Polls `done` every few milliseconds until it holds or `timeout_ms` passes.
bool wait_until(const std::function<bool()>& done, DWORD timeout_ms = 10000);

// A running quorvel.exe. A new start and the destructor end the earlier
// process if a test left it running (only that process, by its handle).
class QuorvelProcess {
  public:
    QuorvelProcess() = default;
    QuorvelProcess(const QuorvelProcess&) = delete;
    QuorvelProcess& operator=(const QuorvelProcess&) = delete;
    ~QuorvelProcess();

    // Starts exe with `args` on its command line, each in double quotes (so
    // none may hold a quote or end in a backslash), and waits for its
    // top-level "QuorvelWindow". Returns false when the process cannot start
    // or shows no window in time.
    bool start(const std::filesystem::path& exe, const std::vector<std::wstring>& args = {});

    HWND main() const { return main_; }

    // Closes every dialog the window still owns, sends WM_CLOSE and waits for
    // the exit. Returns the exit code, or STILL_ACTIVE when it did not end.
    DWORD close();

  private:
    void release();

    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

// Window text through WM_GETTEXT, which the system copies across processes.
std::wstring text_of(HWND window);
std::wstring class_of(HWND window);

// A top-level "#32770" window owned by `owner` and holding a child with
// `child_id`: 0x47C for the file dialogs' name field, 0xFFFF for a message
// box's text. Waits up to timeout_ms; null when none appears.
HWND wait_for_dialog(HWND owner, int child_id, DWORD timeout_ms = 10000);
HWND find_dialog(HWND owner, int child_id);

constexpr int FILE_NAME_FIELD = 0x47C;
constexpr int MESSAGE_TEXT = 0xFFFF;

// Puts `path` into the dialog's file-name field and confirms it.
void type_path_and_confirm(HWND dialog, const std::wstring& path);

// Sets an edit box's text as typing would change it (EN_CHANGE follows).
void set_text(HWND edit, const std::wstring& text);

// Presses OK (or another button) and waits until the dialog is gone.
bool press(HWND dialog, int button);

// Posts a click to the button, as a mouse click would.
void click(HWND button);

// Selects item `index` of a combo box and tells its parent, as a real
// selection would (CB_SETCURSEL alone notifies nobody).
void select_item(HWND combo, int index);

// Combo box items and selection.
int item_count(HWND combo);
std::wstring item_text(HWND combo, int index);
int selection(HWND combo);

// List box lines.
int line_count(HWND list);
std::wstring line_text(HWND list, int index);

// The control that has the keyboard focus in the thread that owns `window`,
// or null when that thread has none.
HWND focus_of(HWND window);

// Real key events, made by the X server as a keyboard makes them: the
// arguments of one xdotool run (for example {L"key", L"Tab"}) go as a request
// file into the folder named by QUORVEL_KEYS, which run_on_xvfb.sh watches
// and answers with xdotool's exit status. keys_available says whether that
// folder is set; xdotool returns true when the run succeeded in time.
bool keys_available();
bool xdotool(const std::vector<std::wstring>& args);

// The control's rectangle in its parent's client coordinates.
RECT rect_in_parent(HWND control);

// How many pixels of the control, as the screen shows it, are not the dialog
// face colour: its frame, its text. None when it was never drawn or the
// parent painted over it.
int drawn_pixels_on_screen(HWND control);

// Saves the window's client area, as it is on screen, as a 24-bit BMP.
bool save_client_area_bmp(HWND window, const std::filesystem::path& path);

// For the in-process suites, which share one window class per process: sets
// `instance` to this module, as WinMain does, and registers `class_name` with
// `register_class` (the program's own code) unless an earlier suite did.
// Returns false when the registration fails.
bool register_class_once(HINSTANCE& instance, const wchar_t* class_name, bool (*register_class)());

// Runs `command_line` and returns what it wrote to standard output, or
// "(did not start)".
std::string output_of(std::wstring command_line);

}  // namespace quorvel::testing
