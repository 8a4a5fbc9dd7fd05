// The xdelta and BPS writers. Both first cut the Edit into operations the
// format can state, then read the source once for the checksums of the ranges
// those operations copy, then write the patch from the operations alone.
#include "patch/patch.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "patch/checksum.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

const char* const TOO_LARGE = "The file is too large for a patch (more than 2 GiB).";
const char* const SOURCE_SHORT = "Could not read the file.";

// RomPatcher.js and other decoders read numbers with 32-bit shifts, so every
// size and position stays below 2^31.
constexpr std::uint64_t MAX_FILE = std::uint64_t{1} << 31;

// xdelta3 writes 8 MiB target windows and refuses more than 16 MiB; a window's
// new bytes are held in memory while it is written, so this bounds that too.
constexpr std::uint64_t XDELTA_WINDOW = std::uint64_t{1} << 23;

// RomPatcher.js reads a BPS action longer than 2^29 bytes wrong; longer
// pieces become several actions.
constexpr std::uint64_t BPS_MAX_ACTION = std::uint64_t{1} << 28;

// zlib's combine functions take the length of the second part as a z_off_t,
// which is 32 bits on Windows: no checksummed part is longer than this.
constexpr std::uint64_t MAX_PART = std::uint64_t{1} << 30;

// The room for one piece of the source while it is read.
constexpr std::size_t READ_CHUNK = std::size_t{1} << 22;
// Bytes summed by one checksum before the other sums them, so the second
// reads them from the processor's cache.
constexpr std::size_t HOT_BLOCK = std::size_t{1} << 15;

// ---- checksums (zlib joins the parts' sums) ----

struct Crc32 {
    static std::uint32_t empty() { return static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)); }
    static std::uint32_t update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
        return crc32_update(sum, data, n);
    }
    static std::uint32_t combine(std::uint32_t first, std::uint32_t second, std::uint64_t n) {
        return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(n)));
    }
};

struct Adler32 {
    static std::uint32_t empty() { return static_cast<std::uint32_t>(adler32(0L, Z_NULL, 0)); }
    static std::uint32_t update(std::uint32_t sum, const std::uint8_t* data, std::size_t n) {
        return adler32_update(sum, data, n);
    }
    static std::uint32_t combine(std::uint32_t first, std::uint32_t second, std::uint64_t n) {
        return static_cast<std::uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(n)));
    }
};

// The checksum of bytes in memory, fed to zlib in pieces its uInt can count.
template <typename Sum>
std::uint32_t sum_of(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), READ_CHUNK);
        sum = Sum::update(sum, bytes.data(), n);
        bytes = bytes.subspan(n);
    }
    return sum;
}

// The checksum of `count` copies of one byte, by doubling: a fill of
// hundreds of MiB costs a few dozen combines, not a pass over its bytes.
template <typename Sum>
std::uint32_t sum_of_run(std::uint8_t byte, std::uint64_t count) {
    std::uint32_t result = Sum::empty();
    std::uint32_t power = Sum::update(Sum::empty(), &byte, 1);
    std::uint64_t power_size = 1;
    // All bytes are equal, so the order in which the powers join does not matter.
    while (count > 0 && power_size < MAX_PART) {
        if ((count & power_size) != 0) {
            result = Sum::combine(result, power, power_size);
            count -= power_size;
        }
        power = Sum::combine(power, power, power_size);
        power_size *= 2;
    }
    for (; count > 0; count -= MAX_PART) {
        result = Sum::combine(result, power, MAX_PART);
    }
    return result;
}

// ---- operations: the Edit's pieces cut where the format needs ----

struct Op {
    EditPiece::Kind kind = EditPiece::Kind::COPY;
    std::uint64_t size = 0;
    std::uint64_t from = 0;               // COPY
    const std::uint8_t* bytes = nullptr;  // BYTES: size of them, inside the Edit
    std::uint8_t fill = 0;                // FILL
};

// The pieces in order, each cut at every multiple of `cut` in the output, so
// no operation crosses an xdelta window or exceeds a BPS action's length.
std::vector<Op> cut_pieces(const Edit& edit, std::uint64_t cut) {
    std::vector<Op> ops;
    std::uint64_t out = 0;
    for (const EditPiece& piece : edit.pieces()) {
        std::uint64_t done = 0;
        while (done < piece.size) {
            const std::uint64_t room = cut - (out % cut);
            const std::uint64_t n = std::min(piece.size - done, room);
            Op op;
            op.kind = piece.kind;
            op.size = n;
            op.from = piece.from + done;
            op.bytes = piece.kind == EditPiece::Kind::BYTES ? piece.bytes.data() + done : nullptr;
            op.fill = piece.fill;
            ops.push_back(op);
            done += n;
            out += n;
        }
    }
    return ops;
}

// ---- the one read of the source ----

// The source cut into parts at every end of a copied range (and at least
// every MAX_PART bytes), with the CRC-32 of each part and, when asked, the
// Adler-32 of each part that a copy reads. A copied range is a run of whole
// parts, so its checksums are combined from theirs and no byte is read twice.
class SourceSums {
  public:
    SourceSums(const std::vector<Op>& ops, std::uint64_t size, bool with_adler) {
        bounds_.push_back(0);
        for (std::uint64_t at = MAX_PART; at < size; at += MAX_PART) {
            bounds_.push_back(at);
        }
        bounds_.push_back(size);
        for (const Op& op : ops) {
            if (op.kind == EditPiece::Kind::COPY) {
                bounds_.push_back(op.from);
                bounds_.push_back(op.from + op.size);
            }
        }
        std::sort(bounds_.begin(), bounds_.end());
        bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
        const std::size_t parts = bounds_.size() - 1;
        crc_.assign(parts, Crc32::empty());
        adler_.assign(parts, Adler32::empty());
        wants_adler_.assign(parts, false);
        if (with_adler) {
            for (const Op& op : ops) {
                if (op.kind == EditPiece::Kind::COPY) {
                    for (std::size_t i = part_at(op.from); bounds_[i] < op.from + op.size; ++i) {
                        wants_adler_[i] = true;
                    }
                }
            }
        }
    }

    // Reads the whole source. Throws SOURCE_SHORT unless it gives exactly
    // the size the parts were made for.
    void read(const ReadBytes& read) {
        std::vector<std::uint8_t> buffer(READ_CHUNK);
        std::size_t part = 0;
        std::uint64_t pos = 0;
        const std::uint64_t size = bounds_.back();
        for (;;) {
            const std::size_t got = read(std::span(buffer));
            if (got == 0) {
                break;
            }
            if (got > buffer.size() || !fits(pos, got, size)) {
                throw ParseError(SOURCE_SHORT);
            }
            // The chunk cut at the parts' bounds, and both sums over the same
            // small block while it is in the cache: with vectorised checksums
            // an xdelta costs about one read.
            for (std::size_t at = 0; at < got;) {
                while (bounds_[part + 1] <= pos) {
                    ++part;
                }
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
                    {got - at, bounds_[part + 1] - pos, std::uint64_t{HOT_BLOCK}}));
                crc_[part] = Crc32::update(crc_[part], buffer.data() + at, n);
                if (wants_adler_[part]) {
                    adler_[part] = Adler32::update(adler_[part], buffer.data() + at, n);
                }
                at += n;
                pos += n;
            }
        }
        if (pos != size) {
            throw ParseError(SOURCE_SHORT);
        }
    }

    std::uint32_t crc32_of(std::uint64_t from, std::uint64_t size) const {
        return combined<Crc32>(crc_, from, size);
    }
    std::uint32_t adler32_of(std::uint64_t from, std::uint64_t size) const {
        return combined<Adler32>(adler_, from, size);
    }
    std::uint32_t crc32_of_all() const { return crc32_of(0, bounds_.back()); }

  private:
    // The part that starts at pos, a bound by construction.
    std::size_t part_at(std::uint64_t pos) const {
        return static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), pos) -
                                        bounds_.begin());
    }

    template <typename Sum>
    std::uint32_t combined(const std::vector<std::uint32_t>& sums, std::uint64_t from,
                           std::uint64_t size) const {
        std::uint32_t result = Sum::empty();
        for (std::size_t i = part_at(from); i + 1 < bounds_.size() && bounds_[i] < from + size;
             ++i) {
            result = Sum::combine(result, sums[i], bounds_[i + 1] - bounds_[i]);
        }
        return result;
    }

    std::vector<std::uint64_t> bounds_;  // part i is [bounds_[i], bounds_[i + 1])
    std::vector<std::uint32_t> crc_;
    std::vector<std::uint32_t> adler_;
    std::vector<bool> wants_adler_;
};

template <typename Sum>
std::uint32_t sum_of_op(const Op& op, const SourceSums& source) {
    switch (op.kind) {
        case EditPiece::Kind::COPY:
            if constexpr (std::is_same_v<Sum, Crc32>) {
                return source.crc32_of(op.from, op.size);
            } else {
                return source.adler32_of(op.from, op.size);
            }
        case EditPiece::Kind::BYTES:
            return sum_of<Sum>(Sum::empty(), std::span(op.bytes, op.size));
        case EditPiece::Kind::FILL:
            return sum_of_run<Sum>(op.fill, op.size);
    }
    return Sum::empty();
}

// ---- output ----

// Hands the patch to put and counts it; BPS also needs the CRC-32 of what was
// written so far.
class PatchOut {
  public:
    explicit PatchOut(const PutBytes& put) : put_(put) {}

    void bytes(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) {
            return;
        }
        put_(bytes);
        crc_ = sum_of<Crc32>(crc_, bytes);
        size_ += bytes.size();
    }
    void byte(std::uint8_t b) { bytes(std::span(&b, 1)); }
    void le32(std::uint32_t v) {
        const std::array<std::uint8_t, 4> b{
            static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        bytes(b);
    }

    std::uint64_t size() const { return size_; }
    std::uint32_t crc32() const { return crc_; }

  private:
    const PutBytes& put_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = Crc32::empty();
};

// ---- xdelta (VCDIFF) ----

// An RFC 3284 integer: base 128, most significant group first, bit 7 set on
// every byte but the last.
void put_vcd_int(Bytes& out, std::uint64_t value) {
    std::array<std::uint8_t, 10> groups{};
    std::size_t n = 0;
    do {
        groups[n] = static_cast<std::uint8_t>((value & 0x7F) | (n == 0 ? 0x00 : 0x80));
        ++n;
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out.push_back(groups[n]);
    }
}

// Indices into the default code table: RUN and ADD and COPY (mode 0) with the
// size as an integer after them, and the ones whose size is implied.
constexpr std::uint8_t OP_RUN = 0;
constexpr std::uint8_t OP_ADD = 1;    // ADD 1-17: OP_ADD + size
constexpr std::uint8_t OP_COPY = 19;  // COPY 4-18: OP_COPY + size - 3
constexpr std::uint8_t VCD_SOURCE = 0x01;
constexpr std::uint8_t VCD_ADLER32 = 0x04;

void write_xdelta_window(PatchOut& out, std::span<const Op> ops, const SourceSums& source) {
    std::uint64_t segment_start = 0;
    std::uint64_t segment_end = 0;
    bool has_copy = false;
    for (const Op& op : ops) {
        if (op.kind == EditPiece::Kind::COPY) {
            segment_start = has_copy ? std::min(segment_start, op.from) : op.from;
            segment_end = std::max(segment_end, op.from + op.size);
            has_copy = true;
        }
    }
    Bytes data;
    Bytes instructions;
    Bytes addresses;
    std::uint64_t target_size = 0;
    std::uint32_t adler = Adler32::empty();
    for (const Op& op : ops) {
        switch (op.kind) {
            case EditPiece::Kind::COPY:
                if (op.size >= 4 && op.size <= 18) {
                    instructions.push_back(static_cast<std::uint8_t>(OP_COPY + op.size - 3));
                } else {
                    instructions.push_back(OP_COPY);
                    put_vcd_int(instructions, op.size);
                }
                put_vcd_int(addresses, op.from - segment_start);
                break;
            case EditPiece::Kind::BYTES:
                if (op.size <= 17) {
                    instructions.push_back(static_cast<std::uint8_t>(OP_ADD + op.size));
                } else {
                    instructions.push_back(OP_ADD);
                    put_vcd_int(instructions, op.size);
                }
                data.insert(data.end(), op.bytes, op.bytes + op.size);
                break;
            case EditPiece::Kind::FILL:
                instructions.push_back(OP_RUN);
                put_vcd_int(instructions, op.size);
                data.push_back(op.fill);
                break;
        }
        adler = Adler32::combine(adler, sum_of_op<Adler32>(op, source), op.size);
        target_size += op.size;
    }

    // From the target window's length to the end of the addresses, the
    // Adler-32 included.
    Bytes rest;
    put_vcd_int(rest, target_size);
    rest.push_back(0x00);  // Delta_Indicator: no section compressed
    put_vcd_int(rest, data.size());
    put_vcd_int(rest, instructions.size());
    put_vcd_int(rest, addresses.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        rest.push_back(static_cast<std::uint8_t>(adler >> shift));
    }

    Bytes head;
    head.push_back(has_copy ? VCD_SOURCE | VCD_ADLER32 : VCD_ADLER32);
    if (has_copy) {
        put_vcd_int(head, segment_end - segment_start);
        put_vcd_int(head, segment_start);
    }
    put_vcd_int(head, rest.size() + data.size() + instructions.size() + addresses.size());
    out.bytes(head);
    out.bytes(rest);
    out.bytes(data);
    out.bytes(instructions);
    out.bytes(addresses);
}

void write_xdelta(PatchOut& out, const std::vector<Op>& ops, const SourceSums& source) {
    // "VCD" with bit 7 set, version 0, no header options.
    const std::array<std::uint8_t, 5> header{0xD6, 0xC3, 0xC4, 0x00, 0x00};
    out.bytes(header);
    if (ops.empty()) {
        // xdelta3 refuses a patch without windows ("nothing to output").
        write_xdelta_window(out, {}, source);
    }
    std::size_t first = 0;
    while (first < ops.size()) {
        std::size_t last = first;
        std::uint64_t window = 0;
        while (last < ops.size() && window + ops[last].size <= XDELTA_WINDOW) {
            window += ops[last].size;
            ++last;
        }
        write_xdelta_window(out, std::span(ops).subspan(first, last - first), source);
        first = last;
    }
}

// ---- BPS ----

// A BPS number: 7 bits at a time, least significant first, bit 7 set on the
// last byte, and 1 taken off after each group that is not the last, so each
// number has one encoding.
void put_bps_number(PatchOut& out, std::uint64_t value) {
    std::array<std::uint8_t, 10> groups{};
    std::size_t n = 0;
    for (;;) {
        const auto low = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            groups[n++] = static_cast<std::uint8_t>(0x80 | low);
            break;
        }
        groups[n++] = low;
        value -= 1;
    }
    out.bytes(std::span(groups.data(), n));
}

enum BpsAction : std::uint8_t {
    SOURCE_READ = 0,
    TARGET_READ = 1,
    SOURCE_COPY = 2,
    TARGET_COPY = 3
};

void put_bps_action(PatchOut& out, BpsAction action, std::uint64_t size) {
    put_bps_number(out, ((size - 1) << 2) | action);
}

// A relative move: its size shifted left once, the low bit set when it goes back.
void put_bps_offset(PatchOut& out, std::uint64_t to, std::uint64_t from) {
    put_bps_number(out, to >= from ? (to - from) << 1 : ((from - to) << 1) | 1);
}

void write_bps(PatchOut& out, const Edit& edit, const std::vector<Op>& ops,
               const SourceSums& source) {
    const std::array<std::uint8_t, 4> magic{'B', 'P', 'S', '1'};
    out.bytes(magic);
    put_bps_number(out, edit.input_size());
    put_bps_number(out, edit.output_size());
    put_bps_number(out, 0);  // no metadata
    std::uint64_t target = 0;
    std::uint64_t source_rel = 0;
    std::uint64_t target_rel = 0;
    std::uint32_t target_crc = Crc32::empty();
    for (const Op& op : ops) {
        switch (op.kind) {
            case EditPiece::Kind::COPY:
                if (op.from == target) {
                    put_bps_action(out, SOURCE_READ, op.size);
                } else {
                    put_bps_action(out, SOURCE_COPY, op.size);
                    put_bps_offset(out, op.from, source_rel);
                    source_rel = op.from + op.size;
                }
                break;
            case EditPiece::Kind::BYTES:
                put_bps_action(out, TARGET_READ, op.size);
                out.bytes(std::span(op.bytes, op.size));
                break;
            case EditPiece::Kind::FILL:
                // One byte, then a copy of the target that overlaps its own
                // output: a run without its bytes in the patch.
                put_bps_action(out, TARGET_READ, 1);
                out.byte(op.fill);
                if (op.size > 1) {
                    put_bps_action(out, TARGET_COPY, op.size - 1);
                    put_bps_offset(out, target, target_rel);
                    target_rel = target + op.size - 1;
                }
                break;
        }
        target_crc = Crc32::combine(target_crc, sum_of_op<Crc32>(op, source), op.size);
        target += op.size;
    }
    out.le32(source.crc32_of_all());
    out.le32(target_crc);
    out.le32(out.crc32());
}

// ---- the two steps: read the source, then write ----

struct Plan {
    std::vector<Op> ops;
    SourceSums source;
};

Plan read_source(PatchFormat format, const Edit& edit, const ReadBytes& read) {
    if (edit.input_size() >= MAX_FILE || edit.output_size() >= MAX_FILE) {
        throw ParseError(TOO_LARGE);
    }
    const bool xdelta = format == PatchFormat::XDELTA;
    std::vector<Op> ops = cut_pieces(edit, xdelta ? XDELTA_WINDOW : BPS_MAX_ACTION);
    SourceSums source(ops, edit.input_size(), xdelta);
    source.read(read);
    return {std::move(ops), std::move(source)};
}

PatchInfo write_planned(PatchFormat format, const Edit& edit, const Plan& plan,
                        const PutBytes& put) {
    PatchOut out(put);
    if (format == PatchFormat::XDELTA) {
        write_xdelta(out, plan.ops, plan.source);
    } else {
        write_bps(out, edit, plan.ops, plan.source);
    }
    return {out.size(), plan.source.crc32_of_all()};
}

}  // namespace

std::string_view patch_extension(PatchFormat format) {
    return format == PatchFormat::XDELTA ? ".xdelta" : ".bps";
}

std::string patch_summary(std::string_view patch_name, const PatchInfo& info,
                          std::string_view source_name) {
    std::array<char, 9> crc{};
    constexpr char DIGITS[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 8; ++i) {
        crc[i] = DIGITS[(info.source_crc32 >> (28 - 4 * i)) & 0xF];
    }
    return std::string(patch_name) + ": " + std::to_string(info.size) + " bytes; applies to " +
           std::string(source_name) + " (CRC-32 " + crc.data() + ")";
}

PatchInfo write_patch(PatchFormat format, const Edit& edit, const ReadBytes& read,
                      const PutBytes& put) {
    return write_planned(format, edit, read_source(format, edit, read), put);
}

PatchInfo write_patch_file(PatchFormat format, const Edit& edit, const ByteSource& source,
                           const fs::path& patch_path) {
    if (source.size != edit.input_size()) {
        throw std::invalid_argument("The input is not the one the edit was made for.");
    }
    ReadBytes read;
    std::ifstream in;
    std::uint64_t pos = 0;
    if (!source.path.empty()) {
        // One open and a plain sequential read, as the file's own bytes.
        std::error_code error;
        if (!fs::is_regular_file(source.path, error)) {
            throw ParseError("Could not open the file.");
        }
        in.open(source.path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(source.offset));
        if (!in) {
            throw ParseError("Could not open the file.");
        }
        read = [&](std::span<std::uint8_t> buffer) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), source.size - pos));
            in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
            if (in.bad()) {
                throw ParseError(SOURCE_SHORT);
            }
            pos += static_cast<std::uint64_t>(in.gcount());
            return static_cast<std::size_t>(in.gcount());
        };
    } else {
        read = [&](std::span<std::uint8_t> buffer) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), source.size - pos));
            if (n > 0) {
                const Bytes bytes = source.read(pos, n);
                std::copy(bytes.begin(), bytes.end(), buffer.begin());
                pos += n;
            }
            return n;
        };
    }
    const Plan plan = read_source(format, edit, read);
    in.close();
    PatchInfo info;
    write_file_atomically(
        patch_path, [&](const PutBytes& put) { info = write_planned(format, edit, plan, put); });
    return info;
}

Bytes make_patch(PatchFormat format, const Edit& edit, std::span<const std::uint8_t> source) {
    if (source.size() != edit.input_size()) {
        throw std::invalid_argument("The input is not the one the edit was made for.");
    }
    std::size_t pos = 0;
    Bytes patch;
    write_patch(
        format, edit,
        [&](std::span<std::uint8_t> buffer) {
            const std::size_t n = std::min(buffer.size(), source.size() - pos);
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(pos), n, buffer.begin());
            pos += n;
            return n;
        },
        [&patch](std::span<const std::uint8_t> bytes) {
            patch.insert(patch.end(), bytes.begin(), bytes.end());
        });
    return patch;
}

}  // namespace quorvel
