// The sequence player and the mixer behind Renderer: one driver player with
// its 16 tracks, the 16 driver channels, and the 16 hardware channels they
// program, run frame by frame in the driver's order and mixed sample by sample
// at the hardware's clock.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sound/driver.h"
#include "sound/sound.h"

namespace quorvel {

// The parts are linked by array index: a Track's head names a Channel, and each Channel's next
// names the one after it, with -1 as the end. Tracks, channels and hardware channels are arrays
// held by value, so links stay valid however the Player is used, but the wave pointers own
// nothing, and what they point to must stay in place while a channel uses it.
class Player {
  public:
    Player(const SongSound& song, const RenderOptions& options);

    // out is a bare pointer with no size, so the caller must supply room for all the frames it
    // asks for.
    std::size_t render(std::int16_t* out, std::size_t frames);
    bool finished() const;
    std::uint64_t position() const { return sample_; }
    std::uint64_t default_length() const { return default_length_; }
    std::vector<std::string> warnings() const;

  private:
    struct Track {
        bool active = false;
        bool started = false;  // it has a position to play from
        bool note_wait = true;
        bool muted = false;
        bool tie = false;
        bool note_finish_wait = false;
        bool portamento = false;
        bool cmp = true;
        std::uint8_t pan_range = 127;
        std::uint16_t program = 0;
        std::uint8_t volume = 127;
        std::uint8_t expression = 127;
        std::int8_t pitch_bend = 0;
        std::uint8_t bend_range = 2;
        std::int8_t pan = 0;
        std::uint8_t attack = 255;
        std::uint8_t decay = 255;
        std::uint8_t sustain = 255;
        std::uint8_t release = 255;
        std::uint8_t priority = 64;
        std::int8_t transpose = 0;
        std::uint8_t portamento_key = 60;
        std::uint8_t portamento_time = 0;
        std::int16_t sweep_pitch = 0;
        sound::LfoParam mod;
        std::uint16_t channel_mask = 0xFFFF;
        std::int32_t wait = 0;
        std::uint32_t cur = 0;  // sequence-relative
        // Three slots shared in number with loop_count, so depth may index them only while it is
        // 0, 1 or 2. At 3 the stack is full, and std::array's operator[] does no check of its own.
        std::array<std::uint32_t, 3> call_stack{};
        std::array<std::uint8_t, 3> loop_count{};
        std::uint8_t depth = 0;
        // An index into channels_, with -1 for an empty list. If head is 4, channels_[4].next is 9
        // and channels_[9].next is -1, the track holds channels 4 and 9. Assigning a fresh Track{}
        // resets head to -1 without touching those channels, so unlink them first or they still
        // name this track.
        int head = -1;  // first channel of its list
    };

    struct Channel {
        bool active = false;
        bool start = false;
        bool auto_sweep = true;
        std::uint8_t sync = 0;
        std::uint8_t type = 0;  // 0 PCM, 1 PSG, 2 noise
        sound::Envelope env;
        std::uint8_t pan_range = 127;
        std::uint8_t root_key = 60;
        std::uint8_t key = 60;
        std::uint8_t velocity = 127;
        std::int8_t init_pan = 0;
        std::int8_t user_pan = 0;
        std::int16_t user_decay = 0;
        std::int16_t user_decay2 = 0;
        std::int16_t user_pitch = 0;
        std::int32_t sweep_counter = 0;
        std::int32_t sweep_length = 0;
        std::int16_t sweep_pitch = 0;
        std::uint8_t priority = 0;
        // Unsigned, while init_pan and user_pan are signed, so a sum of those needs an offset or
        // clamp before it is stored: -20 would become 236.
        std::uint8_t pan = 0;
        std::uint16_t volume = 0;
        std::uint16_t timer = 0;
        sound::Lfo lfo;
        std::int32_t length = 0;
        std::uint16_t base_timer = 0;
        const sound::Wave* wave = nullptr;
        std::uint8_t duty = 0;
        int track = -1;  // the track whose list holds it; -1 once freed
        int owner = -1;  // the track that started it, kept after a free
        int next = -1;
    };

    // Type, wave, duty and timer are copies separate from those in Channel, so changing a Channel
    // has no effect on the output until the values are carried over here.
    struct Hardware {
        bool playing = false;  // outputs samples
        bool busy = false;     // what the driver reads back
        std::uint8_t type = 0;
        const sound::Wave* wave = nullptr;
        std::uint8_t duty = 0;
        std::uint16_t timer = 0x10;
        // 64 bits wide, so multiplying the 32-bit current by it is done in 64 bits and does not
        // overflow at 32.
        std::int64_t mul_left = 0;
        std::int64_t mul_right = 0;
        std::uint8_t shift = 0;
        std::uint32_t clock = 0;
        std::int64_t pos = 0;
        // All 15 low bits are set. A shift register with XOR feedback needs a nonzero start,
        // because from zero it would produce zeros forever.
        std::uint16_t lfsr = 0x7FFF;
        std::int32_t current = 0;
        int owner = -1;
    };

    template <class I>
    Track& trk(I i) {
        // The cast lets callers index with signed or unsigned types, but it also turns -1 into a
        // huge index that goes unchecked. Test head, next, track and owner for -1 before passing
        // them to these helpers.
        return tracks_[static_cast<std::size_t>(i)];
    }
    template <class I>
    Channel& chn(I i) {
        return channels_[static_cast<std::size_t>(i)];
    }
    template <class I>
    Hardware& hw(I i) {
        return hardware_[static_cast<std::size_t>(i)];
    }

    // frame order
    void frame();
    void update_hardware();
    void seq_main();
    void ex_channel_main();
    std::uint16_t random();

    // the player
    void prepare();
    void stop_player();
    void stop_track(int index);
    bool step_ticks();
    int step_track(int index);
    void update_track_channels(int index, bool release);
    void release_track_channels(int index, int release);
    void free_track_channels(int index);
    void mute_track(int index, int mode);
    void play_note(int index, int key, int velocity, int length);
    void note_command(int index, std::uint8_t cmd, bool run, int value_type);
    std::int16_t* variable(int number);

    // reading
    std::uint8_t read_u8(Track& t);
    // The readers take the Track by non-const reference so that cur can move past what was read.
    // Call them in the order the data is stored, in separate statements, since C++ does not fix
    // the order in which function arguments are evaluated.
    std::uint16_t read_u16(Track& t);
    std::uint32_t read_u24(Track& t);
    std::int32_t read_vlv(Track& t);
    std::int32_t parse_value(Track& t, int type);

    // channels
    void channel_callback(int channel, int status);
    int alloc_channel(std::uint16_t mask, int priority, int track);
    bool note_on(int channel, int key, int velocity, int length, const sound::Region& region,
                 int track, bool built_in);
    void set_hardware_volume(Hardware& h, std::uint16_t volume, std::uint8_t pan);

    // mixing
    void advance(Hardware& h);
    void mix(std::int16_t* out);

    sound::Bank bank_;
    bool has_bank_ = false;
    std::array<sound::WaveArchive, 4> archives_;
    sound::Wave built_in_;
    Bytes sequence_;  // the sequence data alone
    std::uint16_t player_mask_ = 0;

    // player state
    bool player_active_ = false;
    bool prepared_ = false;
    std::uint8_t prio_ = 64;
    std::uint8_t player_volume_ = 127;
    std::int16_t ext_fader_ = 0;
    std::uint16_t tempo_ = 120;
    std::uint16_t tempo_counter_ = 240;
    std::array<Track, 16> tracks_{};
    std::array<std::int16_t, 16> local_vars_{};
    std::array<std::int16_t, 16> global_vars_{};
    // A constant start, so random() does not depend on the time of day for its first state.
    std::uint32_t random_state_ = 0x12345678;

    std::array<Channel, 16> channels_{};
    std::array<Hardware, 16> hardware_{};

    // options and output
    std::optional<std::int32_t> solo_;
    // A set keeps the cues sorted and drops duplicates, so a position given twice counts once.
    std::set<std::uint64_t> cues_;
    bool clicks_ = false;
    std::uint64_t stop_sample_ = 0;
    std::uint64_t default_length_ = 0;
    // Positions are unsigned 64-bit values, so compare before subtracting: 5 - 8 wraps to a number
    // near the top of the range instead of -3.
    std::uint64_t sample_ = 0;
    std::uint64_t next_frame_clock_ = 0;
    std::uint64_t stopped_at_ = 0;
    bool stopped_ = false;
    std::vector<std::uint64_t> click_starts_;    // samples, ascending
    std::vector<std::uint64_t> pending_clicks_;  // cued notes of this frame
    bool ended_ = false;

    std::vector<std::string> song_warnings_;
    std::set<std::uint32_t> built_in_programs_;
    // Holds a track index once, however often that track is added.
    std::set<int> runaway_tracks_;
};

}  // namespace quorvel
