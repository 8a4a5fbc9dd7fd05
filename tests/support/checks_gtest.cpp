// The after-save checkers' findings as GoogleTest failures.
#include <gtest/gtest.h>

#include "tests/support/invariants.h"
#include "tests/support/music_check.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/sdat_invariants.h"

namespace quorvel::testing {

// ADD_FAILURE is non-fatal, so one call reports every finding and the calling test still carries
// on after a bad image.
void check_modified_image(const SseqFile& in, std::uint64_t index, const Bytes& out,
                          const CueOptions& options) {
    for (const std::string& finding : modified_image_findings(in, index, out, options)) {
        ADD_FAILURE() << finding;
    }
}

// With call_cues false, an inserted cue may sound on any track; with it true, only the track at
// index may hear one, and each must serve a note that follows a wait.
void check_music(const SseqFile& in, std::uint64_t index, const Bytes& out, bool call_cues) {
    for (const std::string& finding : music_findings(in, index, out, call_cues)) {
        ADD_FAILURE() << finding;
    }
}

void check_replaced(const SdatArchive& before, std::uint32_t file_id, const Bytes& replacement,
                    const Bytes& after) {
    for (const std::string& finding : replaced_findings(before, file_id, replacement, after)) {
        ADD_FAILURE() << finding;
    }
}

// Returns nothing, so a test that must not go on after a finding has to ask GoogleTest whether a
// failure was recorded.
void check_rom_edit(const Bytes& before, std::uint32_t file_id, const Bytes& replacement,
                    const RomEdit& edit) {
    for (const std::string& finding : rom_edit_findings(before, file_id, replacement, edit)) {
        ADD_FAILURE() << finding;
    }
}

}  // namespace quorvel::testing
