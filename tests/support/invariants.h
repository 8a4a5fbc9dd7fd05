// The invariant checker that runs after every save: sizes, the copied bytes
// with a cue in front of each point, pointer relocation, and the reload. One
// checker returns its findings; the tests report them through GoogleTest and
// the file fuzzer aborts on the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "insertion/insertion.h"
#include "model/sseq_file.h"

namespace quorvel::testing {

// What is wrong with `out` as the modified image of track entry `index` of
// `in`; empty when nothing is:
// - out is 4 bytes per point longer; the file size, DATA block size and
//   sequence-data offset fields are right;
// - every input byte appears in order, with BAH_BYTES in front of each point;
// - every listed pointer operand, read at its new place, points at the new
//   place of the byte its old value pointed at; with options.loop_cues, a Jump
//   or Call whose target is a point points at the cue in front of it instead,
//   and the model's opcode of each pointer is the one in the input's bytes;
// - no patched field lies inside the sequence data, and the commands read
//   straight on from its start are the input's, with a cue before each point;
// - out loads, lists the same track numbers at their moved offsets, and the
//   same track then has no points;
// - and music_findings: every track plays the same music. With
//   options.call_cues only that checker judges the output.
std::vector<std::string> modified_image_findings(const SseqFile& in, std::uint64_t index,
                                                 const Bytes& out, const CueOptions& options = {});

// modified_image_findings, each finding a GoogleTest failure.
void check_modified_image(const SseqFile& in, std::uint64_t index, const Bytes& out,
                          const CueOptions& options = {});

}  // namespace quorvel::testing
