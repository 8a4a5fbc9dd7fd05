// The modified file image: cues inserted, every pointer of reachable code relocated, the
// three size fields patched, whole or as the ranges of the patched input. Every
// refusal comes before the image is built, so a refused file costs no output;
// writing the image is left to the caller.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "insertion/insertion.h"
#include "model/reachable.h"
#include "model/command.h"

namespace quorvel {

namespace {

constexpr std::uint64_t MAX_32 = 0xFFFFFFFF;
constexpr std::uint64_t MAX_24 = 0xFFFFFF;
constexpr std::uint64_t CUE_SIZE = BAH_BYTES.size();
// Bytes gathered from small ranges before they are handed on: few enough calls
// to the writer, and a buffer that stays in the cache.
constexpr std::uint64_t CHUNK = std::uint64_t{1} << 20;
// A range this long goes to the writer as it is: gathering it would only
// touch fresh pages of the chunk for bytes the input already holds.
constexpr std::uint64_t DIRECT = std::uint64_t{1} << 16;
// Runs of unchanged bytes shorter than this go into an edit as new bytes.
constexpr std::uint64_t SMALL_COPY = 16;

// The number of cues in front of a sequence-relative offset x, that is the
// number of points <= x, in near-constant time: for each block of sequence data
// the number of points in front of it, then a search among the few points
// inside x's block. Offsets at or beyond the end of the data have every point
// in front of them.
class CueCount {
  public:
    CueCount(const std::vector<std::uint64_t>& points, std::uint64_t seq_size)
        : points_(points), first_(seq_size / BLOCK + 2) {
        std::uint32_t k = 0;
        for (std::size_t block = 0; block < first_.size(); ++block) {
            while (k < points_.size() && points_[k] < block * BLOCK) {
                ++k;
            }
            first_[block] = k;
        }
    }

    std::uint64_t operator()(std::uint64_t x) const {
        // Behind the last point, as most targets of a song cued in its first
        // track are.
        if (points_.empty() || x >= points_.back()) {
            return points_.size();
        }
        const std::uint64_t block = x / BLOCK;
        if (block + 1 >= first_.size()) {
            return points_.size();
        }
        const std::uint32_t first = first_[block];
        const std::uint32_t next = first_[block + 1];
        if (first == next) {
            return first;  // no point in x's block, as in most blocks
        }
        const auto begin = points_.begin();
        return static_cast<std::uint64_t>(std::upper_bound(begin + first, begin + next, x) - begin);
    }

  private:
    // Points are at least five bytes apart (a note after a wait), so a block
    // holds a few dozen at most.
    static constexpr std::uint64_t BLOCK = 256;

    const std::vector<std::uint64_t>& points_;
    // Index of the first point at or behind each block; points are fewer
    // than the bytes of sequence data, which a 32-bit size field counts.
    std::vector<std::uint32_t> first_;
};

// The first point greater than x, for queries that mostly ascend (they
// follow the pointer lists, which a song's loader gives in order): the search
// gallops on from the last answer, so an ascending pass is linear, and a
// query that goes back searches behind it. Either way the answer is
// upper_bound's.
class PointsAfter {
  public:
    explicit PointsAfter(const std::vector<std::uint64_t>& points) : points_(points) {}

    // The index of the first point > x, or points.size().
    std::size_t after(std::uint64_t x) {
        const auto begin = points_.begin();
        if (at_ > 0 && points_[at_ - 1] > x) {
            at_ = static_cast<std::size_t>(
                std::upper_bound(begin, begin + static_cast<std::ptrdiff_t>(at_), x) - begin);
            return at_;
        }
        // points_[at_ - 1] <= x: widen the step until a point beyond x.
        std::size_t lo = at_;
        std::size_t step = 1;
        std::size_t hi = lo;
        while (hi < points_.size() && points_[hi] <= x) {
            lo = hi + 1;
            hi = lo + step;
            step *= 2;
        }
        hi = std::min(hi, points_.size());
        at_ =
            static_cast<std::size_t>(std::upper_bound(begin + static_cast<std::ptrdiff_t>(lo),
                                                      begin + static_cast<std::ptrdiff_t>(hi), x) -
                                     begin);
        return at_;
    }

  private:
    const std::vector<std::uint64_t>& points_;
    std::size_t at_ = 0;  // the last answer
};

void append(Bytes& out, const Bytes& in, std::uint64_t begin, std::uint64_t end) {
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(begin),
               in.begin() + static_cast<std::ptrdiff_t>(end));
}

// Loading first decodes straight on from the start of the sequence data. When
// no track starts there, that walk can run across a track's start inside a
// command and read the track's bytes as other commands; a cue or a relocated
// operand there would change what it reads. In step, both read alike.
// Loading walked every region from its start up to its End or its end, and no
// command ran past a region's end; so a walk that meets the first track's
// start in step meets every later start in step, and only the bytes in front of
// the first track need decoding again. When a track starts at 0 there are none.
std::uint32_t first_track_start(const SseqFile& file) {
    std::uint32_t first = file.seq_size;
    for (const TrackInfo& t : file.tracks) {
        first = std::min(first, t.offset);
    }
    return first;
}

bool start_walk_out_of_step(const SseqFile& file) {
    const std::uint32_t first_start = first_track_start(file);
    CommandSteps walk(file.data, file.seq_offset, 0, file.seq_size);
    while (walk.next() < first_start && walk.step()) {
        if (walk.next() > first_start) {
            return true;
        }
    }
    return false;
}

// The points of the image and the DATA block size as stored, after every
// refusal, so that a refused file costs no output.
struct Plan {
    std::vector<std::uint64_t> points;  // sequence-relative, ascending
    // Every pointer to relocate (the loader's list, then those of reachable
    // code it does not hold) and whether each lands on the cue in front of
    // its target.
    AimedPointers aimed;
    std::uint64_t block_size = 0;
    std::uint64_t grow = 0;  // bytes of cues
    // The pointers were relocated in the input while they were checked (see
    // checked_plan), so the writer has none left to move.
    bool relocated = false;
};

[[noreturn]] void throw_overlap(std::uint64_t offset) {
    std::ostringstream text;
    text << "Commands overlap at 0x" << std::hex << std::uppercase << offset
         << ": a cue there could change the music.";
    throw ParseError(text.str());
}

// The loader's byte-order walks: the one from the start up to the first
// track, and each track's up to its first End. visit(offset, next) sees each
// command read; the walks stop at the first visit that returns true.
template <class Visit>
void each_loader_command(const SseqFile& file, Visit visit) {
    const std::uint32_t first = first_track_start(file);
    for (CommandSteps walk(file.data, file.seq_offset, 0, file.seq_size);
         walk.next() < first && walk.step();) {
        if (visit(walk.offset(), walk.next())) {
            return;
        }
    }
    for (const TrackInfo& t : file.tracks) {
        for (CommandSteps walk(file.data, file.seq_offset, t.offset, file.region_end(t.offset));
             walk.step();) {
            if (visit(walk.offset(), walk.next())) {
                return;
            }
        }
    }
}

// A cue inside a command the loader reads would make the output read
// otherwise, or not load. The default points come from those walks, so only
// call cues need the test.
void check_region_walks(const SseqFile& file, const std::vector<std::uint64_t>& points) {
    each_loader_command(file, [&](std::uint64_t offset, std::uint64_t next) {
        const auto point = std::upper_bound(points.begin(), points.end(), offset);
        if (point != points.end() && *point < next) {
            throw_overlap(*point);
        }
        return false;
    });
}

// The first of the operands (ascending) that a command the loader reads
// reaches into: a changed value there could make the output decode otherwise
// or not load. None of these operands is one the loader lists, so such a
// command is never the pointer itself.
std::optional<std::uint64_t> operand_read_apart(const SseqFile& file,
                                                const std::vector<std::uint64_t>& operands) {
    std::optional<std::uint64_t> found;
    if (!operands.empty()) {
        each_loader_command(file, [&](std::uint64_t offset, std::uint64_t next) {
            const auto it =
                std::lower_bound(operands.begin(), operands.end(), offset < 2 ? 0 : offset - 2);
            if (it != operands.end() && *it < next) {
                found = *it;
            }
            return found.has_value();
        });
    }
    return found;
}

}  // namespace

AimedPointers aim_pointers(const SseqFile& file, const ReachableCode& code,
                           const std::vector<std::uint64_t>& points, const CuePlacement& placement,
                           const CueOptions& options) {
    AimedPointers aimed;
    aimed.unlisted = code.unlisted_pointers(file);
    if (!options.loop_cues && !options.call_cues) {
        aimed.to_cue.assign(aimed.count(file), false);  // without either, none lands on a cue
        return aimed;
    }
    aimed.to_cue.reserve(aimed.count(file));
    for (std::size_t k = 0; k < aimed.count(file); ++k) {
        const PointerRef& ref = aimed.pointer(file, k);
        const bool looped =
            options.loop_cues && (ref.opcode == OP_JUMP || ref.opcode == OP_CALL) &&
            std::binary_search(points.begin(), points.end(), std::uint64_t{ref.target});
        // With call cues a pointer that a first pass follows is aimed only
        // where its call site wants the cue; loop cues aim the others.
        const bool to_cue =
            options.call_cues
                ? std::binary_search(placement.aimed.begin(), placement.aimed.end(),
                                     ref.operand_offset) ||
                      (looped && !std::binary_search(placement.followed.begin(),
                                                     placement.followed.end(), ref.operand_offset))
                : looped;
        aimed.to_cue.push_back(to_cue);
    }
    return aimed;
}

namespace {

// Each pointer the writer relocates, in the order of AimedPointers (the
// loader's, then the unlisted), as visit(ref, to_cue, listed). The lists'
// places and sizes are read once: bytes written between visits could
// otherwise be taken to change them, and a dense song has a pointer every
// few bytes.
template <class Visit>
void each_aimed(const SseqFile& file, const AimedPointers& aimed, Visit visit) {
    const PointerRef* const listed = file.pointers.data();
    const std::size_t listed_count = file.pointers.size();
    const PointerRef* const unlisted = aimed.unlisted.data();
    const std::size_t unlisted_count = aimed.unlisted.size();
    auto to_cue = aimed.to_cue.begin();
    for (std::size_t k = 0; k < listed_count; ++k, ++to_cue) {
        visit(listed[k], static_cast<bool>(*to_cue), true);
    }
    for (std::size_t k = 0; k < unlisted_count; ++k, ++to_cue) {
        visit(unlisted[k], static_cast<bool>(*to_cue), false);
    }
}

// With `in_place` (the very bytes of file.data, which the caller gives up), a
// pointer that passes its checks is relocated there at once, when the song has
// no pointers the loader does not list, instead of in a second pass over the
// list: a dense song has a pointer every few bytes. A write there changes no
// byte that a later check reads: each written operand was found to overlap no
// reachable command but its own, and a pointer command's length follows from
// its opcode alone. The refusals keep their order: a pointer that would not fit
// is only told once every other check has passed, as the second pass would
// tell it. After a throw the bytes are part relocated, as the caller is told.
Plan checked_plan(const SseqFile& file, PlannedSave save, Bytes* in_place = nullptr) {
    const CueOptions& options = save.options;
    Plan plan;
    CuePlacement& placement = save.placement;
    if (options.call_cues) {
        if (placement.cut) {
            throw ParseError(
                "A track plays too many commands to follow, so cues in called phrases cannot be "
                "placed.");
        }
    }
    plan.points = std::move(placement.points);
    if (plan.points.empty()) {
        throw ParseError("There is nothing new to add.");
    }
    const std::uint64_t block_pos = file.data_block_offset;
    // A DATA block header that starts inside the file header shares bytes with
    // the file-size field, so patching one field would destroy another.
    if (block_pos < FILE_SIZE_POS + 4) {
        throw ParseError("The DATA block overlaps the file header.");
    }
    // Sequence data that starts inside the headers holds the size fields, so
    // patching them would rewrite the song itself.
    if (file.seq_offset < block_pos + DATA_HEADER_SIZE) {
        throw ParseError("The sequence data overlaps the header.");
    }
    if (start_walk_out_of_step(file)) {
        throw ParseError("The commands at the start of the sequence data overlap a track.");
    }
    if (options.call_cues) {
        check_region_walks(file, plan.points);
    }
    // The plan walked the code when it found points, which it did to get here.
    const ReachableCode& code = save.code ? *save.code : save.code.emplace(file);
    for (const std::uint64_t point : plan.points) {
        if (!code.cue_fits(point)) {
            throw_overlap(point);
        }
    }
    plan.aimed = save.aimed ? std::move(*save.aimed)
                            : aim_pointers(file, code, plan.points, placement, options);
    const CueCount cues(plan.points, file.seq_size);
    // Where the loader's pointers lead. The reachable walk decodes none of them
    // that no track plays, so only this list says a changed operand would
    // change what such a pointer leads to.
    std::vector<std::uint64_t> listed_targets;
    if (!plan.aimed.unlisted.empty()) {
        listed_targets.reserve(file.pointers.size());
        for (const PointerRef& ref : file.pointers) {
            listed_targets.push_back(ref.target);
        }
        std::sort(listed_targets.begin(), listed_targets.end());
    }
    std::vector<std::uint64_t> unlisted_changed;  // operands written that the loader does not list
    PointsAfter next_point(plan.points);
    plan.relocated = in_place != nullptr && plan.aimed.unlisted.empty();
    // Where the pointers are relocated while checked, read once: each byte
    // written could otherwise be taken to change them.
    std::uint8_t* const out = plan.relocated ? in_place->data() : nullptr;
    const std::uint64_t out_size = plan.relocated ? in_place->size() : 0;
    const std::uint64_t seq_offset = file.seq_offset;
    const std::uint64_t last_point = plan.points.back();
    const std::uint64_t all_cues = plan.points.size();
    // The first pointer relocate would refuse: its place and new value.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> refused_move;
    const auto check = [&](const PointerRef& ref, bool to_cue, bool listed) {
        const std::uint64_t operand = ref.operand_offset;
        const std::uint64_t opcode = operand - (ref.opcode == OP_OPEN_TRACK ? 2 : 1);
        // Behind the last cue, as most of a song cued in one of its first
        // tracks is, every cue stands in front of the target and none can
        // stand inside the command.
        const bool behind = opcode >= last_point && ref.target >= last_point;
        const std::uint64_t in_front = behind ? all_cues : cues(ref.target);
        if (in_front == (to_cue ? 1 : 0)) {
            return;  // never written, so it cannot clash with a cue or a command
        }
        if (!code.operand_fits(operand, opcode)) {
            throw_overlap(operand);
        }
        if (!listed) {
            // An operand only the reachable walk found, that a listed pointer
            // leads into.
            const auto led =
                std::lower_bound(listed_targets.begin(), listed_targets.end(), operand);
            if (led != listed_targets.end() && *led < operand + 3) {
                throw_overlap(operand);
            }
            unlisted_changed.push_back(operand);
        }
        // A cue inside a pointer command, even one only the loader's byte-order
        // walk decoded, would split the operand that is written.
        if (!behind) {
            const std::size_t inside = next_point.after(opcode);
            if (inside < plan.points.size() && plan.points[inside] < operand + 3) {
                throw_overlap(plan.points[inside]);
            }
        }
        if (out != nullptr) {
            const std::uint64_t pos = seq_offset + operand;
            const std::uint64_t value = ref.target + CUE_SIZE * in_front - (to_cue ? CUE_SIZE : 0);
            if (refused_move || value > MAX_24 || !fits(pos, 3, out_size)) {
                if (!refused_move) {
                    refused_move.emplace(pos, value);
                }
                return;
            }
            out[pos] = static_cast<std::uint8_t>(value);
            out[pos + 1] = static_cast<std::uint8_t>(value >> 8);
            out[pos + 2] = static_cast<std::uint8_t>(value >> 16);
        }
    };
    if (!options.loop_cues && !options.call_cues) {
        // No pointer lands on a cue.
        const PointerRef* const listed = file.pointers.data();
        const std::size_t listed_count = file.pointers.size();
        for (std::size_t k = 0; k < listed_count; ++k) {
            check(listed[k], false, true);
        }
        for (const PointerRef& ref : plan.aimed.unlisted) {
            check(ref, false, false);
        }
    } else {
        each_aimed(file, plan.aimed, check);
    }
    std::sort(unlisted_changed.begin(), unlisted_changed.end());
    if (const auto operand = operand_read_apart(file, unlisted_changed)) {
        throw_overlap(*operand);
    }
    plan.grow = CUE_SIZE * plan.points.size();
    plan.block_size = rd32(file.data, block_pos + 4);
    if (file.data.size() + plan.grow > MAX_32 || plan.block_size + plan.grow > MAX_32) {
        throw ParseError("The modified file is too large.");
    }
    if (refused_move) {
        const auto [pos, value] = *refused_move;
        if (value > MAX_24) {
            throw ParseError("A relocated pointer does not fit in 24 bits.");
        }
        wr24(*in_place, pos, static_cast<std::uint32_t>(value));  // throws its text
    }
    return plan;
}

// One mapping moves both the operand and its target: x -> x + 4 * points <= x.
// A loop cue is the 4 bytes in front of where its note lands. With `moved` the
// operand's place is the one in the image, otherwise the one in the input,
// whose bytes the image then copies. write(pos, value) takes each operand.
template <class Write24>
void relocate_each(const SseqFile& file, const Plan& plan, bool moved, Write24 write) {
    const CueCount cues(plan.points, file.seq_size);
    const std::uint64_t seq_offset = file.seq_offset;
    each_aimed(file, plan.aimed, [&](const PointerRef& ref, bool to_cue, bool) {
        const std::uint64_t shift = moved ? CUE_SIZE * cues(ref.operand_offset) : 0;
        const std::uint64_t pos = seq_offset + ref.operand_offset + shift;
        std::uint64_t value = ref.target + CUE_SIZE * cues(ref.target);
        if (to_cue) {
            value -= CUE_SIZE;
        }
        if (value == ref.target) {
            return;  // the bytes stay; a cue may stand where they were decoded
        }
        if (value > MAX_24) {
            throw ParseError("A relocated pointer does not fit in 24 bits.");
        }
        write(pos, static_cast<std::uint32_t>(value));
    });
}

void relocate(const SseqFile& file, const Plan& plan, bool moved, Bytes& out) {
    relocate_each(file, plan, moved, [&out](std::uint64_t pos, std::uint32_t value) {
        if (!fits(pos, 3, out.size())) {
            wr24(out, pos, value);  // throws its text
        }
        // Written here, not through a call: a dense song moves a pointer
        // every few bytes.
        out[pos] = static_cast<std::uint8_t>(value);
        out[pos + 1] = static_cast<std::uint8_t>(value >> 8);
        out[pos + 2] = static_cast<std::uint8_t>(value >> 16);
    });
}

// The image, allocated once at its final length: the input's bytes with a cue
// in front of every point, then the three size fields.
Bytes merged(const SseqFile& file, const Plan& plan) {
    const Bytes& data = file.data;
    const std::uint64_t seq_offset = file.seq_offset;
    Bytes out;
    out.reserve(data.size() + plan.grow);
    std::uint64_t copied = 0;
    for (const std::uint64_t point : plan.points) {
        append(out, data, copied, seq_offset + point);
        out.insert(out.end(), BAH_BYTES.begin(), BAH_BYTES.end());
        copied = seq_offset + point;
    }
    append(out, data, copied, data.size());
    return out;
}

// The image's own size goes in, so the input can be patched in place before
// the merge: every field lies in front of the sequence data, where no cue goes.
void patch_sizes(const SseqFile& file, const Plan& plan, Bytes& out) {
    wr32(out, FILE_SIZE_POS, static_cast<std::uint32_t>(file.data.size() + plan.grow));
    wr32(out, file.data_block_offset + 4, static_cast<std::uint32_t>(plan.block_size + plan.grow));
    // Written with the value it already has, so that all three fields the
    // output promises come from the writer, whatever the input held there.
    wr32(out, file.data_block_offset + 8, file.seq_offset);
}

// Hands put the ranges of the pieces' image in order, cues included.
template <class Put>
void each_range(const ModifiedPieces& pieces, Put put) {
    const std::span<const std::uint8_t> input(pieces.input);
    std::uint64_t copied = 0;
    for (const std::uint64_t point : pieces.points) {
        const std::uint64_t pos = pieces.seq_offset + point;
        put(input.subspan(copied, pos - copied));
        put(std::span<const std::uint8_t>(BAH_BYTES));
        copied = pos;
    }
    put(input.subspan(copied));
}

// New bytes for a field of the input: its position and its value, 3 or 4
// bytes little-endian.
struct FieldPatch {
    std::uint64_t pos = 0;
    std::uint32_t value = 0;
    std::uint8_t width = 0;
};

// Every field the image changes, ascending by position: the relocated operands
// that got another value, and the size fields that differ from the input's.
std::vector<FieldPatch> field_patches(const SseqFile& file, const Plan& plan) {
    std::vector<FieldPatch> patches;
    // The size fields lie in front of the sequence data, ascending, so they
    // go first; the operands then follow the pointer lists, which are in
    // order in a song as the loader lists it, so the sort is rarely needed.
    Bytes sizes(file.data.begin(),
                file.data.begin() + static_cast<std::ptrdiff_t>(file.data_block_offset + 12));
    patch_sizes(file, plan, sizes);
    for (const std::uint64_t pos :
         {std::uint64_t{FILE_SIZE_POS}, file.data_block_offset + 4, file.data_block_offset + 8}) {
        if (rd32(sizes, pos) != rd32(file.data, pos)) {
            patches.push_back({pos, rd32(sizes, pos), 4});
        }
    }
    relocate_each(file, plan, false, [&](std::uint64_t pos, std::uint32_t value) {
        if (rd24(file.data, pos) != value) {
            patches.push_back({pos, value, 3});
        }
    });
    const auto by_pos = [](const FieldPatch& a, const FieldPatch& b) { return a.pos < b.pos; };
    if (!std::is_sorted(patches.begin(), patches.end(), by_pos)) {
        std::sort(patches.begin(), patches.end(), by_pos);
    }
    return patches;
}

}  // namespace

void ModifiedPieces::write(const PutBytes& put) const {
    Bytes chunk;
    chunk.reserve(CHUNK);
    each_range(*this, [&](std::span<const std::uint8_t> range) {
        if (!chunk.empty() && (chunk.size() + range.size() > CHUNK || range.size() >= DIRECT)) {
            put(chunk);
            chunk.clear();
        }
        if (range.size() >= DIRECT) {
            put(range);
        } else {
            chunk.insert(chunk.end(), range.begin(), range.end());
        }
    });
    if (!chunk.empty()) {
        put(chunk);
    }
}

Bytes modified_image(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    const Plan plan = checked_plan(file, plan_save(file, index, options));
    Bytes out = merged(file, plan);
    relocate(file, plan, true, out);
    patch_sizes(file, plan, out);
    return out;
}

ModifiedPieces modified_pieces(SseqFile&& file, std::uint64_t index, const CueOptions& options) {
    return modified_pieces(std::move(file), plan_save(file, index, options));
}

ModifiedPieces modified_pieces(SseqFile&& file, PlannedSave save) {
    // The plan's walk is let go once the checks are done, before the pieces.
    Plan plan = checked_plan(file, std::move(save), &file.data);
    // No operand straddles a point (the walks that found them are in step), so
    // relocating in the input before the merge gives the same bytes; the list
    // is then let go.
    if (!plan.relocated) {
        relocate(file, plan, false, file.data);
    }
    std::vector<PointerRef>().swap(file.pointers);
    patch_sizes(file, plan, file.data);
    ModifiedPieces pieces;
    pieces.input = std::move(file.data);
    pieces.seq_offset = file.seq_offset;
    pieces.points = std::move(plan.points);
    return pieces;
}

Bytes modified_image(SseqFile&& file, std::uint64_t index, const CueOptions& options) {
    return modified_image(std::move(file), plan_save(file, index, options));
}

Bytes modified_image(SseqFile&& file, PlannedSave save) {
    ModifiedPieces pieces = modified_pieces(std::move(file), std::move(save));
    Bytes out;
    out.reserve(pieces.size());
    each_range(pieces, [&out](std::span<const std::uint8_t> range) {
        out.insert(out.end(), range.begin(), range.end());
    });
    return out;
}

Edit modified_edit(const SseqFile& file, std::uint64_t index, const CueOptions& options) {
    return modified_edit(file, plan_save(file, index, options));
}

Edit modified_edit(const SseqFile& file, PlannedSave save) {
    const Plan plan = checked_plan(file, std::move(save));
    const std::vector<FieldPatch> patches = field_patches(file, plan);
    Edit edit(file.data.size());
    // A copy costs a piece of its own (and a patch an instruction); the few
    // bytes between close cues and operands go with the new bytes around
    // them, so a dense song is a few large pieces, not millions of small ones.
    const auto keep = [&](std::uint64_t from, std::uint64_t n) {
        if (n < SMALL_COPY) {
            edit.bytes(std::span(file.data).subspan(static_cast<std::size_t>(from),
                                                    static_cast<std::size_t>(n)));
        } else {
            edit.copy(from, n);
        }
    };
    std::uint64_t copied = 0;
    auto point = plan.points.begin();
    // The cues whose notes start at or in front of pos; no field straddles a
    // note, so a cue never falls inside a patch.
    const auto cues_up_to = [&](std::uint64_t pos) {
        for (; point != plan.points.end() && file.seq_offset + *point <= pos; ++point) {
            const std::uint64_t at = file.seq_offset + *point;
            keep(copied, at - copied);
            edit.bytes(BAH_BYTES);
            copied = at;
        }
    };
    for (const FieldPatch& patch : patches) {
        if (patch.pos < copied) {
            continue;  // an operand listed twice gets the same value
        }
        cues_up_to(patch.pos);
        keep(copied, patch.pos - copied);
        // Little-endian, on the stack: a song has a patch every few bytes.
        const std::array<std::uint8_t, 4> value{static_cast<std::uint8_t>(patch.value),
                                                static_cast<std::uint8_t>(patch.value >> 8),
                                                static_cast<std::uint8_t>(patch.value >> 16),
                                                static_cast<std::uint8_t>(patch.value >> 24)};
        edit.bytes(std::span(value).first(patch.width));
        copied = patch.pos + patch.width;
    }
    cues_up_to(file.data.size());
    edit.copy(copied, file.data.size() - copied);
    return edit;
}

std::uint64_t cue_count(const SseqFile& file, const Bytes& image) {
    return (image.size() - file.data.size()) / CUE_SIZE;
}

Bytes image_of(const ModifiedPieces& pieces) {
    Bytes out;
    out.reserve(pieces.size());
    each_range(pieces, [&out](std::span<const std::uint8_t> range) {
        out.insert(out.end(), range.begin(), range.end());
    });
    return out;
}

}  // namespace quorvel
