// The preview report of one track: which track, where it starts, how many cues
// go in and where. ASCII only, so the wide text is the same wherever wchar_t is
// 16 or 32 bits wide.
#include "insertion/insertion.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace quorvel {

namespace {

// Room for the fixed lines and one point line per point ("  #k  offset 0x" and
// up to 8 hex digits, since offsets fit 32 bits), so the stream's buffer is
// allocated once even for a million points.
std::size_t report_size(std::size_t count) {
    return 256 + count * (24 + std::to_wstring(count).size());
}

}  // namespace

std::wstring preview(const SseqFile& file, std::uint64_t index) {
    const std::vector<std::uint64_t> points = insertion_points(file, index);
    const TrackInfo& entry = file.tracks[index];

    std::wstring buffer;
    buffer.reserve(report_size(points.size()));
    std::wostringstream text(std::move(buffer));
    text << L"Selected track: " << entry.track << L"\r\n";
    text << L"Starting offset: 0x" << std::hex << std::uppercase << entry.offset << std::dec
         << L"\r\n";
    text << L"Necessary insertions: " << points.size() << L"\r\n\r\n";
    text << L"The program will ALWAYS add:\r\n";
    text << L"    setvar 2, 1\r\n";
    text << L"Bytes: B0 02 01 00\r\n\r\n";
    if (points.empty()) {
        text << L"There are no new points to modify in this track.\r\n";
        return std::move(text).str();
    }
    text << L"Before the first note next to each wait:\r\n";
    for (std::size_t k = 0; k < points.size(); ++k) {
        text << L"  #" << std::dec << k + 1 << L"  offset 0x" << std::hex << points[k] << L"\r\n";
    }
    return std::move(text).str();
}

std::wstring preview(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    std::wstring text = preview(file, index);
    if (!options.call_cues) {
        return text;
    }
    const std::vector<std::uint64_t> seed = insertion_points(file, index);
    const CuePlacement placement = cue_placement(file, index, options);
    std::vector<std::uint64_t> extra;
    std::vector<std::uint64_t> dropped;
    std::set_difference(placement.points.begin(), placement.points.end(), seed.begin(), seed.end(),
                        std::back_inserter(extra));
    std::set_difference(seed.begin(), seed.end(), placement.points.begin(), placement.points.end(),
                        std::back_inserter(dropped));
    std::wostringstream more;
    more << L"\r\nCues in called phrases: " << placement.points.size() << L" cue(s), "
         << placement.cued << L" of " << placement.wait_notes
         << L" notes that follow a wait as the track plays\r\n";
    more << L"Also in front of: " << extra.size() << L"\r\n";
    for (const std::uint64_t p : extra) {
        more << L"  offset 0x" << std::hex << std::uppercase << p << std::dec << L"\r\n";
    }
    if (!dropped.empty()) {
        more << L"Not in front of (no wait before them as the track plays): " << dropped.size()
             << L"\r\n";
        for (const std::uint64_t p : dropped) {
            more << L"  offset 0x" << std::hex << std::uppercase << p << std::dec << L"\r\n";
        }
    }
    return text + std::move(more).str();
}

}  // namespace quorvel
