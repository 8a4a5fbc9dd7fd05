// Plain decoders after RFC 3284 (with xdelta3's checksum extension) and the
// BPS description; every read is bounds-tested and every rule broken throws.
#include "tests/support/patch_decoders.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "patch/patch.h"

namespace quorvel::testing {

namespace {

// Decodes VCDIFF and BPS patches back into the bytes they describe and compares those with what
// apply_edit gives. Both decoders read through Reader cursors, append to one growing target and
// throw through fail at the first broken rule; check_patches turns the exceptions into findings.
// decode_xdelta builds the code table once and runs decode_window until the patch is used up.
// decode_bps checks the patch and source checksums before it runs an action, and the target's
// checksum last.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Reads forward through one section of a patch.
class Reader {
  public:
    // Keeps only a view and a pointer, so the bytes and the name must outlive the reader. The name
    // goes into the error text, which tells the sections of a window apart.
    Reader(std::span<const std::uint8_t> bytes, const char* name) : bytes_(bytes), name_(name) {}

    bool done() const { return pos_ == bytes_.size(); }
    std::size_t pos() const { return pos_; }

    std::uint8_t byte() {
        if (pos_ >= bytes_.size()) {
            fail(std::string("read past the end of ") + name_);
        }
        return bytes_[pos_++];
    }
    std::span<const std::uint8_t> take(std::uint64_t n) {
        // Compares with the bytes left instead of adding n to pos_, so a huge n from the patch
        // cannot wrap round. pos_ never passes the size, so the subtraction is sound too.
        if (n > bytes_.size() - pos_) {
            fail(std::string("read past the end of ") + name_);
        }
        const auto part = bytes_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return part;
    }
    // An RFC 3284 integer, kept below 2^31 as the decoders people use need.
    std::uint64_t vcd_int() {
        // The highest seven bits come first, and a set top bit means another byte follows: 0x81
        // 0x00 gives (1 << 7) | 0 = 128. Five bytes carry 35 bits, so the value cannot overflow
        // before the range test at the last byte.
        std::uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                if (value >= (std::uint64_t{1} << 31)) {
                    fail("integer of 2^31 or more");
                }
                return value;
            }
        }
        fail("integer longer than 5 bytes");
    }
    // A BPS number, as its description reads it.
    std::uint64_t bps_number() {
        // The lowest seven bits come first, and here a set top bit marks the last byte, the
        // reverse of vcd_int. Adding shift after each unfinished byte starts longer forms where
        // shorter ones end: 0xFF is 127, and 0x00 0x80 is 0 + 128 + 0 = 128.
        std::uint64_t value = 0;
        std::uint64_t shift = 1;
        for (int i = 0; i < 10; ++i) {
            const std::uint8_t b = byte();
            value += (b & 0x7F) * shift;
            if ((b & 0x80) != 0) {
                return value;
            }
            shift <<= 7;
            value += shift;
        }
        fail("number longer than 10 bytes");
    }

  private:
    std::span<const std::uint8_t> bytes_;
    const char* name_;
    std::size_t pos_ = 0;
};

// ---- VCDIFF ----

enum InstType : std::uint8_t { NOOP = 0, ADD = 1, RUN = 2, COPY = 3 };

// One half of a code table entry. A size of 0 means the real size follows as an integer in the
// instruction section; mode matters to COPY alone. The NOOP default fills the second half of codes
// that hold one instruction.
struct Instruction {
    InstType type = NOOP;
    std::uint8_t size = 0;
    std::uint8_t mode = 0;
};

// The default code table, built as RFC 3284 section 5.6 lays it out.
std::array<std::array<Instruction, 2>, 256> default_code_table() {
    // An entry's index is its opcode, so the order of the loops below is part of the format. They
    // fill 1 RUN, 18 ADD, 9 * 16 = 144 COPY, 72 + 12 ADD-then-COPY pairs and 9 COPY-then-ADD
    // pairs, 256 in all.
    std::array<std::array<Instruction, 2>, 256> table{};
    std::size_t i = 0;
    table[i++][0] = {RUN, 0, 0};
    for (std::uint8_t size = 0; size <= 17; ++size) {
        table[i++][0] = {ADD, size, 0};
    }
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        table[i++][0] = {COPY, 0, mode};
        for (std::uint8_t size = 4; size <= 18; ++size) {
            table[i++][0] = {COPY, size, mode};
        }
    }
    for (std::uint8_t mode = 0; mode <= 5; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            for (std::uint8_t copy = 4; copy <= 6; ++copy) {
                table[i] = {Instruction{ADD, add, 0}, Instruction{COPY, copy, mode}};
                ++i;
            }
        }
    }
    for (std::uint8_t mode = 6; mode <= 8; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            table[i] = {Instruction{ADD, add, 0}, Instruction{COPY, 4, mode}};
            ++i;
        }
    }
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        table[i] = {Instruction{COPY, 4, mode}, Instruction{ADD, 1, 0}};
        ++i;
    }
    if (i != 256) {
        fail("code table built wrong");
    }
    return table;
}

// The near and same caches of RFC 3284 section 5.1, reset per window.
class AddressCache {
  public:
    // Turns a COPY's mode and the next bytes of the address section into an address. It does not
    // test that the result lies before here; decode_window does that before it uses the address.
    std::uint64_t decode(Reader& addresses, std::uint64_t here, std::uint8_t mode) {
        std::uint64_t address = 0;
        if (mode == 0) {
            address = addresses.vcd_int();
        } else if (mode == 1) {
            const std::uint64_t back = addresses.vcd_int();
            if (back > here) {
                fail("VCD_HERE address before the start");
            }
            address = here - back;
        } else if (mode < 6) {
            address = near_[mode - 2] + addresses.vcd_int();
        } else {
            // Each of modes 6 to 8 owns a block of 256 slots and one byte picks the slot. Address
            // 1000 is stored at 1000 % 768 = 232, so mode 6 with byte 232 finds it again.
            address = same_[std::size_t{mode - 6u} * 256 + addresses.byte()];
        }
        // Both caches take every address, whatever mode it came in. Skipping one would shift what
        // later near and same modes refer to.
        near_[next_near_] = address;
        next_near_ = (next_near_ + 1) % near_.size();
        same_[address % same_.size()] = address;
        return address;
    }

  private:
    std::array<std::uint64_t, 4> near_{};
    std::size_t next_near_ = 0;
    std::array<std::uint64_t, 3 * 256> same_{};
};

// Reads one window from the patch's cursor and appends its output to target. The header is checked
// and the sections are cut out before the first instruction runs; a throw later on can leave part
// of the window in target.
void decode_window(Reader& patch, std::span<const std::uint8_t> source, Bytes& target,
                   const std::array<std::array<Instruction, 2>, 256>& table) {
    const std::uint8_t indicator = patch.byte();
    if ((indicator & ~0x07) != 0) {
        fail("unknown window indicator bits");
    }
    if ((indicator & 0x02) != 0) {
        fail("VCD_TARGET windows are not read by xdelta3");
    }
    std::uint64_t segment_size = 0;
    std::uint64_t segment_pos = 0;
    if ((indicator & 0x01) != 0) {
        segment_size = patch.vcd_int();
        segment_pos = patch.vcd_int();
        // The position is tested first so that the subtraction for the size cannot wrap.
        if (segment_pos > source.size() || segment_size > source.size() - segment_pos) {
            fail("source file too short");
        }
    }
    const std::uint64_t encoding_size = patch.vcd_int();
    // The encoding size counts from just after itself to the end of the address section, so the
    // start is noted here and compared once the three sections are taken.
    const std::size_t encoding_start = patch.pos();
    const std::uint64_t window_size = patch.vcd_int();
    if (window_size > (std::uint64_t{1} << 24)) {
        fail("hard window size exceeded");
    }
    if (patch.byte() != 0) {
        fail("compressed sections");
    }
    const std::uint64_t data_size = patch.vcd_int();
    const std::uint64_t inst_size = patch.vcd_int();
    const std::uint64_t addr_size = patch.vcd_int();
    std::uint32_t adler = 0;
    const bool has_adler = (indicator & 0x04) != 0;
    if (has_adler) {
        const auto b = patch.take(4);
        // The checksum is stored highest byte first. It sits between the section lengths and the
        // sections, so it must be taken before them.
        adler = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                (std::uint32_t{b[2]} << 8) | b[3];
    }
    // The sections lie in this order and each take moves the shared cursor, so these three lines
    // cannot be swapped.
    Reader data(patch.take(data_size), "the data section");
    Reader instructions(patch.take(inst_size), "the instruction section");
    Reader addresses(patch.take(addr_size), "the address section");
    if (patch.pos() - encoding_start != encoding_size) {
        fail("incorrect encoding length");
    }

    // Target already holds the earlier windows; sizes, addresses and the checksum of this one
    // count from here.
    const std::size_t window_start = target.size();
    AddressCache cache;
    while (!instructions.done()) {
        // One opcode stands for up to two instructions, run in order. The second can copy bytes
        // the first has just written.
        for (const Instruction& inst : table[instructions.byte()]) {
            if (inst.type == NOOP) {
                continue;
            }
            const std::uint64_t size = inst.size != 0 ? inst.size : instructions.vcd_int();
            const std::uint64_t done = target.size() - window_start;
            // Tested before anything is appended, so done never exceeds window_size and the
            // subtraction cannot wrap.
            if (size > window_size - done) {
                fail("instructions give more than the window's size");
            }
            if (inst.type == ADD) {
                const auto bytes = data.take(size);
                target.insert(target.end(), bytes.begin(), bytes.end());
            } else if (inst.type == RUN) {
                target.insert(target.end(), static_cast<std::size_t>(size), data.byte());
            } else {
                // COPY addresses run through the source segment and then on into this window's
                // output. With a segment of 100 bytes and 20 bytes done, here is 120, and address
                // 110 means byte 10 of the window.
                const std::uint64_t here = segment_size + done;
                const std::uint64_t address = cache.decode(addresses, here, inst.mode);
                if (address >= here) {
                    fail("address too large");
                }
                if (address < segment_size) {
                    // A copy that starts in the source segment must end in it; it may not run on
                    // into the window's output.
                    if (size > segment_size - address) {
                        fail("size too large");
                    }
                    const auto from =
                        source.subspan(static_cast<std::size_t>(segment_pos + address),
                                       static_cast<std::size_t>(size));
                    target.insert(target.end(), from.begin(), from.end());
                } else {
                    // Inside this window's target, which may overlap its own output.
                    std::size_t from =
                        window_start + static_cast<std::size_t>(address - segment_size);
                    // Goes byte by byte because the copy may read what it has just written:
                    // starting 2 bytes back at "ab" with size 5 gives "ababa". It uses an index,
                    // since push_back can move the buffer.
                    for (std::uint64_t k = 0; k < size; ++k) {
                        target.push_back(target[from++]);
                    }
                }
            }
        }
    }
    // The instructions must use up the data and addresses exactly; leftovers mean the section
    // lengths and the instructions disagree.
    if (!data.done() || !addresses.done()) {
        fail("sections left over");
    }
    if (target.size() - window_start != window_size) {
        fail("window shorter than its size");
    }
    if (has_adler && slow_adler32(std::span(target).subspan(window_start)) != adler) {
        fail("target window checksum mismatch");
    }
}

}  // namespace

std::uint32_t slow_adler32(std::span<const std::uint8_t> bytes) {
    // Reducing after each byte keeps both sums below 65521, so neither overflows and b fits the
    // upper half. No bytes give 1; the single byte 97 makes both sums 98, so 0x00620062.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::uint32_t slow_crc32(std::span<const std::uint8_t> bytes) {
    // A table of the 256 one-byte remainders, made bit by bit once.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t r = n;
            for (int bit = 0; bit < 8; ++bit) {
                r = (r >> 1) ^ ((r & 1) != 0 ? 0xEDB88320 : 0);
            }
            t[n] = r;
        }
        return t;
    }();
    // Starts with all bits set and is inverted at the end, so no bytes give 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
    }
    return ~crc;
}

Bytes decode_xdelta(std::span<const std::uint8_t> patch_bytes,
                    std::span<const std::uint8_t> source) {
    Reader patch(patch_bytes, "the patch");
    const auto magic = patch.take(4);
    // The first three bytes are "VCD" with the top bit set in each; the fourth is the version.
    if (magic[0] != 0xD6 || magic[1] != 0xC3 || magic[2] != 0xC4 || magic[3] != 0x00) {
        fail("not a VCDIFF patch of version 0");
    }
    const std::uint8_t header = patch.byte();
    if ((header & 0x01) != 0) {
        fail("secondary compression");
    }
    if ((header & 0x02) != 0) {
        fail("application code table");
    }
    // The two bits refused above have their own messages; only 0x04, the application header, may
    // be left.
    if ((header & ~0x04) != 0) {
        fail("unknown header indicator bits");
    }
    if ((header & 0x04) != 0) {
        // The application header is a length and that many bytes, skipped unread.
        patch.take(patch.vcd_int());
    }
    const auto table = default_code_table();
    Bytes target;
    // No count of windows is stored, so the end of the patch ends the loop. A patch without
    // windows gives an empty target.
    while (!patch.done()) {
        decode_window(patch, source, target, table);
    }
    return target;
}

Bytes decode_bps(std::span<const std::uint8_t> patch_bytes, std::span<const std::uint8_t> source) {
    // The magic takes 4 bytes, the three numbers at least one each and the checksums 12. This
    // keeps the size subtractions below from wrapping.
    if (patch_bytes.size() < 4 + 3 + 12) {
        fail("patch too short");
    }
    const auto footer = patch_bytes.subspan(patch_bytes.size() - 12);
    auto le32 = [&footer](std::size_t at) {
        return std::uint32_t{footer[at]} | (std::uint32_t{footer[at + 1]} << 8) |
               (std::uint32_t{footer[at + 2]} << 16) | (std::uint32_t{footer[at + 3]} << 24);
    };
    // The footer holds the CRCs of source, target and patch at 0, 4 and 8. The patch's covers all
    // but its own four bytes, so the other two are under it as well.
    if (slow_crc32(patch_bytes.first(patch_bytes.size() - 4)) != le32(8)) {
        fail("patch checksum mismatch");
    }
    // Stops short of the footer, so done() means the actions have ended.
    Reader patch(patch_bytes.first(patch_bytes.size() - 12), "the patch's actions");
    const auto magic = patch.take(4);
    if (magic[0] != 'B' || magic[1] != 'P' || magic[2] != 'S' || magic[3] != '1') {
        fail("not a BPS patch");
    }
    const std::uint64_t source_size = patch.bps_number();
    const std::uint64_t target_size = patch.bps_number();
    // Skips the metadata, a length and its bytes.
    patch.take(patch.bps_number());
    if (source_size != source.size()) {
        fail("source size mismatch");
    }
    if (slow_crc32(source) != le32(0)) {
        fail("source checksum mismatch");
    }
    Bytes target;
    // Each copy kind has its own position, kept from action to action, because offsets are
    // relative to where the last copy of that kind ended.
    std::uint64_t source_rel = 0;
    std::uint64_t target_rel = 0;
    while (!patch.done()) {
        const std::uint64_t action = patch.bps_number();
        // The low two bits are the action and the rest is the length less one, so no action is
        // empty: 17 is action 1 with length (17 >> 2) + 1 = 5.
        const std::uint64_t size = (action >> 2) + 1;
        const std::uint64_t out = target.size();
        if (size > target_size - out) {
            fail("writes past the target's size");
        }
        switch (action & 3) {
            case 0:  // SourceRead
                // SourceRead has no offset: it reads the source at the position now being written,
                // and leaves source_rel alone.
                if (out + size > source.size()) {
                    fail("SourceRead past the source's end");
                }
                target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(out),
                              source.begin() + static_cast<std::ptrdiff_t>(out + size));
                break;
            case 1: {  // TargetRead
                const auto bytes = patch.take(size);
                target.insert(target.end(), bytes.begin(), bytes.end());
                break;
            }
            case 2:
            case 3: {  // SourceCopy, TargetCopy
                const std::uint64_t offset = patch.bps_number();
                std::uint64_t& rel = (action & 3) == 2 ? source_rel : target_rel;
                // The lowest bit is the sign and the rest the distance: 6 moves 3 forward, 7 moves
                // 3 back.
                const std::uint64_t distance = offset >> 1;
                if ((offset & 1) != 0) {
                    if (distance > rel) {
                        fail("copy from before the start");
                    }
                    rel -= distance;
                } else {
                    rel += distance;
                }
                if ((action & 3) == 2) {
                    if (rel > source.size() || size > source.size() - rel) {
                        fail("SourceCopy outside the source");
                    }
                    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(rel),
                                  source.begin() + static_cast<std::ptrdiff_t>(rel + size));
                } else {
                    // Only the start must lie before the write position. The copy may run past it,
                    // as each byte exists by the time it is read: from out - 1 with size 4 it
                    // repeats the last byte four times.
                    if (rel >= out) {
                        fail("TargetCopy at or after the write position");
                    }
                    for (std::uint64_t k = 0; k < size; ++k) {
                        target.push_back(target[static_cast<std::size_t>(rel + k)]);
                    }
                }
                rel += size;
                break;
            }
        }
    }
    if (target.size() != target_size) {
        fail("actions end before the target's size");
    }
    if (slow_crc32(target) != le32(4)) {
        fail("target checksum mismatch");
    }
    return target;
}

Findings check_patches(const Edit& edit, std::span<const std::uint8_t> input) {
    Findings findings;
    // Outside the try, so an exception from apply_edit reaches the caller instead of counting
    // against a patch format. Each format has its own try, so a failure in one does not stop the
    // other's check.
    const Bytes want = apply_edit(edit, input);
    for (const PatchFormat format : {PatchFormat::XDELTA, PatchFormat::BPS}) {
        const std::string name = format == PatchFormat::XDELTA ? "xdelta" : "BPS";
        try {
            const Bytes patch = make_patch(format, edit, input);
            const Bytes got = format == PatchFormat::XDELTA ? decode_xdelta(patch, input)
                                                            : decode_bps(patch, input);
            findings.require(got == want, "the " + name + " patch gives another output");
        } catch (const std::exception& error) {
            findings.require(false, "the " + name + " patch fails: " + error.what());
        }
    }
    return findings;
}

}  // namespace quorvel::testing
