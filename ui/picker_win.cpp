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

// Pixels between two columns, at 96 DPI.
constexpr int COLUMN_GAP = 12;

// How each control follows the dialog's size: the list takes it, the lines
// above it stretch, the note goes down with the bottom edge, the buttons keep
// to the bottom-right corner.
struct PickerAnchor {
    int id;
    Anchor anchor;
};
const PickerAnchor PICKER_ANCHORS[] = {
    {ID_PICKER_HEADING, {false, false, true, false}}, {IDC_PICKER_FILTER_LABEL, {}},
    {ID_PICKER_FILTER, {false, false, true, false}},  {ID_PICKER_LIST, {false, false, true, true}},
    {ID_PICKER_NOTE, {false, true, true, false}},     {IDOK, {true, true, false, false}},
    {IDCANCEL, {true, true, false, false}},
};

struct PickerData {
    std::wstring heading;
    const std::vector<PickerEntry>* entries;
    // Filled at WM_INITDIALOG: the client area and the controls as the
    // resource lays them out, and the dialog's outer size, its least.
    Size initial_client{0, 0};
    std::vector<ControlRect> initial;
    Size least{0, 0};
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
    } else if (SendDlgItemMessageW(dialog, ID_PICKER_LIST, LB_GETCOUNT, 0, 0) == 0) {
        note = TEXT_PICKER_NO_MATCH;  // an empty list must not look like an empty archive
    }
    SetDlgItemTextW(dialog, ID_PICKER_NOTE, note.c_str());
    EnableWindow(GetDlgItem(dialog, IDOK), entry ? TRUE : FALSE);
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

// The columns of the lines: the text between tabs.
std::vector<std::wstring> columns_of(const std::wstring& line) {
    std::vector<std::wstring> columns;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1) {
        columns.push_back(line.substr(start, tab - start));
    }
    columns.push_back(line.substr(start));
    return columns;
}

// Sets the list's tab stops so each column is as wide as its widest text in
// the list's font, and the width it scrolls over to the whole line, so no text
// is cut at any DPI. Returns the width of the whole line in pixels.
int set_columns(HWND list, const std::vector<PickerEntry>& entries, int dpi) {
    HDC dc = GetDC(list);
    HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    // LB_SETTABSTOPS takes quarters of the font's average width, as the
    // system takes it: the letters' width over 52.
    const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, letters, 52, &size);
    const LONG average = std::max<LONG>(1, (size.cx / 26 + 1) / 2);
    std::vector<int> widest;
    for (const PickerEntry& entry : entries) {
        const std::vector<std::wstring> columns = columns_of(entry.line);
        widest.resize(std::max(widest.size(), columns.size()), 0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            GetTextExtentPoint32W(dc, columns[i].c_str(), static_cast<int>(columns[i].size()),
                                  &size);
            widest[i] = std::max(widest[i], static_cast<int>(size.cx));
        }
    }
    SelectObject(dc, font);
    ReleaseDC(list, dc);
    const int gap = scaled(COLUMN_GAP, dpi);
    std::vector<int> stops;
    for (const int stop : column_stops(widest, gap)) {
        // Rounded up, so a column never starts inside the text before it.
        stops.push_back(static_cast<int>((stop * 4 + average - 1) / average));
    }
    SendMessageW(list, LB_SETTABSTOPS, stops.size(), reinterpret_cast<LPARAM>(stops.data()));
    int total = 0;
    for (const int width : widest) {
        total += width + gap;
    }
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(total), 0);
    return total;
}

ControlRect rect_of(HWND dialog, int id) {
    RECT rect{};
    HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return {id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Size client_of(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// The controls as the resource laid them out, then the dialog widened (within
// the monitor's work area) so the whole of the widest line shows.
void remember_layout(HWND dialog, PickerData& data, int line_width) {
    data.initial_client = client_of(dialog);
    for (const PickerAnchor& row : PICKER_ANCHORS) {
        data.initial.push_back(rect_of(dialog, row.id));
    }
    RECT outer{};
    GetWindowRect(dialog, &outer);
    data.least = {outer.right - outer.left, outer.bottom - outer.top};
    RECT list{};
    GetClientRect(GetDlgItem(dialog, ID_PICKER_LIST), &list);
    const int wanted = line_width + GetSystemMetrics(SM_CXVSCROLL) - list.right;
    if (wanted > 0) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
        const int room = (monitor.rcWork.right - monitor.rcWork.left) - data.least.width;
        const int width = data.least.width + std::min(wanted, std::max(room, 0));
        SetWindowPos(dialog, nullptr, 0, 0, width, data.least.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// WM_SIZE: each control follows its anchor.
void on_size(HWND dialog) {
    const PickerData& data = data_of(dialog);
    if (data.initial.empty()) {
        return;  // before WM_INITDIALOG has laid it out
    }
    const Size client = client_of(dialog);
    for (std::size_t i = 0; i < data.initial.size(); ++i) {
        const ControlRect r =
            anchored(data.initial[i], data.initial_client, client, PICKER_ANCHORS[i].anchor);
        SetWindowPos(GetDlgItem(dialog, r.id), nullptr, r.x, r.y, r.width, r.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

// The list is not sorted, so lines keep the archive's order. FALSE: the focus
// is set here, on the filter box, so typing narrows the list at once.
INT_PTR on_init(HWND dialog, PickerData* data) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
    SetDlgItemTextW(dialog, ID_PICKER_HEADING, data->heading.c_str());
    const int line_width =
        set_columns(GetDlgItem(dialog, ID_PICKER_LIST), *data->entries, window_dpi(dialog));
    remember_layout(dialog, *data, line_width);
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
        case WM_SIZE:
            on_size(dialog);
            return TRUE;
        case WM_GETMINMAXINFO: {
            // Not before WM_INITDIALOG, which sets the user data.
            if (GetWindowLongPtrW(dialog, DWLP_USER) != 0) {
                const Size least = data_of(dialog).least;
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = {least.width, least.height};
            }
            return TRUE;
        }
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
