// quorvel-cli's command line: the usage and help texts, the parsing of the
// arguments into a Request and the checks of what goes together; the
// commands themselves are in commands.cpp.
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "cli/commands.h"
#include "cli/selection.h"

namespace quorvel::cli {

namespace {

// Leads both the usage errors and the version line, so the two name the program alike.
constexpr char PROGRAM[] = "quorvel-cli";

// The usage tables are printed back to back, so each must end with a line break. This one carries
// the "Usage: " label; the others begin with seven spaces to line up under it and make sense only
// after it.
constexpr char USAGE[] =
    "Usage: quorvel-cli tracks FILE\n"
    "       quorvel-cli preview FILE --track N [--call-cues]\n"
    "       quorvel-cli check FILE --track N [--call-cues] [--json]\n"
    "       quorvel-cli apply FILE... --track N [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli notes FILE [--track N] [--loop-cues] [--call-cues] [--json]\n"
    "       quorvel-cli picture FILE [--track N] [--loop-cues] [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli render FILE [--track N | --each-track] [--seconds X] [--cue-clicks]\n"
    "                        [--loop-cues] [--call-cues] [-o OUT.wav] [--force]\n";

// Shown after USAGE by --help, and by usage errors about the archive forms.
constexpr char ARCHIVE_USAGE[] =
    "       quorvel-cli sequences ARCHIVE\n"
    "       quorvel-cli tracks ARCHIVE --seq S\n"
    "       quorvel-cli preview ARCHIVE --seq S --track N\n"
    "       quorvel-cli check ARCHIVE --seq S --track N [--json]\n"
    "       quorvel-cli apply ARCHIVE... --seq S --track N [--loop-cues] [--call-cues]\n"
    "                         [-o OUT] [--force]\n"
    "       quorvel-cli notes ARCHIVE --seq S [--track N] [--loop-cues] [--call-cues] [--json]\n"
    "       quorvel-cli picture ARCHIVE --seq S [--track N] [--loop-cues] [--call-cues]\n"
    "                           [-o OUT] [--force]\n"
    "       quorvel-cli render ARCHIVE --seq S [--track N | --each-track] [--seconds X]\n"
    "                          [--cue-clicks] [--loop-cues] [--call-cues] [-o OUT.wav] [--force]\n";

// Shown after ARCHIVE_USAGE by --help, and by usage errors about --sdat.
constexpr char ROM_USAGE[] =
    "       quorvel-cli sequences ROM [--sdat PATH]\n"
    "       quorvel-cli tracks ROM --seq S [--sdat PATH]\n"
    "       quorvel-cli preview ROM --seq S --track N [--sdat PATH]\n"
    "       quorvel-cli check ROM --seq S --track N [--sdat PATH] [--json]\n"
    "       quorvel-cli apply ROM... --seq S --track N [--sdat PATH] [--loop-cues]\n"
    "                         [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli notes ROM --seq S [--sdat PATH] [--track N] [--loop-cues] [--call-cues]\n"
    "                         [--json]\n"
    "       quorvel-cli picture ROM --seq S [--sdat PATH] [--track N] [--loop-cues]\n"
    "                           [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli render ROM --seq S [--sdat PATH] [--track N | --each-track]\n"
    "                          [--seconds X] [--cue-clicks] [--loop-cues] [--call-cues]\n"
    "                          [-o OUT.wav] [--force]\n";

// Shown after ROM_USAGE by --help, and by usage errors about --patch.
constexpr char PATCH_USAGE[] =
    "       quorvel-cli apply FILE... [--seq S] --track N [--sdat PATH] [--loop-cues]\n"
    "                         [--call-cues] --patch xdelta|bps [-o OUT] [--force]\n";

// Printed after the four usage tables and a blank line. It restates rules enforced elsewhere, such
// as which commands take --json, --force or --loop-cues, so a change in check_request or
// parse_options has to be repeated here and in the tables.
constexpr char HELP_TEXT[] =
    "Inserts the cue \"setvar 2, 1\" (B0 02 01 00) in front of the first note after\n"
    "each wait of one track of SSEQ files, as the Quorvel window does. A FILE\n"
    "may also be an SDAT sound archive (its first four bytes are SDAT): --seq\n"
    "then picks the sequences inside it, and apply writes the whole archive once\n"
    "with every chosen sequence changed. Or it may be a DS ROM image (.nds): the\n"
    "sequences are those of its SDAT archives, and apply writes a copy of the\n"
    "ROM in which only the chosen archive changed.\n"
    "\n"
    "Commands:\n"
    "  sequences  list the sequences of ARCHIVE: number, name, size in bytes,\n"
    "             and the track count or why the sequence does not load; for a\n"
    "             ROM, of each of its archives, each line led by the archive's path\n"
    "  tracks     list the tracks of FILE: number and offset\n"
    "  preview    show where the cues of track N of FILE would go\n"
    "  check      show what the cues of track N reach and what they leave out:\n"
    "             notes, loops to a cued note, notes played only through calls;\n"
    "             with several sequences, one line of counts each and a total\n"
    "  apply      write each FILE with the cues of track N inserted, by default\n"
    "             beside FILE as its stem + \"_bah.sseq\" (\"_bah.sdat\" for an\n"
    "             archive, \"_bah.nds\" for a ROM)\n"
    "  notes      list every track's notes as the song plays them: tick, seconds,\n"
    "             note, velocity, duration, offset, and whether a cue sounds right\n"
    "             before it (or why a note after a wait gets none); with --track N\n"
    "             only that track, under the cues of track N; without it, each\n"
    "             track under its own cues\n"
    "  picture    draw the same as an SVG picture, one lane per track, by default\n"
    "             beside FILE as its stem + \".svg\" (stem + \"_\" + sequence + \".svg\"\n"
    "             for a sequence of an archive or a ROM)\n"
    "  render     play the sequence as the DS plays it, with its bank's instruments,\n"
    "             into a WAV file (16-bit stereo, 32 728 Hz), by default beside FILE\n"
    "             as its stem + \".wav\" (stem + \"_\" + sequence + \".wav\" inside an\n"
    "             archive or a ROM); with --track N only that track is heard, while\n"
    "             every track plays on as in the game; a loose SSEQ file has no bank\n"
    "             and plays with a built-in square\n"
    "\n"
    "Options:\n"
    "  --seq S    a sequence of an archive, by name or number as sequences lists\n"
    "             it; needed for an archive or a ROM, refused for an SSEQ file.\n"
    "             For apply and check it may be given more than once and may be a\n"
    "             pattern of the names, * for any run of characters and ? for one\n"
    "             (quote it for the shell). A sequence given by name or number\n"
    "             must succeed; one only matched by a pattern is skipped, with the\n"
    "             reason, when it does not load, lacks track N or has nothing to add\n"
    "  --sdat PATH  the archive of a ROM, by its path inside the ROM as\n"
    "               sequences lists it; needed when the ROM holds more than one,\n"
    "               refused for other files\n"
    "  --track N  the track number, as tracks lists it (not its position)\n"
    "  --call-cues  cue every note that follows a wait as the track plays, also\n"
    "               in called phrases (apply, preview, check, notes, picture,\n"
    "               render)\n"
    "  --loop-cues  send a jump or call whose target is a cued note to its cue,\n"
    "               so a loop plays the cue every time round; for apply, notes,\n"
    "               picture and render\n"
    "  --seconds X  the length of render's WAV in seconds; by default the first\n"
    "               pass of the longest track and the notes ringing out, at most\n"
    "               10 minutes\n"
    "  --cue-clicks  mix a click where each cue of track N sounds (render)\n"
    "  --each-track  render each track that plays notes alone, into stem +\n"
    "                \"_trackNN.wav\" (after the sequence's name in an archive)\n"
    "  --json     print the listing or the report as JSON; for sequences, tracks,\n"
    "             check and notes\n"
    "  --patch xdelta|bps  write a patch of FILE instead of the modified file: an\n"
    "               xdelta (VCDIFF) or BPS file from which a patcher makes the\n"
    "               modified file out of FILE; named as the output with .xdelta\n"
    "               or .bps in place of its extension (game_bah.xdelta); after\n"
    "               apply's lines, one more gives its size and the CRC-32 of FILE;\n"
    "               only for apply\n"
    "  -o OUT     the output file (or the patch); only with one FILE, for apply,\n"
    "             picture and render\n"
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
    "  quorvel-cli notes song.sseq --track 1 --json\n"
    "  quorvel-cli picture song.sseq --track 1\n"
    "  quorvel-cli render game.sdat --seq SEQ_BGM_TITLE --track 1 --cue-clicks\n"
    "  quorvel-cli render game.nds --seq SEQ_BGM_TITLE --each-track\n"
    "  quorvel-cli sequences game.sdat\n"
    "  quorvel-cli apply game.sdat --seq SEQ_BGM_TITLE --track 1\n"
    "  quorvel-cli check game.sdat --seq 'SEQ_BGM_*' --track 1\n"
    "  quorvel-cli apply game.sdat --seq 'SEQ_BGM_*' --track 1\n"
    "  quorvel-cli sequences game.nds\n"
    "  quorvel-cli apply game.nds --seq SEQ_BGM_TITLE --track 1\n"
    "  quorvel-cli apply game.nds --sdat sound/bgm.sdat --seq 'SEQ_BGM_*' --track 1\n"
    "  quorvel-cli apply game.nds --seq SEQ_BGM_TITLE --track 1 --patch xdelta\n";

// The match is exact and case-sensitive, so "Check" is unknown. HELP and VERSION are missing here
// because parse recognises them as options before it looks for a command.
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
    if (name == "notes") {
        return Verb::NOTES;
    }
    if (name == "picture") {
        return Verb::PICTURE;
    }
    if (name == "render") {
        return Verb::RENDER;
    }
    return std::nullopt;
}

// Accepts a text only when from_chars consumes all of it: "12" gives 12, while "12x", " 12" and
// "+12" give nothing, and so does 2147483648, which does not fit 32 bits. "-1" is read as a
// number; whether a track has that number is decided when the file is loaded.
std::optional<std::int32_t> track_number(const std::string& text) {
    std::int32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, number);
    if (text.empty() || ec != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

// Accepts a number above 0 and up to 3600, read to its last character and independent of the
// locale: "0.5", "1e3" and "3600" pass, "1,5", "90s" and "3601" do not.
std::optional<double> seconds_value(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // Written as !(value > 0) and not value <= 0 so that NaN, which from_chars can read and which
    // fails every comparison, is refused as well. Infinity fails the upper limit.
    if (text.empty() || ec != std::errc{} || stop != end || !(value > 0) || value > 3600) {
        return std::nullopt;
    }
    return value;
}

// Reads the options that follow the command; returns the usage error, or an
// empty text when every argument was understood.
std::string parse_options(const std::vector<std::string>& args, Request& request) {
    bool options_done = false;
    // args[0] is the command name, which parse has already turned into request.verb.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tells whether an option that takes a value may step to the next argument. The value is
        // taken as it stands, even when it begins with a dash: "-o -x.sseq" names the file
        // -x.sseq.
        const bool has_value = i + 1 < args.size();
        // An argument shorter than two characters, such as a lone "-", counts as a FILE, and so
        // does everything after "--". This test has to come first, or a file name after "--" that
        // looks like an option would be read as one.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            request.files.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--force") {
            request.force = true;
        } else if (arg == "--loop-cues") {
            request.loop_cues = true;
        } else if (arg == "--call-cues") {
            request.call_cues = true;
        } else if (arg == "--json") {
            request.json = true;
        } else if (arg == "--cue-clicks") {
            request.cue_clicks = true;
        } else if (arg == "--each-track") {
            request.each_track = true;
        } else if (arg == "--seconds") {
            // A repeated option is refused rather than letting the last one win. The optional
            // doubles as the "already seen" mark, which works because a bad value ends the parsing
            // at once.
            if (request.seconds) {
                return "--seconds is given twice.";
            }
            // The increment steps over the value so that the loop does not take it for a FILE. It
            // is evaluated only when has_value holds, so args is not read past its end, and a
            // missing value shares the message of a malformed one.
            request.seconds = has_value ? seconds_value(args[++i]) : std::nullopt;
            if (!request.seconds) {
                return "--seconds needs a number of seconds above 0, at most 3600.";
            }
        } else if (arg == "--track") {
            if (request.track) {
                return "--track is given twice.";
            }
            // Same pattern as for --seconds: a missing and an unreadable number both end in the
            // message below.
            request.track = has_value ? track_number(args[++i]) : std::nullopt;
            if (!request.track) {
                return "--track needs a track number.";
            }
        } else if (arg == "--seq") {
            if (!has_value) {
                return "--seq needs a sequence name or number.";
            }
            // Collected without a limit and without looking at the text, since apply and check
            // accept several names, numbers and patterns. check_request restricts the commands
            // that show one sequence.
            request.seqs.push_back(args[++i]);
        } else if (arg == "--sdat") {
            if (request.sdat) {
                return "--sdat is given twice.";
            }
            if (!has_value) {
                return "--sdat needs an archive path.";
            }
            request.sdat = args[++i];
        } else if (arg == "--patch") {
            if (request.patch) {
                return "--patch is given twice.";
            }
            // A missing value turns into a text that equals neither format, so it ends in the same
            // message as an unknown format.
            const std::string format = has_value ? args[++i] : std::string();
            if (format == "xdelta") {
                request.patch = PatchFormat::XDELTA;
            } else if (format == "bps") {
                request.patch = PatchFormat::BPS;
            } else {
                return "--patch needs xdelta or bps.";
            }
        } else if (arg == "-o") {
            if (request.output) {
                return "-o is given twice.";
            }
            if (!has_value) {
                return "-o needs an output file.";
            }
            request.output = args[++i];
        } else {
            // Joined forms end here too: "--track=1" and "-oOUT" match none of the spellings
            // above, because a value has to be an argument of its own.
            return "Unknown option '" + arg + "'.";
        }
    }
    return {};
}

// Checked once every option is read, so the message names the conflict
// whatever order the arguments came in.
std::string check_request(const Request& request, const std::string& name) {
    // Only the first conflict is reported, so the order of the checks decides the message:
    // "preview" without FILE and --track complains about the FILE. Later checks also build on
    // earlier ones.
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
    if (request.verb == Verb::SEQUENCES && !request.seqs.empty()) {
        return "The sequences command takes no --seq.";
    }
    const bool render = request.verb == Verb::RENDER;
    if (!render && (request.seconds || request.cue_clicks || request.each_track)) {
        return "--seconds, --cue-clicks and --each-track are only for render.";
    }
    if (request.each_track && request.track) {
        return "--each-track takes no --track.";
    }
    // Each rendered track goes to a file of its own, so a single output name could not serve them.
    if (request.each_track && request.output) {
        return "-o is not for --each-track.";
    }
    // The clicks mark the cues of a particular track, so one has to be chosen, either by number or
    // as each track in turn.
    if (request.cue_clicks && !request.track && !request.each_track) {
        return "--cue-clicks needs --track N or --each-track.";
    }
    // tracks, preview, notes, picture and render show one sequence.
    const bool timeline = request.verb == Verb::NOTES || request.verb == Verb::PICTURE || render;
    // sequences is left out because it has already refused --seq altogether; apply and check are
    // left out because they work through several sequences.
    const bool one_sequence =
        request.verb == Verb::TRACKS || request.verb == Verb::PREVIEW || timeline;
    if (one_sequence && request.seqs.size() > 1) {
        return "--seq is given twice.";
    }
    // One --seq can still match several sequences when it is a pattern, so the count above is not
    // enough for the commands that show a single one.
    if (one_sequence && std::any_of(request.seqs.begin(), request.seqs.end(), is_pattern)) {
        return "A pattern in --seq is only for apply and check.";
    }
    // This leaves preview, check and apply. The check command dereferences request.track without
    // testing it and relies on this refusal; for notes, picture and render the track stays
    // optional.
    if (!lists && !timeline && !request.track) {
        return "The " + name + " command needs --track N.";
    }
    const bool writes = apply || request.verb == Verb::PICTURE || render;
    if (!writes && (request.output || request.force)) {
        return "-o and --force are only for apply, picture and render.";
    }
    // Several inputs would all be written to the same OUT. Just apply can get this far with more
    // than one FILE, as the other commands were stopped above.
    if (request.output && request.files.size() > 1) {
        return "-o is allowed with one FILE only.";
    }
    // Refuses the option for sequences, tracks, preview and check. The loop_cues that check passes
    // on in its CueOptions is therefore false.
    if (!apply && !timeline && request.loop_cues) {
        return "--loop-cues is only for apply, notes, picture and render.";
    }
    if (!apply && request.patch) {
        return "--patch is only for apply.";
    }
    if (lists && request.call_cues) {
        return "--call-cues is only for apply, preview, check, notes, picture and render.";
    }
    // What remains is sequences, tracks, check and notes, the commands that print a listing or a
    // report.
    if (request.json &&
        (apply || request.verb == Verb::PREVIEW || request.verb == Verb::PICTURE || render)) {
        return "--json is only for sequences, tracks, check and notes.";
    }
    return {};
}

// Fills request and returns the usage error, or an empty text when the command line is sound.
// After an error request may be filled in part, and run still reads its verb.
std::string parse(const std::vector<std::string>& args, Request& request) {
    // Looks for --help and --version before anything else, so either works without a command, next
    // to other mistakes and even in the place of an option's value. Whichever comes first wins.
    // The search ends at "--", after which the same words are file names.
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "--version") {
            request.verb = arg == "--help" ? Verb::HELP : Verb::VERSION;
            return {};
        }
    }
    // Comes after the loop, which does nothing for an empty list, and before the first use of
    // args[0].
    if (args.empty()) {
        return "Missing command.";
    }
    // The command must be the first argument. "--json check song.sseq" fails with "Unknown command
    // '--json'." because options are read only from the second argument on.
    const std::optional<Verb> verb = verb_named(args[0]);
    if (!verb) {
        return "Unknown command '" + args[0] + "'.";
    }
    // Set before the options are parsed, so that run knows the command was sequences, and adds the
    // archive forms to the usage text, even when a later argument is wrong.
    request.verb = *verb;
    std::string error = parse_options(args, request);
    // The combinations are checked only when each option was understood, so an unreadable option
    // is reported ahead of any conflict.
    return error.empty() ? check_request(request, args[0]) : error;
}

}  // namespace

// Turns the arguments into an exit status: EXIT_USAGE for a wrong command line, EXIT_OK for the
// help and the version, otherwise whatever run_command returns. Usage errors go to err alone,
// which keeps out clean for a program that reads the listing.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Request request;
    const std::string error = parse(args, request);
    if (!error.empty()) {
        // The archive and ROM forms are shown when the mistake was about them,
        // so the usage text of an SSEQ command line stays as it was.
        const bool rom_form = std::find(args.begin(), args.end(), "--sdat") != args.end();
        // The raw arguments are searched rather than request, because parsing stops at the first
        // mistake. In "apply --foo game.nds --patch bps" the patch is never stored in request, yet
        // its usage form is still shown.
        const bool patch_form = std::find(args.begin(), args.end(), "--patch") != args.end();
        // A ROM is addressed through an archive inside it, so --sdat brings in the archive forms
        // as well as the ROM forms. --patch alone does not, since a loose song can be patched too.
        const bool archive_form = rom_form || request.verb == Verb::SEQUENCES ||
                                  std::find(args.begin(), args.end(), "--seq") != args.end();
        err << PROGRAM << ": " << error << '\n'
            << USAGE << (archive_form ? ARCHIVE_USAGE : "") << (rom_form ? ROM_USAGE : "")
            << (patch_form ? PATCH_USAGE : "") << "Run 'quorvel-cli --help' for more.\n";
        return EXIT_USAGE;
    }
    if (request.verb == Verb::HELP) {
        // Help that was asked for is a result, not an error, so it goes to out with EXIT_OK and
        // shows all usage forms whatever else was on the command line.
        out << USAGE << ARCHIVE_USAGE << ROM_USAGE << PATCH_USAGE << '\n' << HELP_TEXT;
        return EXIT_OK;
    }
    if (request.verb == Verb::VERSION) {
        out << PROGRAM << ' ' << QUORVEL_VERSION << '\n';
        return EXIT_OK;
    }
    // From here on the request has passed check_request, so the commands can rely on its rules: at
    // least one FILE, and a track where one is required.
    return run_command(request, out, err);
}

}  // namespace quorvel::cli
