// The wording of the coverage report. The text is for people and names each
// jump, call and called entry on a line of its own; the JSON object carries the
// same facts under stable keys, built with nlohmann-json. The game-wide form
// gives each sequence one line of counts.
#include "cli/check.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "cli/text_paths.h"
#include "model/command.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

// Picks the word that opens a line of the text report. Anything other than OP_CALL reads as a
// jump, so callers may hand in just jump and call opcodes; json_report makes the same two-way
// choice for its lower-case "command" value.
const char* command_name(std::uint8_t opcode) {
    return opcode == OP_CALL ? "Call" : "Jump";
}

// How a called walk ended, as the text says it and as the JSON key says it.
struct StopWords {
    // The phrase continues "Call to <entry>, " in called_line and is followed by ": ", so it
    // carries neither a capital nor closing punctuation.
    const char* text;
    // Goes out as the "stop" value of the JSON report. Programs compare it, so rewording text must
    // leave it unchanged.
    const char* key;
};

// There is no default case, so a compiler that checks enum switches can point out a CallStop added
// without its words. The empty pair at the end serves a value that matches none of the cases.
StopWords stop_words(CallStop stop) {
    switch (stop) {
        case CallStop::RETURN:
            return {"up to its Return", "return"};
        case CallStop::END:
            return {"up to an End", "end"};
        case CallStop::DATA_END:
            return {"up to the end of the sequence data", "data_end"};
        case CallStop::WALKED:
            return {"runs into code listed above", "walked"};
        case CallStop::OUTSIDE:
            return {"outside the sequence data", "outside"};
        case CallStop::UNDECODABLE:
            return {"stops at bytes that are no command", "undecodable"};
    }
    return {"", ""};
}

std::string pointer_line(const PointerToCue& p) {
    std::string line = std::string("  ") + command_name(p.opcode) + " at " +
                       hex_text(p.command_offset) + " to " + hex_text(p.target) + ": ";
    if (p.relocated) {
        return line + "lands behind the cue; --loop-cues sends it to the cue\n";
    }
    // An operand the scan did not list keeps its stored value in every save.
    return line + "not relocated by a save, with or without --loop-cues\n";
}

// Describes one called entry: where it starts, how the walk through it ended and which notes it
// holds. With two notes the line ends in "2 note(s) at " and both offsets parted by a comma; with
// none it says "no notes" and has no list.
std::string called_line(const CalledCode& code) {
    std::string line =
        "  Call to " + hex_text(code.entry) + ", " + stop_words(code.stop).text + ": ";
    if (code.notes.empty()) {
        return line + "no notes\n";
    }
    line += std::to_string(code.notes.size()) + " note(s) at ";
    for (std::size_t k = 0; k < code.notes.size(); ++k) {
        line += (k == 0 ? "" : ", ") + hex_text(code.notes[k]);
    }
    return line + "\n";
}

// The JSON counterpart of KIND_WORDS. A new ExceptionKind needs an entry in both places: without a
// case here its key comes out empty, and without a row there playing_lines never prints it.
const char* kind_key(ExceptionKind kind) {
    switch (kind) {
        case ExceptionKind::SHARED:
            return "shared";
        case ExceptionKind::CONTEXT:
            return "context";
        case ExceptionKind::DEPTH:
            return "depth";
    }
    return "";
}

// What each kind of exception says in the text, in the order the text lists them.
constexpr std::pair<ExceptionKind, const char*> KIND_WORDS[] = {
    {ExceptionKind::SHARED, "Notes in code another track also plays, without a cue"},
    {ExceptionKind::CONTEXT,
     "Notes this track also plays where no note that follows a wait comes next, without a cue"},
    {ExceptionKind::DEPTH, "Calls the player skips at depth 3, their notes never played"},
};

// "Cues: 398 of 412 notes that follow a wait as the track plays", then the
// notes no cue can serve, by kind.
std::string playing_lines(const CuePlacement& p) {
    std::string text = "Cues: " + std::to_string(p.cued) + " of " + std::to_string(p.wait_notes) +
                       " notes that follow a wait as the track plays\n";
    // The table drives the outer loop, so the lines follow its order however the exceptions are
    // mixed. Within one kind the offsets keep the order they have in p.exceptions.
    for (const auto& [kind, words] : KIND_WORDS) {
        std::string offsets;
        std::uint64_t count = 0;
        for (const CueException& e : p.exceptions) {
            if (e.kind == kind) {
                // The postfix increment compares the old count, so the first offset gets no
                // separator and each later one is led by a comma. Afterwards count holds the
                // number of exceptions of this kind.
                offsets += (count++ == 0 ? "" : ", ") + hex_text(e.offset);
            }
        }
        // A kind without exceptions prints no line, so a track without any gets the "Cues:" line
        // alone.
        if (count != 0) {
            text += std::string(words) + ": " + std::to_string(count) + " at " + offsets + "\n";
        }
    }
    return text;
}

// The result is merged into the object of json_report with update, which overwrites equal keys.
// Its three keys must therefore stay different from the ones used there.
nlohmann::json playing_json(const CuePlacement& p) {
    // Starting from an explicit array makes an empty list print as []; a default-constructed json
    // value would print as null.
    nlohmann::json exceptions = nlohmann::json::array();
    for (const CueException& e : p.exceptions) {
        exceptions.push_back({{"kind", kind_key(e.kind)}, {"offset", e.offset}});
    }
    return {{"wait_notes", p.wait_notes}, {"cued", p.cued}, {"exceptions", exceptions}};
}

// Joins the heading, the counts and the detail lines, each ended by a line break, so print_check
// can append playing_lines directly. The number in front of each group of detail lines comes from
// the same Coverage as the lines themselves.
std::string text_report(const TrackInfo& track, const Coverage& c) {
    std::string text = utf8_from_wide(track_item(track)) + "\n";
    text += "Insertion points: " + std::to_string(c.insertion_points) + "\n";
    text += "Notes in the region: " + std::to_string(c.region_notes) + ", " +
            std::to_string(c.insertion_points) + " with a cue\n";
    // Only a song saved with cues has any; the others' report stays as it was.
    if (c.already_cued > 0) {
        text += "Notes that already have the cue: " + std::to_string(c.already_cued) + "\n";
    }
    text += "Jumps and calls to a cued note: " + std::to_string(c.pointers_to_cues.size()) + "\n";
    for (const PointerToCue& p : c.pointers_to_cues) {
        text += pointer_line(p);
    }
    text +=
        "Notes reached only through calls, without a cue: " + std::to_string(call_only_notes(c)) +
        "\n";
    for (const CalledCode& code : c.called) {
        text += called_line(code);
    }
    return text;
}

// Carries the facts of text_report with offsets as plain numbers. Unlike the text, it writes
// already_cued even when it is 0, so a reader finds the same keys for each checked track.
nlohmann::json json_report(const TrackInfo& track, const Coverage& c) {
    nlohmann::json pointers = nlohmann::json::array();
    for (const PointerToCue& p : c.pointers_to_cues) {
        pointers.push_back({{"command", p.opcode == OP_CALL ? "call" : "jump"},
                            {"offset", p.command_offset},
                            {"target", p.target},
                            {"relocated", p.relocated}});
    }
    nlohmann::json called = nlohmann::json::array();
    for (const CalledCode& code : c.called) {
        called.push_back(
            {{"entry", code.entry}, {"stop", stop_words(code.stop).key}, {"notes", code.notes}});
    }
    return {{"track", track.track},
            {"offset", track.offset},
            {"insertion_points", c.insertion_points},
            {"already_cued", c.already_cued},
            {"region_notes", c.region_notes},
            {"pointers_to_cues", pointers},
            {"call_only_notes", call_only_notes(c)},
            {"called", called}};
}

// "4 insertion point(s)   4 note(s) in the region   ..." of one coverage, or
// of the sums of several.
struct Counts {
    std::uint64_t points = 0;
    std::uint64_t region_notes = 0;
    std::uint64_t call_only = 0;
    std::uint64_t to_cues = 0;
    std::uint64_t already_cued = 0;
    // Under the chosen options, as the track plays.
    std::uint64_t cues = 0;
    // Kept apart from cues because text() prints both: cues adds up the placement's points, cued
    // the notes it reports as served.
    std::uint64_t cued = 0;
    std::uint64_t wait_notes = 0;

    // Adds to what is already there, so one type serves a single sequence and the total alike.
    // Without a placement the three as-played sums stay as they are.
    void add(const Coverage& c, const std::optional<CuePlacement>& placement) {
        points += c.insertion_points;
        already_cued += c.already_cued;
        region_notes += c.region_notes;
        call_only += call_only_notes(c);
        to_cues += c.pointers_to_cues.size();
        if (placement) {
            cues += placement->points.size();
            cued += placement->cued;
            wait_notes += placement->wait_notes;
        }
    }

    // Returns the line without a line break, because game_text may still append the name of the
    // sequence that shares the file.
    std::string text() const {
        return std::to_string(points) + " insertion point(s)   " + std::to_string(region_notes) +
               " note(s) in the region   " + std::to_string(call_only) +
               " note(s) only through calls   " + std::to_string(to_cues) +
               " jump(s)/call(s) to a cued note" +
               (already_cued > 0 ? "   " + std::to_string(already_cued) + " already cued" : "") +
               "   " + std::to_string(cues) + " cue(s) for " + std::to_string(cued) + " of " +
               std::to_string(wait_notes) + " note(s) that follow a wait as played";
    }
};

// Each check needs a non-null entry, skipped ones included. For five checks, one skipped and one
// sharing its file with another, the last line begins "Total: 4 sequence(s) in 3 file(s), 1
// skipped": 5 - 1 sequences have coverage, and the sharing one raises neither files nor total.
std::string game_text(const std::vector<SequenceCheck>& checks) {
    std::string text;
    Counts total;
    std::uint64_t files = 0;
    std::uint64_t skipped = 0;
    for (const SequenceCheck& check : checks) {
        text += std::to_string(check.entry->number) + "   " + check.entry->name + "   ";
        if (!check.coverage) {
            text += "skipped: " + check.skipped + "\n";
            ++skipped;
            continue;
        }
        Counts counts;
        counts.add(*check.coverage, check.placement);
        text += counts.text();
        if (check.shares != nullptr) {
            text += "   file shared with " + check.shares->name;
        } else {
            // The sequence that shares points to is in the list itself and brings the file's
            // counts, so adding them here too would count the file twice.
            total.add(*check.coverage, check.placement);
            ++files;
        }
        text += "\n";
    }
    return text + "Total: " + std::to_string(checks.size() - skipped) + " sequence(s) in " +
           std::to_string(files) + " file(s), " + std::to_string(skipped) + " skipped   " +
           total.text() + "\n";
}

nlohmann::json game_json(const std::vector<SequenceCheck>& checks) {
    nlohmann::json list = nlohmann::json::array();
    for (const SequenceCheck& check : checks) {
        // A skipped sequence has no facts to report, so its object holds just the reason and the
        // identifying keys added below.
        nlohmann::json item = check.coverage ? json_report(check.track, *check.coverage)
                                             : nlohmann::json{{"skipped", check.skipped}};
        if (check.placement) {
            item.update(playing_json(*check.placement));
        }
        item["number"] = check.entry->number;
        item["name"] = check.entry->name;
        item["file_id"] = check.entry->file_id;
        // The key is written for each sequence, with null when no other chosen sequence comes
        // first on the same file, so readers need not test whether it exists.
        item["shares_file_with"] =
            check.shares != nullptr ? nlohmann::json(check.shares->name) : nlohmann::json();
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

void print_check(const SseqFile& sseq, std::uint64_t index, bool json, std::ostream& out,
                 const CueOptions& options) {
    // Coverage and placement are both computed before anything is written, so an exception from
    // either leaves out untouched. The options reach the placement alone; the coverage figures do
    // not depend on them.
    const Coverage c = coverage(sseq, index);
    const CuePlacement placement = cue_placement(sseq, index, options);
    const TrackInfo& track = sseq.tracks[index];
    if (json) {
        nlohmann::json report = json_report(track, c);
        report.update(playing_json(placement));
        out << report.dump(2) << "\n";
    } else {
        out << text_report(track, c) << playing_lines(placement);
    }
}

void print_game_check(const std::vector<SequenceCheck>& checks, bool json, std::ostream& out) {
    // dump ends without a line break, while game_text already ends with one, so the break is added
    // on the JSON side only.
    out << (json ? game_json(checks).dump(2) + "\n" : game_text(checks));
}

}  // namespace quorvel::cli
