// The check that runs after every ROM file replacement: the plan is a sound
// list of ranges, the image it makes reloads with the same names and FAT but
// for the one entry, the header and the FAT agree with where the file went,
// the CRC is right, and every byte outside the named ranges is as it was. One
// checker returns its findings; the tests report them through GoogleTest and
// the ROM fuzzer aborts on the first. It is written apart from the planner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/nds.h"

namespace quorvel::testing {

// The image the file writer makes from before and edit: before cut or
// extended with zeros to edit.size, then each range written in order.
// Requires: every range ends at or before edit.size.
Bytes applied(const Bytes& before, const RomEdit& edit);

// What is wrong with `edit` as plan_replace_file(rom of before, file_id,
// replacement); empty when nothing is:
// - the ranges are ascending, do not overlap, end inside edit.size, and each
//   is bytes or a fill;
// - the applied image reloads with the same paths and overlays, the same FAT
//   but for file_id, whose entry names the replacement's bytes at edit.start;
// - what the image shows was done is what the rule asks for. In place (same
//   start, used size and length): the slot held the replacement, the rest of
//   the old bytes are 0xFF. Grown at the end (same start, a new used size or
//   length): not a DSi image, the replacement did not fit its slot, the file
//   was the last thing in the used area, header 0x080 is the new end, the
//   signature (if any) right after it, the length and 0x014 as for a move,
//   and the bytes it covered (the old signature aside) were 0x00 or 0xFF.
//   Moved: not a DSi image, the replacement did not fit its slot and could not
//   grow where it was, the new start is the old used end rounded up to 0x200,
//   header 0x080 is the new end, the signature (if any) right after it, the
//   length the larger of the old one and the new end (with the signature),
//   0x014 the smallest at or above the old value that holds the length; the
//   old bytes, the old signature's place (when it shared nothing) and the gap
//   are 0xFF, and the bytes written over past the old used end were 0x00 or
//   0xFF;
// - a file that nothing but the signature followed ends at or before header
//   0x080 (or its old end); a file that another part or file follows is bound
//   by that one, wherever 0x080 points;
// - the new file shares no byte with another part or file;
// - the header CRC is the CRC of bytes 0x000..0x15D;
// - every other byte is unchanged, and the warnings are the ones due.
std::vector<std::string> rom_edit_findings(const Bytes& before, std::uint32_t file_id,
                                           const Bytes& replacement, const RomEdit& edit);

// rom_edit_findings, each finding a GoogleTest failure.
void check_rom_edit(const Bytes& before, std::uint32_t file_id, const Bytes& replacement,
                    const RomEdit& edit);

}  // namespace quorvel::testing
