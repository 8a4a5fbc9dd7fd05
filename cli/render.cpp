// quorvel-cli render: the WAV files of a song. A file is streamed through the
// atomic writer in blocks, so memory stays flat in the song's length; without
// --seconds the song is played once to learn its length (where its tails fall
// silent) and once more into the file, which gives the same samples.
#include "cli/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <vector>

#include "cli/cli.h"
#include "cli/text_paths.h"
#include "insertion/insertion.h"
#include "model/file_io.h"
#include "timeline/timeline.h"
#include "ui/choices.h"

namespace quorvel::cli {

namespace {

constexpr char PROGRAM[] = "quorvel-cli";
// A frame is one left and one right 16-bit sample, so a block takes 2 * 4096 values in the sample
// buffer and 4 * 4096 = 16384 bytes in the file.
constexpr std::size_t BLOCK_FRAMES = 4096;
// The bytes wav_header puts before the samples: 12 for RIFF, its size and WAVE, 24 for the fmt
// chunk, 8 for the data chunk's name and size.
constexpr std::uint32_t WAV_HEADER_SIZE = 44;

// One WAV file to write. All jobs of a command are built before the first is rendered, so an
// unknown track or a refused target stops the command before it writes anything.
struct Job {
    std::optional<std::int32_t> track;  // heard alone
    std::vector<std::uint64_t> cues;    // its cued notes, when clicks are asked for
    std::filesystem::path target;
};

// WAV fields are little-endian, so the low byte goes first whatever the machine's own order:
// 0x1234 becomes 34 12. Bits above the low 16 are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The header holds the data size and goes out ahead of the samples, so the caller must know the
// frame count before it renders into the file.
std::vector<std::uint8_t> wav_header(std::uint64_t frames) {
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    std::vector<std::uint8_t> b;
    for (char c : std::string("RIFF")) {
        b.push_back(static_cast<std::uint8_t>(c));
    }
    // The RIFF size leaves out its own name and size field, 8 bytes: 1000 frames are 4000 data
    // bytes, and this field says 4036.
    put32(b, WAV_HEADER_SIZE - 8 + data);
    for (char c : std::string("WAVEfmt ")) {
        b.push_back(static_cast<std::uint8_t>(c));
    }
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 2);  // stereo
    put32(b, SOUND_RATE);
    // Bytes per second, then below it bytes per frame (2 channels * 2 bytes = 4) and bits per
    // sample; the three must agree with the stereo 16-bit format above.
    put32(b, SOUND_RATE * 4);
    put16(b, 4);
    put16(b, 16);
    for (char c : std::string("data")) {
        b.push_back(static_cast<std::uint8_t>(c));
    }
    put32(b, data);
    return b;
}

// The stop sample is set only without --seconds; with it, write_wav's own frame count ends the
// file. The measuring pass and the writing pass must share these options, or the length in the
// header would not fit the samples.
RenderOptions options_for(const Job& job, const Request& request, const Renderer* probe) {
    RenderOptions options;
    options.solo_track = job.track;
    options.cue_clicks = request.cue_clicks;
    options.cue_offsets = job.cues;
    if (!request.seconds && probe != nullptr) {
        // A default length of 0 is raised to 1, so the stop sample set here is never 0.
        options.stop_sample = std::max<std::uint64_t>(probe->default_length(), 1);
    }
    return options;
}

// Frames of the default rendering: played through once, nothing kept.
std::uint64_t rendered_length(const SongSound& song, const RenderOptions& options) {
    Renderer renderer(song, options);
    std::vector<std::int16_t> block(2 * BLOCK_FRAMES);
    std::uint64_t frames = 0;
    for (;;) {
        const std::size_t n = renderer.render(block.data(), BLOCK_FRAMES);
        frames += n;
        // A block that comes back short marks the end: 10000 frames arrive as 4096, 4096 and 1808.
        // A length that is an exact multiple of 4096 takes one more call, which returns 0.
        if (n < BLOCK_FRAMES) {
            return frames;
        }
    }
}

// Writes one job's WAV; returns its warnings.
std::vector<std::string> write_wav(const SongSource& source, const Request& request, const Job& job,
                                   std::uint64_t& frames) {
    const Renderer probe(source.song);
    const RenderOptions options = options_for(job, request, &probe);
    frames = request.seconds
                 ? static_cast<std::uint64_t>(std::llround(*request.seconds * SOUND_RATE))
                 : rendered_length(source.song, options);
    // Rendering moves a renderer forward, so the file gets a fresh one that starts at the
    // beginning of the song, not the one used for measuring.
    Renderer renderer(source.song, options);
    write_file_atomically(job.target, [&](const PutBytes& put) {
        const std::vector<std::uint8_t> header = wav_header(frames);
        put(header);
        std::vector<std::int16_t> block(2 * BLOCK_FRAMES);
        std::vector<std::uint8_t> bytes(4 * BLOCK_FRAMES);
        // Counts down the frames the header promised; the last block asks only for what is left.
        for (std::uint64_t left = frames; left > 0;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, BLOCK_FRAMES));
            const std::size_t got = renderer.render(block.data(), want);
            // A song that ends before --seconds is followed by silence.
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(2 * got),
                      block.begin() + static_cast<std::ptrdiff_t>(2 * want), std::int16_t{0});
            // The unsigned copy keeps the bit pattern of negative samples, so the shift is plain:
            // -2 is 0xFFFE and is stored as FE FF.
            for (std::size_t i = 0; i < 2 * want; ++i) {
                const auto v = static_cast<std::uint16_t>(block[i]);
                bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            put(std::span<const std::uint8_t>(bytes.data(), 4 * want));
            left -= want;
        }
    });
    return renderer.warnings();
}

// The offsets of the track's cued notes, ascending. The set keeps an offset once even when the
// timeline plays that note several times. A track without cued notes gives an empty list; only a
// number absent from the sequence throws.
std::vector<std::uint64_t> cued_notes(const SseqFile& sseq, std::int32_t track,
                                      const Request& request) {
    for (std::size_t i = 0; i < sseq.tracks.size(); ++i) {
        if (sseq.tracks[i].track != track) {
            continue;
        }
        const Timeline timeline =
            cue_timeline(sseq, i, CueOptions{request.loop_cues, request.call_cues});
        std::set<std::uint64_t> offsets;
        if (const auto t = timeline.find(track)) {
            for (const TimedNote& n : timeline.tracks[*t].notes) {
                if (n.cue == CueState::CUED) {
                    offsets.insert(n.offset);
                }
            }
        }
        return {offsets.begin(), offsets.end()};
    }
    throw std::runtime_error("Track " + std::to_string(track) + " not found.");
}

// Pads to two digits, so the files of tracks 5 and 12 end in "_track05" and "_track12" and sort in
// track order.
std::string track_tail(std::int32_t track) {
    char text[16];
    std::snprintf(text, sizeof text, "_track%02d", static_cast<int>(track));
    return text;
}

// Without --each-track there is exactly one job, for the whole song or the one --track names; with
// it, one per track that passes the test in the loop.
std::vector<Job> jobs_for(const std::string& file, const Request& request,
                          const SongSource& source) {
    std::vector<Job> jobs;
    if (!request.each_track) {
        Job job;
        job.track = request.track;
        if (request.track) {
            // Refuses a track the song does not have, clicks or not.
            const std::vector<std::uint64_t> cues =
                cued_notes(source.sseq, *request.track, request);
            if (request.cue_clicks) {
                job.cues = cues;
            }
        }
        job.target = output_target(file, request, source.sequence, ".wav");
        jobs.push_back(std::move(job));
        return jobs;
    }
    const Timeline timeline = build_timeline(source.sseq);
    std::set<std::int32_t> seen;
    // The insert into seen is the last part of the test, so an entry dropped for another reason
    // does not use up its track number, and a later entry with that number can still get the job.
    for (const TrackTimeline& t : timeline.tracks) {
        // A track the 0xFE mask leaves out, or that nothing opens, never plays.
        if (t.notes.empty() || !t.start.allocated || !t.start.opened ||
            !seen.insert(t.start.track).second) {
            continue;
        }
        Job job;
        job.track = t.start.track;
        if (request.cue_clicks) {
            job.cues = cued_notes(source.sseq, t.start.track, request);
        }
        job.target =
            output_target(file, request, source.sequence, track_tail(t.start.track) + ".wav");
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) {
        throw std::runtime_error("The song plays no note; nothing was written.");
    }
    return jobs;
}

}  // namespace

// Jobs run one after another, each reported on out once its file is written. If one throws, the
// files of the jobs before it stay, and the warnings gathered so far are not printed.
void render_song(const std::string& file, const Request& request, const SongSource& source,
                 std::ostream& out, std::ostream& err) {
    const std::vector<Job> jobs = jobs_for(file, request, source);
    std::vector<std::string> warnings;
    for (const Job& job : jobs) {
        std::uint64_t frames = 0;
        const std::vector<std::string> found = write_wav(source, request, job, frames);
        for (const std::string& w : found) {
            // Tracks of one song can give the same warning, so each text is kept once, in the
            // order first met.
            if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) {
                warnings.push_back(w);
            }
        }
        char seconds[32];
        // The length comes from the frames written, so after --seconds it includes any silence
        // added at the end.
        std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(frames) / SOUND_RATE);
        out << utf8_from_path(job.target) << ": " << seconds;
        if (job.track) {
            out << ", track " << *job.track << " alone";
        }
        if (request.cue_clicks) {
            out << ", clicks at " << job.cues.size() << " cue(s)";
        }
        out << '\n';
    }
    if (warnings.empty()) {
        return;
    }
    // One line for the file, however many parts stood in.
    std::string line;
    for (const std::string& w : warnings) {
        line += (line.empty() ? "" : " ") + w;
    }
    const std::string scope = source.sequence.empty() ? "" : source.sequence + ": ";
    err << PROGRAM << ": warning: " << file << ": " << scope << line << '\n';
}

}  // namespace quorvel::cli
