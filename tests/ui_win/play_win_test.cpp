// In-process tests of playing the song in the real window, through the real
// sound path. Where the run gives ALSA a file for its default device
// (QUORVEL_AUDIO_CAPTURE), Wine's ALSA driver writes there what the device
// plays, and the Audio tests compare it, sample for sample, with what
// quorvel-cli render writes for the same song, track and options. Where the
// run gives ALSA no device at all (QUORVEL_SOUND=none), Play must stay off
// and say why. The boxes and the tab order hold everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "sound/sound.h"
#include "tests/support/files.h"
#include "tests/support/sdat_builder.h"
#include "tests/support/sound_builder.h"
#include "tests/support/sseq_builder.h"
#include "tests/ui_win/driver_win.h"
#include "tests/ui_win/in_process_win.h"
#include "ui/app_win.h"
#include "ui/ids.h"
#include "timeline/layout.h"
#include "ui/picture_win.h"
#include "ui/playback.h"
#include "ui/player_win.h"

namespace quorvel::testing {
namespace {

std::wstring window_text(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// The ASCII of a control's text, for a trace.
std::string ascii(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool checked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Track 0 opens track 1; both play notes after waits, so both have cues; in
// all about one and a half seconds at 120 bpm, and a release tail.
Bytes two_tracks() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .raw({0xC7, 0x00})   // note-wait off
        .wait(24)            // 80 18
        .note(60, 100, 24)   // 3C 64 18: cue
        .wait(48)            // 80 30
        .note(67, 90, 24)    // 43 5A 18: cue
        .wait(72)            // 80 48
        .end()               // FF
        .label("t1")
        .raw({0xC7, 0x00})  // note-wait off
        .note(48, 110, 12)  // 30 6E 0C: first, no wait in front
        .wait(36)           // 80 24
        .note(43, 110, 12)  // 2B 6E 0C: cue
        .wait(36)           // 80 24
        .end();             // FF
    return sseq_image(seq);
}

// Notes after waits for about thirty seconds, and a second track of one note.
Bytes long_song() {
    SeqBuilder seq;
    seq.open_track(1, "t1")  // 93 01 t1
        .raw({0xC7, 0x00});  // note-wait off
    for (int k = 0; k < 60; ++k) {
        seq.wait(48)                                                 // 80 30
            .note(static_cast<std::uint8_t>(60 + k % 12), 100, 24);  // a beat each
    }
    seq.end()  // FF
        .label("t1")
        .note(48, 100, 96)  // 30 64 60
        .end();             // FF
    return sseq_image(seq);
}

class Play : public InProcessWindow {
  protected:
    void load(const Bytes& song, const wchar_t* name = L"song.sseq") {
        path_ = folder_ / name;
        put_file(path_, song);
        ASSERT_TRUE(open_path(path_));
        pump();
    }

    static void select_entry(int index) {
        SendMessageW(g_track, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(g_main, WM_COMMAND, MAKEWPARAM(ID_TRACK, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(g_track));
        pump();
    }

    static void set_box(HWND box, bool on) {
        SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    // A key pressed while the picture has the focus, through the program's
    // keyboard step as the message loop runs it.
    static void key_on_picture(UINT message, WPARAM key, LPARAM flags = 1) {
        SetFocus(g_picture);
        MSG msg{GetFocus(), message, key, flags};
        if (!is_dialog_key(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        pump();
    }

    TempDir folder_;
    std::filesystem::path path_;
};

TEST_F(Play, BoxesStartOnAndPlayWaitsForASong) {
    EXPECT_TRUE(checked(g_solo));
    EXPECT_TRUE(checked(g_cue_clicks));
    EXPECT_EQ(window_text(g_play), L"&Play");
    EXPECT_EQ(window_text(g_solo), L"Solo");
    EXPECT_EQ(window_text(g_cue_clicks), L"C&ue clicks");
    EXPECT_FALSE(IsWindowEnabled(g_play));
    // Space on the picture before a song: nothing to play.
    key_on_picture(WM_KEYDOWN, VK_SPACE);
    EXPECT_FALSE(playing());
}

TEST_F(Play, TheRowOfPlayingComesAfterThePictureInTheTabOrder) {
    load(two_tracks());
    // Play may be off for want of a device; a disabled control is skipped.
    EnableWindow(g_play, TRUE);
    std::vector<HWND> order;
    HWND control = g_picture;
    for (int k = 0; k < 4; ++k) {
        control = GetNextDlgTabItem(g_main, control, FALSE);
        order.push_back(control);
    }
    EXPECT_EQ(order, (std::vector<HWND>{g_solo, g_cue_clicks, g_play, g_loop_cues}));
}

// A lane's label says what its track plays; a loose song has no bank.
TEST_F(Play, ALooseSongsLanesSayTheyPlayTheBuiltInSquare) {
    load(two_tracks());
    for (const LaneBox& lane : picture_layout().lanes) {
        SCOPED_TRACE(lane.label);
        const double scale = picture_scale();
        SendMessageW(g_picture, WM_MOUSEMOVE, 0,
                     MAKELPARAM(static_cast<int>(10 * scale),
                                static_cast<int>((lane.box.y + lane.box.h / 2) * scale)));
        EXPECT_EQ(picture_tooltip(),
                  std::wstring(lane.label.begin(), lane.label.end()) + L": built-in square");
    }
}

// The play line starts where Play does, moves with the device's count and
// turns the view's pages; Stop takes it away.
TEST_F(Play, ThePlayLineMovesAndTheViewFollowsIt) {
    if (!sound_device_present()) {
        GTEST_SKIP() << "no sound device";
    }
    load(long_song());
    for (int k = 0; k < 12; ++k) {
        SendMessageW(g_picture, WM_CHAR, L'+', 1);  // zoom in, around the middle
    }
    SendMessageW(g_picture, WM_KEYDOWN, VK_HOME, 1);
    pump();
    const PictureView first = picture_layout().view;
    const double shown = (first.width - LABEL_WIDTH) * first.ticks_per_px;
    ASSERT_LT(shown, 60 * 48 / 4) << "the view shows too much of the song";
    SendMessageW(g_play, BM_CLICK, 0, 0);
    ASSERT_TRUE(picture_play_line().has_value());
    EXPECT_NEAR(*picture_play_line(), first.tick_begin, 1);
    double last = *picture_play_line();
    EXPECT_TRUE(wait_until(
        [&] {
            run_queued_messages();
            const std::optional<double> line = picture_play_line();
            EXPECT_TRUE(line.has_value());
            EXPECT_GE(line.value_or(0), last) << "the line went back";
            last = line.value_or(last);
            return picture_layout().view.tick_begin > first.tick_begin + shown / 2;
        },
        30000))
        << "the view did not follow the line";
    const PictureView now = picture_layout().view;
    EXPECT_GE(last, now.tick_begin);
    EXPECT_LE(last, now.tick_begin + shown);
    EXPECT_DOUBLE_EQ(now.ticks_per_px, first.ticks_per_px);
    SendMessageW(g_play, BM_CLICK, 0, 0);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(picture_play_line().has_value());
}

// ---- no sound device ----

class NoSoundDevice : public Play {
  protected:
    void SetUp() override {
        if (env("QUORVEL_SOUND") != "none") {
            GTEST_SKIP() << "this run has a sound device";
        }
        Play::SetUp();
    }
};

TEST_F(NoSoundDevice, PlayStaysOffAndTheStatusSaysWhy) {
    EXPECT_FALSE(sound_device_present());
    load(two_tracks());
    EXPECT_FALSE(IsWindowEnabled(g_play));
    const std::wstring status = window_text(g_status);
    EXPECT_EQ(status,
              L"Loaded: song.sseq \u2014 2 track(s) No sound device was found, so Play is off.");
    key_on_picture(WM_KEYDOWN, VK_SPACE);
    EXPECT_FALSE(playing());
    EXPECT_EQ(window_text(g_play), L"&Play");
    // Another track's status keeps the reason.
    select_entry(1);
    EXPECT_EQ(window_text(g_status), status);
    EXPECT_FALSE(IsWindowEnabled(g_play));
}

// ---- through the device into ALSA's file ----

// A WAV file's samples: the data chunk's 16-bit values, found by its tag.
std::vector<std::int16_t> wav_samples(const Bytes& wav) {
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        const std::uint32_t size = rd32(wav, pos + 4);
        if (std::memcmp(wav.data() + pos, "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, wav.size() - pos - 8) / 2;
            std::vector<std::int16_t> samples(n);
            std::memcpy(samples.data(), wav.data() + pos + 8, n * 2);
            return samples;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

std::vector<std::int16_t> raw_samples(const Bytes& raw) {
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Runs the command line and waits for its end; its exit code, or -1.
int run(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &process) == FALSE) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The device got exactly `expected`, then only silence: Wine's driver fills
// out the period that holds the song's last sample with zeros, at most a
// tenth of a second here. Nothing may be missing, changed or put in between.
::testing::AssertionResult played_as(const std::vector<std::int16_t>& got,
                                     const std::vector<std::int16_t>& expected) {
    if (got.size() < expected.size()) {
        return ::testing::AssertionFailure() << "the device got " << got.size() << " values of the "
                                             << expected.size() << " rendered";
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (got[k] != expected[k]) {
            return ::testing::AssertionFailure() << "value " << k << " (frame " << k / 2 << ") is "
                                                 << got[k] << ", rendered " << expected[k];
        }
    }
    for (std::size_t k = expected.size(); k < got.size(); ++k) {
        if (got[k] != 0) {
            return ::testing::AssertionFailure() << "sound after the song's end at value " << k;
        }
    }
    if (got.size() - expected.size() > 2 * std::size_t{SOUND_RATE} / 10) {
        return ::testing::AssertionFailure()
               << (got.size() - expected.size()) / 2 << " frames of silence after the song's end";
    }
    return ::testing::AssertionSuccess();
}

class Audio : public Play {
  protected:
    void SetUp() override {
        capture_ = env("QUORVEL_AUDIO_CAPTURE");
        if (capture_.empty()) {
            GTEST_SKIP() << "this run captures no sound";
        }
        Play::SetUp();
    }

    // What the device was given since it was last opened: ALSA's file plugin
    // writes it as the stream goes and the file is complete once the device
    // is closed, which stop_playback waits for.
    std::vector<std::int16_t> captured() const {
        return raw_samples(file_bytes(std::filesystem::path(capture_)));
    }

    // Presses Play and runs the message loop until the song has played out.
    static void play_to_the_end() {
        SendMessageW(g_play, BM_CLICK, 0, 0);
        ASSERT_TRUE(playing()) << "Play did not start";
        EXPECT_EQ(window_text(g_play), L"Sto&p");
        EXPECT_TRUE(wait_until(
            [] {
                run_queued_messages();
                return !playing();
            },
            60000))
            << "the song did not end";
        EXPECT_EQ(window_text(g_play), L"&Play");
        EXPECT_FALSE(picture_play_line().has_value());
    }

    // quorvel-cli render of the loaded song, as the window's options ask.
    std::vector<std::int16_t> rendered_by_cli(std::int32_t track, bool solo, bool clicks) {
        const std::filesystem::path out = folder_ / L"render.wav";
        std::wstring command = L"\"" + std::filesystem::path(QUORVEL_CLI_PATH).wstring() +
                               L"\" render \"" + path_.wstring() + L"\" -o \"" + out.wstring() +
                               L"\" --force";
        if (solo) {
            command += L" --track " + std::to_wstring(track);
        }
        if (clicks) {
            command += L" --cue-clicks";
        }
        EXPECT_EQ(run(command), 0) << "render failed";
        return wav_samples(file_bytes(out));
    }

    // The renderer's samples from options.start_sample, as render plays the
    // song by default: stopped where its first pass ends, then ringing out.
    std::vector<std::int16_t> rendered_here(RenderOptions options) const {
        const SongSound song = song_sound(file_bytes(path_));
        options.stop_sample = std::max<std::uint64_t>(Renderer(song).default_length(), 1);
        Renderer renderer(song, options);
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> block(2 * 4096);
        for (std::size_t n = 4096; n == 4096;) {
            n = renderer.render(block.data(), 4096);
            samples.insert(samples.end(), block.begin(),
                           block.begin() + 2 * static_cast<std::ptrdiff_t>(n));
        }
        return samples;
    }

    std::string capture_;
};

TEST_F(Audio, WhatTheDevicePlaysIsWhatRenderWrites) {
    ASSERT_TRUE(sound_device_present());
    load(two_tracks());
    ASSERT_TRUE(IsWindowEnabled(g_play));
    struct Case {
        const char* name;
        int entry;  // of the track list
        bool solo;
        bool clicks;
        // render has no way to click one track's cues over the whole song:
        // that case is compared with its renderer, given the same options.
        bool by_cli;
    };
    const Case cases[] = {
        {"track 0 solo with clicks", 0, true, true, true},
        {"track 1 solo without clicks", 1, true, false, true},
        {"the whole song", 0, false, false, true},
        {"the whole song with track 1's clicks", 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select_entry(c.entry);
        set_box(g_solo, c.solo);
        set_box(g_cue_clicks, c.clicks);
        play_to_the_end();
        const std::vector<std::int16_t> got = captured();
        const std::int32_t track = g_sseq.tracks[static_cast<std::size_t>(c.entry)].track;
        RenderOptions options;
        options.cue_clicks = true;
        options.cue_offsets = cued_note_offsets(*picture_timeline(), track);
        const std::vector<std::int16_t> expected =
            c.by_cli ? rendered_by_cli(track, c.solo, c.clicks) : rendered_here(options);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(played_as(got, expected));
    }
}

// An archive's song with a bank of each kind: track 0 plays PCM, track 1
// PSG, track 2 a drum set of a PCM key and a noise key.
Bytes banked_archive() {
    SeqBuilder seq;
    seq.open_track(1, "t1")   // 93 01 t1
        .open_track(2, "t2")  // 93 02 t2
        .raw({0xC7, 0x00})    // note-wait off
        .raw({0x81, 0x00})    // program 0
        .wait(24)             // 80 18
        .note(60, 100, 24)    // cue
        .wait(48)             // 80 30
        .end()                // FF
        .label("t1")
        .raw({0xC7, 0x00})  // note-wait off
        .raw({0x81, 0x01})  // program 1
        .wait(36)           // 80 24
        .note(64, 90, 24)   // cue
        .wait(36)           // 80 24
        .end()              // FF
        .label("t2")
        .raw({0xC7, 0x00})  // note-wait off
        .raw({0x81, 0x02})  // program 2
        .note(36, 120, 12)  // the PCM drum
        .wait(24)           // 80 18
        .note(37, 120, 12)  // the noise drum: cue
        .wait(24)           // 80 18
        .end();             // FF
    Bytes square;
    for (int i = 0; i < 8; ++i) {
        square.push_back(0x00);
        square.push_back(i < 4 ? 0x40 : 0xC0);  // PCM16 0x4000, then 0xC000
    }
    const RegionSpec pcm{1, 0, 0, 60, 127, 127, 127, 100, 64};
    const RegionSpec psg{2, 3, 0, 60, 127, 127, 127, 100, 40};  // duty 3, left of centre
    const RegionSpec noise{3, 0, 0, 60, 127, 120, 100, 100, 90};
    InstrumentSpec drums{16, {pcm, noise}, 36, {}};
    SdatSpec spec;
    spec.files = {sseq_image(seq), sbnk_image({{1, {pcm}, 0, {}}, {2, {psg}, 0, {}}, drums}),
                  swar_image({{1, true, 1024, 0, 0, square}})};
    spec.sequences = {{0, "SEQ_BANKED", 0, 120, 64, 0}};
    spec.banks = {BankSlot{1, {0, 0xFFFF, 0xFFFF, 0xFFFF}}};
    spec.wave_archives = {2};
    spec.players = {std::uint16_t{0}};
    return sdat_image(spec).bytes;
}

// An archive's sequence plays with its own bank and waves, as render plays
// it; the lanes name each track's program and kind.
TEST_F(Audio, AnArchivesSequencePlaysWithItsBankAsRenderWrites) {
    path_ = folder_ / L"game.sdat";
    put_file(path_, banked_archive());
    SdatArchive archive;
    archive.load_bytes(file_bytes(path_));
    ASSERT_TRUE(open_sequence(path_, archive, 0));
    pump();
    const std::vector<std::wstring> labels = {L"Track 0: PCM 0", L"Track 1: PSG 1",
                                              L"Track 2: drums 2 (PCM, noise)"};
    const std::vector<LaneBox>& lanes = picture_layout().lanes;
    ASSERT_EQ(lanes.size(), labels.size());
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        const double scale = picture_scale();
        SendMessageW(g_picture, WM_MOUSEMOVE, 0,
                     MAKELPARAM(static_cast<int>(10 * scale),
                                static_cast<int>((lanes[k].box.y + lanes[k].box.h / 2) * scale)));
        EXPECT_EQ(picture_tooltip(), labels[k]);
    }
    for (const int entry : {1, 2}) {
        SCOPED_TRACE("track " + std::to_string(entry));
        select_entry(entry);
        play_to_the_end();
        const std::vector<std::int16_t> got = captured();
        const std::filesystem::path out = folder_ / L"render.wav";
        const std::wstring command = L"\"" + std::filesystem::path(QUORVEL_CLI_PATH).wstring() +
                                     L"\" render \"" + path_.wstring() +
                                     L"\" --seq SEQ_BANKED --track " + std::to_wstring(entry) +
                                     L" --cue-clicks -o \"" + out.wstring() + L"\" --force";
        ASSERT_EQ(run(command), 0);
        const std::vector<std::int16_t> expected = wav_samples(file_bytes(out));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(played_as(got, expected));
    }
}

// A click on the time axis chooses where Play starts; the device then plays
// the song from there, as the renderer gives it from that sample.
TEST_F(Audio, PlayStartsWhereTheAxisWasClicked) {
    load(two_tracks());
    const PictureLayout& layout = picture_layout();
    const double x = layout.x_of(60);  // a tick inside the first note
    const double scale = picture_scale();
    const LPARAM at = MAKELPARAM(static_cast<int>(x * scale + 0.5), static_cast<int>(10 * scale));
    SendMessageW(g_picture, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(g_picture, WM_LBUTTONUP, 0, at);
    pump();
    const double start = picture_start_tick();
    EXPECT_NEAR(start, 60, 1);
    play_to_the_end();

    RenderOptions options;
    options.solo_track = g_sseq.tracks[0].track;
    options.cue_clicks = true;
    options.cue_offsets = cued_note_offsets(*picture_timeline(), g_sseq.tracks[0].track);
    options.start_sample = start_sample_at(*picture_timeline(), start);
    ASSERT_GT(options.start_sample, 0u);
    EXPECT_TRUE(played_as(captured(), rendered_here(options)));
}

// Stop, by the button or by Space on the picture, silences the device at
// once: nothing more reaches it once Stop has returned.
TEST_F(Audio, StopSilencesTheDeviceAtOnce) {
    load(long_song());
    for (const bool by_space : {false, true}) {
        SCOPED_TRACE(by_space ? "Space" : "the button");
        if (by_space) {
            key_on_picture(WM_KEYDOWN, VK_SPACE);
        } else {
            SendMessageW(g_play, BM_CLICK, 0, 0);
        }
        ASSERT_TRUE(playing());
        ASSERT_TRUE(wait_until([&] {
            run_queued_messages();
            return captured().size() > 2 * SOUND_RATE / 10;
        })) << "no sound reached the device";
        if (by_space) {
            key_on_picture(WM_KEYDOWN, VK_SPACE);
        } else {
            SendMessageW(g_play, BM_CLICK, 0, 0);
        }
        EXPECT_FALSE(playing());
        EXPECT_EQ(window_text(g_play), L"&Play");
        const std::size_t at_stop = captured().size();
        Sleep(300);
        pump();
        EXPECT_EQ(captured().size(), at_stop) << "sound went on after Stop";
        EXPECT_LT(at_stop, 2 * std::size_t{SOUND_RATE} * 20) << "the whole song was played";
    }
}

// What plays is the chosen track of the loaded song: choosing another track,
// or opening another file, stops it.
TEST_F(Audio, ANewTrackOrANewFileStops) {
    load(long_song(), L"long.sseq");
    const std::filesystem::path first = path_;
    put_file(folder_ / L"two.sseq", two_tracks());
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& folder);
    };
    const Case cases[] = {
        {"a track change", [](const std::filesystem::path&) { select_entry(1); }},
        {"a new file",
         [](const std::filesystem::path& folder) { ASSERT_TRUE(open_path(folder / L"two.sseq")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open_path(first));
        select_entry(0);
        SendMessageW(g_play, BM_CLICK, 0, 0);
        ASSERT_TRUE(playing());
        c.change(folder_.path());
        pump();
        EXPECT_FALSE(playing());
        EXPECT_EQ(window_text(g_play), L"&Play");
    }
}

// A box changed while the song plays: it goes on from where it was with the
// new options, so the device is opened again for the rest.
TEST_F(Audio, ABoxChangedWhilePlayingGoesOnFromThere) {
    load(long_song());
    for (HWND box : {g_solo, g_cue_clicks, g_loop_cues, g_call_cues}) {
        SCOPED_TRACE(ascii(window_text(box)));
        const bool was = checked(box);
        SendMessageW(g_play, BM_CLICK, 0, 0);
        ASSERT_TRUE(wait_until([&] {
            run_queued_messages();
            return captured().size() > 2 * SOUND_RATE;  // a second of the song
        }));
        const double line = picture_play_line().value_or(0);
        SendMessageW(box, BM_CLICK, 0, 0);
        EXPECT_NE(checked(box), was);
        EXPECT_TRUE(playing());
        EXPECT_EQ(window_text(g_play), L"Sto&p");
        ASSERT_TRUE(picture_play_line().has_value());
        EXPECT_GE(*picture_play_line(), line) << "it started over";
        EXPECT_GT(*picture_play_line(), 24) << "it started over";
        SendMessageW(g_play, BM_CLICK, 0, 0);
        EXPECT_FALSE(playing());
    }
}

// Alt+P presses Play wherever the focus is, and Stop with the same key.
TEST_F(Audio, AltPStartsAndStops) {
    load(long_song());
    SetFocus(g_track);
    for (const bool expected : {true, false}) {
        MSG msg{GetFocus(), WM_SYSCHAR, L'p', static_cast<LPARAM>(1) << 29};
        if (!is_dialog_key(msg)) {
            DispatchMessageW(&msg);
        }
        pump();
        EXPECT_EQ(playing(), expected);
    }
}

}  // namespace
}  // namespace quorvel::testing
