// The checker of what a cue may do to a song, written apart from the writer:
// its own walk plays every track's first pass in the input and in the output,
// and judges the output by what the player hears. Every output must play the
// same music once the inserted cues are taken out; with call cues the chosen
// track must also hear a cue before every note that follows a wait (or the
// note is one no cue can serve) and no inserted cue anywhere else. It returns
// findings, like the after-save checker, so the tests and the fuzzer share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/sseq_file.h"

namespace quorvel::testing {

// One command as a first pass plays it.
struct Played {
    std::uint64_t offset = 0;  // sequence-relative
    std::uint64_t next = 0;
    std::uint8_t opcode = 0;
    std::uint64_t tick = 0;
    bool through_pointer = false;  // arrived by a Jump or Call aimed at it
    std::uint64_t from = 0;        // that Jump or Call's offset
    bool note_wait = false;        // note-wait mode when it played
    std::uint32_t depth = 0;
};

struct FirstPass {
    std::vector<Played> played;
    enum class Ending { END, LOOP, DATA_END, UNREADABLE, TOO_LONG } ending = Ending::END;
    std::uint64_t end_tick = 0;
    std::vector<std::uint64_t> skipped_calls;  // offsets of Calls skipped at depth 3
    std::vector<std::uint64_t> opened;         // offsets that its OpenTracks open
    std::vector<std::int32_t> opened_tracks;   // the track number of each of those
    std::vector<std::uint64_t> opened_ticks;   // and the tick it was opened at
};

// The first pass of the track at sequence-relative `start` in `file`.
FirstPass first_pass(const SseqFile& file, std::uint64_t start);

// What is wrong with `out` as a save of track entry `index` of `in`; empty when
// nothing is. With call_cues, also the cue rules of the chosen track.
std::vector<std::string> music_findings(const SseqFile& in, std::uint64_t index, const Bytes& out,
                                        bool call_cues);

// music_findings, each finding a GoogleTest failure.
void check_music(const SseqFile& in, std::uint64_t index, const Bytes& out, bool call_cues);

}  // namespace quorvel::testing
