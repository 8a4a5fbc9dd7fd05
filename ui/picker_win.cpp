// The sequence picker: the dialog resource IDD_PICKER, which lists an
// archive's sequences with their track counts, narrowed by a filter box as the
// user types. Lines, filter and placement come from the portable ui code; this
// file only fills the dialog and reads back the chosen line.
#include "ui/app_win.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "ui/choices.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/texts.h"

namespace quorvel {
namespace {

// Dialog units: the number column, then the name column; the track count follows.
const int TAB_STOPS[] = {28, 180};
// Lines of a ROM with several archives start with the archive's path, as wide
// as the widest path; then the number, the name and the track count, in these
// widths (the name's narrower than an archive's lines, to leave the room).
constexpr int PATH_GAP = 10;
constexpr int NUMBER_WIDTH = 24;
constexpr int ROM_NAME_WIDTH = 84;

struct PickerData {
    std::wstring heading;
    const std::vector<PickerEntry>* entries;
};

PickerData& data_of(HWND dialog) {
    return *reinterpret_cast<PickerData*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The entry behind the selected line, or nothing when no line is selected.
std::optional<std::size_t> selected_entry(HWND dialog) {
    HWND list = GetDlgItem(dialog, ID_PICKER_LIST);
    const LRESULT line = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (line < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(
        SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
}

// The loader's message of a sequence that does not load; ASCII sentences.
void show_note(HWND dialog) {
    const std::optional<std::size_t> entry = selected_entry(dialog);
    std::wstring note;
    if (entry) {
        for (const char byte : (*data_of(dialog).entries)[*entry].fault) {
            note.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
        }
    }
    SetDlgItemTextW(dialog, ID_PICKER_NOTE, note.c_str());
}

// Refills the list with the lines that match the filter box, each line
// remembering its entry; the selected sequence stays selected while it
// matches, else the first line is.
void fill_list(HWND dialog) {
    const PickerData& data = data_of(dialog);
    const std::optional<std::size_t> before = selected_entry(dialog);
    wchar_t filter[256] = {};
    GetDlgItemTextW(dialog, ID_PICKER_FILTER, filter, 256);
    HWND list = GetDlgItem(dialog, ID_PICKER_LIST);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const std::vector<PickerEntry>& entries = *data.entries;
    SendMessageW(list, LB_INITSTORAGE, entries.size(), static_cast<LPARAM>(entries.size() * 64));
    LRESULT keep = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!picker_matches(entries[i], filter)) {
            continue;
        }
        const LRESULT line =
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i].line.c_str()));
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(line), static_cast<LPARAM>(i));
        if (before && *before == i) {
            keep = line;
        }
    }
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(keep), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    show_note(dialog);
}

// The filter box hands the keys that move in a list to the list, so a person
// can type, go down to the line and press Enter without leaving the box.
LRESULT CALLBACK filter_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    if (message == WM_KEYDOWN &&
        (wparam == VK_UP || wparam == VK_DOWN || wparam == VK_PRIOR || wparam == VK_NEXT)) {
        return SendDlgItemMessageW(GetParent(edit), ID_PICKER_LIST, message, wparam, lparam);
    }
    return CallWindowProcW(original, edit, message, wparam, lparam);
}

void hand_list_keys_from_filter(HWND dialog) {
    HWND edit = GetDlgItem(dialog, ID_PICKER_FILTER);
    SetWindowLongPtrW(edit, GWLP_USERDATA, GetWindowLongPtrW(edit, GWLP_WNDPROC));
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(filter_proc));
}

// Centred on the main window rather than the screen, kept on the owner's monitor.
void centre_on_owner(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT owner_rect{};
    RECT own{};
    GetWindowRect(owner != nullptr ? owner : GetDesktopWindow(), &owner_rect);
    GetWindowRect(dialog, &own);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const Point corner = centred_on(
        {owner_rect.left, owner_rect.top, owner_rect.right, owner_rect.bottom},
        own.right - own.left, own.bottom - own.top, {work.left, work.top, work.right, work.bottom});
    SetWindowPos(dialog, nullptr, corner.x, corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The tab stops of the list, in the quarters of the list font's average
// character width that LB_SETTABSTOPS takes: the fixed ones, or for lines led
// by an archive's path a path column that fits the widest of them.
std::vector<int> tab_stops(HWND list, const std::vector<PickerEntry>& entries) {
    if (entries.empty() || entries.front().archive.empty()) {
        return {std::begin(TAB_STOPS), std::end(TAB_STOPS)};
    }
    HDC dc = GetDC(list);
    HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    // The average width as the system takes it: the letters' width over 52.
    const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, letters, 52, &size);
    const LONG average = std::max<LONG>(1, (size.cx / 26 + 1) / 2);
    LONG widest = 0;
    for (const PickerEntry& entry : entries) {
        const std::size_t tab = entry.line.find(L'\t');
        const std::size_t length = tab == std::wstring::npos ? entry.line.size() : tab;
        GetTextExtentPoint32W(dc, entry.line.c_str(), static_cast<int>(length), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, font);
    ReleaseDC(list, dc);
    const int path = static_cast<int>((widest * 4 + average - 1) / average) + PATH_GAP;
    return {path, path + NUMBER_WIDTH, path + NUMBER_WIDTH + ROM_NAME_WIDTH};
}

// The list is not sorted, so lines keep the archive's order. FALSE: the focus
// is set here, on the filter box, so typing narrows the list at once.
INT_PTR on_init(HWND dialog, PickerData* data) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
    SetDlgItemTextW(dialog, ID_PICKER_HEADING, data->heading.c_str());
    const std::vector<int> stops = tab_stops(GetDlgItem(dialog, ID_PICKER_LIST), *data->entries);
    SendDlgItemMessageW(dialog, ID_PICKER_LIST, LB_SETTABSTOPS, stops.size(),
                        reinterpret_cast<LPARAM>(stops.data()));
    fill_list(dialog);
    hand_list_keys_from_filter(dialog);
    centre_on_owner(dialog);
    SetFocus(GetDlgItem(dialog, ID_PICKER_FILTER));
    return FALSE;
}

// The dialog's result is the picked entry + 1, so 0 (and -1, a failure) mean none.
void end_with_selection(HWND dialog) {
    if (const std::optional<std::size_t> entry = selected_entry(dialog)) {
        EndDialog(dialog, static_cast<INT_PTR>(*entry) + 1);
    }
}

INT_PTR on_command(HWND dialog, WPARAM wparam) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if (id == IDOK || (id == ID_PICKER_LIST && code == LBN_DBLCLK)) {
        end_with_selection(dialog);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (id == ID_PICKER_FILTER && code == EN_CHANGE) {
        fill_list(dialog);
        return TRUE;
    }
    if (id == ID_PICKER_LIST && code == LBN_SELCHANGE) {
        show_note(dialog);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK picker_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return on_init(dialog, reinterpret_cast<PickerData*>(lparam));
        case WM_COMMAND:
            return on_command(dialog, wparam);
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<std::size_t> pick_sequence(HWND owner, const std::filesystem::path& path,
                                         const SdatArchive& archive) {
    return pick_entry(owner, path, picker_entries(archive));
}

std::optional<std::size_t> pick_entry(HWND owner, const std::filesystem::path& path,
                                      const std::vector<PickerEntry>& entries) {
    PickerData data{picker_heading(path), &entries};
    const INT_PTR result = DialogBoxParamW(g_instance, MAKEINTRESOURCEW(ID_PICKER), owner,
                                           picker_proc, reinterpret_cast<LPARAM>(&data));
    if (result <= 0 || static_cast<std::size_t>(result) > entries.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(result - 1);
}

}  // namespace quorvel
