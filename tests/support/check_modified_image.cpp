// The after-save checker's findings as GoogleTest failures.
#include <gtest/gtest.h>

#include "tests/support/invariants.h"

namespace quorvel::testing {

void check_modified_image(const SseqFile& in, std::uint64_t index, const Bytes& out,
                          const CueOptions& options) {
    for (const std::string& finding : modified_image_findings(in, index, out, options)) {
        ADD_FAILURE() << finding;
    }
}

}  // namespace quorvel::testing
