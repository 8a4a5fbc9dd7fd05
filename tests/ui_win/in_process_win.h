// What the in-process window suites share: the window class registered once,
// the program's state as a new start has it, and its message loop run over
// what is queued.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/ui_win/driver_win.h"
#include "ui/app_win.h"
#include "ui/ids.h"

namespace quorvel::testing {

// Nothing loaded, as at the program's start.
inline void reset_program_state() {
    g_sseq = SseqFile();
    g_archive = SdatArchive();
    g_sequence.reset();
    g_rom = NdsRom();
    g_rom_archive.reset();
    g_loaded = false;
    g_input_path.clear();
    g_status_text = TEXT_HINT;
    g_status_track.reset();
    g_status_over_reason = false;
    g_loaded_status.clear();
    g_sound_trouble.reset();
}

// The program's message loop over what is queued, its keyboard step included.
inline void run_queued_messages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!is_dialog_key(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Drops what is queued: WM_DESTROY posts WM_QUIT, which a later modal loop
// must not see.
inline void drop_queued_messages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A suite of tests on a fresh main window each, shown and active.
class InProcessWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(register_class_once(g_instance, WINDOW_CLASS, register_window_class));
    }

    void SetUp() override {
        reset_program_state();
        ASSERT_NE(create_main_window(), nullptr);
        ShowWindow(g_main, SW_SHOWNORMAL);
        SetForegroundWindow(g_main);
        pump();
    }

    void TearDown() override {
        DestroyWindow(g_main);
        drop_queued_messages();
    }

    static void pump() { run_queued_messages(); }
};

}  // namespace quorvel::testing
