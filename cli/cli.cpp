// quorvel-cli: argument parsing, the commands and the per-file loop. A
// file's failure is reported on its own line and never stops the other files;
// output files are written only through write_file_atomically.
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "archive/sdat.h"
#include "cli/check.h"
#include "insertion/coverage.h"
#include "insertion/insertion.h"
#include "model/file_io.h"
#include "model/sseq_file.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

constexpr char PROGRAM[] = "quorvel-cli";

constexpr char USAGE[] =
    "Usage: quorvel-cli tracks FILE\n"
    "       quorvel-cli preview FILE --track N\n"
    "       quorvel-cli check FILE --track N [--json]\n"
    "       quorvel-cli apply FILE... --track N [--loop-cues] [-o OUT] [--force]\n";

// Shown after USAGE by --help, and by usage errors about the archive forms.
constexpr char ARCHIVE_USAGE[] =
    "       quorvel-cli sequences ARCHIVE\n"
    "       quorvel-cli tracks ARCHIVE --seq S\n"
    "       quorvel-cli preview ARCHIVE --seq S --track N\n"
    "       quorvel-cli check ARCHIVE --seq S --track N [--json]\n"
    "       quorvel-cli apply ARCHIVE... --seq S --track N [--loop-cues] [-o OUT] [--force]\n";

constexpr char HELP_TEXT[] =
    "Inserts the cue \"setvar 2, 1\" (B0 02 01 00) in front of the first note after\n"
    "each wait of one track of SSEQ files, as the Quorvel window does. A FILE\n"
    "may also be an SDAT sound archive (its first four bytes are SDAT): --seq\n"
    "then picks the sequence inside it, and apply writes the whole archive with\n"
    "only that sequence changed.\n"
    "\n"
    "Commands:\n"
    "  sequences  list the sequences of ARCHIVE: number, name, size in bytes,\n"
    "             and the track count or why the sequence does not load\n"
    "  tracks     list the tracks of FILE: number and offset\n"
    "  preview    show where the cues of track N of FILE would go\n"
    "  check      show what the cues of track N reach and what they leave out:\n"
    "             notes, loops to a cued note, notes played only through calls\n"
    "  apply      write each FILE with the cues of track N inserted, by default\n"
    "             beside FILE as its stem + \"_bah.sseq\" (\"_bah.sdat\" for an\n"
    "             archive)\n"
    "\n"
    "Options:\n"
    "  --seq S    the sequence of an archive, by name or number as sequences\n"
    "             lists it; needed for an archive, refused for an SSEQ file\n"
    "  --track N  the track number, as tracks lists it (not its position)\n"
    "  --loop-cues  send a jump or call whose target is a cued note to its cue,\n"
    "               so a loop plays the cue every time round; only for apply\n"
    "  --json     print the check report as one JSON object; only for check\n"
    "  -o OUT     the output file; only with one FILE\n"
    "  --force    replace an output file that already exists, FILE itself included\n"
    "  --         what follows is a FILE, even when it begins with -\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a\n"
    "wrong command line.\n"
    "\n"
    "Examples:\n"
    "  quorvel-cli tracks song.sseq\n"
    "  quorvel-cli preview song.sseq --track 1\n"
    "  quorvel-cli check song.sseq --track 1\n"
    "  quorvel-cli apply music/*.sseq --track 1\n"
    "  quorvel-cli sequences game.sdat\n"
    "  quorvel-cli apply game.sdat --seq SEQ_BGM_TITLE --track 1\n";

enum class Verb { SEQUENCES, TRACKS, PREVIEW, CHECK, APPLY, HELP, VERSION };

struct Request {
    Verb verb = Verb::HELP;
    std::vector<std::string> files;     // as given, UTF-8
    std::optional<std::int32_t> track;  // a track number, not a list position
    std::optional<std::string> seq;     // --seq: a sequence name or number, UTF-8
    std::optional<std::string> output;  // -o, UTF-8
    bool force = false;
    bool loop_cues = false;  // apply only
    bool json = false;       // check only
};

std::optional<Verb> verb_named(const std::string& name) {
    if (name == "sequences") {
        return Verb::SEQUENCES;
    }
    if (name == "tracks") {
        return Verb::TRACKS;
    }
    if (name == "preview") {
        return Verb::PREVIEW;
    }
    if (name == "check") {
        return Verb::CHECK;
    }
    if (name == "apply") {
        return Verb::APPLY;
    }
    return std::nullopt;
}

std::optional<std::int32_t> track_number(const std::string& text) {
    std::int32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, number);
    if (text.empty() || ec != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

// Reads the options that follow the command; returns the usage error, or an
// empty text when every argument was understood.
std::string parse_options(const std::vector<std::string>& args, Request& request) {
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            request.files.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--force") {
            request.force = true;
        } else if (arg == "--loop-cues") {
            request.loop_cues = true;
        } else if (arg == "--json") {
            request.json = true;
        } else if (arg == "--track") {
            if (request.track) {
                return "--track is given twice.";
            }
            request.track = has_value ? track_number(args[++i]) : std::nullopt;
            if (!request.track) {
                return "--track needs a track number.";
            }
        } else if (arg == "--seq") {
            if (request.seq) {
                return "--seq is given twice.";
            }
            if (!has_value) {
                return "--seq needs a sequence name or number.";
            }
            request.seq = args[++i];
        } else if (arg == "-o") {
            if (request.output) {
                return "-o is given twice.";
            }
            if (!has_value) {
                return "-o needs an output file.";
            }
            request.output = args[++i];
        } else {
            return "Unknown option '" + arg + "'.";
        }
    }
    return {};
}

// Checked once every option is read, so the message names the conflict
// whatever order the arguments came in.
std::string check_request(const Request& request, const std::string& name) {
    const bool apply = request.verb == Verb::APPLY;
    if (request.files.empty()) {
        return "The " + name + " command needs a FILE.";
    }
    if (!apply && request.files.size() > 1) {
        return "The " + name + " command takes one FILE.";
    }
    const bool lists = request.verb == Verb::TRACKS || request.verb == Verb::SEQUENCES;
    if (lists && request.track) {
        return "The " + name + " command takes no --track.";
    }
    if (request.verb == Verb::SEQUENCES && request.seq) {
        return "The sequences command takes no --seq.";
    }
    if (!lists && !request.track) {
        return "The " + name + " command needs --track N.";
    }
    if (!apply && (request.output || request.force)) {
        return "-o and --force are only for apply.";
    }
    if (request.output && request.files.size() > 1) {
        return "-o is allowed with one FILE only.";
    }
    if (!apply && request.loop_cues) {
        return "--loop-cues is only for apply.";
    }
    if (request.verb != Verb::CHECK && request.json) {
        return "--json is only for check.";
    }
    return {};
}

std::string parse(const std::vector<std::string>& args, Request& request) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "--version") {
            request.verb = arg == "--help" ? Verb::HELP : Verb::VERSION;
            return {};
        }
    }
    if (args.empty()) {
        return "Missing command.";
    }
    const std::optional<Verb> verb = verb_named(args[0]);
    if (!verb) {
        return "Unknown command '" + args[0] + "'.";
    }
    request.verb = *verb;
    std::string error = parse_options(args, request);
    return error.empty() ? check_request(request, args[0]) : error;
}

// The per-file loop: a failure of one file becomes its error line and the
// exit code, and the next file still runs. An action names the sequence it
// picked from an archive in `sequence`, so the error line names it too.
int for_each_file(const std::vector<std::string>& files, std::ostream& err,
                  const std::function<void(const std::string&, std::string&)>& action) {
    int code = EXIT_OK;
    for (const std::string& file : files) {
        std::string sequence;
        try {
            action(file, sequence);
        } catch (const std::exception& error) {
            err << PROGRAM << ": " << file << ": " << (sequence.empty() ? "" : sequence + ": ")
                << error.what() << '\n';
            code = EXIT_FAILED;
        }
    }
    return code;
}

// The sequence a command works on: a loose SSEQ file, or the one --seq picks
// from an archive, with the archive kept for apply.
struct Source {
    SseqFile sseq;
    std::optional<SdatArchive> archive;
    SequenceEntry entry;  // the picked record, with an archive only
};

// An archive is told by its first four bytes, whatever the file's name.
Source load(const std::string& file, const std::optional<std::string>& seq, std::string& sequence) {
    Bytes bytes = read_file(path_from_utf8(file));
    Source source;
    if (!is_sdat(bytes)) {
        if (seq) {
            throw std::runtime_error("--seq is only for SDAT archives.");
        }
        source.sseq.load_bytes(std::move(bytes));
        return source;
    }
    if (!seq) {
        throw std::runtime_error("This is an SDAT archive; pick a sequence with --seq.");
    }
    SdatArchive& archive = source.archive.emplace();
    archive.load_bytes(std::move(bytes));
    source.entry = archive.find_sequence(*seq);
    sequence = source.entry.name;
    source.sseq.load_bytes(archive.file_bytes(source.entry.file_id));
    return source;
}

std::uint64_t track_index(const SseqFile& sseq, std::int32_t number) {
    for (std::size_t i = 0; i < sseq.tracks.size(); ++i) {
        if (sseq.tracks[i].track == number) {
            return i;
        }
    }
    throw std::runtime_error("Track " + std::to_string(number) + " not found.");
}

// The window's multi-line texts end their lines with CR LF; the streams write
// "\n" as the platform's own line end.
std::string lines_of(const std::wstring& text) {
    std::wstring lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r' || i + 1 == text.size() || text[i + 1] != L'\n') {
            lines += text[i];
        }
    }
    return utf8_from_wide(lines);
}

// "4 track(s)", or the loader's message for a sequence that does not load;
// such a sequence is listed like the others, so it is no failure of the file.
std::string tracks_or_fault(const SdatArchive& archive, const SequenceEntry& entry) {
    SseqFile sseq;
    try {
        sseq.load_bytes(archive.file_bytes(entry.file_id));
    } catch (const ParseError& error) {
        return error.what();
    }
    return std::to_string(sseq.tracks.size()) + " track(s)";
}

// "3   SEQ_BGM_TITLE   1024 bytes   8 track(s)"
void print_sequences(const std::string& file, std::ostream& out) {
    SdatArchive archive;
    archive.load(path_from_utf8(file));
    std::string lines;
    for (const SequenceEntry& entry : archive.sequences) {
        lines += std::to_string(entry.number) + "   " + entry.name + "   " +
                 std::to_string(entry.size) + " bytes   " + tracks_or_fault(archive, entry) + '\n';
    }
    out << lines;
}

void print_tracks(const std::string& file, const Request& request, std::string& sequence,
                  std::ostream& out) {
    const SseqFile sseq = load(file, request.seq, sequence).sseq;
    std::string lines;
    for (const TrackInfo& track : sseq.tracks) {
        lines += utf8_from_wide(track_item(track)) + '\n';
    }
    out << lines;
}

void print_preview(const std::string& file, const Request& request, std::string& sequence,
                   std::ostream& out) {
    const SseqFile sseq = load(file, request.seq, sequence).sseq;
    out << lines_of(preview(sseq, track_index(sseq, *request.track)));
}

void print_coverage(const std::string& file, const Request& request, std::string& sequence,
                    std::ostream& out) {
    const SseqFile sseq = load(file, request.seq, sequence).sseq;
    print_check(sseq, track_index(sseq, *request.track), request.json, out);
}

// What apply writes, made before the target is looked at. A loose file is
// written straight from the ranges of its patched input; an archive needs the
// sequence's whole image to make the new archive.
struct Output {
    ModifiedPieces pieces;  // a loose file
    Bytes archive_image;    // an archive
    std::uint64_t cues = 0;
};

// The loaded sequence is given up, so its pointer list is gone before the
// output takes its room.
Output modified_output(Source&& source, std::uint64_t index, const CueOptions& options) {
    Output output;
    if (!source.archive) {
        output.pieces = modified_pieces(std::move(source.sseq), index, options);
        output.cues = output.pieces.points.size();
        return output;
    }
    const std::uint64_t input_size = source.sseq.data.size();
    const Bytes image = modified_image(std::move(source.sseq), index, options);
    output.cues = (image.size() - input_size) / BAH_BYTES.size();
    output.archive_image = replace_file(*source.archive, source.entry.file_id, image);
    return output;
}

void apply_to(const std::string& file, const Request& request, std::string& sequence,
              std::ostream& out) {
    Source source = load(file, request.seq, sequence);
    const std::uint64_t index = track_index(source.sseq, *request.track);
    const std::uint64_t loops_to_cues =
        request.loop_cues ? loop_cue_count(coverage(source.sseq, index)) : 0;
    const bool archive = source.archive.has_value();
    // Made first so that a file with nothing to add, a broken track, or an
    // archive that cannot be rewritten says so before an existing output is
    // mentioned.
    const Output output = modified_output(std::move(source), index, CueOptions{request.loop_cues});
    const std::filesystem::path input = path_from_utf8(file);
    const std::filesystem::path target = request.output ? path_from_utf8(*request.output)
                                         : archive      ? default_archive_output(input)
                                                        : default_output(input);
    std::error_code ec;
    if (!request.force && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        throw std::runtime_error(utf8_from_path(target) +
                                 " already exists; add --force to replace it.");
    }
    if (archive) {
        write_file_atomically(target, output.archive_image);
    } else {
        write_file_atomically(target, [&output](const PutBytes& put) { output.pieces.write(put); });
    }
    out << utf8_from_path(target) << ": " << output.cues << " cue(s) inserted";
    if (request.loop_cues) {
        out << ", loop cues on: " << loops_to_cues << " jump(s)/call(s) sent to a cue";
    }
    out << '\n';
}

void put_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Request request;
    const std::string error = parse(args, request);
    if (!error.empty()) {
        // The archive forms are shown when the mistake was about them, so the
        // usage text of an SSEQ command line stays as it was.
        const bool archive_form = request.verb == Verb::SEQUENCES ||
                                  std::find(args.begin(), args.end(), "--seq") != args.end();
        err << PROGRAM << ": " << error << '\n'
            << USAGE << (archive_form ? ARCHIVE_USAGE : "")
            << "Run 'quorvel-cli --help' for more.\n";
        return EXIT_USAGE;
    }
    switch (request.verb) {
        case Verb::HELP:
            out << USAGE << ARCHIVE_USAGE << '\n' << HELP_TEXT;
            return EXIT_OK;
        case Verb::VERSION:
            out << PROGRAM << ' ' << QUORVEL_VERSION << '\n';
            return EXIT_OK;
        case Verb::SEQUENCES:
            return for_each_file(request.files, err, [&](const std::string& file, std::string&) {
                print_sequences(file, out);
            });
        case Verb::TRACKS:
            return for_each_file(request.files, err,
                                 [&](const std::string& file, std::string& sequence) {
                                     print_tracks(file, request, sequence, out);
                                 });
        case Verb::PREVIEW:
            return for_each_file(request.files, err,
                                 [&](const std::string& file, std::string& sequence) {
                                     print_preview(file, request, sequence, out);
                                 });
        case Verb::CHECK:
            return for_each_file(request.files, err,
                                 [&](const std::string& file, std::string& sequence) {
                                     print_coverage(file, request, sequence, out);
                                 });
        case Verb::APPLY:
            break;
    }
    return for_each_file(request.files, err, [&](const std::string& file, std::string& sequence) {
        apply_to(file, request, sequence, out);
    });
}

std::filesystem::path default_output(const std::filesystem::path& input) {
    std::filesystem::path name = input.stem();
    name += OUTPUT_SUFFIX;
    return input.parent_path() / name;
}

std::filesystem::path default_archive_output(const std::filesystem::path& input) {
    std::filesystem::path name = input.stem();
    name += ARCHIVE_OUTPUT_SUFFIX;
    return input.parent_path() / name;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        put_utf8(out, c);
    }
    return out;
}

std::string utf8_from_wide(std::wstring_view text) {
    if constexpr (sizeof(wchar_t) == 2) {
        return utf8_from_utf16(std::u16string(text.begin(), text.end()));
    } else {
        std::string out;
        for (const wchar_t c : text) {
            put_utf8(out, static_cast<char32_t>(c));
        }
        return out;
    }
}

}  // namespace quorvel::cli
