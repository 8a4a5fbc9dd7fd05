// The Play action: the loaded song's parts and the boxes' options turned into
// a Renderer, which the player thread feeds to the sound device, and the play
// line that follows the device's position. Everything here runs on the GUI
// thread; what is decided lives in the portable playback and texts.
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <windows.h>

#include "sound/sound.h"
#include "ui/app_win.h"
#include "ui/ids.h"
#include "ui/picture_win.h"
#include "ui/playback.h"
#include "ui/player_win.h"
#include "ui/texts.h"

namespace quorvel {
namespace {

// The play line moves with the device's position about thirty times a second.
constexpr UINT_PTR PLAY_TIMER = 1;
constexpr UINT PLAY_TIMER_MS = 33;

// The sample of the song's start at which the device's count began.
std::uint64_t g_play_from = 0;

bool checked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The song's parts: an archive's sequence with its bank and waves, or a loose
// song that plays with the built-in instrument.
SongSound loaded_song() {
    return g_sequence ? song_sound(g_archive, *g_sequence) : song_sound(g_sseq.data);
}

// Play goes off; the focus leaves it first, or the keyboard has nowhere to go.
void turn_sound_off(SoundTrouble trouble) {
    if (GetFocus() == g_play) {
        SetFocus(g_picture);
    }
    EnableWindow(g_play, FALSE);
    g_sound_trouble = trouble;
    set_status_line(g_status_text);
}

// From `from` (a sample of the song), or where the picture says Play starts.
void start_play(std::optional<std::uint64_t> from = std::nullopt) {
    const Timeline* timeline = picture_timeline();
    const LRESULT selection = SendMessageW(g_track, CB_GETCURSEL, 0, 0);
    if (!g_loaded || timeline == nullptr || selection < 0 ||
        static_cast<std::size_t>(selection) >= g_sseq.tracks.size()) {
        return;
    }
    const std::int32_t track = g_sseq.tracks[static_cast<std::size_t>(selection)].track;
    RenderOptions options;
    if (checked(g_solo)) {
        options.solo_track = track;
    }
    options.cue_clicks = checked(g_cue_clicks);
    if (options.cue_clicks) {
        options.cue_offsets = cued_note_offsets(*timeline, track);
    }
    options.start_sample = from.value_or(start_sample_at(*timeline, picture_start_tick()));
    // As render plays a song by default: its first pass, then it stops as
    // the game stops it and its notes ring out.
    // Where the first pass ends is the sequence's alone: probed without the
    // bank, whose waves would be decoded twice.
    const SongSound song = loaded_song();
    SongSound timing;
    timing.sequence = song.sequence;
    options.stop_sample = std::max<std::uint64_t>(Renderer(timing).default_length(), 1);
    if (!start_playback(g_main, Renderer(song, options))) {
        turn_sound_off(SoundTrouble::OPEN_FAILED);
        return;
    }
    g_play_from = options.start_sample;
    SetWindowTextW(g_play, TEXT_STOP);
    show_play_line(tick_at_sample(*timeline, g_play_from));
    SetTimer(g_main, PLAY_TIMER, PLAY_TIMER_MS, nullptr);
}

}  // namespace

void toggle_play() {
    if (playing()) {
        stop_play();
        return;
    }
    try {
        start_play();
    } catch (const std::exception& error) {
        stop_play();
        show_error(error.what());
    }
}

void replay_with_options() {
    if (!playing()) {
        return;
    }
    const std::uint64_t at = g_play_from + played_samples();
    stop_play();
    try {
        start_play(at);
    } catch (const std::exception& error) {
        stop_play();
        show_error(error.what());
    }
}

void stop_play() {
    KillTimer(g_main, PLAY_TIMER);
    stop_playback();
    if (g_play != nullptr) {
        SetWindowTextW(g_play, TEXT_PLAY);
    }
    if (g_picture != nullptr) {
        show_play_line(std::nullopt);
    }
}

void on_play_timer() {
    const Timeline* timeline = picture_timeline();
    if (playing() && timeline != nullptr) {
        show_play_line(tick_at_sample(*timeline, g_play_from + played_samples()));
    }
}

void on_play_ended() {
    stop_play();
}

bool enable_play() {
    if (!sound_device_present()) {
        turn_sound_off(SoundTrouble::NO_DEVICE);
        return false;
    }
    // A device that would not open may open for the next song.
    g_sound_trouble.reset();
    EnableWindow(g_play, g_loaded ? TRUE : FALSE);
    return g_loaded;
}

void label_lanes() {
    const Timeline* timeline = picture_timeline();
    std::vector<std::string> sounds;
    if (g_loaded && timeline != nullptr) {
        try {
            const std::vector<TrackInstruments> tracks = describe_instruments(loaded_song());
            sounds.resize(timeline->tracks.size());
            // Both list the tracks as track_starts does; the numbers make sure.
            for (std::size_t k = 0; k < tracks.size() && k < sounds.size(); ++k) {
                if (tracks[k].track == timeline->tracks[k].start.track) {
                    sounds[k] = lane_sound(tracks[k]);
                }
            }
        } catch (const std::exception&) {
            sounds.clear();  // the lanes keep their numbers; Play says what is wrong
        }
    }
    set_lane_sounds(std::move(sounds));
}

}  // namespace quorvel
