// The song through the sound device: a Renderer fed to waveOut from a thread
// of its own, a few short buffers ahead, so that sound starts within a buffer
// or two of Play and stops as soon as Stop is pressed. The GUI thread starts
// and stops it and reads how far it has played; nothing else is shared.
#pragma once

#include <cstdint>
#include <optional>

#include <windows.h>

#include "sound/sound.h"

namespace quorvel {

// Posted to the window given to start_playback when the song has played to
// its end (never after stop_playback).
constexpr UINT WM_PLAYBACK_ENDED = WM_APP + 1;

// Frames in one of the device's buffers, and how many of them are queued:
// four buffers of about 31 ms.
constexpr std::size_t PLAY_BUFFER_FRAMES = 1024;
constexpr std::size_t PLAY_BUFFERS = 4;

// True when the system lists at least one sound output.
bool sound_device_present();

// Stops what plays, then opens the device at SOUND_RATE, 16-bit stereo, and
// plays renderer from its position until it gives no more. False when the
// device cannot be opened; nothing plays then.
bool start_playback(HWND notify, Renderer renderer);

// Silences the device and waits for the thread to end. Nothing when idle.
void stop_playback();

bool playing();

// Samples the device has played since start_playback, as it reports them.
std::uint64_t played_samples();

}  // namespace quorvel
