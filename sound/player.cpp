// The driver's player, channels and the hardware mixer. The player reads the
// sequence as the driver does, byte by byte and not through the model's
// decoder, since the driver reads every opcode, known or not, by its class.
// Where the driver would read outside the data, index past a table or run
// forever, a bound takes over: bytes past the data read as End, and a track
// that plays too many commands without waiting is stopped.
#include "sound/player.h"

#include <algorithm>
#include <limits>

#include "model/first_pass.h"
#include "model/sseq_file.h"
#include "sound/tables.h"

namespace quorvel {

namespace {

constexpr std::uint64_t CLOCKS_PER_SAMPLE = 1024;
constexpr std::uint64_t CLOCKS_PER_FRAME = 2728 * 64;
constexpr std::uint16_t TIMER_RATE = 240;
// Far beyond what any real track plays in one tick; the driver would loop
// forever on a track that jumps to itself without waiting.
constexpr int MAX_COMMANDS_PER_TICK = 1 << 14;
constexpr std::uint8_t SYNC_START = 1;
constexpr std::uint8_t SYNC_STOP = 2;
constexpr std::uint8_t SYNC_TIMER = 4;
constexpr std::uint8_t SYNC_VOLUME = 8;
constexpr std::uint8_t SYNC_PAN = 16;
constexpr std::uint16_t PSG_TIMER = 8006;
// The click: a short burst of a high square that dies away, on both sides.
constexpr std::uint64_t CLICK_SAMPLES = 96;
constexpr std::int32_t CLICK_LEVEL = 0x2800;

enum ValueType { VAL_U8, VAL_U16, VAL_VLV, VAL_RANDOM, VAL_VARIABLE };

// A square at the PSG's pitch (8 samples a cycle at the PSG timer) that any
// channel can play, so a song with no bank still has its rhythm and pitch.
sound::Wave built_in_wave() {
    sound::Wave w;
    w.format = sound::WaveFormat::PCM16;
    w.loop = true;
    w.timer = PSG_TIMER;
    w.loop_start = 0;
    w.samples = {-0x3000, -0x3000, -0x3000, -0x3000, 0x3000, 0x3000, 0x3000, 0x3000};
    return w;
}

sound::Region built_in_region() {
    sound::Region r;
    r.type = 1;
    r.root_key = 60;
    r.attack = 127;
    r.decay = 100;
    r.sustain = 80;
    r.release = 118;
    r.pan = 64;
    return r;
}

std::int32_t click_value(std::uint64_t age) {
    const std::int32_t level =
        static_cast<std::int32_t>(CLICK_LEVEL * (CLICK_SAMPLES - age) / CLICK_SAMPLES);
    return (age / 4) % 2 == 0 ? level : -level;
}

// Seconds from tick 0 to `tick` by a tempo map of (tick, tempo) changes.
double seconds_at(std::vector<std::pair<std::uint64_t, std::uint32_t>> tempo, std::uint64_t tick) {
    std::stable_sort(tempo.begin(), tempo.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double seconds = 0;
    std::uint64_t at = 0;
    std::uint32_t bpm = 120;
    for (const auto& [t, b] : tempo) {
        if (t >= tick) {
            break;
        }
        if (t > at) {
            if (bpm == 0) {
                return std::numeric_limits<double>::infinity();
            }
            seconds += static_cast<double>(t - at) * TIMER_RATE / (bpm * SOUND_FRAME_RATE);
            at = t;
        }
        bpm = b;
    }
    if (tick > at) {
        if (bpm == 0) {
            return std::numeric_limits<double>::infinity();
        }
        seconds += static_cast<double>(tick - at) * TIMER_RATE / (bpm * SOUND_FRAME_RATE);
    }
    return seconds;
}

std::uint64_t first_pass_samples(const SseqFile& file) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempo;
    std::uint64_t end = 0;
    for (const TrackStart& start : track_starts(file)) {
        if (!start.allocated) {
            continue;
        }
        FirstPass pass(file, start);
        PlayedCommand played;
        while (pass.step(played)) {
            if (played.op == OP_TEMPO && !played.variable) {
                tempo.emplace_back(played.tick, static_cast<std::uint32_t>(played.value) & 0xFFFF);
            }
        }
        end = std::max(end, pass.summary().end_tick);
    }
    // One frame more: what a tick plays sounds from the next frame on.
    const double seconds = seconds_at(tempo, end) + 1 / SOUND_FRAME_RATE;
    return static_cast<std::uint64_t>(std::min(seconds, MAX_DEFAULT_SECONDS) * SOUND_RATE);
}

std::string program_list(const std::set<std::uint32_t>& programs) {
    std::string text;
    for (std::uint32_t p : programs) {
        text += (text.empty() ? "" : ", ") + std::to_string(p);
    }
    return text;
}

}  // namespace

// ---- setup ----

Player::Player(const SongSound& song, const RenderOptions& options)
    : solo_(options.solo_track),
      cues_(options.cue_offsets.begin(), options.cue_offsets.end()),
      clicks_(options.cue_clicks),
      stop_sample_(options.stop_sample),
      song_warnings_(song.warnings) {
    SseqFile file;
    file.load_bytes(song.sequence);
    sequence_.assign(file.data.begin() + file.seq_offset,
                     file.data.begin() + file.seq_offset + file.seq_size);
    default_length_ = first_pass_samples(file);
    built_in_ = built_in_wave();
    if (!song.bank.empty()) {
        bank_ = sound::Bank(song.bank);
        has_bank_ = bank_.valid();
        if (!has_bank_) {
            song_warnings_.push_back(
                "The bank is damaged; every note plays with the built-in square.");
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!song.wave_archives[i].empty()) {
            archives_[i] = sound::WaveArchive(song.wave_archives[i]);
        }
    }
    player_mask_ = song.channel_mask;
    prio_ = song.channel_priority;
    ext_fader_ = sound_tables::DECIBEL[std::min<std::uint8_t>(song.volume, 127)];
    local_vars_.fill(-1);
    global_vars_.fill(-1);
    if (options.start_sample > 0) {
        std::vector<std::int16_t> discard(2 * 4096);
        std::uint64_t left = options.start_sample;
        while (left > 0 && !finished()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096));
            const std::size_t done = render(discard.data(), n);
            left -= n;
            if (done < n) {
                break;
            }
        }
    }
}

std::vector<std::string> Player::warnings() const {
    std::vector<std::string> all = song_warnings_;
    if (!built_in_programs_.empty()) {
        const bool one = built_in_programs_.size() == 1;
        all.push_back(std::string(one ? "Program " : "Programs ") +
                      program_list(built_in_programs_) + (one ? " plays" : " play") +
                      " with the built-in square: " + (one ? "its" : "their") +
                      " instrument or wave is missing.");
    }
    for (int t : runaway_tracks_) {
        all.push_back("Track " + std::to_string(t) +
                      " plays on without ever waiting; it was stopped.");
    }
    return all;
}

bool Player::finished() const {
    if (ended_) {
        return true;
    }
    if (player_active_ || !prepared_) {
        return false;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        if (channels_[i].active || hardware_[i].playing || channels_[i].sync != 0) {
            return false;
        }
    }
    return click_starts_.empty() || click_starts_.back() + CLICK_SAMPLES <= sample_;
}

// ---- one frame, in the driver's order ----

void Player::frame() {
    update_hardware();
    if (!prepared_) {
        prepare();
    }
    if (stop_sample_ != 0 && !stopped_ && sample_ >= stop_sample_) {
        stopped_ = true;
        stopped_at_ = sample_;
        if (player_active_) {
            stop_player();
        }
    }
    seq_main();
    ex_channel_main();
    random();
}

std::uint16_t Player::random() {
    random_state_ = random_state_ * 1664525u + 1013904223u;
    return static_cast<std::uint16_t>(random_state_ >> 16);
}

void Player::update_hardware() {
    for (std::size_t i = 0; i < 16; ++i) {
        Channel& c = chn(i);
        Hardware& h = hw(i);
        if (c.sync == 0) {
            continue;
        }
        if (c.sync & SYNC_STOP) {
            h.busy = false;
            h.playing = false;
            h.current = 0;
        }
        if (c.sync & SYNC_START) {
            h.type = c.type;
            h.wave = c.wave;
            h.duty = c.duty;
            h.timer = std::max<std::uint16_t>(c.timer, 1);
            set_hardware_volume(h, c.volume, c.pan);
            h.clock = 0;
            // Sound starts after 1 sample (PSG, noise), 3 (PCM) or 11 (ADPCM).
            h.pos = c.type != 0                                              ? -1
                    : (c.wave && c.wave->format == sound::WaveFormat::ADPCM) ? -11
                                                                             : -3;
            h.lfsr = 0x7FFF;
            h.current = 0;
            h.owner = c.owner;
        } else {
            if (c.sync & SYNC_TIMER) {
                h.timer = std::max<std::uint16_t>(c.timer, 1);
            }
            if (c.sync & (SYNC_VOLUME | SYNC_PAN)) {
                set_hardware_volume(h, c.volume, c.pan);
            }
        }
    }
    for (std::size_t i = 0; i < 16; ++i) {
        Channel& c = chn(i);
        if (c.sync & SYNC_START) {
            hw(i).busy = true;
            hw(i).playing = true;
        }
        c.sync = 0;
    }
}

void Player::set_hardware_volume(Hardware& h, std::uint16_t volume, std::uint8_t pan) {
    // Register values 0..126 mean themselves, 127 means 128.
    const std::int64_t n = (volume & 0x7F) == 127 ? 128 : (volume & 0x7F);
    const std::int64_t p = pan == 127 ? 128 : pan;
    h.mul_left = n * (128 - p);
    h.mul_right = n * p;
    h.shift = sound_tables::DIVIDER_SHIFT[(volume >> 8) & 3];
}

void Player::seq_main() {
    if (!player_active_) {
        return;
    }
    int ticks = 0;
    while (tempo_counter_ >= TIMER_RATE) {
        tempo_counter_ = static_cast<std::uint16_t>(tempo_counter_ - TIMER_RATE);
        ++ticks;
    }
    for (int i = 0; i < ticks; ++i) {
        if (step_ticks()) {
            stop_player();
            break;
        }
    }
    // The tempo ratio stays 256, so the counter grows by the tempo.
    tempo_counter_ = static_cast<std::uint16_t>(tempo_counter_ + tempo_);
    if (player_active_) {
        for (int i = 0; i < 16; ++i) {
            if (trk(i).active) {
                update_track_channels(i, true);
            }
        }
    }
}

void Player::ex_channel_main() {
    for (int i = 0; i < 16; ++i) {
        Channel& c = chn(i);
        if (!c.active) {
            continue;
        }
        if (c.start) {
            c.sync |= SYNC_START;
            c.start = false;
        } else if (!hw(i).busy) {
            channel_callback(i, 1);
            c.volume = 0;
            c.active = false;
            continue;
        }
        std::int32_t vol = sound::decibel_square(c.velocity);
        std::int32_t pitch = (c.key - c.root_key) * 64;
        vol += c.env.step();
        const std::int32_t sweep =
            sound::sweep_term(c.sweep_pitch, c.sweep_length, c.sweep_counter);
        // The counter moves while a sweep is under way, even where its term truncates to 0.
        if (c.sweep_pitch != 0 && c.sweep_counter < c.sweep_length && c.auto_sweep) {
            ++c.sweep_counter;
        }
        pitch += sweep;
        vol += c.user_decay + c.user_decay2;
        pitch += c.user_pitch;
        const std::int32_t lfo = c.lfo.step();
        std::int32_t pan = 0;
        switch (c.lfo.param.target) {
            case 1:
                if (vol > -0x8000) {
                    vol += lfo;
                }
                break;
            case 2:
                pan += lfo;
                break;
            case 0:
                pitch += lfo;
                break;
            default:
                break;
        }
        pan += c.init_pan;
        if (c.pan_range != 127) {
            pan = (pan * c.pan_range + 0x40) >> 7;
        }
        pan += c.user_pan;
        if (c.env.state == sound::EnvState::RELEASE && vol <= -723) {
            c.sync = SYNC_STOP;
            channel_callback(i, 1);
            c.volume = 0;
            c.active = false;
            continue;
        }
        const std::uint16_t volume = sound::calc_channel_volume(vol);
        std::uint16_t timer = sound::calc_timer(c.base_timer, pitch);
        if (c.type == 1) {
            timer &= 0xFFFC;
        }
        pan = std::clamp(pan + 0x40, 0, 127);
        if (volume != c.volume) {
            c.volume = volume;
            c.sync |= SYNC_VOLUME;
        }
        if (timer != c.timer) {
            c.timer = timer;
            c.sync |= SYNC_TIMER;
        }
        if (pan != c.pan) {
            c.pan = static_cast<std::uint8_t>(pan);
            c.sync |= SYNC_PAN;
        }
    }
}

// ---- the player ----

void Player::prepare() {
    prepared_ = true;
    player_active_ = true;
    trk(0) = Track{};
    trk(0).active = true;
    trk(0).started = true;
    trk(0).cur = 0;
    if (!sequence_.empty() && sequence_[0] == 0xFE) {
        trk(0).cur = 1;
        std::uint16_t mask = static_cast<std::uint16_t>(read_u16(trk(0)) >> 1);
        for (int t = 1; mask != 0 && t < 16; ++t, mask >>= 1) {
            if (mask & 1) {
                trk(t) = Track{};
                trk(t).active = true;
            }
        }
    }
    if (player_mask_ != 0) {
        for (Track& t : tracks_) {
            if (t.active) {
                t.channel_mask = player_mask_;
            }
        }
    }
}

void Player::stop_player() {
    for (int i = 0; i < 16; ++i) {
        stop_track(i);
    }
    player_active_ = false;
}

void Player::stop_track(int index) {
    if (!trk(index).active) {
        return;
    }
    release_track_channels(index, -1);
    free_track_channels(index);
    trk(index).active = false;
}

bool Player::step_ticks() {
    bool playing = false;
    for (int i = 0; i < 16; ++i) {
        Track& t = trk(i);
        if (t.active && t.started) {
            if (step_track(i) != 0) {
                stop_track(i);
            } else {
                playing = true;
            }
        }
    }
    return !playing;
}

void Player::update_track_channels(int index, bool release) {
    Track& t = trk(index);
    std::int32_t vol = sound::decibel_square(t.volume) + sound::decibel_square(t.expression) +
                       sound::decibel_square(player_volume_);
    std::int32_t fader = ext_fader_;
    const std::int32_t pitch = (t.pitch_bend * (t.bend_range << 6)) >> 7;
    std::int32_t pan = t.pan;
    if (t.pan_range != 127) {
        pan = (pan * t.pan_range + 0x40) >> 7;
    }
    vol = std::max(vol, -0x8000);
    fader = std::max(fader, -0x8000);
    pan = std::clamp(pan, -128, 127);
    for (int c = t.head; c >= 0; c = chn(c).next) {
        Channel& ch = chn(c);
        ch.user_decay2 = static_cast<std::int16_t>(fader);
        if (ch.env.state == sound::EnvState::RELEASE) {
            continue;
        }
        ch.user_decay = static_cast<std::int16_t>(vol);
        ch.user_pitch = static_cast<std::int16_t>(pitch);
        ch.user_pan = static_cast<std::int8_t>(pan);
        ch.pan_range = t.pan_range;
        ch.lfo.param = t.mod;
        if (ch.length == 0 && release) {
            ch.priority = 1;
            ch.env.state = sound::EnvState::RELEASE;
        }
    }
}

void Player::release_track_channels(int index, int release) {
    update_track_channels(index, false);
    for (int c = trk(index).head; c >= 0; c = chn(c).next) {
        Channel& ch = chn(c);
        if (ch.active) {
            if (release >= 0) {
                ch.env.release = sound::decay_coeff(static_cast<std::uint8_t>(release & 0xFF));
            }
            ch.priority = 1;
            ch.env.state = sound::EnvState::RELEASE;
        }
    }
}

void Player::free_track_channels(int index) {
    for (int c = trk(index).head; c >= 0;) {
        const int next = chn(c).next;
        chn(c).track = -1;
        c = next;
    }
    trk(index).head = -1;
}

void Player::mute_track(int index, int mode) {
    Track& t = trk(index);
    switch (mode) {
        case 0:
            t.muted = false;
            break;
        case 1:
            t.muted = true;
            break;
        case 2:
            t.muted = true;
            release_track_channels(index, -1);
            break;
        case 3:
            t.muted = true;
            release_track_channels(index, 127);
            free_track_channels(index);
            break;
        default:
            break;
    }
}

std::int16_t* Player::variable(int number) {
    if (number < 16) {
        return &local_vars_[static_cast<std::size_t>(number)];
    }
    // The driver has 16 global variables; a larger number reads past them, here nothing.
    if (number < 32) {
        return &global_vars_[static_cast<std::size_t>(number - 16)];
    }
    return nullptr;
}

// ---- reading the sequence ----

std::uint8_t Player::read_u8(Track& t) {
    if (t.cur >= sequence_.size()) {
        return 0xFF;
    }
    return sequence_[t.cur++];
}

std::uint16_t Player::read_u16(Track& t) {
    const std::uint16_t lo = read_u8(t);
    return static_cast<std::uint16_t>(lo | read_u8(t) << 8);
}

std::uint32_t Player::read_u24(Track& t) {
    std::uint32_t v = read_u8(t);
    v |= std::uint32_t{read_u8(t)} << 8;
    v |= std::uint32_t{read_u8(t)} << 16;
    return v;
}

std::int32_t Player::read_vlv(Track& t) {
    std::uint32_t v = 0;
    // The driver reads on while the high bit is set; four bytes hold every real length.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = read_u8(t);
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return static_cast<std::int32_t>(v);
}

std::int32_t Player::parse_value(Track& t, int type) {
    switch (type) {
        case VAL_U8:
            return read_u8(t);
        case VAL_U16:
            return read_u16(t);
        case VAL_VLV:
            return read_vlv(t);
        case VAL_VARIABLE: {
            const std::int16_t* v = variable(read_u8(t));
            return v ? *v : 0;
        }
        case VAL_RANDOM: {
            const std::int32_t lo = static_cast<std::int16_t>(read_u16(t));
            const std::int32_t hi = static_cast<std::int16_t>(read_u16(t));
            const std::int32_t ran = random();
            return static_cast<std::int32_t>((std::int64_t{ran} * (hi - lo + 1)) >> 16) + lo;
        }
        default:
            return 0;
    }
}

// ---- channels ----

void Player::channel_callback(int channel, int status) {
    Channel& c = chn(channel);
    if (c.track < 0) {
        if (status == 1) {
            c.priority = 0;
        }
        return;
    }
    Track& t = trk(c.track);
    if (status == 1) {
        c.priority = 0;
    }
    if (t.head == channel) {
        t.head = c.next;
    } else {
        for (int p = t.head; p >= 0; p = chn(p).next) {
            if (chn(p).next == channel) {
                chn(p).next = c.next;
                break;
            }
        }
    }
    if (status == 1) {
        c.track = -1;
    }
}

// No channel is ever locked here, so the player's mask flag, which only
// lifts weak locks, changes nothing.
int Player::alloc_channel(std::uint16_t mask, int priority, int track) {
    std::array<sound::ChannelSlot, 16> slots{};
    for (std::size_t i = 0; i < 16; ++i) {
        slots[i] = {chn(i).priority, chn(i).volume};
    }
    const auto chosen = sound::choose_channel(slots, mask, priority);
    if (!chosen) {
        return -1;
    }
    const int i = *chosen;
    Channel& c = chn(i);
    if (c.track >= 0) {
        channel_callback(i, 0);
    }
    Channel fresh;
    fresh.sync = SYNC_STOP;
    fresh.track = track;
    fresh.owner = track;
    fresh.priority = static_cast<std::uint8_t>(priority);
    fresh.volume = 127;
    fresh.env.attack = sound::attack_coeff(127);
    fresh.env.decay = sound::decay_coeff(127);
    fresh.env.sustain = 127;
    fresh.env.release = sound::decay_coeff(127);
    c = fresh;
    return i;
}

bool Player::note_on(int channel, int key, int velocity, int length, const sound::Region& region,
                     int track, bool built_in) {
    Channel& c = chn(channel);
    std::uint8_t release = region.release;
    if (release == 0xFF) {
        length = -1;
        release = 0;
    }
    const sound::Wave* wave = nullptr;
    switch (region.type) {
        case 1:
            if (built_in) {
                wave = &built_in_;
            } else if (region.archive < 4) {
                bool damaged = false;
                wave = archives_[region.archive].wave(region.wave, damaged);
                if (!archives_[region.archive].valid() || damaged) {
                    built_in_programs_.insert(trk(track).program);
                    wave = &built_in_;
                }
            } else {
                built_in_programs_.insert(trk(track).program);
                wave = &built_in_;
            }
            if (wave == nullptr) {
                return false;
            }
            c.type = 0;
            c.wave = wave;
            c.base_timer = wave->timer;
            break;
        case 2:
            if (channel < 8 || channel > 13) {
                return false;
            }
            c.type = 1;
            c.duty = static_cast<std::uint8_t>(region.wave & 7);
            c.base_timer = PSG_TIMER;
            break;
        case 3:
            if (channel < 14) {
                return false;
            }
            c.type = 2;
            c.base_timer = PSG_TIMER;
            break;
        default:
            return false;
    }
    c.env.attenuation = -92544;
    c.env.state = sound::EnvState::ATTACK;
    c.length = length;
    c.lfo.counter = 0;
    c.lfo.delay_counter = 0;
    c.start = true;
    c.active = true;
    c.key = static_cast<std::uint8_t>(key);
    c.root_key = region.root_key;
    c.velocity = static_cast<std::uint8_t>(velocity);
    c.env.attack = sound::attack_coeff(region.attack);
    c.env.decay = sound::decay_coeff(region.decay);
    c.env.sustain = region.sustain;
    c.env.release = sound::decay_coeff(release);
    c.init_pan = static_cast<std::int8_t>(region.pan - 0x40);
    return true;
}

void Player::play_note(int index, int key, int velocity, int length) {
    Track& t = trk(index);
    int index_c = -1;
    if (t.tie && t.head >= 0) {
        index_c = t.head;
        chn(index_c).key = static_cast<std::uint8_t>(key);
        chn(index_c).velocity = static_cast<std::uint8_t>(velocity);
    }
    if (index_c < 0) {
        sound::Region region;
        bool built_in = false;
        const sound::Lookup found =
            has_bank_ ? bank_.read(t.program, static_cast<std::uint8_t>(key), region)
                      : sound::Lookup::DAMAGED;
        if (found == sound::Lookup::NOTHING) {
            return;
        }
        if (found == sound::Lookup::DAMAGED) {
            if (has_bank_) {
                built_in_programs_.insert(t.program);
            }
            region = built_in_region();
            built_in = true;
        }
        std::uint16_t allowed = 0;
        switch (region.type) {
            case 1:
            case 4:
                allowed = 0xFFFF;
                break;
            case 2:
                allowed = 0x3F00;
                break;
            case 3:
                allowed = 0xC000;
                break;
            default:
                return;
        }
        allowed &= t.channel_mask;
        index_c = alloc_channel(allowed, prio_ + t.priority, index);
        if (index_c < 0) {
            return;
        }
        if (!note_on(index_c, key, velocity, t.tie ? -1 : length, region, index, built_in)) {
            chn(index_c).priority = 0;
            chn(index_c).track = -1;
            return;
        }
        chn(index_c).next = t.head;
        t.head = index_c;
    }
    Channel& c = chn(index_c);
    if (t.attack != 0xFF) {
        c.env.attack = sound::attack_coeff(t.attack);
    }
    if (t.decay != 0xFF) {
        c.env.decay = sound::decay_coeff(t.decay);
    }
    if (t.sustain != 0xFF) {
        c.env.sustain = t.sustain;
    }
    if (t.release != 0xFF) {
        c.env.release = sound::decay_coeff(t.release);
    }
    c.sweep_pitch = t.sweep_pitch;
    if (t.portamento) {
        c.sweep_pitch = static_cast<std::int16_t>(c.sweep_pitch + ((t.portamento_key - key) << 6));
    }
    if (t.portamento_time == 0) {
        c.sweep_length = length;
        c.auto_sweep = false;
    } else {
        const std::int32_t sweep = c.sweep_pitch < 0 ? -c.sweep_pitch : c.sweep_pitch;
        c.sweep_length = (t.portamento_time * t.portamento_time * sweep) >> 11;
    }
    c.sweep_counter = 0;
}

int Player::step_track(int index) {
    Track& t = trk(index);
    for (int c = t.head; c >= 0; c = chn(c).next) {
        Channel& ch = chn(c);
        if (ch.length > 0) {
            --ch.length;
        }
        if (!ch.auto_sweep && ch.sweep_counter < ch.sweep_length) {
            ++ch.sweep_counter;
        }
    }
    if (t.note_finish_wait) {
        if (t.head >= 0) {
            return 0;
        }
        t.note_finish_wait = false;
    }
    if (t.wait > 0) {
        if (--t.wait > 0) {
            return 0;
        }
    }
    int commands = 0;
    while (t.wait == 0 && !t.note_finish_wait) {
        if (++commands > MAX_COMMANDS_PER_TICK) {
            runaway_tracks_.insert(index);
            return -1;
        }
        const std::uint32_t at = t.cur;
        bool run = true;
        int value_type = -1;
        std::uint8_t cmd = read_u8(t);
        if (cmd == 0xA2) {
            cmd = read_u8(t);
            run = t.cmp;
        }
        if (cmd == 0xA0) {
            cmd = read_u8(t);
            value_type = VAL_RANDOM;
        }
        if (cmd == 0xA1) {
            cmd = read_u8(t);
            value_type = VAL_VARIABLE;
        }
        if ((cmd & 0x80) == 0) {
            if (clicks_ && (cues_.count(at) != 0 || cues_.count(t.cur - 1) != 0)) {
                pending_clicks_.push_back(at);
            }
            note_command(index, cmd, run, value_type);
            continue;
        }
        const auto value = [&](int fallback) {
            return parse_value(t, value_type >= 0 ? value_type : fallback);
        };
        switch (cmd & 0xF0) {
            case 0x80: {
                const std::int32_t par = value(VAL_VLV);
                if (!run) {
                    break;
                }
                if (cmd == 0x80) {
                    t.wait = par;
                } else if (cmd == 0x81 && par < 0x10000) {
                    t.program = static_cast<std::uint16_t>(par);
                }
                break;
            }
            case 0x90: {
                if (cmd == 0x93) {
                    const std::uint8_t n = read_u8(t);
                    const std::uint32_t off = read_u24(t);
                    if (run && n < 16 && n != index && trk(n).active) {
                        release_track_channels(n, -1);
                        free_track_channels(n);
                        trk(n).cur = off;
                        trk(n).started = true;
                    }
                } else if (cmd == 0x94) {
                    const std::uint32_t off = read_u24(t);
                    if (run) {
                        t.cur = off;
                    }
                } else if (cmd == 0x95) {
                    const std::uint32_t off = read_u24(t);
                    if (run && t.depth < 3) {
                        t.call_stack[t.depth++] = t.cur;
                        t.cur = off;
                    }
                }
                break;
            }
            case 0xC0:
            case 0xD0: {
                const std::uint8_t par = static_cast<std::uint8_t>(value(VAL_U8));
                if (!run) {
                    break;
                }
                switch (cmd) {
                    case 0xC0:
                        t.pan = static_cast<std::int8_t>(par - 0x40);
                        break;
                    case 0xC1:
                        t.volume = par;
                        break;
                    case 0xC2:
                        player_volume_ = par;
                        break;
                    case 0xC3:
                        t.transpose = static_cast<std::int8_t>(par);
                        break;
                    case 0xC4:
                        t.pitch_bend = static_cast<std::int8_t>(par);
                        break;
                    case 0xC5:
                        t.bend_range = par;
                        break;
                    case 0xC6:
                        t.priority = par;
                        break;
                    case 0xC7:
                        t.note_wait = (par & 1) != 0;
                        break;
                    case 0xC8:
                        t.tie = (par & 1) != 0;
                        release_track_channels(index, -1);
                        free_track_channels(index);
                        break;
                    case 0xC9:
                        t.portamento_key = static_cast<std::uint8_t>(par + t.transpose);
                        t.portamento = true;
                        break;
                    case 0xCA:
                        t.mod.depth = par;
                        break;
                    case 0xCB:
                        t.mod.speed = par;
                        break;
                    case 0xCC:
                        t.mod.target = par;
                        break;
                    case 0xCD:
                        t.mod.range = par;
                        break;
                    case 0xCE:
                        t.portamento = (par & 1) != 0;
                        break;
                    case 0xCF:
                        t.portamento_time = par;
                        break;
                    case 0xD0:
                        t.attack = par;
                        break;
                    case 0xD1:
                        t.decay = par;
                        break;
                    case 0xD2:
                        t.sustain = par;
                        break;
                    case 0xD3:
                        t.release = par;
                        break;
                    case 0xD4:
                        if (t.depth < 3) {
                            t.call_stack[t.depth] = t.cur;
                            t.loop_count[t.depth] = par;
                            ++t.depth;
                        }
                        break;
                    case 0xD5:
                        t.expression = par;
                        break;
                    case 0xD7:
                        mute_track(index, par);
                        break;
                    default:
                        break;
                }
                break;
            }
            case 0xE0: {
                const std::int16_t par = static_cast<std::int16_t>(value(VAL_U16));
                if (!run) {
                    break;
                }
                if (cmd == 0xE3) {
                    t.sweep_pitch = par;
                } else if (cmd == 0xE1) {
                    tempo_ = static_cast<std::uint16_t>(par);
                } else if (cmd == 0xE0) {
                    t.mod.delay = static_cast<std::uint16_t>(par);
                }
                break;
            }
            case 0xB0: {
                const int number = read_u8(t);
                const std::int16_t par = static_cast<std::int16_t>(value(VAL_U16));
                std::int16_t* v = variable(number);
                if (!run || v == nullptr) {
                    break;
                }
                const std::int32_t cur = *v;
                switch (cmd) {
                    case 0xB0:
                        *v = par;
                        break;
                    case 0xB1:
                        *v = static_cast<std::int16_t>(cur + par);
                        break;
                    case 0xB2:
                        *v = static_cast<std::int16_t>(cur - par);
                        break;
                    case 0xB3:
                        *v = static_cast<std::int16_t>(cur * par);
                        break;
                    case 0xB4:
                        if (par != 0) {
                            *v = static_cast<std::int16_t>(cur / par);
                        }
                        break;
                    case 0xB5:
                        // Shifts of 16 or more clear the value, as a 16-bit store keeps.
                        if (par >= 0) {
                            *v = static_cast<std::int16_t>(
                                par >= 32 ? 0 : static_cast<std::uint32_t>(cur) << par);
                        } else {
                            *v = static_cast<std::int16_t>(cur >> std::min(-par, 31));
                        }
                        break;
                    case 0xB6: {
                        const bool neg = par < 0;
                        const std::int32_t range = neg ? -par : par;
                        std::int32_t r =
                            static_cast<std::int32_t>((std::int64_t{random()} * (range + 1)) >> 16);
                        *v = static_cast<std::int16_t>(neg ? -r : r);
                        break;
                    }
                    case 0xB8:
                        t.cmp = cur == par;
                        break;
                    case 0xB9:
                        t.cmp = cur >= par;
                        break;
                    case 0xBA:
                        t.cmp = cur > par;
                        break;
                    case 0xBB:
                        t.cmp = cur <= par;
                        break;
                    case 0xBC:
                        t.cmp = cur < par;
                        break;
                    case 0xBD:
                        t.cmp = cur != par;
                        break;
                    default:
                        break;
                }
                break;
            }
            case 0xF0:
                if (!run) {
                    break;
                }
                if (cmd == 0xFD) {
                    if (t.depth != 0) {
                        t.cur = t.call_stack[--t.depth];
                    }
                } else if (cmd == 0xFC) {
                    if (t.depth == 0) {
                        break;
                    }
                    std::uint8_t count = t.loop_count[t.depth - 1];
                    if (count != 0 && --count == 0) {
                        --t.depth;
                        break;
                    }
                    t.loop_count[t.depth - 1] = count;
                    t.cur = t.call_stack[t.depth - 1];
                } else if (cmd == 0xFF) {
                    return -1;
                }
                break;
            default:
                break;
        }
    }
    return 0;
}

void Player::note_command(int index, std::uint8_t cmd, bool run, int value_type) {
    Track& t = trk(index);
    const std::int32_t velocity = read_u8(t);
    const std::int32_t length = parse_value(t, value_type >= 0 ? value_type : VAL_VLV);
    if (!run) {
        return;
    }
    const int key = std::clamp(cmd + t.transpose, 0, 127);
    if (!t.muted) {
        play_note(index, key, velocity, length > 0 ? length : -1);
    }
    t.portamento_key = static_cast<std::uint8_t>(key);
    if (t.note_wait) {
        t.wait = length;
        if (length == 0) {
            t.note_finish_wait = true;
        }
    }
}

// ---- the hardware ----

void Player::advance(Hardware& h) {
    ++h.pos;
    if (h.pos < 0) {
        return;
    }
    switch (h.type) {
        case 0: {
            const std::int64_t total = static_cast<std::int64_t>(h.wave->samples.size());
            if (h.pos >= total) {
                if (h.wave->loop && h.wave->loop_start < total) {
                    h.pos = h.wave->loop_start;
                } else {
                    h.playing = false;
                    h.busy = false;
                    h.current = 0;
                    return;
                }
            }
            // The busy bit clears as the last sample of a one-shot begins.
            if (!h.wave->loop && h.pos == total - 1) {
                h.busy = false;
            }
            h.current = h.wave->samples[static_cast<std::size_t>(h.pos)];
            break;
        }
        case 1: {
            const std::uint32_t step = static_cast<std::uint32_t>(h.pos & 7);
            const bool high = h.duty < 7 && step >= 7u - h.duty;
            h.current = high ? 0x7FFF : -0x7FFF;
            break;
        }
        default: {
            const bool out = (h.lfsr & 1) != 0;
            h.lfsr = static_cast<std::uint16_t>(h.lfsr >> 1);
            if (out) {
                h.lfsr ^= 0x6000;
            }
            h.current = out ? -0x7FFF : 0x7FFF;
            break;
        }
    }
}

void Player::mix(std::int16_t* out) {
    std::int64_t left = 0;
    std::int64_t right = 0;
    for (Hardware& h : hardware_) {
        if (!h.playing) {
            continue;
        }
        const std::uint32_t period = 2u * h.timer;
        h.clock += CLOCKS_PER_SAMPLE;
        while (h.clock >= period && h.playing) {
            h.clock -= period;
            advance(h);
        }
        if (!h.playing || (solo_ && h.owner != *solo_)) {
            continue;
        }
        // Divider (4 fraction bits kept), volume and pan, then 10 bits dropped.
        const std::int64_t s = (std::int64_t{h.current} * 16) >> h.shift;
        left += (s * h.mul_left) >> 10;
        right += (s * h.mul_right) >> 10;
    }
    std::int64_t click = 0;
    if (!click_starts_.empty()) {
        for (std::uint64_t start : click_starts_) {
            if (sample_ >= start && sample_ < start + CLICK_SAMPLES) {
                click += click_value(sample_ - start);
            }
        }
        while (!click_starts_.empty() && click_starts_.front() + CLICK_SAMPLES <= sample_) {
            click_starts_.erase(click_starts_.begin());
        }
    }
    out[0] =
        static_cast<std::int16_t>(std::clamp<std::int64_t>((left >> 8) + click, -0x8000, 0x7FFF));
    out[1] =
        static_cast<std::int16_t>(std::clamp<std::int64_t>((right >> 8) + click, -0x8000, 0x7FFF));
}

std::size_t Player::render(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (finished()) {
            break;
        }
        if (stopped_ &&
            sample_ >= stopped_at_ + static_cast<std::uint64_t>(MAX_TAIL_SECONDS * SOUND_RATE)) {
            ended_ = true;
            break;
        }
        while (next_frame_clock_ <= sample_ * CLOCKS_PER_SAMPLE) {
            frame();
            next_frame_clock_ += CLOCKS_PER_FRAME;
            // A cued note sounds from the next frame on, when its registers are written.
            for (std::size_t i = 0; i < pending_clicks_.size(); ++i) {
                const std::uint64_t at =
                    (next_frame_clock_ + CLOCKS_PER_SAMPLE - 1) / CLOCKS_PER_SAMPLE;
                if (click_starts_.empty() || click_starts_.back() != at) {
                    click_starts_.push_back(at);
                }
            }
            pending_clicks_.clear();
        }
        mix(out + 2 * done);
        ++sample_;
        ++done;
    }
    return done;
}

}  // namespace quorvel
