// In-process tests of the main window's layout on the real window: at every
// size, maximised and at the smallest, each control sits where the layout puts
// it inside the client area and is drawn there; at 96, 144 and 192 DPI (a move
// to another monitor) every text fits its control. With QUORVEL_DPI set (the
// run under Wine at another DPI) the window must start at that DPI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/support/files.h"
#include "tests/support/sseq_builder.h"
#include "tests/ui_win/driver_win.h"
#include "tests/ui_win/in_process_win.h"
#include "ui/app_win.h"
#include "ui/ids.h"
#include "ui/layout.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

std::wstring text_of(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::string name_of(HWND control) {
    return "control " + std::to_string(GetDlgCtrlID(control));
}

std::vector<HWND> children_of(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

RECT rect_in_parent(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The pixels of the control, as the window shows them, that are not the
// dialog face colour: its frame, its text, its check square. A control that
// the parent painted over, or that was never drawn, has none.
int drawn_pixels(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    const int w = client.right;
    const int h = client.bottom;
    if (w <= 0 || h <= 0) {
        return 0;
    }
    HDC screen = GetDC(control);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const DWORD face_bits = (static_cast<DWORD>(GetRValue(face)) << 16) |
                            (static_cast<DWORD>(GetGValue(face)) << 8) | GetBValue(face);
    int drawn = 0;
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int i = 0; i < w * h; ++i) {
        if ((pixels[i] & 0xFFFFFFu) != face_bits) {
            ++drawn;
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(control, screen);
    return drawn;
}

// What a control's text needs, in its own font: for a button or a check box
// the width of the text as drawn; for a static the rectangle the text wraps
// into at the control's width.
SIZE text_extent(HWND control, int width) {
    const std::wstring text = without_mnemonic(text_of(control));
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SIZE single{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &single);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    if (lstrcmpiW(name, L"Button") == 0) {
        return single;
    }
    return {rect.right, rect.bottom};
}

class Layout : public InProcessWindow {
  protected:
    // A song with text in every line: two tracks, the first with a cue point.
    void load_song() {
        SeqBuilder seq;
        seq.open_track(1, "t1")  // 93 01 t1
            .wait()              // 80 30
            .note()              // point
            .end()               // FF
            .label("t1")
            .note()  // no wait in front
            .end();
        const std::filesystem::path path = folder_ / L"song.sseq";
        put_file(path, sseq_image(seq));
        ASSERT_TRUE(open_path(path));
    }

    // Each control where layout_rects puts it for the client area, inside it,
    // visible and drawn.
    void expect_laid_out_and_drawn() {
        RECT client{};
        GetClientRect(g_main, &client);
        SCOPED_TRACE("client " + std::to_string(client.right) + " x " +
                     std::to_string(client.bottom) + " at " + std::to_string(g_metrics.dpi) +
                     " DPI");
        const Size least = minimum_client_size(g_metrics);
        EXPECT_GE(client.right, least.width);
        EXPECT_GE(client.bottom, least.height);
        RedrawWindow(g_main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        for (const ControlRect& row : layout_rects(client.right, client.bottom, g_metrics)) {
            HWND control = GetDlgItem(g_main, row.id);
            SCOPED_TRACE(name_of(control));
            const RECT got = rect_in_parent(control);
            EXPECT_EQ(got.left, row.x);
            EXPECT_EQ(got.top, row.y);
            EXPECT_EQ(got.right - got.left, row.width);
            EXPECT_GE(got.left, 0);
            EXPECT_GE(got.top, 0);
            EXPECT_LE(got.right, client.right);
            EXPECT_LE(got.bottom, client.bottom);
            EXPECT_TRUE(IsWindowVisible(control));
            // An empty line has nothing to draw; every other control has a
            // frame, a check square or text.
            const bool empty_line =
                (row.id == ID_COVERAGE || row.id == ID_SAVE_PLAN || row.id == ID_STATUS) &&
                text_of(control).empty();
            if (!empty_line) {
                EXPECT_GT(drawn_pixels(control), 0) << "nothing drawn";
            }
        }
    }

    // No text is wider than its control, nor taller for the lines that wrap.
    void expect_texts_fit() {
        const int check = GetSystemMetrics(SM_CXMENUCHECK);
        for (HWND control : children_of(g_main)) {
            SCOPED_TRACE(name_of(control) + " \"" + std::string(text_of(control).size(), '.') +
                         "\" at " + std::to_string(g_metrics.dpi) + " DPI");
            RECT box{};
            GetClientRect(control, &box);
            const SIZE need = text_extent(control, box.right);
            const int id = GetDlgCtrlID(control);
            if (id == ID_LOOP_CUES || id == ID_CALL_CUES) {
                EXPECT_LE(need.cx + check + 4, box.right);
            } else if (id == ID_OPEN || id == ID_SAVE) {
                EXPECT_LE(need.cx + 8, box.right);
                EXPECT_LE(need.cy + 4, box.bottom);
            } else if (id != ID_PREVIEW && id != ID_TRACK) {
                EXPECT_LE(need.cx, box.right);
                EXPECT_LE(need.cy, box.bottom) << "the text wraps to more lines than shown";
            }
        }
    }

    // What the system would send when the window moves to a monitor of `dpi`.
    static void move_to_monitor_of(int dpi) {
        RECT now{};
        GetWindowRect(g_main, &now);
        const int old_dpi = g_metrics.dpi;
        RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, old_dpi),
                       now.top + MulDiv(now.bottom - now.top, dpi, old_dpi)};
        SendMessageW(g_main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        pump();
    }

    TempDir folder_;
};

TEST_F(Layout, StartsAtTheDpiOfItsMonitor) {
    const char* wanted = std::getenv("QUORVEL_DPI");
    const int dpi = wanted != nullptr ? std::atoi(wanted) : 96;
    EXPECT_EQ(window_dpi(g_main), dpi);
    EXPECT_EQ(g_metrics.dpi, dpi);
    RECT outer{};
    GetWindowRect(g_main, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(g_main, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const Size expected = started_size(dpi, {work.right - work.left, work.bottom - work.top});
    EXPECT_EQ(outer.right - outer.left, expected.width);
    EXPECT_EQ(outer.bottom - outer.top, expected.height);
    EXPECT_GE(outer.left, work.left);
    EXPECT_GE(outer.top, work.top);
    load_song();
    expect_texts_fit();
    expect_laid_out_and_drawn();
}

TEST_F(Layout, EverySizeShowsEveryControl) {
    load_song();
    struct Case {
        const char* name;
        int show;  // a ShowWindow command, or 0 to set the outer size
        int width;
        int height;
    };
    const Case cases[] = {
        {"maximised", SW_MAXIMIZE, 0, 0},
        {"restored", SW_RESTORE, 0, 0},
        {"larger", 0, 980, 720},
        {"asked for less than the least size", 0, 120, 90},
        {"minimised then restored", SW_MINIMIZE, 0, 0},
        {"back", SW_RESTORE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.show != 0) {
            ShowWindow(g_main, c.show);
        } else {
            SetWindowPos(g_main, nullptr, 0, 0, c.width, c.height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        pump();
        if (c.show == SW_MINIMIZE) {
            continue;
        }
        expect_laid_out_and_drawn();
    }
}

// The font and the layout follow a move to a monitor of another scale, and
// come back with a move back.
TEST_F(Layout, TextsFitAfterAMoveToAnotherScale) {
    load_song();
    const int start = g_metrics.dpi;
    const int start_line = g_metrics.line_height;
    for (const int dpi : {144, 192, start}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        move_to_monitor_of(dpi);
        EXPECT_EQ(g_metrics.dpi, dpi);
        EXPECT_NEAR(g_metrics.line_height, MulDiv(start_line, dpi, start), 2)
            << "the font did not scale";
        expect_texts_fit();
        expect_laid_out_and_drawn();
        // Down to the least size the window keeps.
        SetWindowPos(g_main, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump();
        expect_texts_fit();
        expect_laid_out_and_drawn();
    }
}

}  // namespace
}  // namespace quorvel::testing
