// In-process tests of the window's actions: the real main window, created
// hidden by the program's own registration code, driven with WM_COMMAND,
// WM_DROPFILES, command lines and the "act on the path" halves. A CBT hook
// records each message box, file dialog and sequence picker as it appears and
// dismisses it (the picker as the test scripts it), so nothing waits for a
// person.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "tests/support/files.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sdat_invariants.h"
#include "tests/support/sseq_builder.h"
#include "ui/app_win.h"
#include "ui/ids.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

enum class Icon { None, Error, Information };

// What the hook does with the sequence picker.
enum class Pick { Cancel, Ok, DoubleClick };
struct PickerScript {
    Pick how = Pick::Cancel;
    int line = 0;  // the line chosen before OK or the double-click
};

struct Shown {
    std::wstring text;  // a message box's text, a file dialog's name, the picker's heading
    std::wstring caption;
    Icon icon;
    bool file_dialog;
    std::wstring filter;              // a file dialog's shown file type
    std::vector<std::wstring> lines;  // the picker's list
    int selection = -1;               // the picker's selected line as it appeared
    bool picker = false;
};

// Filled and read by the hook, which runs on this thread inside the modal loops.
std::vector<Shown> g_shown;
PickerScript g_pick;
HWND g_file_dialog = nullptr;

constexpr int FILE_NAME_FIELD = 0x47C;
constexpr int FILE_TYPE_LIST = 0x470;

BOOL CALLBACK find_icon(HWND child, LPARAM data) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HICON*>(data) =
            reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

Icon icon_of(HWND box) {
    HICON icon = nullptr;
    EnumChildWindows(box, find_icon, reinterpret_cast<LPARAM>(&icon));
    if (icon != nullptr && icon == LoadIconW(nullptr, IDI_ERROR)) {
        return Icon::Error;
    }
    if (icon != nullptr && icon == LoadIconW(nullptr, IDI_INFORMATION)) {
        return Icon::Information;
    }
    return Icon::None;
}

std::wstring text_of(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring list_text(HWND list, UINT get_length, UINT get_text, WPARAM index) {
    const LRESULT length = SendMessageW(list, get_length, index, 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, get_text, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Reads the picker, then answers it as g_pick says.
void record_and_answer_picker(HWND window, HWND list) {
    Shown shown;
    shown.text = text_of(GetDlgItem(window, ID_PICKER_HEADING));
    shown.caption = text_of(window);
    shown.picker = true;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        shown.lines.push_back(list_text(list, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(i)));
    }
    shown.selection = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    g_shown.push_back(shown);
    if (g_pick.how == Pick::Cancel) {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(g_pick.line), 0);
    const WPARAM command = g_pick.how == Pick::Ok ? IDOK : MAKEWPARAM(ID_PICKER_LIST, LBN_DBLCLK);
    PostMessageW(window, WM_COMMAND, command, reinterpret_cast<LPARAM>(list));
}

// The file dialog fills its type list after it is activated; a timer message
// comes only once the dialog's loop waits for input.
void CALLBACK read_type_and_cancel(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND types = GetDlgItem(g_file_dialog, FILE_TYPE_LIST);
    const LRESULT selection = SendMessageW(types, CB_GETCURSEL, 0, 0);
    g_shown.back().filter =
        list_text(types, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(selection));
    PostMessageW(g_file_dialog, WM_COMMAND, IDCANCEL, 0);
}

LRESULT CALLBACK record_and_dismiss(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wparam);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring(name) == L"#32770") {
            if (HWND list = GetDlgItem(window, ID_PICKER_LIST)) {
                record_and_answer_picker(window, list);
                return CallNextHookEx(nullptr, code, wparam, lparam);
            }
            HWND message = GetDlgItem(window, 0xFFFF);
            HWND file_name = GetDlgItem(window, FILE_NAME_FIELD);
            Shown& shown = g_shown.emplace_back();
            shown.text = message != nullptr ? text_of(message) : L"";
            shown.caption = text_of(window);
            shown.icon = icon_of(window);
            shown.file_dialog = file_name != nullptr;
            if (file_name != nullptr) {
                shown.text = text_of(file_name);
                g_file_dialog = window;
                SetTimer(nullptr, 0, 0, read_type_and_cancel);
            } else {
                PostMessageW(window, WM_COMMAND, message != nullptr ? IDOK : IDCANCEL, 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Two tracks: track 0 has one cue point, track 1 two.
Bytes song_image() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .wait()              // 80 30
        .note()              // point
        .end()               // FF
        .label("t1")
        .wait()
        .note()  // point
        .wait()
        .note()  // point
        .end();
    return sseq_image(seq);
}

// One track with one cue point, told apart from song_image by its count.
Bytes solo_image() {
    SeqBuilder seq;
    seq.wait()   // 80 30
        .note()  // point
        .end();  // FF
    return sseq_image(seq);
}

Bytes broken_image() {
    Bytes broken = song_image();
    broken[0] = 'X';  // not "SSEQ"
    return broken;
}

// An HDROP as Explorer hands it over: DROPFILES, then each name NUL-ended in
// UTF-16, then one more NUL. The window's DragFinish frees it.
HDROP drop_of(const std::vector<std::filesystem::path>& paths) {
    std::wstring names;
    for (const std::filesystem::path& path : paths) {
        names += path.wstring();
        names += L'\0';
    }
    names += L'\0';
    const std::size_t name_bytes = names.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + name_bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), name_bytes);
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Four files: a non-sequence in front, the two songs, and one more behind, so
// replacing the first song moves two files. Sequence 0 is named, slot 1 is
// empty, sequence 2 has no name.
SdatSpec game_spec() {
    SdatSpec spec;
    spec.files = {Bytes(40, 0x11), song_image(), solo_image(), Bytes(24, 0x22)};
    spec.sequences = {{1, "SEQ_BGM_TITLE"}, {std::nullopt, std::nullopt}, {2, std::nullopt}};
    return spec;
}

SdatArchive archive_of(const Bytes& image) {
    SdatArchive archive;
    archive.load_bytes(image);
    return archive;
}

class Actions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_instance = GetModuleHandleW(nullptr);
        ASSERT_TRUE(register_window_class());
    }

    void SetUp() override { open_window(); }

    void TearDown() override { close_window(); }

    // A new window and fresh state, as a new start of the program has.
    void open_window() {
        g_sseq = SseqFile();
        g_archive = SdatArchive();
        g_sequence.reset();
        g_loaded = false;
        g_input_path.clear();
        g_shown.clear();
        g_pick = {};
        ASSERT_NE(create_main_window(), nullptr);
        hook_ = SetWindowsHookExW(WH_CBT, record_and_dismiss, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook_, nullptr);
    }

    void close_window() {
        UnhookWindowsHookEx(hook_);
        DestroyWindow(g_main);
        // WM_DESTROY posted WM_QUIT; a later modal loop must not see it.
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    std::filesystem::path write_file(const std::wstring& name, const Bytes& bytes) {
        const std::filesystem::path path = folder_ / name;
        put_file(path, bytes);
        return path;
    }

    void command(int id, int code) { SendMessageW(g_main, WM_COMMAND, MAKEWPARAM(id, code), 0); }

    int item_count() { return static_cast<int>(SendMessageW(g_track, CB_GETCOUNT, 0, 0)); }

    void drop(const std::vector<std::filesystem::path>& paths) {
        SendMessageW(g_main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of(paths)), 0);
    }

    std::vector<std::wstring> items() {
        std::vector<std::wstring> texts;
        for (int i = 0; i < item_count(); ++i) {
            texts.push_back(
                list_text(g_track, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(i)));
        }
        return texts;
    }

    // What a person sees of the window and what the actions use.
    struct WindowState {
        std::wstring status;
        std::wstring preview;
        std::vector<std::wstring> items;
        int selection;
        bool track_enabled;
        bool save_enabled;
        bool loaded;
        Bytes sseq;
        std::wstring input;
        bool from_archive;

        bool operator==(const WindowState&) const = default;
    };

    WindowState state() {
        return {text_of(g_status),
                text_of(g_preview),
                items(),
                static_cast<int>(SendMessageW(g_track, CB_GETCURSEL, 0, 0)),
                IsWindowEnabled(g_track) != FALSE,
                IsWindowEnabled(g_save) != FALSE,
                g_loaded,
                g_sseq.data,
                g_input_path.wstring(),
                g_sequence.has_value()};
    }

    TempDir folder_;
    HHOOK hook_ = nullptr;
};

TEST_F(Actions, OnlyClicksAndSelectionChangesAct) {
    open_path(write_file(L"song.sseq", song_image()));
    ASSERT_TRUE(g_shown.empty());
    const SseqFile song = loaded(song_image());
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);  // notifies nobody

    // Notification codes other than a click or a selection change start nothing.
    command(ID_OPEN, BN_DOUBLECLICKED);
    command(ID_SAVE, BN_DOUBLECLICKED);
    command(ID_TRACK, CBN_DROPDOWN);
    command(ID_TRACK, CBN_SETFOCUS);
    EXPECT_TRUE(g_shown.empty()) << g_shown.size() << " dialogs shown, expected none";
    EXPECT_EQ(text_of(g_preview), preview(song, 0));

    command(ID_TRACK, CBN_SELCHANGE);
    EXPECT_EQ(text_of(g_preview), preview(song, 1));
    command(ID_OPEN, BN_CLICKED);
    command(ID_SAVE, BN_CLICKED);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_TRUE(g_shown[0].file_dialog && g_shown[1].file_dialog);
}

TEST_F(Actions, FailedOpenKeepsTheEarlierFileUnused) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    open_path(folder_ / L"missing.sseq");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, L"Could not open the file.");
    EXPECT_EQ(g_shown[0].caption, APP_TITLE);
    EXPECT_EQ(g_shown[0].icon, Icon::Error);
    EXPECT_FALSE(g_loaded);
    EXPECT_EQ(g_sseq.data, song_image()) << "the earlier file was replaced";
    EXPECT_EQ(g_input_path.wstring(), song.wstring());
    EXPECT_EQ(item_count(), 2);
    EXPECT_FALSE(IsWindowEnabled(g_track));
    EXPECT_FALSE(IsWindowEnabled(g_save));

    // With nothing loaded, saving and previewing do nothing, not even a dialog.
    do_save();
    refresh_preview();
    EXPECT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(text_of(g_preview), L"");
}

TEST_F(Actions, SavingTwiceAndOverTheInputWritesTheSameBytes) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    const Bytes expected = modified_image(loaded(song_image()), 1);
    const std::filesystem::path out = folder_ / L"out.sseq";
    save_to(1, out);
    const Bytes first = file_bytes(out);
    save_to(1, song);  // over the loaded file itself
    save_to(1, out);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(file_bytes(out), expected) << "the second save differs";
    EXPECT_EQ(file_bytes(song), expected);
    ASSERT_EQ(g_shown.size(), 3u);
    for (const Shown& shown : g_shown) {
        EXPECT_EQ(shown.text, saved_report(2));
        EXPECT_EQ(shown.icon, Icon::Information);
    }
    EXPECT_EQ(text_of(g_status), TEXT_SAVED_STATUS);
}

TEST_F(Actions, FailedSaveChangesNothing) {
    open_path(write_file(L"song.sseq", song_image()));
    const std::wstring status = text_of(g_status);
    save_to(5, folder_ / L"out.sseq");  // past the last track
    save_to(0, folder_ / L"no folder" / L"out.sseq");
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, L"Invalid track.");
    EXPECT_EQ(g_shown[1].text, L"Could not create the output file.");
    EXPECT_EQ(text_of(g_status), status);
    EXPECT_TRUE(IsWindowEnabled(g_track));
    EXPECT_TRUE(IsWindowEnabled(g_save));
}

// A drop and a command line both name files; either way the first is opened
// as the Open button opens it, and the status tells when there were more.
TEST_F(Actions, DropAndCommandLineOpenTheFirstFileLikeOpen) {
    const std::wstring odd_name = L"S\u00F2ng \u66F2 two words.sseq";
    const std::filesystem::path song = write_file(odd_name, song_image());
    const std::filesystem::path solo = write_file(L"solo.sseq", solo_image());
    const std::filesystem::path broken = write_file(L"broken.sseq", broken_image());
    const std::filesystem::path missing = folder_ / L"missing.sseq";
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> files;
        std::wstring status;
        std::vector<std::wstring> boxes;
        int items;  // after a failure the list keeps what it had: nothing here
    };
    const Case cases[] = {
        {"one file, spaces and non-ASCII", {song}, loaded_status(song, 2), {}, 2},
        {"two files: the first opens", {solo, song}, loaded_first_status(solo, 1, 2), {}, 1},
        {"three files", {song, solo, broken}, loaded_first_status(song, 2, 3), {}, 2},
        {"broken file", {broken}, TEXT_LOAD_FAILED, {L"The file does not start with SSEQ."}, 0},
        {"broken first of two: no second try",
         {broken, song},
         TEXT_LOAD_FAILED,
         {L"The file does not start with SSEQ."},
         0},
        {"missing file", {missing}, TEXT_LOAD_FAILED, {L"Could not open the file."}, 0},
    };
    const bool by_drop[] = {true, false};
    for (const bool dropped : by_drop) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", on the command line"));
            close_window();
            open_window();
            if (dropped) {
                drop(c.files);
            } else {
                std::wstring line = L"\"C:\\Program Files\\Quorvel\\quorvel.exe\"";
                for (const std::filesystem::path& file : c.files) {
                    line += L" \"" + file.wstring() + L"\"";
                }
                open_first(command_line_files(line.c_str()));
            }
            std::vector<std::wstring> boxes;
            for (const Shown& shown : g_shown) {
                EXPECT_EQ(shown.icon, Icon::Error);
                boxes.push_back(shown.text);
            }
            EXPECT_EQ(boxes, c.boxes);
            EXPECT_EQ(text_of(g_status), c.status);
            EXPECT_EQ(item_count(), c.items);
            const bool opened = c.boxes.empty();
            EXPECT_EQ(g_loaded, opened);
            EXPECT_EQ(IsWindowEnabled(g_track) != FALSE, opened);
            EXPECT_EQ(IsWindowEnabled(g_save) != FALSE, opened);
            if (opened) {
                EXPECT_EQ(g_input_path.wstring(), c.files.front().wstring());
                EXPECT_EQ(g_sseq.data, file_bytes(c.files.front()));
                EXPECT_EQ(text_of(g_preview), preview(g_sseq, 0));
            }
        }
    }
}

// A second drop is a second Open: it replaces the file, its list and preview.
TEST_F(Actions, SecondDropReplacesTheLoadedFile) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    const std::filesystem::path solo = write_file(L"solo.sseq", solo_image());
    drop({song});
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);
    command(ID_TRACK, CBN_SELCHANGE);
    drop({solo});
    EXPECT_TRUE(g_shown.empty()) << g_shown.size() << " boxes shown, expected none";
    EXPECT_EQ(g_sseq.data, solo_image());
    EXPECT_EQ(g_input_path.wstring(), solo.wstring());
    EXPECT_EQ(text_of(g_status), L"Loaded: solo.sseq \u2014 1 track(s)");
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(SendMessageW(g_track, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text_of(g_preview), preview(loaded(solo_image()), 0));

    // Then a broken drop: the usual failed open, the solo song kept unused.
    drop({write_file(L"broken.sseq", broken_image())});
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, L"The file does not start with SSEQ.");
    EXPECT_FALSE(g_loaded);
    EXPECT_EQ(g_sseq.data, solo_image());
    EXPECT_EQ(text_of(g_status), TEXT_LOAD_FAILED);
}

TEST(CommandLineFiles, SplitsQuotedUtf16ArgumentsAfterTheProgram) {
    struct Case {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"program only", L"quorvel.exe", {}},
        {"quoted program with spaces", L"\"C:\\Program Files\\Quorvel\\quorvel.exe\"", {}},
        {"plain name", L"quorvel.exe song.sseq", {L"song.sseq"}},
        {"quoted path with spaces and non-ASCII",
         L"\"C:\\Q Q\\quorvel.exe\" \"C:\\My Music\\S\u00F2ng \u66F2.sseq\"",
         {L"C:\\My Music\\S\u00F2ng \u66F2.sseq"}},
        {"several, in order",
         L"quorvel.exe a.sseq \"b c.sseq\"  d.sseq",
         {L"a.sseq", L"b c.sseq", L"d.sseq"}},
        {"empty arguments left out", L"quorvel.exe \"\" song.sseq \"\"", {L"song.sseq"}},
        {"backslashes kept in folder names",
         L"quorvel.exe C:\\music\\song.sseq",
         {L"C:\\music\\song.sseq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> got;
        for (const std::filesystem::path& path : command_line_files(c.line.c_str())) {
            got.push_back(path.wstring());
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Actions, ErrorBoxShowsUtf8AsUtf16) {
    struct Case {
        const char* name;
        std::string message;
        std::wstring expected;
    };
    const Case cases[] = {
        {"empty message, empty box", "", L""},
        {"ASCII", "Invalid track.", L"Invalid track."},
        {"two- and three-byte sequences", "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x9B\xB2",
         L"Caf\u00E9 \u2014 \u66F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shown.clear();
        show_error(c.message);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].text, c.expected);
        EXPECT_EQ(g_shown[0].caption, APP_TITLE);
        EXPECT_EQ(g_shown[0].icon, Icon::Error);
    }
}

TEST_F(Actions, PickedSequenceOfAnArchiveLoadsAsALooseFile) {
    const Bytes image = sdat_image(game_spec()).bytes;
    const SdatArchive archive = archive_of(image);
    ASSERT_EQ(archive.sequences.size(), 2u);
    std::vector<std::wstring> lines;
    for (const SequenceEntry& sequence : archive.sequences) {
        lines.push_back(picker_item(sequence));
    }
    struct Case {
        const char* name;
        PickerScript pick;
        const wchar_t* status;
        Bytes song;
    };
    const Case cases[] = {
        {"OK on the first line",
         {Pick::Ok, 0},
         L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 2 track(s)",
         song_image()},
        {"double-click on the second",
         {Pick::DoubleClick, 1},
         L"Loaded: game.sdat \u203A SSEQ_2 \u2014 1 track(s)",
         solo_image()},
    };
    const std::filesystem::path path = write_file(L"game.sdat", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shown.clear();
        g_pick = c.pick;
        open_path(path);
        ASSERT_EQ(g_shown.size(), 1u) << "expected the picker alone";
        EXPECT_TRUE(g_shown[0].picker);
        EXPECT_EQ(g_shown[0].caption, TEXT_PICKER_TITLE);
        EXPECT_EQ(g_shown[0].text, L"Sequences in game.sdat:");
        EXPECT_EQ(g_shown[0].lines, lines);
        EXPECT_EQ(g_shown[0].selection, 0) << "the first line starts selected";

        const SseqFile song = loaded(c.song);
        EXPECT_TRUE(g_loaded);
        EXPECT_EQ(g_sseq.data, c.song);
        EXPECT_EQ(text_of(g_status), c.status);
        EXPECT_EQ(item_count(), static_cast<int>(song.tracks.size()));
        EXPECT_EQ(text_of(g_preview), preview(song, 0));
        EXPECT_TRUE(IsWindowEnabled(g_track));
        EXPECT_TRUE(IsWindowEnabled(g_save));
        ASSERT_TRUE(g_sequence.has_value());
        EXPECT_EQ(g_sequence->number,
                  archive.sequences[static_cast<std::size_t>(c.pick.line)].number);
        EXPECT_EQ(g_archive.data, image);
    }
}

TEST_F(Actions, CancellingThePickerLeavesTheWindowAsItWas) {
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    open_path(song);
    SendMessageW(g_track, CB_SETCURSEL, 1, 0);
    command(ID_TRACK, CBN_SELCHANGE);
    const WindowState before = state();
    ASSERT_EQ(before.preview, preview(loaded(song_image()), 1));

    g_pick = {Pick::Cancel, 0};
    open_path(write_file(L"game.sdat", sdat_image(game_spec()).bytes));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(g_shown[0].picker);
    EXPECT_EQ(text_of(g_status), before.status);
    EXPECT_TRUE(state() == before) << "the window or the loaded file changed";

    // Dropped with other files, a cancelled pick still changes nothing.
    g_pick = {Pick::Cancel, 0};
    drop({folder_ / L"game.sdat", song});
    EXPECT_TRUE(state() == before) << "a cancelled pick of a drop changed the window";

    // The loaded sequence is still the one that is saved.
    save_to(1, folder_ / L"out.sseq");
    EXPECT_EQ(file_bytes(folder_ / L"out.sseq"), modified_image(loaded(song_image()), 1));
}

// An archive dropped first among several files keeps its own status form.
TEST_F(Actions, DroppedArchiveAmongSeveralFilesSaysOnlyItWasOpened) {
    const std::filesystem::path game = write_file(L"game.sdat", sdat_image(game_spec()).bytes);
    g_pick = {Pick::Ok, 0};
    drop({game, write_file(L"song.sseq", song_image())});
    EXPECT_TRUE(g_sequence.has_value());
    EXPECT_EQ(text_of(g_status),
              L"Loaded: game.sdat \u203A SEQ_BGM_TITLE \u2014 2 track(s). Only the first of 2 "
              L"files was opened.");
}

TEST_F(Actions, UnusableArchiveFailsTheOpenAndKeepsTheEarlierFile) {
    SdatSpec empty = game_spec();
    empty.sequences = {{std::nullopt, std::nullopt}};  // one empty slot
    SdatImage bad_fat = sdat_image(game_spec());
    put32_at(bad_fat.bytes, bad_fat.where.fat_entry(3), 0xFFFFFF00);  // file 3 far outside
    Bytes broken_song = song_image();
    broken_song[0] = 'X';  // not "SSEQ"
    SdatSpec broken = game_spec();
    broken.files[1] = broken_song;
    struct Case {
        const char* name;
        Bytes archive;
        std::wstring message;
        const wchar_t* status;
        std::size_t pickers;
    };
    const Case cases[] = {
        {"no sequence", sdat_image(empty).bytes, L"The archive holds no sequences.",
         TEXT_ARCHIVE_LOAD_FAILED, 0},
        {"broken container", bad_fat.bytes, L"A FAT entry lies outside the FILE block.",
         TEXT_ARCHIVE_LOAD_FAILED, 0},
        // The picked sequence itself is broken: the sequence loader's message.
        {"broken sequence", sdat_image(broken).bytes, L"The file does not start with SSEQ.",
         TEXT_LOAD_FAILED, 1},
    };
    const std::filesystem::path song = write_file(L"song.sseq", song_image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_path(song);
        g_shown.clear();
        g_pick = {Pick::Ok, 0};
        open_path(write_file(L"bad.sdat", c.archive));
        ASSERT_EQ(g_shown.size(), c.pickers + 1);
        const Shown& box = g_shown.back();
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.icon, Icon::Error);
        EXPECT_EQ(text_of(g_status), c.status);
        EXPECT_FALSE(g_loaded);
        EXPECT_FALSE(IsWindowEnabled(g_track));
        EXPECT_FALSE(IsWindowEnabled(g_save));
        EXPECT_EQ(text_of(g_preview), L"");
        EXPECT_EQ(g_sseq.data, song_image()) << "the earlier file was replaced";
        EXPECT_FALSE(g_sequence.has_value());
        EXPECT_EQ(g_input_path.wstring(), song.wstring());
    }
}

TEST_F(Actions, SavingASequenceOfAnArchiveWritesTheWholeArchive) {
    const Bytes image = sdat_image(game_spec()).bytes;
    const std::filesystem::path game = write_file(L"game.sdat", image);
    g_pick = {Pick::Ok, 0};
    open_path(game);
    ASSERT_TRUE(g_loaded);
    const SdatArchive before = archive_of(image);
    const Bytes sequence = modified_image(loaded(song_image()), 1);

    const std::filesystem::path out = folder_ / L"out.sdat";
    save_to(1, out);
    save_to(1, game);  // over the loaded archive itself
    const Bytes written = file_bytes(out);
    check_replaced(before, 1, sequence, written);
    EXPECT_EQ(archive_of(written).file_bytes(1), sequence);
    EXPECT_EQ(file_bytes(game), written) << "a save over the input differs";
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[1].text, saved_report(2));
    EXPECT_EQ(g_shown[1].icon, Icon::Information);
    EXPECT_EQ(g_shown[2].text, saved_report(2));
    EXPECT_EQ(text_of(g_status), TEXT_SAVED_STATUS);
    EXPECT_EQ(g_archive.data, image) << "saving changed the loaded archive";
}

// The file dialogs: the open one offers .sseq first, the save one proposes the
// name and shows the type of the loaded kind.
TEST_F(Actions, SaveDialogFitsTheLoadedKind) {
    command(ID_OPEN, BN_CLICKED);
    open_path(write_file(L"song.sseq", song_image()));
    command(ID_SAVE, BN_CLICKED);
    g_pick = {Pick::Ok, 0};
    open_path(write_file(L"game.sdat", sdat_image(game_spec()).bytes));
    command(ID_SAVE, BN_CLICKED);
    ASSERT_EQ(g_shown.size(), 4u);
    EXPECT_TRUE(g_shown[0].file_dialog);
    EXPECT_EQ(g_shown[0].filter, L"SSEQ (*.sseq)");
    EXPECT_EQ(g_shown[1].text, L"song_bah.sseq");
    EXPECT_EQ(g_shown[1].filter, L"SSEQ (*.sseq)");
    EXPECT_TRUE(g_shown[2].picker);
    EXPECT_TRUE(g_shown[3].file_dialog);
    EXPECT_EQ(g_shown[3].text, L"game_bah.sdat");
    EXPECT_EQ(g_shown[3].filter, L"Sound archives (*.sdat)");
}

}  // namespace
}  // namespace quorvel::testing
