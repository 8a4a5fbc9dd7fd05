// Fuzzes archives from bytes to a rewritten archive: load_bytes and the
// sequence list, then for every listed file that loads as a sequence the first
// track with something to add: modified_image, replace_file, and a reload of
// the new archive. A replacement must keep the module's promises (only that
// file changed, every other file byte-identical at its moved place, the sizes
// grown by the same multiple of 32), or the target aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "archive/sdat.h"
#include "insertion/insertion.h"
#include "model/sseq_file.h"
#include "tests/support/sdat_invariants.h"

namespace {

using quorvel::Bytes;
using quorvel::FatEntry;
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

// The first track of the file with something to add, replaced into the archive.
void run_file(const SdatArchive& archive, std::uint32_t file_id) {
    SseqFile sseq;
    try {
        sseq.load_bytes(archive.file_bytes(file_id));
    } catch (const ParseError&) {
        return;
    }
    for (std::uint64_t index = 0; index < sseq.tracks.size(); ++index) {
        Bytes image;
        try {
            image = modified_image(sseq, index);
        } catch (const ParseError&) {
            continue;  // the file fuzzer checks the sequence's own refusals
        }
        Bytes after;
        try {
            after = replace_file(archive, file_id, image);
        } catch (const ParseError& error) {
            require(is_refusal(error), "unexpected failure of replace_file", file_id);
            return;
        }
        check_replaced(archive, file_id, image, after);
        return;
    }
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
        std::set<std::uint32_t> done;
        for (const SequenceEntry& entry : archive.sequences) {
            if (done.insert(entry.file_id).second) {
                run_file(archive, entry.file_id);
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
