// Where inserted cues would stand in a sequence, told by cue insertion to the
// readers that only sit on the model (the timeline): a cue in front of each
// listed command, and the Jumps and Calls aimed at such a cue rather than at
// the command behind it.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

struct CuePlan {
    std::vector<std::uint64_t> before;  // sequence-relative commands with a cue in front, ascending
    std::vector<std::uint64_t>
        landing;  // sequence-relative Jumps and Calls that land on such a cue, ascending
};

}  // namespace quorvel
