// In-process tests of the picture pane on the real main window: a click on a
// lane selects its track as the list does, the list's choice lights its lane,
// zooming keeps the tick under the pointer, the wheel, the keys and the
// scroll bar move the view, a cue box changes the cue marks at once, the
// tooltip names the note under the pointer, the pane follows the display's
// scale, and painting survives any size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "insertion/insertion.h"
#include "tests/support/files.h"
#include "tests/support/sseq_builder.h"
#include "tests/ui_win/driver_win.h"
#include "tests/ui_win/in_process_win.h"
#include "timeline/layout.h"
#include "ui/app_win.h"
#include "ui/choices.h"
#include "ui/ids.h"
#include "ui/picture_view.h"
#include "ui/picture_win.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

std::wstring window_text(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// Three tracks: track 0 opens 1 and 2; track 1 plays a phrase whose note
// follows a wait (a cue only with cues in called phrases) and loops; track 2
// has no wait, so nothing to insert.
Bytes three_tracks() {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 93 01 t1
        .open_track(2, "t2")  // 93 02 t2
        .raw({0xC7, 0x00})    // note-wait off
        .wait()               // 80 30
        .note()               // 3C 7F 30: point
        .wait()               // 80 30
        .note(64)             // point
        .wait(96)             // 80 60
        .end()                // FF
        .label("t1")
        .raw({0xC7, 0x00})  // note-wait off
        .label("loop")
        .wait()          // 80 30
        .note(67)        // point
        .wait()          // 80 30
        .call("phrase")  // 95 phrase
        .wait()          // 80 30
        .jump("loop")    // 94 loop
        .end()           // FF
        .label("t2")
        .note(48)  // no wait in front: no point
        .end()
        .label("phrase")
        .note(72)  // follows the wait as track 1 plays
        .ret();    // FD
    return sseq_image(seq);
}

class Picture : public InProcessWindow {
  protected:
    void load() {
        const std::filesystem::path path = folder_ / L"three.sseq";
        put_file(path, three_tracks());
        ASSERT_TRUE(open_path(path));
        pump();
    }

    static int selection() { return static_cast<int>(SendMessageW(g_track, CB_GETCURSEL, 0, 0)); }

    static void select_in_list(int index) {
        SendMessageW(g_track, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(g_main, WM_COMMAND, MAKEWPARAM(ID_TRACK, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(g_track));
    }

    // The lane of track number `track` in the pane's layout.
    static const LaneBox& lane_of(std::int32_t track) {
        for (const LaneBox& lane : picture_layout().lanes) {
            if (lane.label == "Track " + std::to_string(track)) {
                return lane;
            }
        }
        static const LaneBox none;
        ADD_FAILURE() << "no lane for track " << track;
        return none;
    }

    static std::vector<std::string> lit_lanes() {
        std::vector<std::string> lit;
        for (const LaneBox& lane : picture_layout().lanes) {
            if (lane.selected) {
                lit.push_back(lane.label);
            }
        }
        return lit;
    }

    // A layout point in the pane's client pixels.
    static POINT client_point(double x, double y) {
        const double scale = picture_scale();
        return {static_cast<LONG>(std::lround(x * scale)),
                static_cast<LONG>(std::lround(y * scale))};
    }

    static void click_at(POINT point) {
        SendMessageW(g_picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        SendMessageW(g_picture, WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        pump();
    }

    // A wheel turn at a client point; the message carries screen pixels.
    static void wheel_at(POINT point, int delta, bool control) {
        POINT screen = point;
        ClientToScreen(g_picture, &screen);
        SendMessageW(g_picture, WM_MOUSEWHEEL,
                     MAKEWPARAM(control ? MK_CONTROL : 0, static_cast<WORD>(delta)),
                     MAKELPARAM(screen.x, screen.y));
        pump();
    }

    // A character typed into the focused pane, through the program's keyboard step.
    static void type(wchar_t unit) {
        SetFocus(g_picture);
        MSG msg{g_picture, WM_CHAR, unit, 1};
        if (!is_dialog_key(msg)) {
            DispatchMessageW(&msg);
        }
        pump();
    }

    static double x_in_plot(double part) {
        const Box& plot = picture_layout().plot;
        return plot.x + plot.w * part;
    }

    TempDir folder_;
};

// A click on a lane runs the list's own selection change: the list, the
// preview, Save and the status follow, and the clicked lane is lit.
TEST_F(Picture, ClickOnALaneSelectsItsTrack) {
    load();
    ASSERT_EQ(selection(), 0);
    EXPECT_EQ(lit_lanes(), std::vector<std::string>{"Track 0"});
    ASSERT_EQ(picture_layout().lanes.size(), 3u);

    const LaneBox& two = lane_of(2);
    click_at(client_point(x_in_plot(0.5), two.box.y + two.box.h / 2));
    EXPECT_EQ(selection(), 2);
    EXPECT_EQ(window_text(g_preview), preview(g_sseq, 2));
    EXPECT_FALSE(IsWindowEnabled(g_save));
    EXPECT_EQ(window_text(g_status), L"Track 2 has no note after a wait: nothing to insert.");
    EXPECT_EQ(lit_lanes(), std::vector<std::string>{"Track 2"});
    EXPECT_EQ(GetFocus(), g_picture);

    // On the label, too; the taller lit lane moved, so look it up again.
    const LaneBox& one = lane_of(1);
    click_at(client_point(10, one.box.y + 2));
    EXPECT_EQ(selection(), 1);
    EXPECT_TRUE(IsWindowEnabled(g_save));
    EXPECT_EQ(window_text(g_preview), preview(g_sseq, 1));
    EXPECT_EQ(lit_lanes(), std::vector<std::string>{"Track 1"});

    // The axis is no lane: nothing changes.
    click_at(client_point(x_in_plot(0.5), AXIS_HEIGHT / 2));
    EXPECT_EQ(selection(), 1);
}

// Choosing in the list lights that lane, taller than the others; the arrow
// keys in the pane walk the lanes the same way.
TEST_F(Picture, ListChoiceMovesTheHighlight) {
    load();
    for (const int entry : {1, 2, 0}) {
        SCOPED_TRACE(entry);
        select_in_list(entry);
        const std::int32_t track = g_sseq.tracks[static_cast<std::size_t>(entry)].track;
        const std::string label = "Track " + std::to_string(track);
        EXPECT_EQ(lit_lanes(), std::vector<std::string>{label});
        for (const LaneBox& lane : picture_layout().lanes) {
            if (!lane.selected) {
                EXPECT_LT(lane.box.h, lane_of(track).box.h);
            }
        }
    }
    SetFocus(g_picture);
    SendMessageW(g_picture, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(selection(), 1);
    SendMessageW(g_picture, WM_KEYDOWN, VK_UP, 1);
    SendMessageW(g_picture, WM_KEYDOWN, VK_UP, 1);  // none above the first
    EXPECT_EQ(selection(), 0);
}

// Ctrl+wheel and + and - zoom around the pointer; the plain wheel, the
// arrow keys and the scroll bar move along the song, inside it.
TEST_F(Picture, ZoomKeepsTheTickUnderThePointer) {
    load();
    const Timeline timeline = cue_timeline(g_sseq, 0, {});
    const PictureView whole = picture_layout().view;
    EXPECT_DOUBLE_EQ(whole.ticks_per_px, fit_ticks_per_px(timeline, whole.width))
        << "a load shows the whole song";
    const double x = x_in_plot(0.3);
    const POINT at = client_point(x, AXIS_HEIGHT + 5);
    const double layout_x = at.x / picture_scale();
    const double tick = picture_layout().tick_of(layout_x);
    wheel_at(at, 2 * WHEEL_DELTA, true);
    EXPECT_NEAR(picture_layout().view.ticks_per_px, whole.ticks_per_px / 1.5625, 1e-9);
    EXPECT_NEAR(picture_layout().tick_of(layout_x), tick, 1e-6);

    // The pointer over the pane: + zooms around it, - back out.
    POINT screen = at;
    ClientToScreen(g_picture, &screen);
    SetCursorPos(screen.x, screen.y);
    const double closer = picture_layout().view.ticks_per_px;
    type(L'+');
    EXPECT_NEAR(picture_layout().view.ticks_per_px, closer / 1.25, 1e-9);
    EXPECT_NEAR(picture_layout().tick_of(layout_x), tick, 1e-6);
    type(L'-');
    EXPECT_NEAR(picture_layout().view.ticks_per_px, closer, 1e-9);
    EXPECT_NEAR(picture_layout().tick_of(layout_x), tick, 1e-6);
    // Not over the pane: around the middle of the notes.
    POINT outside{2, 2};
    ClientToScreen(g_main, &outside);
    SetCursorPos(outside.x, outside.y);
    const double middle = x_in_plot(0.5);
    const double middle_tick = picture_layout().tick_of(middle);
    type(L'+');
    EXPECT_NEAR(picture_layout().tick_of(middle), middle_tick, 1e-6);

    // A turn over the picture while the track list has the focus moves the
    // picture, not the list's choice.
    SetFocus(g_track);
    const double before_turn = picture_layout().view.ticks_per_px;
    POINT over = at;
    ClientToScreen(g_picture, &over);
    MSG turn{g_track, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-WHEEL_DELTA)),
             MAKELPARAM(over.x, over.y)};
    if (!is_dialog_key(turn)) {
        DispatchMessageW(&turn);
    }
    pump();
    EXPECT_EQ(selection(), 0) << "the wheel chose another track";
    EXPECT_NEAR(picture_layout().view.ticks_per_px, before_turn * 1.25, 1e-9);
    SetFocus(g_picture);

    // The wheel scrolls: back (toward you) goes on in the song.
    const double begin = picture_layout().view.tick_begin;
    wheel_at(at, -WHEEL_DELTA, false);
    const double step = picture_layout().plot.w / 8 * picture_layout().view.ticks_per_px;
    EXPECT_NEAR(picture_layout().view.tick_begin, begin + step, 1e-6);
    SendMessageW(g_picture, WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_NEAR(picture_layout().view.tick_begin, begin, 1e-6);

    // The scroll bar shows the view and moves it.
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(g_picture, SB_HORZ, &info));
    const ScrollBar bar = scroll_bar(picture_layout().view, timeline);
    EXPECT_EQ(info.nMax, bar.max);
    EXPECT_EQ(static_cast<int>(info.nPage), bar.page);
    EXPECT_EQ(info.nPos, bar.pos);
    EXPECT_LT(bar.page, bar.max) << "zoomed in, the song is wider than the pane";
    SendMessageW(g_picture, WM_HSCROLL, SB_RIGHT, 0);
    EXPECT_NEAR(GetScrollPos(g_picture, SB_HORZ), bar.max - bar.page + 1, 1);  // rounded
    EXPECT_NEAR(picture_layout().tick_of(picture_layout().plot.x + picture_layout().plot.w),
                static_cast<double>(timeline.end_tick), picture_layout().view.ticks_per_px * 2);
    SendMessageW(g_picture, WM_HSCROLL, SB_LEFT, 0);
    EXPECT_EQ(picture_layout().view.tick_begin, 0);
    SendMessageW(g_picture, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_GT(picture_layout().view.tick_begin, 0);

    // A zoom survives a change of the track: only a load shows the whole song again.
    const double kept = picture_layout().view.ticks_per_px;
    select_in_list(1);
    EXPECT_DOUBLE_EQ(picture_layout().view.ticks_per_px, kept);
    load();
    EXPECT_DOUBLE_EQ(picture_layout().view.ticks_per_px, whole.ticks_per_px);
}

// The cue boxes change the picture at once, and the view stays.
TEST_F(Picture, CueBoxChangesTheCueMarks) {
    load();
    select_in_list(1);
    const std::size_t plain = picture_layout().cues.size();
    EXPECT_EQ(plain, 1u) << "the note after the loop's first wait";
    wheel_at(client_point(x_in_plot(0.2), AXIS_HEIGHT + 5), WHEEL_DELTA, true);
    const PictureView view = picture_layout().view;
    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    EXPECT_EQ(picture_layout().cues.size(), plain + 1) << "the phrase's note gets its cue";
    EXPECT_DOUBLE_EQ(picture_layout().view.ticks_per_px, view.ticks_per_px);
    EXPECT_DOUBLE_EQ(picture_layout().view.tick_begin, view.tick_begin);
    SendMessageW(g_call_cues, BM_CLICK, 0, 0);
    EXPECT_EQ(picture_layout().cues.size(), plain);
}

BOOL CALLBACK find_tooltip(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The text of the pane's tool in this thread's tooltip control.
std::wstring tooltip_control_text() {
    HWND tooltip = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_tooltip, reinterpret_cast<LPARAM>(&tooltip));
    if (tooltip == nullptr) {
        ADD_FAILURE() << "no tooltip control";
        return {};
    }
    wchar_t text[256] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = g_picture;
    tool.uId = reinterpret_cast<UINT_PTR>(g_picture);
    tool.lpszText = text;
    SendMessageW(tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    return text;
}

// Hovering a note shows its tooltip text; elsewhere there is none.
TEST_F(Picture, TooltipNamesTheNoteUnderThePointer) {
    load();
    const PictureLayout& layout = picture_layout();
    ASSERT_FALSE(layout.notes.empty());
    const NoteBox note = layout.notes.front();
    const Timeline timeline = cue_timeline(g_sseq, 0, {});
    const std::string words = note_tooltip(timeline, note.track, note.note);
    const POINT on = client_point(note.box.x + note.box.w / 2, note.box.y + note.box.h / 2);
    SendMessageW(g_picture, WM_MOUSEMOVE, 0, MAKELPARAM(on.x, on.y));
    const std::wstring expected(words.begin(), words.end());
    EXPECT_EQ(picture_tooltip(), expected);
    EXPECT_EQ(tooltip_control_text(), expected) << "the tooltip control holds the text";
    const POINT off = client_point(2, AXIS_HEIGHT / 2);
    SendMessageW(g_picture, WM_MOUSEMOVE, 0, MAKELPARAM(off.x, off.y));
    EXPECT_EQ(picture_tooltip(), L"");
    EXPECT_EQ(tooltip_control_text(), L"");
}

// At another display scale the layout stays in pixels at 96 DPI and the
// pane draws it scaled: the view spans the client area, and a click lands
// on the lane drawn under it.
TEST_F(Picture, FollowsTheDisplayScale) {
    load();
    for (const int dpi : {144, 192, 96}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        RECT now{};
        GetWindowRect(g_main, &now);
        const int old_dpi = g_metrics.dpi;
        RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, old_dpi),
                       now.top + MulDiv(now.bottom - now.top, dpi, old_dpi)};
        SendMessageW(g_main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        pump();
        EXPECT_DOUBLE_EQ(picture_scale(), dpi / 96.0);
        RECT client{};
        GetClientRect(g_picture, &client);
        EXPECT_NEAR(picture_layout().view.width * picture_scale(), client.right, 1);
        EXPECT_NEAR(picture_layout().view.height * picture_scale(), client.bottom, 1);
        select_in_list(0);
        const LaneBox& two = lane_of(2);
        click_at(client_point(x_in_plot(0.5), two.box.y + two.box.h / 2));
        EXPECT_EQ(selection(), 2);
        EXPECT_EQ(lit_lanes(), std::vector<std::string>{"Track 2"});
    }
}

// The pane paints with nothing loaded and at any size, down to none.
TEST_F(Picture, PaintsAtEverySize) {
    EXPECT_FALSE(IsWindowEnabled(g_picture)) << "nothing to show before a load";
    HDC dc = GetDC(g_picture);
    EXPECT_EQ(SendMessageW(g_picture, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1)
        << "the background is left to the paint, which would flicker";
    ReleaseDC(g_picture, dc);
    EXPECT_TRUE(picture_layout().lanes.empty());
    RedrawWindow(g_picture, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_GT(drawn_pixels_on_screen(g_picture), 0) << "the empty pane's line";
    load();
    EXPECT_TRUE(IsWindowEnabled(g_picture));
    for (const SIZE size : {SIZE{1, 1}, SIZE{0, 0}, SIZE{30, 12}, SIZE{2000, 900}}) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        SetWindowPos(g_picture, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RedrawWindow(g_picture, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        wheel_at({1, 1}, WHEEL_DELTA, true);
        wheel_at({1, 1}, -WHEEL_DELTA, false);
        EXPECT_EQ(picture_layout().lanes.size(), 3u);
    }
    layout(g_main);
    pump();
    EXPECT_GT(drawn_pixels_on_screen(g_picture), 0);
}

// A pointer a few pixels off a note's bar still finds it; farther, none.
TEST_F(Picture, HoverNearANoteFindsIt) {
    load();
    const PictureLayout& layout = picture_layout();
    ASSERT_FALSE(layout.notes.empty());
    const NoteBox note = layout.notes.front();
    const Timeline timeline = cue_timeline(g_sseq, 0, {});
    const std::string words = note_tooltip(timeline, note.track, note.note);
    const std::wstring expected(words.begin(), words.end());
    const POINT above = client_point(note.box.x + note.box.w / 2, note.box.y - HOVER_REACH + 1);
    SendMessageW(g_picture, WM_MOUSEMOVE, 0, MAKELPARAM(above.x, above.y));
    EXPECT_EQ(picture_tooltip(), expected) << "a few pixels above the bar";
    const POINT far_off =
        client_point(note.box.x + note.box.w / 2, note.box.y - 3 * HOVER_REACH - 2);
    SendMessageW(g_picture, WM_MOUSEMOVE, 0, MAKELPARAM(far_off.x, far_off.y));
    EXPECT_EQ(picture_tooltip(), L"");
}

// Loop cues on: the loop's jump now lands on a cue, and the picture marks it.
TEST_F(Picture, LoopCuesMarkTheJumpThatLandsOnACue) {
    SeqBuilder seq;
    seq.wait()           // 80 30
        .label("again")  //
        .note()          // point: the jump lands on it
        .wait()          // 80 30
        .note()          // point
        .wait()          // 80 30
        .jump("again");  // 94 again
    const std::filesystem::path path = folder_ / L"loop.sseq";
    put_file(path, sseq_image(seq));
    ASSERT_TRUE(open_path(path));
    pump();
    EXPECT_TRUE(picture_layout().landings.empty()) << "without the box it lands behind the cue";
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    pump();
    ASSERT_EQ(picture_layout().landings.size(), 1u);
    const LaneBox& lane = lane_of(0);
    EXPECT_LT(picture_layout().landings[0].x, lane.box.x + lane.box.w) << "inside the lane";
    EXPECT_NEAR(picture_layout().landings[0].x, lane.box.x + lane.box.w, 2)
        << "at the jump's tick, the end of the pass";
    EXPECT_NE(window_text(g_coverage).find(L"Loop cues: 1 jump(s)/call(s) sent to a cue."),
              std::wstring::npos);
    SendMessageW(g_loop_cues, BM_CLICK, 0, 0);
    pump();
    EXPECT_TRUE(picture_layout().landings.empty());
}

// Twelve tracks at the window's least size: every lane keeps a readable
// height, the lanes scroll under the axis, and the chosen lane is scrolled
// into view whichever track is chosen.
TEST_F(Picture, LanesScrollAtTheLeastSizeWithTheChosenInView) {
    SeqBuilder seq;
    seq.raw({0xFE, 0xFF, 0x0F});  // tracks 0 to 11
    for (int k = 1; k < 12; ++k) {
        seq.open_track(static_cast<std::uint8_t>(k), std::string(1, static_cast<char>('a' + k)));
    }
    seq.wait().note().end();  // 80 30, 3C 7F 30, FF
    for (int k = 1; k < 12; ++k) {
        seq.label(std::string(1, static_cast<char>('a' + k)))
            .wait()                                       // 80 30
            .note(static_cast<std::uint8_t>(40 + 3 * k))  // its own key
            .end();                                       // FF
    }
    const std::filesystem::path path = folder_ / L"twelve.sseq";
    put_file(path, sseq_image(seq));
    ASSERT_TRUE(open_path(path));
    MINMAXINFO least{};
    SendMessageW(g_main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&least));
    SetWindowPos(g_main, nullptr, 0, 0, least.ptMinTrackSize.x, least.ptMinTrackSize.y,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
    const auto chosen_in_view = [] {
        const PictureLayout& layout = picture_layout();
        for (const LaneBox& lane : layout.lanes) {
            if (lane.selected) {
                return lane.box.y >= layout.plot.y - 0.5 &&
                       lane.box.y + lane.box.h <= layout.plot.y + layout.plot.h + 0.5;
            }
        }
        return false;
    };
    for (const int track : {11, 0, 6, 11}) {
        SCOPED_TRACE(track);
        select_in_list(track);
        pump();
        const PictureLayout& layout = picture_layout();
        ASSERT_EQ(layout.lanes.size(), 12u);
        EXPECT_GT(layout.lanes_height, layout.plot.h) << "the lanes do not fit: they scroll";
        for (const LaneBox& lane : layout.lanes) {
            EXPECT_GE(lane.box.h, lane.selected ? MIN_SELECTED_HEIGHT : MIN_LANE_HEIGHT);
        }
        EXPECT_TRUE(chosen_in_view());
        SCROLLINFO bar{};
        bar.cbSize = sizeof(bar);
        bar.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(g_picture, SB_VERT, &bar));
        EXPECT_EQ(bar.nMax + 1, static_cast<int>(std::ceil(layout.lanes_height)));
        EXPECT_EQ(static_cast<int>(bar.nPage), static_cast<int>(std::floor(layout.plot.h)));
        EXPECT_EQ(bar.nPos, static_cast<int>(std::lround(layout.view.lane_scroll)));
    }
    // The scroll bar moves the lanes; the axis stays.
    SendMessageW(g_picture, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_DOUBLE_EQ(picture_layout().lanes.front().box.y, AXIS_HEIGHT);
    SendMessageW(g_picture, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    const PictureLayout& bottom = picture_layout();
    EXPECT_NEAR(bottom.lanes.back().box.y + bottom.lanes.back().box.h,
                bottom.plot.y + bottom.plot.h, 1e-6);
    // The pitch scale: one for all lanes, chosen for every picture after.
    set_pitch_scale(PitchScale::SHARED);
    select_in_list(3);
    pump();
    EXPECT_EQ(picture_layout().lanes[0].key_low, 43);
    EXPECT_EQ(picture_layout().lanes[0].key_high, 73);
    set_pitch_scale(PitchScale::PER_LANE);
    EXPECT_EQ(picture_layout().lanes[0].key_low, 60);
}

}  // namespace
}  // namespace quorvel::testing
