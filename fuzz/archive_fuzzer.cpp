// Fuzzes archives from bytes to a rewritten archive: load_bytes and the
// sequence list, then for a few listed files, chosen by a hash of the input,
// the first track with something to add: modified_image, replace_file, and a
// reload of the new archive; then all of them at once with replace_files. A
// replacement must keep the module's promises (only that file changed, every
// other file byte-identical at its moved place, the sizes grown by the same
// multiple of 32), and the one pass must give the bytes of the replacements
// made one by one in file order; read in ranges, the archive must list the same
// and give the same bytes or the same refusal; the picked files' cues as an
// edit of the archive, written as an xdelta and a BPS patch, must decode to
// the edit's output, or the target aborts. Only a few files are rewritten per
// input, so a real game's archive of a thousand sequences can seed it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/sdat.h"
#include "output/byte_source.h"
#include "insertion/insertion.h"
#include "model/sseq_file.h"
#include "tests/support/patch_decoders.h"
#include "tests/support/sdat_invariants.h"

namespace {

using quorvel::Bytes;
using quorvel::FatEntry;
using quorvel::FileReplacement;
using quorvel::ParseError;
using quorvel::SdatArchive;
using quorvel::SequenceEntry;
using quorvel::SseqFile;

void require(bool ok, const char* what, std::uint32_t file_id) {
    if (!ok) {
        std::fprintf(stderr, "archive: %s (file id %u)\n", what, file_id);
        std::abort();
    }
}

bool is_refusal(const ParseError& error) {
    const std::string text = error.what();
    return text == "Two files of the archive overlap." ||
           text == "The FILE block is not the last block of the archive." ||
           text == "The modified archive is too large.";
}

void check_list(const SdatArchive& archive) {
    std::uint64_t previous = 0;
    for (const SequenceEntry& entry : archive.sequences) {
        require(entry.file_id < archive.files.size(), "a listed file id is not in the FAT",
                entry.file_id);
        require(entry.size == archive.files[entry.file_id].size, "a listed size", entry.file_id);
        require(&entry == &archive.sequences.front() || entry.number > previous,
                "the list is not ascending", entry.file_id);
        previous = entry.number;
    }
}

// The shared after-replace checker; the first finding aborts.
void check_replaced(const SdatArchive& before, std::uint32_t file_id, const Bytes& image,
                    const Bytes& after) {
    const std::vector<std::string> findings =
        quorvel::testing::replaced_findings(before, file_id, image, after);
    if (!findings.empty()) {
        std::fprintf(stderr, "after-replace check: %s\n", findings.front().c_str());
    }
    require(findings.empty(), "the new archive breaks the promises of replace_file", file_id);
}

// How many listed sequences one input rewrites.
constexpr std::uint64_t PICKS = 4;

// FNV-1a over the whole input: every mutation of the input may choose others.
std::uint64_t hash_of(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 0xCBF29CE484222325;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3;
    }
    return hash;
}

// Up to PICKS files that listed sequences play, each named once (entries that
// name the same bytes are one file), ascending by file id.
std::vector<std::uint32_t> picked_files(const SdatArchive& archive, std::uint64_t hash) {
    std::vector<std::uint32_t> ids;
    std::set<std::pair<std::uint32_t, std::uint32_t>> places;
    for (std::uint64_t k = 0; k < PICKS && !archive.sequences.empty(); ++k) {
        const std::uint64_t pick = (hash >> (16 * k) & 0xFFFF) % archive.sequences.size();
        const std::uint32_t id = archive.sequences[pick].file_id;
        if (places.insert({archive.files[id].pos, archive.files[id].size}).second) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The image of the file's first track with something to add, or nothing.
Bytes image_of(const SdatArchive& archive, std::uint32_t file_id) {
    SseqFile sseq;
    try {
        sseq.load_bytes(archive.file_bytes(file_id));
    } catch (const ParseError&) {
        return {};
    }
    for (std::uint64_t index = 0; index < sseq.tracks.size(); ++index) {
        try {
            return modified_image(sseq, index);
        } catch (const ParseError&) {
            // the file fuzzer checks the sequence's own refusals
        }
    }
    return {};
}

// Each image replaced on its own and checked; false when one is refused.
bool replace_each(const SdatArchive& archive,
                  const std::vector<std::pair<std::uint32_t, Bytes>>& images) {
    bool all = true;
    for (const auto& [file_id, image] : images) {
        try {
            check_replaced(archive, file_id, image, replace_file(archive, file_id, image));
        } catch (const ParseError& error) {
            require(is_refusal(error), "unexpected failure of replace_file", file_id);
            all = false;
        }
    }
    return all;
}

// All images in one pass against the same replacements one by one.
void replace_at_once(const SdatArchive& archive,
                     const std::vector<std::pair<std::uint32_t, Bytes>>& images, bool each) {
    std::vector<FileReplacement> list;
    for (const auto& [file_id, image] : images) {
        list.push_back({file_id, image});
    }
    Bytes at_once;
    try {
        at_once = quorvel::replace_files(archive, list);
    } catch (const ParseError& error) {
        require(is_refusal(error), "unexpected failure of replace_files", 0);
        return;
    }
    require(each, "replace_files accepts what replace_file refuses", 0);
    SdatArchive step = archive;
    for (const auto& [file_id, image] : images) {
        step.load_bytes(quorvel::replace_file(step, file_id, image));
    }
    require(at_once == step.data, "replace_files differs from one replacement after another", 0);
}

// The archive's edit with each picked file's first track cued, written as an
// xdelta and a BPS patch: both, decoded, must give the edit's output.
void check_patches_of(const SdatArchive& archive, const std::vector<std::uint32_t>& ids) {
    std::vector<quorvel::FileEdit> edits;
    for (const std::uint32_t file_id : ids) {
        SseqFile sseq;
        try {
            sseq.load_bytes(archive.file_bytes(file_id));
        } catch (const ParseError&) {
            continue;
        }
        for (std::uint64_t index = 0; index < sseq.tracks.size(); ++index) {
            try {
                edits.push_back({file_id, quorvel::modified_edit(sseq, index)});
                break;
            } catch (const ParseError&) {
            }
        }
    }
    if (edits.empty()) {
        return;
    }
    quorvel::Edit edit;
    try {
        edit = quorvel::replace_files_edit(archive, edits);
    } catch (const ParseError& error) {
        require(is_refusal(error), "unexpected failure of replace_files_edit", 0);
        return;
    }
    const quorvel::testing::Findings findings = quorvel::testing::check_patches(edit, archive.data);
    if (!findings.list.empty()) {
        std::fprintf(stderr, "patch check: %s\n", findings.list.front().c_str());
    }
    require(findings.list.empty(), "a patch of the archive's edit", edits.front().file_id);
}

// The archive read in ranges: the same files and sequences, and the same
// output (or the same refusal) from its edit as from the whole archive.
void check_ranged(const Bytes& bytes, const SdatArchive& archive,
                  const std::vector<std::pair<std::uint32_t, Bytes>>& images) {
    SdatArchive ranged;
    ranged.load_source(quorvel::memory_source(bytes));
    require(ranged.files.size() == archive.files.size() &&
                ranged.sequences.size() == archive.sequences.size(),
            "read in ranges, the archive lists other files", 0);
    for (std::size_t i = 0; i < archive.sequences.size(); ++i) {
        require(ranged.sequences[i].name == archive.sequences[i].name &&
                    ranged.sequences[i].file_id == archive.sequences[i].file_id,
                "read in ranges, the archive lists other sequences", 0);
    }
    std::vector<FileReplacement> list;
    for (const auto& [file_id, image] : images) {
        list.push_back({file_id, image});
    }
    std::string whole_error;
    std::string ranged_error;
    Bytes whole;
    Bytes from_ranges;
    try {
        whole = quorvel::replace_files(archive, list);
    } catch (const ParseError& error) {
        whole_error = error.what();
    }
    try {
        from_ranges = quorvel::replace_files(ranged, list);
    } catch (const ParseError& error) {
        ranged_error = error.what();
    }
    require(whole_error == ranged_error && whole == from_ranges,
            "read in ranges, the archive gives other bytes", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    try {
        SdatArchive archive;
        try {
            archive.load_bytes(Bytes(bytes, bytes + size));
        } catch (const ParseError&) {
            return 0;
        }
        check_list(archive);
        std::vector<std::pair<std::uint32_t, Bytes>> images;
        const std::vector<std::uint32_t> picked = picked_files(archive, hash_of(bytes, size));
        check_patches_of(archive, picked);
        for (const std::uint32_t file_id : picked) {
            Bytes image = image_of(archive, file_id);
            if (!image.empty()) {
                images.emplace_back(file_id, std::move(image));
            }
        }
        const bool each = replace_each(archive, images);
        if (!images.empty()) {
            replace_at_once(archive, images, each);
        }
        check_ranged(Bytes(bytes, bytes + size), archive, images);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
