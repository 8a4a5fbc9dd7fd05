// Where the cues go under the chosen options, and which notes they serve.
#include "insertion/insertion.h"

namespace quorvel {

CuePlacement cue_placement(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    CuePlacement placement;
    placement.points = insertion_points(file, index);
    (void)options;
    return placement;
}

}  // namespace quorvel
