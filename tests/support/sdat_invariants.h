// The check that runs after every archive replacement: the new archive loads,
// only the chosen file's bytes and the fields that follow from its growth
// changed, and every other file is byte-identical at its (moved) place. One
// checker returns its findings; the tests report them through GoogleTest and
// the archive fuzzer aborts on the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/sdat.h"

namespace quorvel::testing {

// What is wrong with `after` as the result of replace_file(before, file_id,
// replacement); empty when nothing is:
// - after loads and lists the same sequences, with the new size for every
//   record whose FAT entry names the replaced bytes;
// - the shift (after's growth) is the replacement's growth rounded up to 32;
// - every FAT entry naming the old file's bytes names the replacement at the
//   same offset; every entry behind the old end moved by the shift, every
//   other entry stayed, and each kept its bytes and its offset modulo 32;
// - the header's archive size, FILE's size in the header and in the block grew
//   by the shift;
// - every other byte in front of the file is unchanged, the gap behind the
//   replacement is zeros, and everything behind the old end is the old bytes.
std::vector<std::string> replaced_findings(const SdatArchive& before, std::uint32_t file_id,
                                           const Bytes& replacement, const Bytes& after);

// replaced_findings, each finding a GoogleTest failure.
void check_replaced(const SdatArchive& before, std::uint32_t file_id, const Bytes& replacement,
                    const Bytes& after);

}  // namespace quorvel::testing
