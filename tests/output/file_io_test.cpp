// The atomic writer in its three forms: a temporary name that is taken is
// neither emptied nor removed, the copy-and-patch form checked byte for byte
// against a copy made in memory, and a write that fails part-way (Linux) costs
// the target nothing and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/byte_source.h"
#include "output/edit.h"
#include "output/file_io.h"
#include "tests/support/expect.h"
#include "tests/support/files.h"
#include "tests/support/findings.h"
#include "tests/support/process.h"

#ifdef __linux__
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// n bytes that differ from their neighbours, so a byte copied to the wrong
// place shows.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

#ifdef __linux__
// The edit that gives its input unchanged, for the tests of a full disk, which
// only Linux runs.
Edit whole(std::uint64_t size) {
    Edit edit(size);
    edit.copy(0, size);
    return edit;
}
#endif

// The three ways content reaches the disk: a whole image, pieces handed over
// one by one, or an edit of a source file that keeps all but its first byte
// (the source, "source.bin" in the target's folder, differs from the content
// there).
enum class Form { Image, Pieces, Copy };

const Form FORMS[] = {Form::Image, Form::Pieces, Form::Copy};

std::string form_name(Form form) {
    switch (form) {
        case Form::Image:
            return "image";
        case Form::Pieces:
            return "pieces";
        case Form::Copy:
            return "copy";
    }
    return "";
}

void save(Form form, const fs::path& target, const Bytes& content) {
    switch (form) {
        case Form::Image:
            write_file_atomically(target, content);
            return;
        case Form::Pieces:
            write_file_atomically(target, [&content](const PutBytes& put) {
                const std::span<const std::uint8_t> all(content);
                const std::size_t half = content.size() / 2;
                put(all.first(half));
                put(all.subspan(half));
            });
            return;
        case Form::Copy: {
            const fs::path source = target.parent_path() / "source.bin";
            Bytes changed = content;
            changed.at(0) ^= 0xFF;
            put_file(source, changed);
            Edit edit(content.size());
            edit.bytes(std::span(content).first(1));
            edit.copy(1, content.size() - 1);
            write_file_atomically(target, file_source(source), edit);
            return;
        }
    }
}

// While alive, the temporary names are made from the numbers in `numbers`, the
// last one repeated when they run out.
class NameNumbers {
  public:
    explicit NameNumbers(std::vector<std::uint64_t> numbers) {
        list() = std::move(numbers);
        next_index() = 0;
        detail::set_temporary_name_numbers(&next);
    }
    ~NameNumbers() { detail::set_temporary_name_numbers(nullptr); }
    NameNumbers(const NameNumbers&) = delete;
    NameNumbers& operator=(const NameNumbers&) = delete;

    // How many names the writer asked for.
    static std::size_t asked() { return next_index(); }

  private:
    static std::vector<std::uint64_t>& list() {
        static std::vector<std::uint64_t> numbers;
        return numbers;
    }
    static std::size_t& next_index() {
        static std::size_t index = 0;
        return index;
    }
    static std::uint64_t next() {
        const std::size_t i = std::min(next_index()++, list().size() - 1);
        return list()[i];
    }
};

// While alive, the writer of an edit copies its source's ranges the given way.
class CopyWayGuard {
  public:
    explicit CopyWayGuard(detail::CopyWay way) { detail::set_copy_way(way); }
    ~CopyWayGuard() { detail::set_copy_way(detail::CopyWay::Automatic); }
    CopyWayGuard(const CopyWayGuard&) = delete;
    CopyWayGuard& operator=(const CopyWayGuard&) = delete;
};

struct NamedWay {
    const char* name;
    detail::CopyWay way;
};

// The ways Linux copies a source's ranges, each of which must give the same
// file: the automatic choice, the kernel's copy_file_range, the writer's own
// pipe with the room reserved, and plain reads and writes. Other systems have
// one way.
#ifdef __linux__
const NamedWay COPY_WAYS[] = {{"automatic", detail::CopyWay::Automatic},
                              {"copy_file_range", detail::CopyWay::CopyFileRange},
                              {"splice", detail::CopyWay::Splice},
                              {"reads and writes", detail::CopyWay::ReadWrite}};
#else
const NamedWay COPY_WAYS[] = {{"automatic", detail::CopyWay::Automatic}};
#endif

// A name that exists, a file or a folder, is another's: the writer goes on to
// the next name and leaves the taken one as it was.
TEST(WriteFileAtomically, TakenNameIsNeitherEmptiedNorRemoved) {
    const Bytes content = pattern(300, 1);
    for (const Form form : FORMS) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(form_name(form) + (folder ? ", a folder" : ", a file") +
                         " has the first name");
            TempDir dir;
            const fs::path target = dir / "out.sseq";
            const fs::path taken = detail::temporary_name(target, 7);
            if (folder) {
                fs::create_directory(taken);
                put_file(taken / "inside", {5});
            } else {
                put_file(taken, {5, 5, 5});
            }
            NameNumbers numbers({7, 8});
            save(form, target, content);
            EXPECT_EQ(NameNumbers::asked(), 2u);
            EXPECT_EQ(file_bytes(target), content);
            if (folder) {
                EXPECT_EQ(file_bytes(taken / "inside"), Bytes{5});
            } else {
                EXPECT_EQ(file_bytes(taken), (Bytes{5, 5, 5}));
            }
            std::set<std::string> expected = {"out.sseq", taken.filename().string()};
            if (form == Form::Copy) {
                expected.insert("source.bin");
            }
            EXPECT_EQ(dir.entries(), expected) << "the second name was not renamed";
        }
    }
}

// When every name tried is taken the writer gives up, after a bounded number
// of tries, with nothing written and the taken file kept.
TEST(WriteFileAtomically, EveryNameTaken) {
    for (const Form form : FORMS) {
        SCOPED_TRACE(form_name(form));
        TempDir dir;
        const fs::path target = dir / "out.sseq";
        const fs::path taken = detail::temporary_name(target, 7);
        put_file(target, {1, 2, 3});
        put_file(taken, {5, 5, 5});
        NameNumbers numbers({7});
        expect_parse_error([&] { save(form, target, pattern(300, 1)); },
                           "Could not create the output file.");
        EXPECT_GT(NameNumbers::asked(), 1u) << "no other name was tried";
        EXPECT_LT(NameNumbers::asked(), 1000u) << "the tries are not bounded";
        EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
        EXPECT_EQ(file_bytes(taken), (Bytes{5, 5, 5}));
        std::set<std::string> expected = {"out.sseq", taken.filename().string()};
        if (form == Form::Copy) {
            expected.insert("source.bin");
        }
        EXPECT_EQ(dir.entries(), expected);
    }
}

// The name of a temporary file as the writer of process `process` makes it for
// target: TARGET.quorvel-PROCESS-NUMBER.tmp.
std::string temporary_of(const std::string& target, std::uint64_t process, std::uint64_t number) {
    return target + ".quorvel-" + std::to_string(process) + "-" + std::to_string(number) + ".tmp";
}

// No process here has this id: it is past any that Linux, macOS or Windows
// gives, so its writer is gone for sure.
constexpr std::uint64_t NO_PROCESS = 99'999'999'999;

// A save first removes what killed saves left beside its target: files of the
// writer's naming, for any target in the folder, whose writer no longer runs
// and that no one holds open. Everything else stays: a running writer's file
// (this process's), one held open, older names without a process id, other
// names, a folder.
TEST(WriteFileAtomically, ASaveRemovesTheFilesKilledSavesLeft) {
    struct Case {
        std::string name;
        bool removed;
        bool held = false;  // open, as a writer holds its file
    };
    const Case cases[] = {
        {temporary_of("game_bah.nds", NO_PROCESS, 1), true},
        {temporary_of("other_bah.nds", NO_PROCESS, 2), true},
        {temporary_of("game_bah.nds", this_process_id(), 3), false},
        {temporary_of("game_bah.nds", NO_PROCESS, 4), false, true},
        {"game_bah.nds.quorvel-12.tmp", false},
        {"game_bah.nds.tmp", false},
        {temporary_of("game_bah.nds", NO_PROCESS, 5) + ".part", false},
        {"game_bah.nds.quorvel-x-6.tmp", false},
        {"game_bah.nds.quorvel-99999999999-.tmp", false},
        {".quorvel-99999999999-7.tmp", false},
    };
    for (const Form form : FORMS) {
        SCOPED_TRACE(form_name(form));
        TempDir dir;
        std::set<std::string> kept = {"game_bah.nds"};
        if (form == Form::Copy) {
            kept.insert("source.bin");
        }
        std::vector<std::unique_ptr<HeldOpen>> held;
        for (const Case& c : cases) {
            put_file(dir / c.name, pattern(100, 3));
            if (c.held) {
                held.push_back(std::make_unique<HeldOpen>(dir / c.name));
            }
            if (!c.removed) {
                kept.insert(c.name);
            }
        }
        const std::string folder = temporary_of("game_bah.nds", NO_PROCESS, 8);
        fs::create_directory(dir / folder);
        kept.insert(folder);
        save(form, dir / "game_bah.nds", pattern(300, 1));
        EXPECT_EQ(file_bytes(dir / "game_bah.nds"), pattern(300, 1));
        EXPECT_EQ(dir.entries(), kept);
        held.clear();  // Windows reads no file that another holds without sharing
        for (const Case& c : cases) {
            if (!c.removed) {
                EXPECT_EQ(file_bytes(dir / c.name), pattern(100, 3)) << c.name;
            }
        }
    }
}

// The whole story with a real second process: a save stalled half-way keeps
// its temporary file through another save beside it (and so does a file of
// its naming that it has closed); killed as kill -9 kills, it leaves the file
// behind, and the next save removes both.
TEST(WriteFileAtomically, AKilledSavesFileIsRemovedByTheNextSave) {
    TempDir dir;
    const fs::path ready = dir / "ready";
    ChildProcess writer(QUORVEL_STALLED_WRITER_PATH,
                        {(dir / "game_bah.nds").string(), ready.string()});
    // Waits for the writer to be inside its save, not for a time to pass.
    for (int i = 0; i < 6000 && !fs::exists(ready); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(ready)) << "the writer did not start its save";
    std::vector<fs::path> temporaries;
    const std::string prefix = "game_bah.nds.quorvel-" + std::to_string(writer.id()) + "-";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            temporaries.push_back(entry.path());
        }
    }
    ASSERT_EQ(temporaries.size(), 1u) << "the writer's temporary file is not there";
    const fs::path temporary = temporaries.front();
    EXPECT_EQ(fs::file_size(temporary), std::uintmax_t{1} << 17);

    // Another file of the running writer's naming that it does not hold, as
    // between its last write and its rename: kept while the writer runs.
    const fs::path closed = dir / temporary_of("other.nds", writer.id(), 5);
    put_file(closed, pattern(100, 3));

    write_file_atomically(dir / "song_bah.sseq", pattern(300, 1));
    EXPECT_TRUE(fs::exists(temporary)) << "a running save's file was removed";
    EXPECT_EQ(fs::file_size(temporary), std::uintmax_t{1} << 17);
    EXPECT_TRUE(fs::exists(closed)) << "a running writer's closed file was removed";

    writer.kill();
    EXPECT_TRUE(fs::exists(temporary)) << "the killed save left nothing to remove";
    write_file_atomically(dir / "song_bah.sseq", pattern(300, 2));
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"ready", "song_bah.sseq"}));
    EXPECT_EQ(file_bytes(dir / "song_bah.sseq"), pattern(300, 2));
}

// Pieces of every size, small ones gathered and large ones written as they
// come, make the file in their order.
TEST(WriteFileAtomically, PiecesOfEverySizeInOrder) {
    const std::vector<std::size_t> sizes = {1,     0, 65535,         1, 65536, 2, 70000,
                                            65535, 3, (1 << 20) + 9, 5, 0};
    std::vector<Bytes> pieces;
    Bytes all;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        pieces.push_back(pattern(sizes[i], static_cast<std::uint8_t>(i * 31)));
        all.insert(all.end(), pieces.back().begin(), pieces.back().end());
    }
    TempDir dir;
    write_file_atomically(dir / "out.bin", [&pieces](const PutBytes& put) {
        for (const Bytes& piece : pieces) {
            put(piece);
        }
    });
    EXPECT_EQ(file_bytes(dir / "out.bin"), all);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.bin"});
}

// ---- an edit written from its source ----

// Every piece kind, in place and moved either way, from a file (the system's
// copies, each way it has), over that file itself, from memory and from a
// range of a larger file (read through the source): each gives apply_edit's
// bytes.
TEST(WriteEdit, ByteForByteAgainstTheEditInMemory) {
    struct Case {
        std::string name;
        std::size_t input_size;
        std::function<void(Edit&)> build;
    };
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const std::vector<Case> cases = {
        {"Identity", 1000, [](Edit& e) { e.copy(0, 1000); }},
        {"EmptyInputAndOutput", 0, [](Edit&) {}},
        {"NewBytesInPlace", 1000,
         [](Edit& e) {
             e.copy(0, 100);
             e.bytes(Bytes{0xA1, 0xA2, 0xA3});
             e.copy(103, 897);
         }},
        // A file grows: what lies behind it moves later, after a run.
        {"MovedLater", 1000,
         [](Edit& e) {
             e.copy(0, 100);
             e.fill(0xFF, 50);
             e.copy(100, 900);
         }},
        {"HalvesSwapped", 1000,
         [](Edit& e) {
             e.copy(500, 500);
             e.copy(0, 500);
         }},
        {"GrownWithZeros", 1000,
         [](Edit& e) {
             e.copy(0, 1000);
             e.fill(0x00, 4000);
         }},
        {"Shrunk", 1000, [](Edit& e) { e.copy(0, 400); }},
        {"OnlyNewBytes", 10,
         [](Edit& e) {
             e.bytes(Bytes{1, 2, 3});
         }},
        // Copies and runs longer than the writer's 1 MiB pieces, at odd places.
        {"LargeMovesAndRuns", 2 * MiB + 5,
         [](Edit& e) {
             e.copy(0, 1);
             e.bytes(pattern(MiB + 1, 0x33));
             e.copy(1, 2 * MiB + 4);
             e.fill(0xFF, MiB + 4);
             e.copy(7, MiB);
         }},
        // An archive whose songs each grew: behind the part in place,
        // thousands of short moved ranges between new bytes and short runs,
        // over more than one gathered piece of output and many windows of
        // the source, some reaching back behind the last, one that ends at
        // the input's end, and copies either side of the longest gathered.
        {"ManyShortMoves", 3 * MiB,
         [](Edit& e) {
             // In place, new bytes between: the gathered output skips what the
             // system copied.
             for (std::uint64_t at = 0; at < 999; at += 111) {
                 e.copy(at, 100);
                 e.bytes(pattern(11, static_cast<std::uint8_t>(at)));
             }
             e.copy(999, 1);
             for (std::uint64_t from = 1000; from + 13 <= 3 * MiB - 200000; from += 16) {
                 e.bytes(Bytes{0xB0, 0x02, 0x01});
                 e.copy(from, 13);
                 if (from % 4096 == 8) {
                     e.fill(0xEE, 3);
                     e.copy(from / 2, 40);  // behind the window
                 }
             }
             e.copy(3 * MiB - 70000, 65535);
             e.bytes(Bytes{1});
             e.copy(3 * MiB - 140000, 65536);
             e.fill(0x11, 65535);
             e.copy(3 * MiB - 5, 5);
         }},
        // Every song of a game changed: new files of tens of KiB, each just
        // under what goes alone or far below it, with short moved files and
        // zeros between, crossing the end of a gathered write at odd places.
        {"ManySongsOfNewBytes", MiB,
         [](Edit& e) {
             e.copy(0, 4096);
             std::uint64_t from = 4096;
             for (std::uint64_t k = 0; k < 60; ++k) {
                 const std::uint64_t size = k % 3 == 0 ? 65535 : 18000 + 97 * k;
                 e.bytes(pattern(size, static_cast<std::uint8_t>(k)));
                 e.fill(0x00, k % 32);
                 e.copy(from, 600 + k);
                 from += 4096;
             }
             e.copy(MiB - 10, 10);
         }},
    };
    for (const Case& c : cases) {
        const Bytes original = pattern(c.input_size, 9);
        Edit edit(c.input_size);
        c.build(edit);
        const Bytes expected = apply_edit(edit, original);
        enum class From { File, Itself, Memory, RangeOfAFile };
        for (const auto& [way_name, way] : COPY_WAYS) {
            for (const From from : {From::File, From::Itself, From::Memory, From::RangeOfAFile}) {
                SCOPED_TRACE(c.name + " from " + std::to_string(static_cast<int>(from)) + ", " +
                             way_name);
                // Only a whole file is copied by the system.
                if (way != detail::CopyWay::Automatic &&
                    (from == From::Memory || from == From::RangeOfAFile)) {
                    continue;
                }
                const CopyWayGuard guard(way);
                TempDir dir;
                const fs::path source = dir / "in.nds";
                ByteSource input;
                if (from == From::RangeOfAFile) {
                    // Built in one piece: GCC 12 at -O3 (mingw) takes an insert
                    // at the end for an access past it.
                    const Bytes head = pattern(7, 1);
                    Bytes around(7 + original.size() + 1, 0xEE);
                    std::copy(head.begin(), head.end(), around.begin());
                    std::copy(original.begin(), original.end(), around.begin() + 7);
                    put_file(source, around);
                    input = slice_source(file_source(source), 7, original.size());
                } else {
                    put_file(source, original);
                    input = from == From::Memory ? memory_source(original) : file_source(source);
                }
                const fs::path target = from == From::Itself ? source : dir / "out.nds";
                write_file_atomically(target, input, edit);
                EXPECT_EQ(file_bytes(target), expected);
                const std::set<std::string> names =
                    from == From::Itself ? std::set<std::string>{"in.nds"}
                                         : std::set<std::string>{"in.nds", "out.nds"};
                EXPECT_EQ(dir.entries(), names) << "a temporary file was left behind";
            }
        }
    }
}

// Nothing is written and the target keeps its bytes when the source is not
// the edit's input any more, cannot be read, or the target cannot be made.
TEST(WriteEdit, Refusals) {
    enum class Change {
        SourceShrank,
        SourceGrew,
        SourceRemoved,
        SourceBecameAFolder,
        TargetInMissingFolder,
        TargetIsAFolder
    };
    struct Case {
        std::string name;
        Change change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"SourceShrank", Change::SourceShrank, "Could not open the file."},
        {"SourceGrew", Change::SourceGrew, "Could not open the file."},
        {"SourceRemoved", Change::SourceRemoved, "Could not open the file."},
        {"SourceBecameAFolder", Change::SourceBecameAFolder, "Could not open the file."},
        {"TargetInMissingFolder", Change::TargetInMissingFolder,
         "Could not create the output file."},
        {"TargetIsAFolder", Change::TargetIsAFolder, "Failed to write the output file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "in.nds";
        put_file(source, pattern(100, 9));
        const ByteSource input = file_source(source);
        Edit edit(100);
        edit.copy(50, 50);
        edit.copy(0, 50);
        fs::path target = dir / "out.nds";
        put_file(target, {1, 2, 3});
        switch (c.change) {
            case Change::SourceShrank:
                put_file(source, pattern(99, 9));
                break;
            case Change::SourceGrew:
                put_file(source, pattern(101, 9));
                break;
            case Change::SourceRemoved:
                fs::remove(source);
                break;
            case Change::SourceBecameAFolder:
                fs::remove(source);
                fs::create_directory(source);
                break;
            case Change::TargetInMissingFolder:
                target = dir / "missing" / "out.nds";
                break;
            case Change::TargetIsAFolder:
                target = dir / "folder";
                fs::create_directory(target);
                put_file(target / "inside", {7});
                break;
        }
        const std::set<std::string> before = dir.entries();
        expect_parse_error([&] { write_file_atomically(target, input, edit); }, c.error);
        EXPECT_EQ(dir.entries(), before) << "a temporary file was left behind";
        EXPECT_EQ(file_bytes(dir / "out.nds"), (Bytes{1, 2, 3}));
        if (c.change == Change::TargetIsAFolder) {
            EXPECT_EQ(file_bytes(target / "inside"), Bytes{7});
        }
    }
    TempDir dir;
    EXPECT_THROW(write_file_atomically(dir / "out.nds", memory_source(Bytes(5)), Edit(4)),
                 std::invalid_argument);
    EXPECT_TRUE(dir.entries().empty());
}

// An existing target is replaced whole, longer or shorter than the output.
TEST(WriteEdit, ReplacesAnExistingTarget) {
    for (const std::size_t old_size : {std::size_t{10}, std::size_t{5000}}) {
        SCOPED_TRACE(old_size);
        TempDir dir;
        const Bytes original = pattern(1000, 3);
        put_file(dir / "in.nds", original);
        put_file(dir / "out.nds", pattern(old_size, 200));
        Edit edit(1000);
        edit.copy(0, 2);
        edit.bytes(Bytes{0x77});
        edit.copy(600, 400);
        edit.copy(3, 597);
        write_file_atomically(dir / "out.nds", file_source(dir / "in.nds"), edit);
        EXPECT_EQ(file_bytes(dir / "out.nds"), apply_edit(edit, original));
        EXPECT_EQ(dir.entries(), (std::set<std::string>{"in.nds", "out.nds"}));
    }
}

// A read-only source gives a plain new file that can be written to and
// removed. Over the source itself, Windows refuses to replace a read-only
// file and other systems replace it, keeping it read-only; either way the
// file is whole and no temporary is left.
TEST(WriteEdit, ReadOnlySource) {
    const Bytes original = pattern(5000, 4);
    Edit edit(5000);
    edit.copy(0, 4999);
    edit.bytes(Bytes{0x66});
    const Bytes expected = apply_edit(edit, original);
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const bool replace_source : {false, true}) {
        SCOPED_TRACE(replace_source ? "over the source" : "beside the source");
        TempDir dir;
        const fs::path source = dir / "in.nds";
        put_file(source, original);
        fs::permissions(source, read_only);
        if (!replace_source) {
            write_file_atomically(dir / "out.nds", file_source(source), edit);
            EXPECT_EQ(file_bytes(dir / "out.nds"), expected);
            EXPECT_NE(fs::status(dir / "out.nds").permissions() & fs::perms::owner_write,
                      fs::perms::none);
            EXPECT_EQ(dir.entries(), (std::set<std::string>{"in.nds", "out.nds"}));
        } else {
            const std::string error =
                error_of([&] { write_file_atomically(source, file_source(source), edit); });
            if (error.empty()) {
                EXPECT_EQ(file_bytes(source), expected);
                EXPECT_EQ(fs::status(source).permissions() & fs::perms::owner_write,
                          fs::perms::none);
            } else {
                EXPECT_EQ(error, "Failed to write the output file.");
                EXPECT_EQ(file_bytes(source), original);
            }
            EXPECT_EQ(dir.entries(), std::set<std::string>{"in.nds"});
        }
        fs::permissions(source, fs::perms::owner_write, fs::perm_options::add);
    }
}

#ifdef __linux__
// Where the source lies on another file system than the target (a memory file
// system beside the disk), the kernel may refuse to copy between them and the
// plain copy takes over, for the copy in place and for the moved ranges.
// Skipped where there is no such folder.
TEST(WriteEdit, SourceOnAnotherFileSystem) {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    if (!fs::is_directory(shm, ec)) {
        GTEST_SKIP() << "no memory file system";
    }
    const fs::path source = shm / ("quorvel-test-" + std::to_string(::getpid()) + ".nds");
    const Bytes original = pattern((std::size_t{1} << 20) + 11, 5);
    put_file(source, original);
    TempDir dir;
    Edit edit(original.size());
    edit.copy(0, 7);
    edit.bytes(Bytes{0x99, 0x98});
    edit.copy(9, original.size() - 9);
    edit.copy(3, (std::size_t{1} << 20) + 1);  // a moved range longer than a buffer
    for (const auto& [way_name, way] : COPY_WAYS) {
        SCOPED_TRACE(way_name);
        const CopyWayGuard guard(way);
        fs::remove(dir / "out.nds", ec);
        write_file_atomically(dir / "out.nds", file_source(source), edit);
        EXPECT_EQ(file_bytes(dir / "out.nds"), apply_edit(edit, original));
    }
    fs::remove(source, ec);
}
#endif

#ifdef __linux__
// Runs f in a child process whose files may not grow past `limit` bytes, with
// SIGXFSZ ignored so that a write past it fails with an error instead of
// ending the process. Gives the text of the ParseError that f threw, "" when
// none.
template <class F>
std::string error_with_file_size_limit(rlim_t limit, F&& f) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return "";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limit;
        std::string text = "no file size limit";
        if (::setrlimit(RLIMIT_FSIZE, &size) == 0) {
            text = error_of(f);
        }
        const ssize_t sent = ::write(channel[1], text.data(), text.size());
        ::_exit(sent == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not end well";
    return text;
}

// A write that fails part-way, here at the file size limit, is a failed save:
// the message, the target as it was, no temporary file left. A truncated file
// must never replace the target.
TEST(WriteFileAtomically, WriteFailurePartWay) {
    constexpr rlim_t LIMIT = 16 << 10;
    const Bytes big = pattern(64 << 10, 1);
    const Bytes small = pattern(1 << 10, 2);
    struct Case {
        std::string name;
        std::function<void(const fs::path& dir, const fs::path& target)> save;
    };
    const Case cases[] = {
        {"Image",
         [&](const fs::path&, const fs::path& target) { write_file_atomically(target, big); }},
        {"SecondPiece",
         [&](const fs::path&, const fs::path& target) {
             write_file_atomically(target, [&](const PutBytes& put) {
                 put(std::span(big).first(LIMIT - 10));
                 put(std::span(big).subspan(LIMIT - 10));
             });
         }},
        {"ManySmallPieces",
         [&](const fs::path&, const fs::path& target) {
             write_file_atomically(target, [&](const PutBytes& put) {
                 for (std::size_t i = 0; i < big.size(); i += 100) {
                     put(std::span(big).subspan(i, std::min<std::size_t>(100, big.size() - i)));
                 }
             });
         }},
        {"CopyOfTheSource",
         [&](const fs::path& dir, const fs::path& target) {
             write_file_atomically(target, file_source(dir / "big.nds"), whole(big.size()));
         }},
        {"CopyOverTheSource",
         [&](const fs::path& dir, const fs::path&) {
             write_file_atomically(dir / "big.nds", file_source(dir / "big.nds"),
                                   whole(big.size()));
         }},
        {"MovedRangesPastTheLimit",
         [&](const fs::path& dir, const fs::path& target) {
             Edit halves(big.size());
             halves.copy(big.size() / 2, big.size() / 2);
             halves.copy(0, big.size() / 2);
             write_file_atomically(target, file_source(dir / "big.nds"), halves);
         }},
        {"ExtendedPastTheLimit",
         [&](const fs::path& dir, const fs::path& target) {
             Edit longer(small.size());
             longer.copy(0, small.size());
             longer.fill(0x00, big.size() - small.size());
             write_file_atomically(target, file_source(dir / "small.nds"), longer);
         }},
    };
    for (const auto& [way_name, way] : COPY_WAYS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", " + way_name);
            const CopyWayGuard guard(way);
            TempDir dir;
            const fs::path target = dir / "out.nds";
            put_file(target, {1, 2, 3});
            put_file(dir / "big.nds", big);
            put_file(dir / "small.nds", small);
            const std::set<std::string> before = dir.entries();
            EXPECT_EQ(error_with_file_size_limit(LIMIT, [&] { c.save(dir.path(), target); }),
                      "Failed to write the output file.");
            EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
            EXPECT_EQ(file_bytes(dir / "big.nds"), big);
            EXPECT_EQ(dir.entries(), before) << "a temporary file was left behind";
        }
    }
}
#endif

}  // namespace
}  // namespace quorvel::testing
