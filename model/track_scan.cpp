// Track and pointer discovery: a straight pass from the start of the sequence
// data to its first End finds the tracks, then each track's region is swept for
// further pointer operands.
#include <algorithm>
#include <array>

#include "model/command.h"
#include "model/sseq_file.h"

namespace quorvel {

namespace {

// Keeps pointers in discovery order while the duplicate test stays O(1): one
// flag per byte of sequence data, since every operand lies inside it.
class PointerList {
  public:
    PointerList(std::vector<PointerRef>& out, std::uint32_t seq_size)
        : out_(out), seen_(seq_size, false) {}

    void add(const Command& cmd, std::uint32_t seq_offset) {
        if (!cmd.has_pointer) {
            return;
        }
        const std::uint64_t operand_offset = cmd.pointer_offset - seq_offset;
        if (!seen_[operand_offset]) {
            seen_[operand_offset] = true;
            out_.push_back({operand_offset, cmd.target, cmd.opcode});
        }
    }

  private:
    std::vector<PointerRef>& out_;
    std::vector<bool> seen_;
};

constexpr std::size_t NO_ENTRY = static_cast<std::size_t>(-1);

}  // namespace

void SseqFile::scan_tracks_and_pointers() {
    tracks.assign(1, TrackInfo{0, 0});
    pointers.clear();
    PointerList found(pointers, seq_size);
    const std::uint64_t seq_end = std::uint64_t{seq_offset} + seq_size;

    // Track numbers come from one byte, so a table finds an entry at once.
    std::array<std::size_t, 256> entry_of{};
    entry_of.fill(NO_ENTRY);
    entry_of[0] = 0;

    for (std::uint64_t offset = 0; offset < seq_size;) {
        Command cmd;
        const std::uint64_t next = parse_command(data, seq_offset + offset, seq_end, cmd);
        found.add(cmd, seq_offset);
        if (cmd.is_open_track) {
            if (cmd.target >= seq_size) {
                throw ParseError("OpenTrack points out of the sequence-data.");
            }
            std::size_t& entry = entry_of[static_cast<std::size_t>(cmd.open_track)];
            if (entry == NO_ENTRY) {
                entry = tracks.size();
                tracks.push_back({cmd.open_track, cmd.target});
            } else {
                tracks[entry].offset = cmd.target;
            }
        }
        if (cmd.is_end) {
            break;
        }
        offset = next - seq_offset;
    }

    // The regions are swept in the order of their place in the data, so the
    // pointers they add come in a fixed order whatever order the tracks were
    // opened in.
    std::sort(tracks.begin(), tracks.end(), [](const TrackInfo& a, const TrackInfo& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.track < b.track;
    });

    for (const TrackInfo& t : tracks) {
        const std::uint32_t end = region_end(t.offset);
        for (std::uint64_t offset = t.offset; offset < end;) {
            Command cmd;
            const std::uint64_t next =
                parse_command(data, seq_offset + offset, seq_offset + std::uint64_t{end}, cmd);
            found.add(cmd, seq_offset);
            if (cmd.is_end) {
                break;
            }
            offset = next - seq_offset;
        }
    }

    std::sort(tracks.begin(), tracks.end(),
              [](const TrackInfo& a, const TrackInfo& b) { return a.track < b.track; });
}

}  // namespace quorvel
