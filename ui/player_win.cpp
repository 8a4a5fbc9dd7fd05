// waveOut from a thread of its own. The thread renders into whichever of its
// buffers the device has given back and waits on the device's event between
// them; Stop sets a flag and the same event, so the thread wakes at once,
// resets the device (which drops what is queued) and closes it.
#include "ui/player_win.h"

#include <array>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

namespace quorvel {
namespace {

struct Playback {
    HWAVEOUT device = nullptr;
    HANDLE wake = nullptr;  // set by the device for each buffer done, and by Stop
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> played{0};
};

Playback g_playback;

// The device's count of samples played; kept when it cannot say.
void note_position() {
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(g_playback.device, &time, sizeof(time)) == MMSYSERR_NOERROR &&
        time.wType == TIME_SAMPLES) {
        g_playback.played = time.u.sample;
    }
}

struct Buffer {
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * PLAY_BUFFER_FRAMES);
    WAVEHDR header{};
    bool queued = false;
};

// Renders the next block into a free buffer and queues it; false once the
// song has no more to give.
bool refill(Buffer& buffer, Renderer& renderer) {
    const std::size_t got = renderer.render(buffer.samples.data(), PLAY_BUFFER_FRAMES);
    if (got == 0) {
        return false;
    }
    buffer.header.dwBufferLength = static_cast<DWORD>(got * 2 * sizeof(std::int16_t));
    buffer.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    buffer.queued =
        waveOutWrite(g_playback.device, &buffer.header, sizeof(buffer.header)) == MMSYSERR_NOERROR;
    return buffer.queued;
}

void play_loop(HWND notify, Renderer renderer) {
    std::array<Buffer, PLAY_BUFFERS> buffers;
    for (Buffer& buffer : buffers) {
        buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.samples.data());
        buffer.header.dwBufferLength =
            static_cast<DWORD>(buffer.samples.size() * sizeof(std::int16_t));
        waveOutPrepareHeader(g_playback.device, &buffer.header, sizeof(buffer.header));
    }
    bool more = true;
    while (!g_playback.stop) {
        bool busy = false;
        for (Buffer& buffer : buffers) {
            if (buffer.queued && (buffer.header.dwFlags & WHDR_DONE) != 0) {
                buffer.queued = false;
            }
            if (!buffer.queued && more) {
                more = refill(buffer, renderer);
            }
            busy = busy || buffer.queued;
        }
        if (!busy) {
            break;
        }
        // The event may have been set for a buffer already seen; the time-out
        // keeps the position fresh for the play line.
        WaitForSingleObject(g_playback.wake, 20);
        note_position();
    }
    waveOutReset(g_playback.device);
    for (Buffer& buffer : buffers) {
        waveOutUnprepareHeader(g_playback.device, &buffer.header, sizeof(buffer.header));
    }
    if (!g_playback.stop) {
        PostMessageW(notify, WM_PLAYBACK_ENDED, 0, 0);
    }
}

}  // namespace

bool sound_device_present() {
    return waveOutGetNumDevs() > 0;
}

bool start_playback(HWND notify, Renderer renderer) {
    stop_playback();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = SOUND_RATE;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = SOUND_RATE * 4;
    if (g_playback.wake == nullptr) {
        g_playback.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    if (g_playback.wake == nullptr || waveOutOpen(&g_playback.device, WAVE_MAPPER, &format,
                                                  reinterpret_cast<DWORD_PTR>(g_playback.wake), 0,
                                                  CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        g_playback.device = nullptr;
        return false;
    }
    g_playback.stop = false;
    g_playback.played = 0;
    g_playback.running = true;
    g_playback.thread = std::thread(play_loop, notify, std::move(renderer));
    return true;
}

void stop_playback() {
    if (!g_playback.thread.joinable()) {
        return;
    }
    g_playback.stop = true;
    SetEvent(g_playback.wake);
    g_playback.thread.join();
    waveOutClose(g_playback.device);
    g_playback.device = nullptr;
    g_playback.running = false;
}

bool playing() {
    return g_playback.running;
}

std::uint64_t played_samples() {
    return g_playback.played;
}

}  // namespace quorvel
