// The sequence picker: a small modal dialog, built in memory, that lists an
// archive's sequences with OK and Cancel. Its lines come from the portable
// texts; this file only makes the dialog and reads back the chosen line.
#include "ui/app_win.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "ui/ids.h"
#include "ui/texts.h"

namespace quorvel {
namespace {

// Dialog units. The list fills the dialog between the heading and the buttons.
constexpr short PICKER_WIDTH = 240;
constexpr short PICKER_HEIGHT = 170;
constexpr short MARGIN = 7;
constexpr short BUTTON_WIDTH = 50;
constexpr short BUTTON_HEIGHT = 14;
constexpr short BUTTON_GAP = 4;
constexpr short HEADING_HEIGHT = 10;
constexpr WORD FONT_POINTS = 8;

// Predefined window classes of a dialog item, by atom.
constexpr WORD BUTTON_ATOM = 0x0080;
constexpr WORD STATIC_ATOM = 0x0082;
constexpr WORD LISTBOX_ATOM = 0x0083;

struct PickerData {
    std::wstring heading;
    std::vector<std::wstring> items;
};

struct ItemDef {
    DWORD style;
    short x, y, width, height;
    int id;
    WORD class_atom;
    const wchar_t* text;
};

// A DLGTEMPLATE and its items as 16-bit units; every item starts on a 32-bit
// boundary, which the vector's own alignment and an even unit index give.
class DialogTemplate {
  public:
    DialogTemplate(DWORD style, short width, short height, const wchar_t* title, WORD items) {
        add_dword(style);
        add_dword(0);  // extended style
        units_.push_back(items);
        add_rect(0, 0, width, height);
        units_.push_back(0);  // no menu
        units_.push_back(0);  // the system's dialog class
        add_text(title);
        units_.push_back(FONT_POINTS);  // DS_SETFONT: size, then face
        add_text(L"MS Shell Dlg");
    }

    void add_item(const ItemDef& item) {
        if (units_.size() % 2 != 0) {
            units_.push_back(0);
        }
        add_dword(item.style);
        add_dword(0);  // extended style
        add_rect(item.x, item.y, item.width, item.height);
        units_.push_back(static_cast<WORD>(item.id));
        units_.push_back(0xFFFF);  // a class atom follows
        units_.push_back(item.class_atom);
        add_text(item.text);
        units_.push_back(0);  // no creation data
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(units_.data()); }

  private:
    void add_dword(DWORD value) {
        units_.push_back(LOWORD(value));
        units_.push_back(HIWORD(value));
    }
    void add_rect(short x, short y, short width, short height) {
        for (short value : {x, y, width, height}) {
            units_.push_back(static_cast<WORD>(value));
        }
    }
    void add_text(const wchar_t* text) {
        for (; *text != L'\0'; ++text) {
            units_.push_back(static_cast<WORD>(*text));
        }
        units_.push_back(0);
    }

    std::vector<WORD> units_;
};

DialogTemplate picker_template() {
    constexpr short button_y = PICKER_HEIGHT - MARGIN - BUTTON_HEIGHT;
    constexpr short list_y = MARGIN + HEADING_HEIGHT + 3;
    const ItemDef items[] = {
        {WS_CHILD | WS_VISIBLE | SS_LEFT, MARGIN, MARGIN, PICKER_WIDTH - 2 * MARGIN, HEADING_HEIGHT,
         ID_PICKER_HEADING, STATIC_ATOM, L""},
        {WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, MARGIN, list_y,
         PICKER_WIDTH - 2 * MARGIN, button_y - MARGIN - list_y, ID_PICKER_LIST, LISTBOX_ATOM, L""},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
         PICKER_WIDTH - MARGIN - 2 * BUTTON_WIDTH - BUTTON_GAP, button_y, BUTTON_WIDTH,
         BUTTON_HEIGHT, IDOK, BUTTON_ATOM, TEXT_PICKER_OK},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, PICKER_WIDTH - MARGIN - BUTTON_WIDTH,
         button_y, BUTTON_WIDTH, BUTTON_HEIGHT, IDCANCEL, BUTTON_ATOM, TEXT_PICKER_CANCEL},
    };
    DialogTemplate dialog(
        DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, PICKER_WIDTH,
        PICKER_HEIGHT, TEXT_PICKER_TITLE, static_cast<WORD>(std::size(items)));
    for (const ItemDef& item : items) {
        dialog.add_item(item);
    }
    return dialog;
}

// The list is not sorted, so line i is sequence i; the first starts selected,
// so OK always has a pick. TRUE: the focus goes to the list, the first tab stop.
INT_PTR on_init(HWND dialog, const PickerData& data) {
    SetDlgItemTextW(dialog, ID_PICKER_HEADING, data.heading.c_str());
    HWND list = GetDlgItem(dialog, ID_PICKER_LIST);
    for (const std::wstring& item : data.items) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    return TRUE;
}

// The dialog's result is the picked line + 1, so 0 (and -1, a failure) mean none.
void end_with_selection(HWND dialog) {
    const LRESULT selection = SendDlgItemMessageW(dialog, ID_PICKER_LIST, LB_GETCURSEL, 0, 0);
    if (selection >= 0) {
        EndDialog(dialog, selection + 1);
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
    return FALSE;
}

INT_PTR CALLBACK picker_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return on_init(dialog, *reinterpret_cast<const PickerData*>(lparam));
        case WM_COMMAND:
            return on_command(dialog, wparam);
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<std::size_t> pick_sequence(HWND owner, const std::filesystem::path& archive,
                                         const std::vector<SequenceEntry>& sequences) {
    PickerData data{picker_heading(archive), {}};
    for (const SequenceEntry& sequence : sequences) {
        data.items.push_back(picker_item(sequence));
    }
    const DialogTemplate dialog = picker_template();
    const INT_PTR result = DialogBoxIndirectParamW(g_instance, dialog.get(), owner, picker_proc,
                                                   reinterpret_cast<LPARAM>(&data));
    if (result <= 0 || static_cast<std::size_t>(result) > sequences.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(result - 1);
}

}  // namespace quorvel
