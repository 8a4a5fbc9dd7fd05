// The picture pane: draws the portable PictureLayout with GDI into a memory
// bitmap and copies it to the screen in one go, so resizing never flickers.
// The layout is made at 96 DPI and drawn scaled to the window's DPI. The
// mouse and keys only change the view (zoom_at, scroll_by) or select a track
// through the track list's own notification; the rest lives in the portable
// picture layout and ui/picture_view.
#include "ui/picture_win.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include "ui/app_win.h"
#include "ui/ids.h"
#include "ui/picture_view.h"
#include "ui/playback.h"

namespace quorvel {
namespace {

// ---- state ----

struct Picture {
    std::optional<Timeline> timeline;
    PictureView view;
    PictureLayout layout;
    HWND tooltip = nullptr;
    std::wstring hover_text;
    bool tracking = false;             // WM_MOUSELEAVE asked for
    HFONT font = nullptr;              // the controls' font, as WM_SETFONT gives it
    HFONT bold = nullptr;              // the same, bold, for the chosen lane's label; owned
    std::optional<double> start_mark;  // a tick clicked on the time axis
    std::optional<double> play_line;   // the tick playing now
    std::vector<std::string> sounds;   // each lane's instruments, by timeline track
    // Chosen from the context menu; kept across files, as the boxes are.
    PitchScale pitch_scale = PitchScale::PER_LANE;
};

Picture g_pic;

// The play line and the start mark: red, unlike every mark of the song.
constexpr std::uint32_t PLAY_LINE_COLOUR = 0xD32F2F;

// One notch of the wheel or an arrow key scrolls an eighth of the notes' width.
constexpr double SCROLL_PARTS = 8;
// + and - zoom by a wheel notch's factor.
constexpr int KEY_ZOOM_DELTA = WHEEL_DELTA;

COLORREF colour(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A layout length in client pixels.
int px(double length) {
    return static_cast<int>(std::lround(length * picture_scale()));
}

RECT rect_of(const Box& box) {
    return {px(box.x), px(box.y), px(box.x + box.w), px(box.y + box.h)};
}

// ---- drawing ----

void fill(HDC dc, const RECT& rect, std::uint32_t rgb) {
    SetDCBrushColor(dc, colour(rgb));
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

void text_at(HDC dc, int x, int y, const std::string& text, const RECT* clip = nullptr) {
    const std::wstring wide(text.begin(), text.end());  // the layout's texts are ASCII
    ExtTextOutW(dc, x, y, clip != nullptr ? ETO_CLIPPED : 0, clip, wide.c_str(),
                static_cast<UINT>(wide.size()), nullptr);
}

// Lanes across the whole width, alternating, the chosen one lit; each
// label clipped to its lane, so squeezed lanes do not overlap.
void draw_lanes(HDC dc, int width) {
    const PictureLayout& layout = g_pic.layout;
    // Lanes scrolled up go under the axis, which is drawn over them.
    for (std::size_t k = 0; k < layout.lanes.size(); ++k) {
        const LaneBox& lane = layout.lanes[k];
        RECT row = rect_of(lane.box);
        row.left = 0;
        row.right = width;
        fill(dc, row,
             lane.selected ? SELECTED_LANE_COLOUR
             : k % 2 == 0  ? LANE_COLOUR
                           : LANE_ALT_COLOUR);
        if (lane.selected) {
            RECT edge{0, row.top, std::max(1, px(3)), row.bottom};
            fill(dc, edge, CUE_COLOUR);
        }
        SelectObject(dc, lane.selected && g_pic.bold != nullptr ? g_pic.bold : g_pic.font);
        RECT label{0, std::max(row.top, static_cast<LONG>(px(AXIS_HEIGHT))), px(LABEL_WIDTH),
                   row.bottom};
        const std::string& sound = lane.track < g_pic.sounds.size() ? g_pic.sounds[lane.track] : "";
        const bool under = !sound.empty() && lane.box.h >= 30;
        text_at(dc, px(6), px(lane.box.y + (under ? 14 : std::min(lane.box.h / 2 + 4, 16.0))),
                lane.label, &label);
        if (under) {
            // What the track plays, wrapped under its number as far as the
            // lane has room; the label's tooltip has all of it.
            SelectObject(dc, g_pic.font);
            RECT below{px(6), px(lane.box.y + 18), px(LABEL_WIDTH) - 2, row.bottom};
            const std::wstring wide(sound.begin(), sound.end());  // ASCII
            SetTextAlign(dc, TA_LEFT | TA_TOP);
            DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &below,
                      DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
            SetTextAlign(dc, TA_LEFT | TA_BASELINE);
        }
    }
    SelectObject(dc, g_pic.font);
}

// Loop points dashed in green, the ends of the first passes solid in grey.
void draw_marks(HDC dc) {
    const int width = std::max(1, px(2));
    for (const LaneMark& mark : g_pic.layout.marks) {
        LOGBRUSH brush{BS_SOLID, colour(mark.loop_point ? LOOP_COLOUR : END_COLOUR), 0};
        HPEN pen =
            ExtCreatePen(PS_GEOMETRIC | (mark.loop_point ? PS_DASH : PS_SOLID) | PS_ENDCAP_FLAT,
                         static_cast<DWORD>(width), &brush, 0, nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        const Box& lane = g_pic.layout.lanes[mark.track].box;
        line(dc, px(mark.x), px(lane.y), px(mark.x), px(lane.y + lane.h));
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// Notes coloured by their cue state; a note that follows a wait without a
// cue gets a dark red frame so that it stands out.
void draw_notes(HDC dc) {
    const Timeline& timeline = *g_pic.timeline;
    for (const NoteBox& nb : g_pic.layout.notes) {
        const CueState state = timeline.tracks[nb.track].notes[nb.note].cue;
        RECT box = rect_of(nb.box);
        box.right = std::max(box.right, box.left + 1);
        box.bottom = std::max(box.bottom, box.top + 1);
        fill(dc, box, note_colour(state));
        if (note_framed(state, nb.box)) {
            SetDCBrushColor(dc, colour(FRAME_COLOUR));
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        }
    }
}

// A downward triangle over every note that gets a cue, its tip on the note.
void draw_cues(HDC dc) {
    SetDCBrushColor(dc, colour(CUE_COLOUR));
    SetDCPenColor(dc, colour(CUE_COLOUR));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
    const double half = CUE_MARK_SIZE / 2;
    for (const CueMark& cue : g_pic.layout.cues) {
        const POINT points[] = {{px(cue.x), px(cue.y)},
                                {px(cue.x - half), px(cue.y - CUE_MARK_SIZE)},
                                {px(cue.x + half), px(cue.y - CUE_MARK_SIZE)}};
        Polygon(dc, points, 3);
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

// An upward triangle at the lane's foot where a Jump or Call lands on a cue.
void draw_landings(HDC dc) {
    SetDCBrushColor(dc, colour(CUE_COLOUR));
    SetDCPenColor(dc, colour(CUE_COLOUR));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
    const double half = LANDING_MARK_SIZE / 2;
    for (const LandingMark& mark : g_pic.layout.landings) {
        const Box& lane = g_pic.layout.lanes[mark.track].box;
        const double foot = lane.y + lane.h;
        const POINT points[] = {{px(mark.x), px(foot - LANDING_MARK_SIZE)},
                                {px(mark.x - half), px(foot)},
                                {px(mark.x + half), px(foot)}};
        Polygon(dc, points, 3);
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

// Seconds on the upper row, beats on the lower, with their row names, on a
// ground of their own that covers the lanes scrolled under it.
void draw_axis(HDC dc, int width) {
    fill(dc, RECT{0, 0, width, px(AXIS_HEIGHT)}, 0xFFFFFF);
    SetDCPenColor(dc, colour(0x9E9E9E));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DC_PEN));
    line(dc, 0, px(AXIS_HEIGHT) - 1, width, px(AXIS_HEIGHT) - 1);
    const RECT plot = rect_of(g_pic.layout.plot);
    const RECT row{plot.left, 0, plot.right, px(AXIS_HEIGHT)};
    for (const AxisMark& mark : g_pic.layout.axis) {
        const AxisTick tick = axis_tick(mark);
        line(dc, px(mark.x), px(tick.top), px(mark.x), px(tick.bottom));
        text_at(dc, px(mark.label_x), px(tick.baseline), mark.label, &row);
    }
    SelectObject(dc, old);
    text_at(dc, px(6), px(13), "seconds");
    text_at(dc, px(6), px(28), "beats");
}

// Where Play starts, a small triangle on the axis; the play line across the
// lanes, in the cue's colour's opposite so it is never taken for a mark.
void draw_play(HDC dc, const RECT& client) {
    const PictureLayout& layout = g_pic.layout;
    const RECT plot = rect_of(layout.plot);
    if (g_pic.start_mark) {
        const int x = px(layout.x_of(*g_pic.start_mark));
        SetDCBrushColor(dc, colour(PLAY_LINE_COLOUR));
        SetDCPenColor(dc, colour(PLAY_LINE_COLOUR));
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
        const POINT points[] = {{x, px(AXIS_HEIGHT) - 1},
                                {x - px(5), px(AXIS_HEIGHT - 8)},
                                {x + px(5), px(AXIS_HEIGHT - 8)}};
        Polygon(dc, points, 3);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
    }
    if (g_pic.play_line) {
        const int x = px(layout.x_of(*g_pic.play_line));
        if (x >= plot.left && x < plot.right) {
            RECT bar{x, plot.top, x + std::max(1, px(2)), client.bottom};
            fill(dc, bar, PLAY_LINE_COLOUR);
        }
    }
}

void draw_empty(HDC dc, RECT client) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    DrawTextW(dc, TEXT_PICTURE_EMPTY, -1, &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Everything, in the SVG's order: lanes and labels, then inside the notes'
// area the loop and end marks, notes and cue marks, then the axis on top.
void draw(HDC dc, RECT client) {
    fill(dc, client, 0xFFFFFF);
    SelectObject(dc, g_pic.font);
    SetBkMode(dc, TRANSPARENT);
    if (!g_pic.timeline) {
        draw_empty(dc, client);
    } else {
        SetTextColor(dc, colour(TEXT_COLOUR));
        SetTextAlign(dc, TA_LEFT | TA_BASELINE);
        draw_lanes(dc, client.right);
        const int saved = SaveDC(dc);
        const RECT plot = rect_of(g_pic.layout.plot);
        IntersectClipRect(dc, plot.left, plot.top, plot.right, plot.bottom);
        draw_marks(dc);
        draw_notes(dc);
        draw_cues(dc);
        draw_landings(dc);
        RestoreDC(dc, saved);
        draw_axis(dc, client.right);
        draw_play(dc, client);
    }
    if (GetFocus() == g_picture) {
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }
}

// ---- view ----

void update_scroll_bar() {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    if (g_pic.timeline) {
        const ScrollBar bar = scroll_bar(g_pic.view, *g_pic.timeline);
        info.nMax = bar.max;
        info.nPage = static_cast<UINT>(bar.page);
        info.nPos = bar.pos;
    } else {
        info.nPage = 1;  // a page over the whole range: the bar shows disabled
    }
    SetScrollInfo(g_picture, SB_HORZ, &info, TRUE);
    // The lanes' bar stays, disabled while they all fit, so the pane's width
    // never changes with the song.
    SCROLLINFO lanes{};
    lanes.cbSize = sizeof(lanes);
    lanes.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    const ScrollBar bar = lane_scroll_bar(g_pic.layout);
    const bool needed = g_pic.timeline && bar.page <= bar.max;
    lanes.nMax = needed ? bar.max : 0;
    lanes.nPage = needed ? static_cast<UINT>(bar.page) : 1;
    lanes.nPos = needed ? bar.pos : 0;
    SetScrollInfo(g_picture, SB_VERT, &lanes, TRUE);
}

// The hovered note's or label's text as the tooltip shows it; TTM_POP hides
// an empty one.
void set_hover(const std::string& words) {
    std::wstring text(words.begin(), words.end());  // ASCII
    if (text == g_pic.hover_text || g_pic.tooltip == nullptr) {
        g_pic.hover_text = std::move(text);
        return;
    }
    g_pic.hover_text = std::move(text);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = g_picture;
    tool.uId = reinterpret_cast<UINT_PTR>(g_picture);
    tool.lpszText = g_pic.hover_text.data();
    SendMessageW(g_pic.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    if (g_pic.hover_text.empty()) {
        SendMessageW(g_pic.tooltip, TTM_POP, 0, 0);
    }
}

// The note under the pointer, or the lane's label with what the track
// plays, in client pixels; none outside the pane.
void hover_at(std::optional<POINT> point) {
    std::string words;
    if (point && g_pic.timeline) {
        const double scale = picture_scale();
        const double x = point->x / scale;
        const double y = point->y / scale;
        if (const NoteBox* note = g_pic.layout.nearest_note(x, y); note != nullptr) {
            words = note_tooltip(*g_pic.timeline, note->track, note->note);
        } else if (const std::optional<std::size_t> lane = g_pic.layout.lane_at(x, y);
                   lane && x < LABEL_WIDTH) {
            const LaneBox& box = g_pic.layout.lanes[*lane];
            if (box.track < g_pic.sounds.size() && !g_pic.sounds[box.track].empty()) {
                words = box.label + ": " + g_pic.sounds[box.track];
            }
        }
    }
    set_hover(words);
}

std::optional<POINT> pointer_inside() {
    POINT point{};
    RECT client{};
    GetCursorPos(&point);
    ScreenToClient(g_picture, &point);
    GetClientRect(g_picture, &client);
    if (PtInRect(&client, point) == FALSE) {
        return std::nullopt;
    }
    return point;
}

// Lays the view out for the client area and shows it.
void relayout() {
    if (g_pic.timeline) {
        g_pic.layout = layout_picture(*g_pic.timeline, g_pic.view);
    } else {
        g_pic.layout = PictureLayout{};
    }
    update_scroll_bar();
    InvalidateRect(g_picture, nullptr, FALSE);
    hover_at(pointer_inside());
}

// The client area in layout pixels.
std::pair<double, double> view_size() {
    RECT client{};
    GetClientRect(g_picture, &client);
    const double scale = picture_scale();
    return {client.right / scale, client.bottom / scale};
}

void zoom_at(int delta, double x) {
    if (!g_pic.timeline) {
        return;
    }
    g_pic.view = zoomed(g_pic.view, *g_pic.timeline, wheel_zoom(delta), x);
    g_pic.start_mark.reset();
    relayout();
}

// + and -: around the pointer when it is over the pane, else around the middle.
void zoom_by_key(int delta) {
    const std::optional<POINT> point = pointer_inside();
    const PictureLayout& layout = g_pic.layout;
    zoom_at(delta, point ? point->x / picture_scale() : layout.plot.x + layout.plot.w / 2);
}

void scroll_by(double dx) {
    if (!g_pic.timeline) {
        return;
    }
    g_pic.view = scrolled(g_pic.view, *g_pic.timeline, dx);
    g_pic.start_mark.reset();
    relayout();
}

void scroll_to(int pos) {
    if (!g_pic.timeline) {
        return;
    }
    g_pic.view = view_at(g_pic.view, *g_pic.timeline, pos);
    g_pic.start_mark.reset();
    relayout();
}

// Lanes up and down, in layout pixels; the layout keeps them inside.
void scroll_lanes_to(double pos) {
    if (!g_pic.timeline) {
        return;
    }
    g_pic.view = lanes_at(g_pic.view, static_cast<int>(std::lround(pos)));
    relayout();
    g_pic.view = g_pic.layout.view;
}

// The view's lanes with the chosen one shown whole.
void show_selected_lane() {
    if (g_pic.timeline) {
        g_pic.view = with_selected_in_view(g_pic.view, *g_pic.timeline);
    }
}

// ---- input ----

// The list's selection changes as a person's choice would change it, so the
// preview, the coverage line, Save and this picture all follow.
void select_entry(std::size_t entry) {
    if (static_cast<std::size_t>(SendMessageW(g_track, CB_GETCURSEL, 0, 0)) == entry) {
        return;
    }
    SendMessageW(g_track, CB_SETCURSEL, entry, 0);
    SendMessageW(GetParent(g_picture), WM_COMMAND, MAKEWPARAM(ID_TRACK, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(g_track));
}

void select_lane(std::size_t lane) {
    if (!g_pic.timeline || !g_loaded || lane >= g_pic.layout.lanes.size()) {
        return;
    }
    const std::optional<std::size_t> entry =
        list_entry_of(g_sseq, *g_pic.timeline, g_pic.layout.lanes[lane].track);
    if (entry) {
        select_entry(*entry);
    }
}

void on_click(LPARAM lparam) {
    SetFocus(g_picture);
    const double scale = picture_scale();
    const double x = GET_X_LPARAM(lparam) / scale;
    if (g_pic.timeline && GET_Y_LPARAM(lparam) / scale < AXIS_HEIGHT && x >= g_pic.layout.plot.x) {
        g_pic.start_mark = start_tick_at(g_pic.layout, *g_pic.timeline, x);
        InvalidateRect(g_picture, nullptr, FALSE);
        return;
    }
    const std::optional<std::size_t> lane =
        g_pic.layout.lane_at(GET_X_LPARAM(lparam) / scale, GET_Y_LPARAM(lparam) / scale);
    if (lane) {
        select_lane(*lane);
    }
}

// The lane next to the chosen one, up or down.
void select_next_lane(int step) {
    const auto& lanes = g_pic.layout.lanes;
    const auto chosen =
        std::find_if(lanes.begin(), lanes.end(), [](const LaneBox& l) { return l.selected; });
    if (chosen == lanes.end()) {
        return;
    }
    const auto k = static_cast<std::ptrdiff_t>(chosen - lanes.begin()) + step;
    if (k >= 0 && k < static_cast<std::ptrdiff_t>(lanes.size())) {
        select_lane(static_cast<std::size_t>(k));
    }
}

LRESULT on_key(WPARAM key) {
    const double step = g_pic.layout.plot.w / SCROLL_PARTS;
    switch (key) {
        case VK_LEFT:
            scroll_by(-step);
            break;
        case VK_RIGHT:
            scroll_by(step);
            break;
        case VK_HOME:
            scroll_to(0);
            break;
        case VK_END:
            scroll_to(scroll_bar(g_pic.view, *g_pic.timeline).max);
            break;
        case VK_UP:
            select_next_lane(-1);
            break;
        case VK_DOWN:
            select_next_lane(1);
            break;
        case VK_SPACE:
            // Play's own button does what Space asks, so a disabled Play stays off.
            if (HWND play = GetDlgItem(GetParent(g_picture), ID_PLAY);
                play != nullptr && IsWindowEnabled(play)) {
                SendMessageW(GetParent(g_picture), WM_COMMAND, MAKEWPARAM(ID_PLAY, BN_CLICKED),
                             reinterpret_cast<LPARAM>(play));
            }
            break;
        default:
            break;
    }
    return 0;
}

LRESULT on_char(WPARAM unit) {
    if (unit == L'+' || unit == L'=') {
        zoom_by_key(KEY_ZOOM_DELTA);
    } else if (unit == L'-') {
        zoom_by_key(-KEY_ZOOM_DELTA);
    }
    return 0;
}

// The wheel's point comes in screen pixels.
LRESULT on_wheel(WPARAM wparam, LPARAM lparam, bool horizontal) {
    const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(g_picture, &point);
    const WORD keys = GET_KEYSTATE_WPARAM(wparam);
    if (!horizontal && (keys & MK_CONTROL) != 0) {
        zoom_at(delta, point.x / picture_scale());
    } else if (!horizontal && (keys & MK_SHIFT) != 0) {
        // Forward goes up the lanes, three lanes a notch.
        const double notches = static_cast<double>(delta) / WHEEL_DELTA;
        scroll_lanes_to(g_pic.view.lane_scroll - notches * 3 * MIN_LANE_HEIGHT);
    } else {
        const double notches = static_cast<double>(delta) / WHEEL_DELTA;
        // Forward on the wheel goes back in time; right on a tilt wheel goes on.
        scroll_by((horizontal ? notches : -notches) * g_pic.layout.plot.w / SCROLL_PARTS);
    }
    return 0;
}

LRESULT on_hscroll(WPARAM wparam) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(g_picture, SB_HORZ, &info);
    const double page = g_pic.layout.plot.w;
    switch (LOWORD(wparam)) {
        case SB_LINELEFT:
            scroll_by(-page / SCROLL_PARTS);
            break;
        case SB_LINERIGHT:
            scroll_by(page / SCROLL_PARTS);
            break;
        case SB_PAGELEFT:
            scroll_by(-page * 0.9);
            break;
        case SB_PAGERIGHT:
            scroll_by(page * 0.9);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            scroll_to(info.nTrackPos);  // the 32-bit position, not the message's 16 bits
            break;
        case SB_LEFT:
            scroll_to(0);
            break;
        case SB_RIGHT:
            scroll_to(info.nMax);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT on_vscroll(WPARAM wparam) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(g_picture, SB_VERT, &info);
    const double now = g_pic.view.lane_scroll;
    const double page = g_pic.layout.plot.h;
    switch (LOWORD(wparam)) {
        case SB_LINEUP:
            scroll_lanes_to(now - MIN_LANE_HEIGHT);
            break;
        case SB_LINEDOWN:
            scroll_lanes_to(now + MIN_LANE_HEIGHT);
            break;
        case SB_PAGEUP:
            scroll_lanes_to(now - page * 0.9);
            break;
        case SB_PAGEDOWN:
            scroll_lanes_to(now + page * 0.9);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            scroll_lanes_to(info.nTrackPos);
            break;
        case SB_TOP:
            scroll_lanes_to(0);
            break;
        case SB_BOTTOM:
            scroll_lanes_to(info.nMax);
            break;
        default:
            break;
    }
    return 0;
}

// The context menu: the pitch scale, each lane's own or one for all.
LRESULT on_context_menu(LPARAM lparam) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return 0;
    }
    AppendMenuW(menu, MF_STRING, ID_PITCH_PER_LANE, TEXT_PITCH_PER_LANE);
    AppendMenuW(menu, MF_STRING, ID_PITCH_SHARED, TEXT_PITCH_SHARED);
    CheckMenuRadioItem(
        menu, ID_PITCH_PER_LANE, ID_PITCH_SHARED,
        g_pic.pitch_scale == PitchScale::SHARED ? ID_PITCH_SHARED : ID_PITCH_PER_LANE,
        MF_BYCOMMAND);
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (point.x == -1 && point.y == -1) {  // from the keyboard: at the pane's corner
        point = {0, 0};
        ClientToScreen(g_picture, &point);
    }
    const int chosen =
        static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                        point.x, point.y, 0, g_picture, nullptr));
    DestroyMenu(menu);
    if (chosen == ID_PITCH_PER_LANE || chosen == ID_PITCH_SHARED) {
        set_pitch_scale(chosen == ID_PITCH_SHARED ? PitchScale::SHARED : PitchScale::PER_LANE);
    }
    return 0;
}

void on_mouse_move(LPARAM lparam) {
    if (!g_pic.tracking) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, g_picture, 0};
        g_pic.tracking = TrackMouseEvent(&track) != FALSE;
    }
    hover_at(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
}

// ---- window ----

void create_tooltip(HWND window) {
    g_pic.tooltip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, g_instance, nullptr);
    if (g_pic.tooltip == nullptr) {
        return;  // the pane works without one
    }
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = g_pic.hover_text.data();
    SendMessageW(g_pic.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The bold face of the controls' font, for the chosen lane's label.
void set_font(HFONT font) {
    g_pic.font = font;
    if (g_pic.bold != nullptr) {
        DeleteObject(g_pic.bold);
        g_pic.bold = nullptr;
    }
    LOGFONTW face{};
    if (font != nullptr && GetObjectW(font, sizeof(face), &face) != 0) {
        face.lfWeight = FW_BOLD;
        g_pic.bold = CreateFontIndirectW(&face);
    }
    InvalidateRect(g_picture, nullptr, FALSE);
}

// The view follows the client area, also after a change of DPI that kept
// the pane's size in pixels (and so sent no WM_SIZE).
void sync_view() {
    const auto [width, height] = view_size();
    if (g_pic.timeline && (width != g_pic.view.width || height != g_pic.view.height)) {
        g_pic.view = kept_view(g_pic.view, *g_pic.timeline, width, height);
        g_pic.layout = layout_picture(*g_pic.timeline, g_pic.view);
        update_scroll_bar();
    }
}

// Drawn off-screen, then copied in one go.
LRESULT on_paint(HWND window) {
    sync_view();
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
    if (memory != nullptr && bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        draw(memory, client);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
    return 0;
}

LRESULT on_size() {
    if (g_pic.timeline) {
        const auto [width, height] = view_size();
        g_pic.view = kept_view(g_pic.view, *g_pic.timeline, width, height);
        show_selected_lane();
    }
    relayout();
    return 0;
}

LRESULT CALLBACK picture_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            g_picture = window;
            create_tooltip(window);
            return 0;
        case WM_DESTROY: {
            set_font(nullptr);
            const PitchScale kept = g_pic.pitch_scale;  // a choice of the person, not of the pane
            g_pic = Picture{};
            g_pic.pitch_scale = kept;
            return 0;
        }
        case WM_SETFONT:
            set_font(reinterpret_cast<HFONT>(wparam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(g_pic.font);
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT:
            return on_paint(window);
        case WM_SIZE:
            return on_size();
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_KEYDOWN:
            return g_pic.timeline ? on_key(wparam) : 0;
        case WM_CHAR:
            return on_char(wparam);
        case WM_LBUTTONDOWN:
            on_click(lparam);
            return 0;
        case WM_MOUSEMOVE:
            on_mouse_move(lparam);
            return 0;
        case WM_MOUSELEAVE:
            g_pic.tracking = false;
            set_hover("");
            return 0;
        case WM_MOUSEWHEEL:
            return on_wheel(wparam, lparam, false);
        case WM_MOUSEHWHEEL:
            return on_wheel(wparam, lparam, true);
        case WM_HSCROLL:
            return on_hscroll(wparam);
        case WM_VSCROLL:
            return on_vscroll(wparam);
        case WM_CONTEXTMENU:
            return on_context_menu(lparam);
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

bool register_picture_class() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW picture_class{};
    picture_class.cbSize = sizeof(picture_class);
    picture_class.style = CS_HREDRAW | CS_VREDRAW;
    picture_class.lpfnWndProc = picture_proc;
    picture_class.hInstance = g_instance;
    picture_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    picture_class.lpszClassName = PICTURE_CLASS;
    return RegisterClassExW(&picture_class) != 0;
}

void show_picture(Timeline timeline, std::optional<std::int32_t> selected, bool fit) {
    const auto [width, height] = view_size();
    if (fit || !g_pic.timeline) {
        g_pic.view = fit_view(timeline, width, height);
    } else {
        g_pic.view = kept_view(g_pic.view, timeline, width, height);
    }
    g_pic.view.selected = selected;
    g_pic.view.pitch_scale = g_pic.pitch_scale;
    g_pic.timeline = std::move(timeline);
    if (fit) {
        g_pic.start_mark.reset();
    }
    show_selected_lane();
    relayout();
}

void set_pitch_scale(PitchScale scale) {
    g_pic.pitch_scale = scale;
    g_pic.view.pitch_scale = scale;
    relayout();
}

PitchScale pitch_scale() {
    return g_pic.pitch_scale;
}

void clear_picture() {
    g_pic.timeline.reset();
    g_pic.start_mark.reset();
    g_pic.play_line.reset();
    g_pic.sounds.clear();
    relayout();
}

const PictureLayout& picture_layout() {
    return g_pic.layout;
}

double picture_scale() {
    return std::max(1, g_metrics.dpi) / 96.0;
}

const std::wstring& picture_tooltip() {
    return g_pic.hover_text;
}

const Timeline* picture_timeline() {
    return g_pic.timeline ? &*g_pic.timeline : nullptr;
}

double picture_start_tick() {
    return g_pic.start_mark.value_or(g_pic.view.tick_begin);
}

void show_play_line(std::optional<double> tick) {
    g_pic.play_line = tick;
    if (tick && g_pic.timeline) {
        const PictureView followed = followed_view(g_pic.view, *g_pic.timeline, *tick);
        if (followed.tick_begin != g_pic.view.tick_begin) {
            g_pic.view = followed;
            relayout();
            return;
        }
    }
    InvalidateRect(g_picture, nullptr, FALSE);
}

std::optional<double> picture_play_line() {
    return g_pic.play_line;
}

void set_lane_sounds(std::vector<std::string> sounds) {
    g_pic.sounds = std::move(sounds);
    InvalidateRect(g_picture, nullptr, FALSE);
}

}  // namespace quorvel
