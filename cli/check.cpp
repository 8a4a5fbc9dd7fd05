// The wording of the coverage report. The text is for people and names each
// jump, call and called entry on a line of its own; the JSON object carries the
// same facts under stable keys, built with nlohmann-json.
#include "cli/check.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "cli/cli.h"
#include "model/command.h"
#include "ui/texts.h"

namespace quorvel::cli {

namespace {

std::string hex(std::uint64_t offset) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << offset;
    return text.str();
}

const char* command_name(std::uint8_t opcode) {
    return opcode == OP_CALL ? "Call" : "Jump";
}

// How a called walk ended, as the text says it and as the JSON key says it.
struct StopWords {
    const char* text;
    const char* key;
};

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
    std::string line = std::string("  ") + command_name(p.opcode) + " at " + hex(p.command_offset) +
                       " to " + hex(p.target) + ": ";
    if (p.relocated) {
        return line + "lands behind the cue; --loop-cues sends it to the cue\n";
    }
    // An operand the scan did not list keeps its stored value in every save.
    return line + "not relocated by a save, with or without --loop-cues\n";
}

std::string called_line(const CalledCode& code) {
    std::string line = "  Call to " + hex(code.entry) + ", " + stop_words(code.stop).text + ": ";
    if (code.notes.empty()) {
        return line + "no notes\n";
    }
    line += std::to_string(code.notes.size()) + " note(s) at ";
    for (std::size_t k = 0; k < code.notes.size(); ++k) {
        line += (k == 0 ? "" : ", ") + hex(code.notes[k]);
    }
    return line + "\n";
}

std::string text_report(const TrackInfo& track, const Coverage& c) {
    std::string text = utf8_from_wide(track_item(track)) + "\n";
    text += "Insertion points: " + std::to_string(c.insertion_points) + "\n";
    text += "Notes in the region: " + std::to_string(c.region_notes) + ", " +
            std::to_string(c.insertion_points) + " with a cue\n";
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

nlohmann::json json_report(const TrackInfo& track, const Coverage& c) {
    nlohmann::json pointers = nlohmann::json::array();
    for (const PointerToCue& p : c.pointers_to_cues) {
        pointers.push_back({{"command", p.opcode == OP_CALL ? "call" : "jump"},
                            {"offset", p.command_offset},
                            {"target", p.target},
                            {"relocated", p.relocated},
                            {"loop_cues_to_cue", p.relocated}});
    }
    nlohmann::json called = nlohmann::json::array();
    for (const CalledCode& code : c.called) {
        called.push_back(
            {{"entry", code.entry}, {"stop", stop_words(code.stop).key}, {"notes", code.notes}});
    }
    return {{"track", track.track},
            {"offset", track.offset},
            {"insertion_points", c.insertion_points},
            {"region_notes", c.region_notes},
            {"cued_notes", c.insertion_points},
            {"pointers_to_cues", pointers},
            {"call_only_notes", call_only_notes(c)},
            {"called", called}};
}

}  // namespace

void print_check(const SseqFile& sseq, std::uint64_t index, bool json, std::ostream& out) {
    const Coverage c = coverage(sseq, index);
    const TrackInfo& track = sseq.tracks[index];
    out << (json ? json_report(track, c).dump(2) + "\n" : text_report(track, c));
}

std::uint64_t loop_cue_count(const Coverage& coverage) {
    std::uint64_t count = 0;
    for (const PointerToCue& p : coverage.pointers_to_cues) {
        count += p.relocated;
    }
    return count;
}

}  // namespace quorvel::cli
