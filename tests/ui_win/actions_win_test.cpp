// In-process tests of the window's actions: the real main window, created
// hidden by the program's own registration code, driven with WM_COMMAND,
// WM_DROPFILES, command lines and the "act on the path" halves. A CBT hook
// records each message box and file dialog as it appears and dismisses it, so
// nothing waits for a person.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "insertion/insertion.h"
#include "tests/support/sseq_builder.h"
#include "ui/app_win.h"
#include "ui/ids.h"
#include "ui/texts.h"

namespace quorvel::testing {
namespace {

enum class Icon { None, Error, Information };

struct Shown {
    std::wstring text;
    std::wstring caption;
    Icon icon;
    bool file_dialog;
};

// Filled by the hook, which runs on this thread inside the modal loops.
std::vector<Shown> g_shown;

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

LRESULT CALLBACK record_and_dismiss(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wparam);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring(name) == L"#32770") {
            HWND message = GetDlgItem(window, 0xFFFF);
            g_shown.push_back({message != nullptr ? text_of(message) : L"", text_of(window),
                               icon_of(window), GetDlgItem(window, 0x47C) != nullptr});
            PostMessageW(window, WM_COMMAND, message != nullptr ? IDOK : IDCANCEL, 0);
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

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Actions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_instance = GetModuleHandleW(nullptr);
        ASSERT_TRUE(register_window_class());
    }

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / "quorvel_actions_test";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        open_window();
    }

    void TearDown() override {
        close_window();
        std::filesystem::remove_all(folder_);
    }

    // A new window and fresh state, as a new start of the program has.
    void open_window() {
        g_sseq = SseqFile();
        g_loaded = false;
        g_input_path.clear();
        g_shown.clear();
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
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void command(int id, int code) { SendMessageW(g_main, WM_COMMAND, MAKEWPARAM(id, code), 0); }

    int item_count() { return static_cast<int>(SendMessageW(g_track, CB_GETCOUNT, 0, 0)); }

    void drop(const std::vector<std::filesystem::path>& paths) {
        SendMessageW(g_main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of(paths)), 0);
    }

    std::filesystem::path folder_;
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
    const Bytes first = read_file(out);
    save_to(1, song);  // over the loaded file itself
    save_to(1, out);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(read_file(out), expected) << "the second save differs";
    EXPECT_EQ(read_file(song), expected);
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
                EXPECT_EQ(g_sseq.data, read_file(c.files.front()));
                EXPECT_EQ(text_of(g_preview), g_sseq.preview(0));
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
    EXPECT_EQ(text_of(g_preview), loaded(solo_image()).preview(0));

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

}  // namespace
}  // namespace quorvel::testing
