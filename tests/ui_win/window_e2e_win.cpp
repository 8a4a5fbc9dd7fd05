// End-to-end tests of quorvel.exe: each test starts the real program, works it
// through its controls, the system's open and save dialogs and its message
// boxes, reads back what a person would see, and closes it (exit code 0). One
// test uses the keyboard alone, with real key events (see xdotool).
// The program's path comes from QUORVEL_EXE; files (songs, archives and a DS
// ROM, all built in code) are made in the current folder. With
// QUORVEL_SCREENSHOT set, the loaded window is saved there, and with
// QUORVEL_PICKER_SCREENSHOT the sequence picker of an archive.
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <dlgs.h>

#include "archive/sdat.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "rom/nds.h"
#include "tests/support/files.h"
#include "tests/support/nds_builder.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"
#include "tests/support/sseq_builder.h"
#include "tests/ui_win/driver_win.h"
#include "ui/ids.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring upper(std::wstring text) {
    for (wchar_t& unit : text) {
        unit = static_cast<wchar_t>(std::towupper(unit));
    }
    return text;
}

// Three tracks: track 0 opens 1 and 2 and has two cue points, track 1 loops
// over three, track 2 has no wait and so nothing to insert.
Bytes song_image() {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 93 01 t1
        .open_track(2, "t2")  // 93 02 t2
        .wait()               // 80 30
        .note()               // 3C 7F 30: point 1
        .wait()               // 80 30
        .pan()                // C0 40
        .note()               // point 2, behind the pan
        .end()                // FF
        .label("t1")
        .wait()
        .note()  // point 1
        .wait()
        .note()  // point 2
        .wait()
        .note()      // point 3
        .jump("t1")  // 94 t1
        .label("t2")
        .note()  // no wait in front: no point
        .end();
    return sseq_image(seq);
}

// A song whose picture shows every mark, for the README: track 0 loops over
// cued notes, a chord and a called phrase whose note follows a wait (no cue
// without the option); tracks 1 to 3 play a bass line, a melody and a beat.
Bytes picture_song_image() {
    SeqBuilder seq;
    seq.open_track(1, "bass").open_track(2, "melody").open_track(3, "beat");
    seq.raw({0xC7, 0x00})  // note-wait off
        .wait(48)          // 80 30
        .label("loop")
        .note(67, 100, 36)  // cue
        .wait(48)
        .note(69, 100, 36)  // cue
        .note(72, 90, 36)   // a chord: none due
        .wait(48)
        .call("phrase")  // 95 phrase: its note follows the wait
        .wait(48)
        .note(71, 100, 80)  // cue
        .wait(96)
        .jump("loop")  // 94 loop: back to the first cued note
        .end();        // FF: the cue rule reads no further
    seq.label("phrase").note(74, 100, 40).wait(24).note(72, 100, 20).ret();
    seq.label("bass").raw({0xC7, 0x00});
    constexpr std::uint8_t BASS[] = {43, 43, 48, 47, 43, 45};
    for (const std::uint8_t key : BASS) {
        seq.note(key, 110, 90).wait(96);
    }
    seq.end();
    seq.label("melody").raw({0xC7, 0x00}).wait(96);
    constexpr std::uint8_t MELODY[] = {79, 81, 83, 84, 83, 79, 76, 79};
    for (const std::uint8_t key : MELODY) {
        seq.note(key, 90, 40).wait(48);
    }
    seq.end();
    seq.label("beat").raw({0xC7, 0x00});
    for (int beat = 0; beat < 12; ++beat) {
        seq.note(static_cast<std::uint8_t>(beat % 2 == 0 ? 36 : 38), 120, 8).wait(48);
    }
    seq.end();
    return sseq_image(seq);
}

// One track with one cue point: the other song of the archive.
Bytes field_song_image() {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

// A non-sequence file in front, two songs, another file behind: saving the
// title song (file 2) moves file 3.
Bytes game_image() {
    SdatSpec spec;
    spec.files = {Bytes(40, 0x11), field_song_image(), song_image(), Bytes(24, 0x22)};
    spec.sequences = {{1, "SEQ_BGM_FIELD"}, {2, "SEQ_BGM_TITLE"}};
    return sdat_image(spec).bytes;
}

// The system adds bits of its own (WS_CLIPSIBLINGS, CBS_HASSTRINGS,
// WS_DISABLED...): the documented ones must be set, the type field exact,
// and the listed ones clear. 0x3 is the combo box's type field.
struct ControlCase {
    int id;
    const wchar_t* window_class;
    const wchar_t* text;
    DWORD style;
    DWORD type_mask;
    DWORD forbidden;
    DWORD ex_style;
};
// The seven controls that take part in the work are tab stops, in this order;
// the labels and the two lines of text are not.
constexpr DWORD NO_EXTRAS = WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | WS_BORDER;
constexpr DWORD STOP_NO_EXTRAS = WS_HSCROLL | WS_VSCROLL | WS_BORDER;
const ControlCase CONTROL_CASES[] = {
    {ID_OPEN, L"BUTTON", TEXT_OPEN, WS_CHILD | WS_VISIBLE | WS_TABSTOP, BS_TYPEMASK, STOP_NO_EXTRAS,
     0},
    {ID_TRACK_LABEL, L"STATIC", TEXT_TRACK_LABEL, WS_CHILD | WS_VISIBLE, SS_TYPEMASK, NO_EXTRAS, 0},
    // The track list's WS_VSCROLL cannot be read back: Wine moves it to the
    // drop-down list, which then shows or hides it with the item count.
    {ID_TRACK, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0x3,
     WS_HSCROLL | CBS_SORT, 0},
    // The lanes scroll up and down when they do not fit.
    {ID_PICTURE, L"QUORVELPICTURE", L"",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL, 0, WS_BORDER, WS_EX_CLIENTEDGE},
    {ID_LOOP_CUES, L"BUTTON", TEXT_LOOP_CUES, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     BS_TYPEMASK, STOP_NO_EXTRAS, 0},
    {ID_CALL_CUES, L"BUTTON", TEXT_CALL_CUES, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     BS_TYPEMASK, STOP_NO_EXTRAS, 0},
    {ID_SAVE, L"BUTTON", TEXT_SAVE, WS_CHILD | WS_VISIBLE | WS_TABSTOP, BS_TYPEMASK, STOP_NO_EXTRAS,
     0},
    {ID_PREVIEW_LABEL, L"STATIC", TEXT_PREVIEW_LABEL, WS_CHILD | WS_VISIBLE, SS_TYPEMASK, NO_EXTRAS,
     0},
    {ID_PREVIEW, L"EDIT", L"",
     WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
     0, WS_HSCROLL | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {ID_COVERAGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, SS_TYPEMASK, NO_EXTRAS, 0},
    {ID_SAVE_PLAN, L"STATIC", L"", WS_CHILD | WS_VISIBLE, SS_TYPEMASK, NO_EXTRAS, 0},
    {ID_STATUS, L"STATIC", TEXT_HINT, WS_CHILD | WS_VISIBLE, SS_TYPEMASK, NO_EXTRAS, 0},
};

void expect_control(HWND control, const ControlCase& c) {
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(upper(class_of(control)), c.window_class);
    EXPECT_EQ(text_of(control), c.text);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    EXPECT_EQ(style & c.style, c.style) << std::hex << "style 0x" << style;
    EXPECT_EQ(style & c.type_mask, c.style & c.type_mask) << std::hex << "style 0x" << style;
    EXPECT_EQ(style & c.forbidden, 0u) << std::hex << "style 0x" << style;
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE));
    EXPECT_EQ(ex_style & WS_EX_CLIENTEDGE, c.ex_style) << std::hex << "ex style 0x" << ex_style;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }

    // Starts the program with `args` on its command line and finds its
    // controls; a program that an earlier start left running is closed first.
    void start(const std::vector<std::wstring>& args) {
        if (main_ != nullptr) {
            close_program();
        }
        const std::filesystem::path exe = environment(L"QUORVEL_EXE");
        ASSERT_FALSE(exe.empty()) << "QUORVEL_EXE is not set";
        ASSERT_TRUE(app_.start(exe, args)) << "no window from " << exe.string();
        main_ = app_.main();
        track_ = GetDlgItem(main_, ID_TRACK);
        preview_ = GetDlgItem(main_, ID_PREVIEW);
        save_ = GetDlgItem(main_, ID_SAVE);
        status_ = GetDlgItem(main_, ID_STATUS);
        song_ = loaded(song_image());
    }

    void TearDown() override { close_program(); }

    void close_program() {
        const DWORD code = app_.close();
        EXPECT_EQ(code, 0u) << "exit code " << code << ", expected 0";
    }

    std::filesystem::path write_file(const std::wstring& name, const Bytes& bytes) {
        const std::filesystem::path path = std::filesystem::current_path() / name;
        put_file(path, bytes);
        return path;
    }

    std::filesystem::path fresh_path(const std::wstring& name) {
        const std::filesystem::path path = std::filesystem::current_path() / name;
        std::filesystem::remove(path);
        return path;
    }

    // Clicks a button and returns the file dialog it opens.
    HWND dialog_from(HWND button) {
        click(button);
        return wait_for_dialog(main_, FILE_NAME_FIELD);
    }

    // Opens path through the dialog and waits until the status line changes.
    void open(const std::filesystem::path& path) {
        const std::wstring before = text_of(status_);
        HWND dialog = dialog_from(GetDlgItem(main_, ID_OPEN));
        ASSERT_NE(dialog, nullptr) << "no open dialog";
        type_path_and_confirm(dialog, path.wstring());
        ASSERT_TRUE(wait_until([&] { return text_of(status_) != before; }))
            << "status stayed \"" << text_of(status_) << "\"";
    }

    void open_song(const std::wstring& name = L"song.sseq") {
        open(write_file(name, song_image()));
        ASSERT_EQ(text_of(preview_), preview(song_, 0)) << "preview of the first track";
    }

    // Reads the message box that the program shows now, then presses OK.
    std::wstring answer_message_box() {
        HWND box = wait_for_dialog(main_, MESSAGE_TEXT);
        if (box == nullptr) {
            ADD_FAILURE() << "no message box";
            return {};
        }
        EXPECT_EQ(text_of(box), std::wstring(APP_TITLE)) << "caption";
        const std::wstring text = text_of(GetDlgItem(box, MESSAGE_TEXT));
        EXPECT_TRUE(press(box, IDOK)) << "the box did not close";
        return text;
    }

    void select_and_wait_preview(int index) {
        select_item(track_, index);
        const std::wstring expected = preview(song_, static_cast<std::uint64_t>(index));
        EXPECT_TRUE(wait_until([&] { return text_of(preview_) == expected; }))
            << "preview of track entry " << index << " is \"" << text_of(preview_) << "\"";
    }

    // What is wrong with the layout as the screen shows it now, or nothing:
    // every control visible inside the client area and none over another; the
    // preview box centred and taking the width. The rectangles themselves are
    // the layout's, tested in process where the font can be measured.
    std::string layout_fault() {
        RECT client{};
        GetClientRect(main_, &client);
        const std::string size =
            " in client " + std::to_string(client.right) + " x " + std::to_string(client.bottom);
        std::vector<std::pair<int, RECT>> rects;
        for (const ControlCase& c : CONTROL_CASES) {
            HWND control = GetDlgItem(main_, c.id);
            const RECT got = rect_in_parent(control);
            const std::string name = "control " + std::to_string(c.id);
            if (!IsWindowVisible(control) || got.left < 0 || got.top < 0 || got.right <= got.left ||
                got.bottom <= got.top || got.right > client.right || got.bottom > client.bottom) {
                return name + " at " + std::to_string(got.left) + ", " + std::to_string(got.top) +
                       " to " + std::to_string(got.right) + ", " + std::to_string(got.bottom) +
                       size;
            }
            for (const auto& [id, other] : rects) {
                RECT both{};
                // The track list's dropped list covers the preview, as any drop-down does.
                if (c.id != ID_TRACK && id != ID_TRACK &&
                    IntersectRect(&both, &got, &other) != FALSE) {
                    return name + " over control " + std::to_string(id) + size;
                }
            }
            rects.emplace_back(c.id, got);
        }
        const RECT preview = rect_in_parent(preview_);
        if (preview.left != client.right - preview.right ||
            preview.right - preview.left <= client.right * 9 / 10) {
            return "preview box not centred or narrow" + size;
        }
        return {};
    }

    // A program in another process moves its controls one by one: the layout
    // is read once it has settled.
    void expect_layout() {
        std::string fault;
        EXPECT_TRUE(wait_until([&] {
            fault = layout_fault();
            return fault.empty();
        })) << fault;
    }

    QuorvelProcess app_;
    HWND main_ = nullptr;
    HWND track_ = nullptr;
    HWND preview_ = nullptr;
    HWND save_ = nullptr;
    HWND status_ = nullptr;
    SseqFile song_;
};

// Each test starts the program itself, with files on its command line, as
// "Open with" and a drop on the program's icon do.
class WindowFromCommandLine : public Window {
  protected:
    void SetUp() override {}

    // Waits until the open that follows the start has set the status.
    void wait_for_status(const std::wstring& expected) {
        EXPECT_TRUE(wait_until([&] { return text_of(status_) == expected; }))
            << "status \"" << text_of(status_) << "\"";
    }
};

TEST_F(WindowFromCommandLine, OpensTheFirstFileNamed) {
    const std::filesystem::path folder = std::filesystem::current_path() / L"My S\u00F2ngs";
    std::filesystem::create_directories(folder);
    const std::filesystem::path odd = folder / L"S\u00F2ng \u66F2 two words.sseq";
    std::filesystem::copy_file(write_file(L"song.sseq", song_image()), odd,
                               std::filesystem::copy_options::overwrite_existing);
    const std::wstring odd_name = odd.filename().wstring();
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        std::wstring status;
    };
    const Case cases[] = {
        {"full path with spaces and non-ASCII",
         {odd.wstring()},
         L"Loaded: " + odd_name + L" \u2014 3 track(s)"},
        {"name in the working folder", {L"song.sseq"}, L"Loaded: song.sseq \u2014 3 track(s)"},
        {"two files",
         {odd.wstring(), L"song.sseq"},
         L"Loaded: " + odd_name + L" \u2014 3 track(s). Only the first of 2 files was opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(c.args));
        wait_for_status(c.status);
        EXPECT_EQ(find_dialog(main_, MESSAGE_TEXT), nullptr) << "a message box after the start";
        ASSERT_EQ(item_count(track_), 3);
        EXPECT_EQ(selection(track_), 0);
        EXPECT_EQ(text_of(preview_), preview(song_, 0));
        EXPECT_TRUE(IsWindowEnabled(track_));
        EXPECT_TRUE(IsWindowEnabled(save_));
    }
}

TEST_F(WindowFromCommandLine, BrokenFileGivesTheErrorBoxThenAUsableWindow) {
    Bytes broken = song_image();
    broken[0] = 'X';  // not "SSEQ"
    ASSERT_NO_FATAL_FAILURE(start({write_file(L"broken start.sseq", broken).wstring()}));
    EXPECT_EQ(answer_message_box(), L"broken start.sseq: The file does not start with SSEQ.");
    wait_for_status(TEXT_LOAD_FAILED);
    EXPECT_EQ(text_of(preview_), L"");
    EXPECT_FALSE(IsWindowEnabled(track_));
    EXPECT_FALSE(IsWindowEnabled(save_));
    EXPECT_EQ(item_count(track_), 0);

    open_song();
    EXPECT_EQ(text_of(status_), L"Loaded: song.sseq \u2014 3 track(s)");
    EXPECT_TRUE(IsWindowEnabled(track_));
    EXPECT_TRUE(IsWindowEnabled(save_));
}

TEST_F(Window, StartsWithEveryControlInPlace) {
    EXPECT_EQ(class_of(main_), L"QuorvelWindow");
    EXPECT_EQ(text_of(main_), L"Quorvel");
    const LONG main_style = GetWindowLongW(main_, GWL_STYLE);
    EXPECT_EQ(main_style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW) << std::hex << main_style;
    RECT outer{};
    GetWindowRect(main_, &outer);
    EXPECT_EQ(outer.right - outer.left, WINDOW_WIDTH);
    EXPECT_EQ(outer.bottom - outer.top, WINDOW_HEIGHT);

    for (const ControlCase& c : CONTROL_CASES) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        expect_control(GetDlgItem(main_, c.id), c);
    }
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main_, ID_OPEN)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main_, ID_LOOP_CUES)));
    EXPECT_TRUE(wait_until([&] { return focus_of(main_) == GetDlgItem(main_, ID_OPEN); }))
        << "the focus at start is not on Open";
    EXPECT_FALSE(IsWindowEnabled(track_));
    EXPECT_FALSE(IsWindowEnabled(save_));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main_, ID_PICTURE))) << "nothing to show yet";
    EXPECT_EQ(item_count(track_), 0);
    expect_layout();
}

TEST_F(Window, OpenShowsTracksPreviewAndStatus) {
    open_song();
    EXPECT_EQ(text_of(status_), L"Loaded: song.sseq \u2014 3 track(s)");
    ASSERT_EQ(item_count(track_), 3);
    EXPECT_EQ(item_text(track_, 0), L"Track 0   (offset 0x0)");
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(item_text(track_, i), track_item(song_.tracks[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(selection(track_), 0);
    EXPECT_TRUE(IsWindowEnabled(track_));
    EXPECT_TRUE(IsWindowEnabled(save_));

    select_and_wait_preview(1);
    EXPECT_EQ(selection(track_), 1);
    EXPECT_TRUE(IsWindowEnabled(save_));
}

// The picture of a song with four tracks, the first chosen, as the README
// shows it: the pane is on and drawn, with the preview and the coverage line
// of that track.
TEST_F(Window, PictureShowsTheTracksOfASong) {
    const Bytes image = picture_song_image();
    const SseqFile song = loaded(image);
    ASSERT_EQ(song.tracks.size(), 4u);
    open(write_file(L"four tracks.sseq", image));
    EXPECT_TRUE(wait_until([&] { return text_of(preview_) == preview(song, 0); }));
    EXPECT_EQ(text_of(GetDlgItem(main_, ID_COVERAGE)),
              played_coverage_line(cue_placement(song, 0), {}, 0));
    HWND picture = GetDlgItem(main_, ID_PICTURE);
    EXPECT_TRUE(IsWindowEnabled(picture));
    EXPECT_TRUE(wait_until([&] { return drawn_pixels_on_screen(picture) > 0; }));

    const std::wstring screenshot = environment(L"QUORVEL_SCREENSHOT");
    if (!screenshot.empty()) {
        RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(save_client_area_bmp(main_, screenshot));
    }
}

TEST_F(Window, SaveWritesTheModifiedFileAndReports) {
    open_song();
    select_and_wait_preview(1);
    ASSERT_EQ(insertion_points(song_, 1).size(), 3u);

    HWND dialog = dialog_from(save_);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_EQ(text_of(GetDlgItem(dialog, FILE_NAME_FIELD)), L"song_bah.sseq");
    const std::filesystem::path out = fresh_path(L"song_bah.sseq");
    type_path_and_confirm(dialog, out.wstring());
    EXPECT_EQ(answer_message_box(),
              L"Saved correctly.\r\n\r\nIt were inserted 3 fixed setvar 2, 1 command(s)\r\n\r\n"
              L"Written: song_bah.sseq");
    EXPECT_TRUE(wait_until([&] { return text_of(status_) == saved_status(out); }))
        << "status \"" << text_of(status_) << "\"";
    EXPECT_EQ(file_bytes(out), modified_image(song_, 1)) << "written file differs from the model's";
}

TEST_F(Window, BrokenFileKeepsTheEarlierSongInUse) {
    open_song();
    select_and_wait_preview(1);
    Bytes broken = song_image();
    broken[0] = 'X';  // not "SSEQ"
    open(write_file(L"broken.sseq", broken));
    EXPECT_EQ(answer_message_box(), L"broken.sseq: The file does not start with SSEQ.");
    EXPECT_EQ(text_of(status_), L"Could not load the SSEQ.");
    EXPECT_EQ(text_of(preview_), preview(song_, 1));
    EXPECT_TRUE(IsWindowEnabled(track_));
    EXPECT_EQ(item_count(track_), 3) << "the earlier items stay";
    EXPECT_EQ(selection(track_), 1);
    EXPECT_TRUE(IsWindowEnabled(save_));
    EXPECT_TRUE(wait_until([&] { return focus_of(main_) == GetDlgItem(main_, ID_OPEN); }))
        << "the focus is not on Open";
}

// Save is off for a track with nothing to insert, and the status says why.
TEST_F(Window, TrackWithoutPointsTurnsSaveOff) {
    open_song();
    select_and_wait_preview(2);
    ASSERT_TRUE(insertion_points(song_, 2).empty());
    EXPECT_TRUE(wait_until([&] { return !IsWindowEnabled(save_); })) << "Save stays on";
    EXPECT_EQ(text_of(status_), L"Track 2 has no note after a wait: nothing to insert.");
    EXPECT_EQ(text_of(GetDlgItem(main_, ID_COVERAGE)),
              L"Cues: 0 of 0 notes that follow a wait as the track plays.");
    select_and_wait_preview(0);
    EXPECT_TRUE(wait_until([&] { return IsWindowEnabled(save_) != FALSE; })) << "Save stays off";
    EXPECT_EQ(text_of(status_), L"Loaded: song.sseq \u2014 3 track(s)");
}

TEST_F(Window, CancellingEitherDialogChangesNothing) {
    HWND dialog = dialog_from(GetDlgItem(main_, ID_OPEN));
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    // Nothing is ever written to the opened file, so no read-only box is offered.
    HWND read_only = GetDlgItem(dialog, chx1);
    EXPECT_TRUE(read_only == nullptr || IsWindowVisible(read_only) == FALSE);
    ASSERT_TRUE(press(dialog, IDCANCEL));
    EXPECT_EQ(text_of(status_), TEXT_HINT);
    EXPECT_FALSE(IsWindowEnabled(track_));
    EXPECT_FALSE(IsWindowEnabled(save_));
    EXPECT_EQ(find_dialog(main_, MESSAGE_TEXT), nullptr) << "a message box after cancel";

    open_song();
    const std::wstring status = text_of(status_);
    const std::filesystem::path out = fresh_path(L"song_bah.sseq");
    dialog = dialog_from(save_);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    ASSERT_TRUE(press(dialog, IDCANCEL));
    // The status read returns only once the action has ended, box or not.
    EXPECT_EQ(text_of(status_), status);
    EXPECT_EQ(find_dialog(main_, MESSAGE_TEXT), nullptr) << "a message box after cancel";
    EXPECT_FALSE(std::filesystem::exists(out)) << "a file was written";
}

TEST_F(Window, OpensAndSavesANonAsciiName) {
    const std::wstring name = L"S\u00F2ng \u00E4 \u66F2";
    open_song(name + L".sseq");
    EXPECT_EQ(text_of(status_), L"Loaded: " + name + L".sseq \u2014 3 track(s)");

    HWND dialog = dialog_from(save_);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_EQ(text_of(GetDlgItem(dialog, FILE_NAME_FIELD)), name + L"_bah.sseq");
    const std::filesystem::path out = fresh_path(name + L"_bah.sseq");
    type_path_and_confirm(dialog, out.wstring());
    EXPECT_EQ(answer_message_box(), saved_file_report(2, out));
    EXPECT_EQ(file_bytes(out), modified_image(song_, 0)) << "written file differs from the model's";
}

TEST_F(Window, ArchiveOpensThroughThePickerAndSavesWhole) {
    const Bytes image = game_image();
    SdatArchive archive;
    archive.load_bytes(image);
    const std::filesystem::path game = write_file(L"game.sdat", image);

    HWND dialog = dialog_from(GetDlgItem(main_, ID_OPEN));
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    type_path_and_confirm(dialog, game.wstring());
    HWND picker = wait_for_dialog(main_, ID_PICKER_LIST);
    ASSERT_NE(picker, nullptr) << "no sequence picker";
    EXPECT_EQ(text_of(picker), TEXT_PICKER_TITLE);
    EXPECT_EQ(text_of(GetDlgItem(picker, ID_PICKER_HEADING)), L"Sequences in game.sdat:");
    HWND list = GetDlgItem(picker, ID_PICKER_LIST);
    ASSERT_EQ(line_count(list), 2);
    EXPECT_EQ(line_text(list, 0),
              L"0\tSEQ_BGM_FIELD\t1 track(s)\t" + size_text(field_song_image().size()));
    EXPECT_EQ(line_text(list, 1),
              L"1\tSEQ_BGM_TITLE\t3 track(s)\t" + size_text(song_image().size()));
    EXPECT_TRUE(wait_until([&] {
        return focus_of(picker) == GetDlgItem(picker, ID_PICKER_FILTER);
    })) << "the filter box has not the focus";
    const std::wstring screenshot = environment(L"QUORVEL_PICKER_SCREENSHOT");
    if (!screenshot.empty()) {
        RedrawWindow(picker, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(save_client_area_bmp(picker, screenshot));
    }
    // Typing narrows the list; OK takes the first line left.
    set_text(GetDlgItem(picker, ID_PICKER_FILTER), L"title");
    EXPECT_TRUE(wait_until([&] { return line_count(list) == 1; })) << line_count(list) << " lines";
    EXPECT_EQ(line_text(list, 0),
              L"1\tSEQ_BGM_TITLE\t3 track(s)\t" + size_text(song_image().size()));
    ASSERT_TRUE(press(picker, IDOK)) << "the picker did not close";

    const std::wstring loaded_text = L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 3 track(s)";
    ASSERT_TRUE(wait_until([&] { return text_of(status_) == loaded_text; }))
        << "status \"" << text_of(status_) << "\"";
    EXPECT_EQ(item_count(track_), 3);
    EXPECT_EQ(text_of(preview_), preview(song_, 0));
    select_and_wait_preview(1);

    dialog = dialog_from(save_);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_EQ(text_of(GetDlgItem(dialog, FILE_NAME_FIELD)), L"game_bah.sdat");
    const std::filesystem::path out = fresh_path(L"game_bah.sdat");
    type_path_and_confirm(dialog, out.wstring());
    const std::wstring report = answer_message_box();
    EXPECT_TRUE(wait_until([&] { return text_of(status_) == saved_status(out); }));

    // Only the title song changed, and it is what the loose file would be.
    const Bytes written = file_bytes(out);
    const SavePlan done{SavePlan::Kind::ARCHIVE, "", false, image.size(), written.size(), {}};
    EXPECT_EQ(report, saved_file_report(3, out) + L"\r\n\r\n" + saved_plan_text(done));
    const Bytes sequence = modified_image(loaded(archive.file_bytes(2)), 1);
    check_replaced(archive, 2, sequence, written);
    SdatArchive after;
    after.load_bytes(written);
    EXPECT_EQ(after.file_bytes(2), sequence);
    EXPECT_EQ(file_bytes(game), image) << "the input archive changed";
}

// A DS ROM with two sound archives, opened through the dialog: the picker lists
// the sequences of both, each line led by its archive's path; the title song
// is picked by typing, a track chosen, and Save writes game_bah.nds, a copy of
// the ROM in which only the archive changed. The archive has no room to grow
// where it is, so it moves to the ROM's used end.
TEST_F(Window, RomOpensThroughThePickerAndSavesTheWholeRom) {
    SdatSpec voice;
    voice.files = {field_song_image()};
    voice.sequences = {{0, "SEQ_VOICE"}};
    NdsSpec spec = small_game(game_image());
    spec.files.push_back({"data/sound/voice.sdat", sdat_image(voice).bytes});
    spec.alignment = 4;
    const NdsImage rom = nds_image(spec);
    const std::filesystem::path game = write_file(L"game.nds", rom.bytes);

    HWND dialog = dialog_from(GetDlgItem(main_, ID_OPEN));
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    type_path_and_confirm(dialog, game.wstring());
    HWND picker = wait_for_dialog(main_, ID_PICKER_LIST);
    ASSERT_NE(picker, nullptr) << "no sequence picker";
    EXPECT_EQ(text_of(GetDlgItem(picker, ID_PICKER_HEADING)), L"Sequences in game.nds:");
    HWND list = GetDlgItem(picker, ID_PICKER_LIST);
    ASSERT_EQ(line_count(list), 3);
    const std::wstring field = L"\t" + size_text(field_song_image().size());
    const std::wstring title = L"\t" + size_text(song_image().size());
    EXPECT_EQ(line_text(list, 0),
              L"data/sound/sound_data.sdat\t0\tSEQ_BGM_FIELD\t1 track(s)" + field);
    EXPECT_EQ(line_text(list, 1),
              L"data/sound/sound_data.sdat\t1\tSEQ_BGM_TITLE\t3 track(s)" + title);
    EXPECT_EQ(line_text(list, 2), L"data/sound/voice.sdat\t0\tSEQ_VOICE\t1 track(s)\t" +
                                      size_text(field_song_image().size()));
    set_text(GetDlgItem(picker, ID_PICKER_FILTER), L"title");
    EXPECT_TRUE(wait_until([&] { return line_count(list) == 1; })) << line_count(list) << " lines";
    ASSERT_TRUE(press(picker, IDOK)) << "the picker did not close";

    const std::wstring loaded_text =
        L"Loaded: game.nds \u203A data/sound/sound_data.sdat \u203A SEQ_BGM_TITLE \u2014 3 "
        L"track(s)";
    ASSERT_TRUE(wait_until([&] { return text_of(status_) == loaded_text; }))
        << "status \"" << text_of(status_) << "\"";
    EXPECT_EQ(text_of(preview_), preview(song_, 0));
    select_and_wait_preview(1);

    dialog = dialog_from(save_);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    EXPECT_EQ(text_of(GetDlgItem(dialog, FILE_NAME_FIELD)), L"game_bah.nds");
    const std::filesystem::path out = fresh_path(L"game_bah.nds");
    type_path_and_confirm(dialog, out.wstring());
    const std::wstring report = answer_message_box();
    EXPECT_TRUE(wait_until([&] { return text_of(status_) == saved_status(out); }));

    // The core's own result for the same choice, byte for byte.
    NdsRom before;
    before.load_source(memory_source(rom.bytes));
    const std::uint32_t archive_id = rom.where.file_ids[1];
    SdatArchive archive;
    archive.load_bytes(before.file_bytes(archive_id));
    const Bytes sequence = modified_image(loaded(archive.file_bytes(2)), 1);
    const Bytes replaced = replace_file(archive, 2, sequence);
    const RomEdit edit = plan_replace_file(before, archive_id, replaced);
    EXPECT_TRUE(edit.moved) << "the archive was meant to move";
    const SavePlan done{SavePlan::Kind::ROM, "", true, rom.bytes.size(), edit.size, {}};
    EXPECT_EQ(report, saved_file_report(3, out) + L"\r\n\r\n" + saved_plan_text(done));
    check_rom_edit(rom.bytes, archive_id, replaced, edit);
    EXPECT_EQ(file_bytes(out), applied(rom.bytes, edit)) << "written ROM differs from the core's";
    EXPECT_EQ(file_bytes(game), rom.bytes) << "the input ROM changed";
}

// A person with the keyboard alone: every key is a real key event of the X
// server (xdotool), nothing is posted. Start, Tab round to Open, open a song by
// typing its path into the dialog, choose a track with the arrow keys, Tab to
// Save, Enter, Enter; then the bytes.
TEST_F(Window, KeyboardAloneOpensChoosesAndSaves) {
    if (!keys_available()) {
        GTEST_SKIP() << "no key events: QUORVEL_KEYS is not set (run_on_xvfb.sh sets it)";
    }
    const std::filesystem::path song = write_file(L"keys.sseq", song_image());
    const std::filesystem::path out = fresh_path(L"keys_bah.sseq");
    const auto focus_is = [&](int id) {
        return wait_until([&] { return GetDlgCtrlID(focus_of(main_)) == id; });
    };
    const auto press_key = [&](const wchar_t* name) {
        EXPECT_TRUE(xdotool({L"key", name})) << "xdotool key " << name << " failed";
    };
    ASSERT_TRUE(focus_is(ID_OPEN)) << "the focus at start";
    // Nothing loaded: the list, Play and Save are off, so Tab goes by the boxes and the preview.
    for (const int id : {ID_SOLO, ID_CUE_CLICKS, ID_LOOP_CUES, ID_CALL_CUES, ID_PREVIEW, ID_OPEN}) {
        press_key(L"Tab");
        ASSERT_TRUE(focus_is(id)) << "Tab did not reach control " << id;
    }
    press_key(L"Return");
    HWND dialog = wait_for_dialog(main_, FILE_NAME_FIELD);
    ASSERT_NE(dialog, nullptr) << "Enter on Open showed no dialog";
    ASSERT_TRUE(xdotool({L"type", L"--delay", L"20", song.wstring()}));
    press_key(L"Return");
    ASSERT_TRUE(wait_until([&] { return text_of(status_) == loaded_status(song, 3); }))
        << "status \"" << text_of(status_) << "\"";
    ASSERT_TRUE(focus_is(ID_OPEN)) << "the focus did not come back to Open";

    press_key(L"Tab");
    ASSERT_TRUE(focus_is(ID_TRACK));
    press_key(L"Down");
    EXPECT_TRUE(wait_until([&] { return text_of(preview_) == preview(song_, 1); }))
        << "the arrow key did not choose track entry 1";
    EXPECT_EQ(selection(track_), 1);
    press_key(L"Tab");
    ASSERT_TRUE(focus_is(ID_PICTURE));
    // The run gives the program a sound device: Enter on Play plays the song,
    // which stops by itself at its end.
    for (const int id : {ID_SOLO, ID_CUE_CLICKS, ID_PLAY}) {
        press_key(L"Tab");
        ASSERT_TRUE(focus_is(id)) << "Tab did not reach control " << id;
    }
    HWND play = GetDlgItem(main_, ID_PLAY);
    press_key(L"Return");
    EXPECT_TRUE(wait_until([&] { return text_of(play) == TEXT_STOP; }, 2000))
        << "Play did not start";
    EXPECT_TRUE(wait_until([&] { return text_of(play) == TEXT_PLAY; }, 30000))
        << "the song did not end";
    press_key(L"Tab");
    ASSERT_TRUE(focus_is(ID_LOOP_CUES));
    press_key(L"Tab");
    ASSERT_TRUE(focus_is(ID_CALL_CUES));
    press_key(L"Tab");
    ASSERT_TRUE(focus_is(ID_SAVE));
    press_key(L"Return");
    dialog = wait_for_dialog(main_, FILE_NAME_FIELD);
    ASSERT_NE(dialog, nullptr) << "Enter on Save showed no dialog";
    EXPECT_EQ(text_of(GetDlgItem(dialog, FILE_NAME_FIELD)), L"keys_bah.sseq");
    press_key(L"Return");
    HWND box = wait_for_dialog(main_, MESSAGE_TEXT);
    ASSERT_NE(box, nullptr) << "no report after the save";
    EXPECT_EQ(text_of(GetDlgItem(box, MESSAGE_TEXT)), saved_file_report(3, out));
    press_key(L"Return");
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); })) << "Enter did not close the report";
    EXPECT_TRUE(wait_until([&] { return text_of(status_) == saved_status(out); }))
        << "status \"" << text_of(status_) << "\"";
    EXPECT_EQ(file_bytes(out), modified_image(song_, 1)) << "written file differs from the model's";
}

TEST_F(Window, ResizingMovesAndStretchesTheControls) {
    const SIZE sizes[] = {{900, 700}, {720, 480}};
    for (const SIZE& size : sizes) {
        SCOPED_TRACE("outer " + std::to_string(size.cx) + " x " + std::to_string(size.cy));
        SetWindowPos(main_, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT outer{};
        ASSERT_TRUE(wait_until([&] {
            GetWindowRect(main_, &outer);
            return outer.right - outer.left == size.cx && outer.bottom - outer.top == size.cy;
        })) << "window is "
            << outer.right - outer.left << " x " << outer.bottom - outer.top;
        expect_layout();
    }
}

// Maximised as a person does it, from the system menu: the bottom row and the
// status line are laid out and drawn on the screen without a click.
TEST_F(Window, MaximisedWindowDrawsTheBottomRow) {
    open_song();
    PostMessageW(main_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(wait_until([&] { return IsZoomed(main_) != FALSE; })) << "not maximised";
    expect_layout();
    for (const int id : {ID_SAVE, ID_STATUS, ID_COVERAGE, ID_LOOP_CUES}) {
        HWND control = GetDlgItem(main_, id);
        EXPECT_TRUE(wait_until([&] { return drawn_pixels_on_screen(control) > 0; }))
            << "control " << id << " is not drawn";
    }
    PostMessageW(main_, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(wait_until([&] { return IsZoomed(main_) == FALSE; })) << "not restored";
    expect_layout();
    EXPECT_TRUE(wait_until([&] { return drawn_pixels_on_screen(save_) > 0; }));
}

}  // namespace
}  // namespace quorvel::testing
