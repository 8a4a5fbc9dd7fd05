// A song played as the DS sound driver plays it: the bank's instruments, the
// wave archives' waves, the sequence run tick by tick and frame by frame with
// the driver's channel allocation, envelopes and tables, and the sound
// hardware's mixer at 32 728 Hz, 16-bit stereo. One track can be heard alone
// while all of them run, and a click can mark each cued note. Reading the
// archive's records is the archive's job; what to cue is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "model/byte_fields.h"

namespace quorvel {

// Output samples per second: the mixer's clock, 33 513 982 Hz / 1024.
constexpr std::uint32_t SOUND_RATE = 32728;
// The sound thread's frames per second: 33 513 982 Hz / 64 / 2728.
constexpr double SOUND_FRAME_RATE = 33513982.0 / 64.0 / 2728.0;
// The longest default length of a rendering, in seconds.
constexpr double MAX_DEFAULT_SECONDS = 600;

// Everything one song needs to sound. Bytes of files that are not there stay
// empty; damaged ones are read as far as they hold and the rest plays with the
// built-in instrument.
struct SongSound {
    Bytes sequence;                      // the whole SSEQ file
    Bytes bank;                          // the whole SBNK file; empty: none
    std::array<Bytes, 4> wave_archives;  // the bank's four SWAR slots; empty: none
    std::uint16_t channel_mask = 0;      // the player's channels; 0 allows all 16
    std::uint8_t volume = 127;           // the SEQ record's volume
    std::uint8_t channel_priority = 64;  // the SEQ record's channel priority
    std::vector<std::string> warnings;   // what loading the parts found missing
};

// The song of one sequence of an archive: its SEQ record's bank, volume and
// priority, the bank's wave archives and the player's channel mask. A missing
// record or file leaves that part empty and adds a warning; a sequence whose
// file is not in the FAT throws "A sequence record names a file that is not
// in the FAT.". Reads the files through the archive (file_bytes).
SongSound song_sound(const SdatArchive& archive, const SequenceEntry& sequence);

// A loose SSEQ file: no bank, every note plays with the built-in instrument.
SongSound song_sound(Bytes sseq);

// How to play it.
struct RenderOptions {
    // Only this track's channels are heard (a track number 0..15); every
    // track still runs. None: all of them.
    std::optional<std::int32_t> solo_track;
    // Sequence-relative offsets of the notes in front of which a cue stands;
    // a click sounds when a track plays one of them.
    std::vector<std::uint64_t> cue_offsets;
    bool cue_clicks = false;
    // Samples (at SOUND_RATE) played silently before the first one returned.
    std::uint64_t start_sample = 0;
    // At this sample the song stops as the game stops it: its notes are
    // released and ring out, and rendering ends once they fall silent (at
    // most MAX_TAIL_SECONDS later). 0: the song plays until it ends by itself.
    std::uint64_t stop_sample = 0;
};

// The longest a song rings out after it was stopped, in seconds.
constexpr double MAX_TAIL_SECONDS = 5;

// What a program of the bank plays.
enum class InstrumentKind : std::uint8_t {
    NONE,      // an empty slot, or past the bank's end
    PCM,       // samples from a wave archive
    PSG,       // a square wave
    NOISE,     // the noise generator
    DRUMS,     // a drum set: one region per key
    SPLIT,     // a key split: regions by key range
    BUILT_IN,  // no bank: the built-in square
};

struct ProgramUse {
    std::uint32_t program = 0;
    InstrumentKind kind = InstrumentKind::NONE;
    // For drum sets and key splits, the kinds of the regions the track's keys
    // reach ("PCM", "PSG", "noise"), each once.
    std::vector<InstrumentKind> regions;
};

// The instruments one track plays in its first pass, for a lane's label.
struct TrackInstruments {
    std::int32_t track = 0;
    std::vector<ProgramUse> programs;  // in the order first played
};

// "PCM", "PSG", "noise", "drums", "split", "built-in square", "empty" (a
// slot the bank leaves empty), as a lane names them.
const char* instrument_kind_name(InstrumentKind kind);

// Every track's instruments, as track_starts lists the tracks of song.sequence.
// Throws what SseqFile::load_bytes throws for the sequence.
std::vector<TrackInstruments> describe_instruments(const SongSound& song);

// A label for a lane: "PCM", "drums", "PSG", "PCM, PSG" and so on, each
// kind once in the order first played; "" for a track that plays no note.
std::string instruments_label(const TrackInstruments& track);

class Player;

// Plays one song into 16-bit stereo samples, a block at a time, in memory that
// does not grow with the song's length.
class Renderer {
  public:
    // Throws what SseqFile::load_bytes throws for song.sequence.
    Renderer(const SongSound& song, const RenderOptions& options = {});
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    // Writes up to `frames` stereo frames (left, right) into out, which holds
    // 2 * frames values; returns how many it wrote, fewer only once the song
    // has ended and its channels fell silent (then finished() is true).
    std::size_t render(std::int16_t* out, std::size_t frames);

    // True once every track has ended and no channel sounds any more.
    bool finished() const;

    // Samples written so far, counting the silent start.
    std::uint64_t position() const;

    // Where the first pass of the longest track ends, in samples, at most
    // MAX_DEFAULT_SECONDS: the stop_sample that, with the release tails behind
    // it, gives a song's default rendering.
    std::uint64_t default_length() const;

    // The song's warnings, then what played with the built-in instrument so
    // far: "Programs 3, 7 play with the built-in square: their instruments or
    // waves are missing." and the like.
    std::vector<std::string> warnings() const;

  private:
    std::unique_ptr<Player> player_;
};

}  // namespace quorvel
