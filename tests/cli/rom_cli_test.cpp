// quorvel-cli on DS ROM images, run in process: the sequences of every SDAT
// of a ROM, --sdat and its rules, tracks, preview and check of a sequence
// inside a ROM, and apply writing a copy of the ROM with the archive changed
// in place or moved, its warnings, its refusals and its error lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <utility>

#include "archive/sdat.h"
#include "cli/cli.h"
#include "insertion/insertion.h"
#include "rom/nds.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/support/nds_builder.h"
#include "tests/support/nds_invariants.h"
#include "tests/support/sdat_builder.h"

namespace quorvel::testing {
namespace {

// The expected messages below often spell this path out inside longer strings, so a change here
// must be made in those too.
constexpr char SOUND[] = "data/sound/sound_data.sdat";

// File 0 is song() (track 1 gets four cues, track 2 none), 1 a bank, 2
// short_song() (track 0 gets one cue), 3 no sequence at all.
Bytes sound() {
    // Sequence numbers and file ids part ways after the first entry: sequence 1 plays file 2 and
    // sequence 2 plays file 3, while no sequence uses file 1. Commands take the sequence number or
    // name, but expected() takes file ids.
    SdatSpec spec;
    spec.files = {song(), Bytes(40, 0xBB), short_song(), not_sseq()};
    spec.sequences = {{0, "SEQ_BGM_TITLE"}, {2, "SEQ_BGM_FIELD"}, {3, "SEQ_BROKEN"}};
    return sdat_image(spec).bytes;
}

// A second archive: record 0 plays short_song().
Bytes voices() {
    SdatSpec spec;
    spec.files = {short_song()};
    spec.sequences = {{0, "SEQ_VOICE"}};
    return sdat_image(spec).bytes;
}

// The small game with sound() at SOUND; files on 0x200, so the archive's
// slot has room to grow.
NdsSpec roomy() {
    return small_game(sound());
}

// The same with every part on 4 bytes: the next file follows the archive
// closely, so a grown archive must move.
NdsSpec tight() {
    NdsSpec spec = small_game(sound());
    spec.alignment = 4;
    return spec;
}

// Two archives: SOUND and data/voice.sdat.
NdsSpec two_archives() {
    // The archive is added last, yet it gets a lower file id than SOUND because its folder comes
    // first. Tests that list archives depend on the id order, not on the order in this vector.
    NdsSpec spec = small_game(sound());
    spec.files.push_back({"data/voice.sdat", voices()});
    return spec;
}

Bytes rom(const NdsSpec& spec) {
    return nds_image(spec).bytes;
}

NdsRom rom_of(const Bytes& image) {
    NdsRom loaded_rom;
    loaded_rom.load_source(memory_source(image));
    return loaded_rom;
}

// The ROM apply must write when the archive at `path` gets the changed files
// (file id, new bytes); the plan is checked by the after-replace checker.
struct Expected {
    Bytes image;
    RomEdit edit;
};

Expected expected(const Bytes& image, const std::vector<std::pair<std::uint32_t, Bytes>>& files,
                  const char* path = SOUND) {
    // The result is built by calling the library directly, without the command line: find the
    // archive's file id, rebuild the archive, plan its place in the ROM, then apply the plan.
    // Comparing the command's output with it byte for byte also catches a stray change anywhere
    // else in the image.
    const NdsRom before = rom_of(image);
    const std::uint32_t id = before.find_file(path).file_id;
    SdatArchive archive;
    archive.load_bytes(before.file_bytes(id));
    std::vector<FileReplacement> replacements;
    for (const auto& [file_id, bytes] : files) {
        replacements.push_back({file_id, bytes});
    }
    // The changed files go in together, so the archive is rebuilt once and placed once, as the
    // command must do for several sequences.
    const Bytes replacement = replace_files(archive, replacements);
    Expected result;
    result.edit = plan_replace_file(before, id, replacement);
    // Checked before use: a bad plan would otherwise give the tests a bad image to compare with,
    // and the command, if it made the same mistake, would match it.
    check_rom_edit(image, id, replacement, result.edit);
    result.image = applied(image, result.edit);
    return result;
}

// song() with track 1's cues, the archive's file 0 as apply changes it.
std::vector<std::pair<std::uint32_t, Bytes>> title_cued() {
    return {{0, modified_image(loaded(song()), 1)}};
}

using CliRom = WorkFolder;

// Later tests build their expected "moved to" text with hex_text() itself, so a change of format
// would pass there unseen; the literals here pin it down. Zero gives a single digit, without
// padding, and the largest 32-bit value gives eight. No folder is needed, hence TEST and not
// TEST_F.
TEST(CliHexText, IsUpperCaseHexAfter0x) {
    EXPECT_EQ(cli::hex_text(0x7C5200), "0x7C5200");
    EXPECT_EQ(cli::hex_text(0), "0x0");
    EXPECT_EQ(cli::hex_text(0xFFFFFFFF), "0xFFFFFFFF");
}

// A sequence that cannot be read still gets its line, with its size and the reason in place of the
// track count, and the exit status stays EXIT_OK. Compare an archive that does not load, which
// makes the command fail.
TEST_F(CliRom, SequencesListsEveryArchiveLedByItsPath) {
    put_file("game.nds", rom(two_archives()));
    const std::string title = std::to_string(song().size());
    const std::string field = std::to_string(short_song().size());
    // Archive by archive in the order of their file ids: data/voice.sdat's
    // folder comes first.
    const std::string all = "data/voice.sdat   0   SEQ_VOICE   " + field + " bytes   1 track(s)\n" +
                            SOUND + "   0   SEQ_BGM_TITLE   " + title + " bytes   3 track(s)\n" +
                            SOUND + "   1   SEQ_BGM_FIELD   " + field + " bytes   1 track(s)\n" +
                            SOUND +
                            "   2   SEQ_BROKEN   32 bytes   The file does not start with SSEQ.\n";
    const Result result = run_cli({"sequences", "game.nds"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    EXPECT_EQ(result.out, all);
    EXPECT_EQ(result.err, "");

    // --sdat narrows the listing to one archive; a leading "/" is ignored.
    const Result one = run_cli({"sequences", "game.nds", "--sdat", "/data/voice.sdat"});
    EXPECT_EQ(one.code, cli::EXIT_OK);
    EXPECT_EQ(one.out, "data/voice.sdat   0   SEQ_VOICE   " + field + " bytes   1 track(s)\n");

    // The JSON form gains the archive of each sequence.
    const Result json = run_cli({"sequences", "game.nds", "--json"});
    EXPECT_EQ(json.code, cli::EXIT_OK);
    const nlohmann::json list = nlohmann::json::parse(json.out);
    // One sequence of data/voice.sdat and three of SOUND. Entry 3 is therefore SOUND's sequence 2,
    // the broken one, which carries an "error" key. The ASSERT keeps the indexing below within the
    // list.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["archive"], "data/voice.sdat");
    EXPECT_EQ(list[0]["number"], 0);
    EXPECT_EQ(list[0]["tracks"], 1);
    EXPECT_EQ(list[1]["archive"], SOUND);
    EXPECT_EQ(list[1]["name"], "SEQ_BGM_TITLE");
    EXPECT_EQ(list[3]["error"], "The file does not start with SSEQ.");

    // An archive's listing keeps its form: no archive key.
    put_file("game.sdat", sound());
    const nlohmann::json plain =
        nlohmann::json::parse(run_cli({"sequences", "game.sdat", "--json"}).out);
    EXPECT_FALSE(plain[0].contains("archive"));
}

// The FNT walks a/x before b, but b's archive has the lower file id: the
// listing follows the ids.
TEST_F(CliRom, SequencesListsTheArchivesInFileIdOrder) {
    NdsSpec spec;
    spec.files = {{"a/readme.txt", Bytes(0x20, 0x2E)},
                  {"b/voice.sdat", voices()},
                  {"a/x/sound.sdat", sound()}};
    put_file("game.nds", rom(spec));
    const Result result = run_cli({"sequences", "game.nds"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // The first line is cut out up to its newline, so the check is about which archive leads and
    // does not repeat the whole listing.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "b/voice.sdat   0   SEQ_VOICE   " +
                                                               std::to_string(short_song().size()) +
                                                               " bytes   1 track(s)");
    // The newline in the search text requires the path to stand at the start of a later line.
    EXPECT_NE(result.out.find("\na/x/sound.sdat   0   SEQ_BGM_TITLE"), std::string::npos);
}

TEST_F(CliRom, AnArchiveThatDoesNotLoadIsAnErrorLineAfterTheOthers) {
    NdsSpec spec = two_archives();
    Bytes broken = sound();
    // Cutting to 48 bytes keeps the leading tag, so the file still counts as an archive and must
    // be reported. Entry 1 of the files is the archive at SOUND.
    broken.resize(0x30);  // "SDAT" and too small
    spec.files[1].bytes = broken;
    put_file("game.nds", rom(spec));
    const Result result = run_cli({"sequences", "game.nds"});
    // One bad archive does not hide the good one: its listing still goes to the standard output,
    // the error goes to the error output, and the status reports the failure.
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    EXPECT_EQ(result.out, "data/voice.sdat   0   SEQ_VOICE   " +
                              std::to_string(short_song().size()) + " bytes   1 track(s)\n");
    EXPECT_EQ(result.err,
              "quorvel-cli: game.nds: data/sound/sound_data.sdat: The archive is too "
              "small.\n");
}

TEST_F(CliRom, TracksPreviewAndCheckOfASequenceAreThoseOfTheLooseFile) {
    put_file("game.nds", rom(roomy()));
    put_file("both.nds", rom(two_archives()));
    put_file("song.sseq", song());
    struct Case {
        const char* name;
        Args rom;
        Args loose;
    };
    // Each case pairs a command on the ROM with the same command on the loose song. The expected
    // text is the loose file's own output, so these cases need no change when the wording of a
    // report does. both.nds has two archives, so its case has to name one with --sdat.
    const Case cases[] = {
        {"tracks", {"tracks", "game.nds", "--seq", "SEQ_BGM_TITLE"}, {"tracks", "song.sseq"}},
        {"tracks as JSON",
         {"tracks", "game.nds", "--seq", "0", "--json"},
         {"tracks", "song.sseq", "--json"}},
        {"preview",
         {"preview", "game.nds", "--seq", "SEQ_BGM_TITLE", "--track", "1"},
         {"preview", "song.sseq", "--track", "1"}},
        {"check",
         {"check", "game.nds", "--seq", "0", "--track", "1"},
         {"check", "song.sseq", "--track", "1"}},
        {"check with --sdat of two",
         {"check", "both.nds", "--sdat", SOUND, "--seq", "0", "--track", "1", "--json"},
         {"check", "song.sseq", "--track", "1", "--json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result in_rom = run_cli(c.rom);
        const Result loose = run_cli(c.loose);
        EXPECT_EQ(in_rom.code, cli::EXIT_OK);
        EXPECT_EQ(in_rom.err, "");
        // Equal outputs would also result if both commands printed nothing; this rules that out.
        EXPECT_NE(in_rom.out, "");
        EXPECT_EQ(in_rom.out, loose.out);
    }
    // The game-wide report of a ROM's archive is the archive's own.
    put_file("game.sdat", sound());
    // "*" takes in all the archive's sequences, the broken one too. The report must read the same
    // as for the bare archive, with no trace of the ROM around it.
    const Result game = run_cli({"check", "game.nds", "--seq", "*", "--track", "0"});
    EXPECT_EQ(game.code, cli::EXIT_OK);
    EXPECT_EQ(game.out, run_cli({"check", "game.sdat", "--seq", "*", "--track", "0"}).out);
}

TEST_F(CliRom, ApplyInPlaceWritesTheRomBesideTheInputAndSaysSo) {
    const Bytes image = rom(roomy());
    const Expected want = expected(image, title_cued());
    // Makes sure that the ROM really has room. If the builder's spacing changed and the archive
    // had to move, the test would stop here and not fail later on the wording.
    ASSERT_FALSE(want.edit.moved);
    std::filesystem::create_directory("roms");
    put_file("roms/game.nds", image);
    const Result result =
        run_cli({"apply", "roms/game.nds", "--seq", "SEQ_BGM_TITLE", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // The path is joined by the library and then turned into text, so the expected line has the
    // platform's own separator. The output goes into the input's folder, with "_bah" added before
    // the extension.
    const std::string output = cli::utf8_from_path(std::filesystem::path("roms") / "game_bah.nds");
    EXPECT_EQ(result.out, output +
                              ": 4 cue(s) inserted; data/sound/sound_data.sdat stayed in "
                              "place\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(file_bytes("roms/game_bah.nds"), want.image);
    // The input must keep its bytes; the result goes to the new file.
    EXPECT_EQ(file_bytes("roms/game.nds"), image);
    // The written ROM reloads with the changed archive in it.
    const NdsRom written = rom_of(want.image);
    SdatArchive archive;
    archive.load_bytes(written.file_bytes(written.find_file(SOUND).file_id));
    EXPECT_EQ(archive.file_bytes(0), modified_image(loaded(song()), 1));
}

TEST_F(CliRom, ApplyThatMustMoveTheArchiveSaysWhereItWent) {
    const Bytes image = rom(tight());
    const Expected want = expected(image, title_cued());
    // The 4-byte spacing must really force a move, or the address in the expected line would mean
    // nothing.
    ASSERT_TRUE(want.edit.moved);
    put_file("game.nds", image);
    const Result result = run_cli({"apply", "game.nds", "--seq", "0", "--track", "1"});
    EXPECT_EQ(result.code, cli::EXIT_OK);
    // The address comes from the plan, so the test does not depend on the exact size of the built
    // ROM.
    EXPECT_EQ(result.out, "game_bah.nds: 4 cue(s) inserted; data/sound/sound_data.sdat moved to " +
                              cli::hex_text(want.edit.start) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(file_bytes("game_bah.nds"), want.image);
}

TEST_F(CliRom, ManySequencesChangeTheArchiveOnceInTheRom) {
    const Bytes image = rom(tight());
    put_file("game.nds", image);
    // SEQ_BROKEN* is a pattern, so a sequence that cannot be read is skipped and the status stays
    // EXIT_OK. The same sequence given by its plain name is an error, as the failure cases below
    // show. The one --track applies to the sequences of both patterns.
    const Result result = run_cli({"apply", "game.nds", "--seq", "SEQ_BGM_*", "--track", "0",
                                   "--seq", "SEQ_BROKEN*", "--loop-cues"});
    EXPECT_EQ(result.code, cli::EXIT_OK) << result.err;
    // The pairs carry file ids 0 and 2, the files of sequences 0 and 1. CueOptions{true} matches
    // --loop-cues, and leaving it out could give other bytes than the command writes. Both files
    // are replaced in one edit, so the summary has a single address.
    const Expected want =
        expected(image, {{0, modified_image(loaded(song()), 0, CueOptions{true})},
                         {2, modified_image(loaded(short_song()), 0, CueOptions{true})}});
    EXPECT_EQ(result.out,
              "game.nds: data/sound/sound_data.sdat: SEQ_BGM_TITLE: 1 cue(s) inserted, loop cues "
              "on: 0 jump(s)/call(s) sent to a cue\n"
              "game.nds: data/sound/sound_data.sdat: SEQ_BGM_FIELD: 1 cue(s) inserted, loop cues "
              "on: 0 jump(s)/call(s) sent to a cue\n"
              "game.nds: data/sound/sound_data.sdat: SEQ_BROKEN: skipped: The file does not "
              "start with SSEQ.\n"
              "game_bah.nds: 2 sequence(s) changed, 2 cue(s) in all, 1 skipped; "
              "data/sound/sound_data.sdat moved to " +
                  cli::hex_text(want.edit.start) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(file_bytes("game_bah.nds"), want.image);
}

TEST_F(CliRom, WarningsAreOneLineAndTheExitStatusStaysZero) {
    // The two signed ROMs differ in their spacing alone, so the move is what brings on the
    // signature warning. The DSi images use the roomy layout because a DSi ROM that must move is
    // refused, not warned about.
    NdsSpec signed_tight = tight();
    signed_tight.signature = true;
    NdsSpec signed_roomy = roomy();
    signed_roomy.signature = true;
    NdsSpec dsi = roomy();
    dsi.unit_code = 2;
    NdsSpec dsi_only = roomy();
    dsi_only.unit_code = 3;
    struct Case {
        const char* name;
        NdsSpec spec;
        bool moved;
        std::string err;
    };
    const Case cases[] = {
        {"a signature after a move", signed_tight, true,
         std::string("quorvel-cli: warning: game.nds: ") + SIGNATURE_WARNING + "\n"},
        {"a signature in place: still valid", signed_roomy, false, ""},
        {"a DSi-enhanced image", dsi, false,
         std::string("quorvel-cli: warning: game.nds: ") + DSI_ENHANCED_WARNING + "\n"},
        {"a DSi-only image", dsi_only, false,
         std::string("quorvel-cli: warning: game.nds: ") + DSI_ONLY_WARNING + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round writes game_bah.nds. Left in the folder, it would make the next apply refuse
        // to run without --force.
        clear();
        const Bytes image = rom(c.spec);
        put_file("game.nds", image);
        const Result result =
            run_cli({"apply", "game.nds", "--seq", "SEQ_BGM_TITLE", "--track", "1"});
        EXPECT_EQ(result.code, cli::EXIT_OK);
        EXPECT_EQ(result.err, c.err);
        const Expected want = expected(image, title_cued());
        // Confirms that the case took the path its name claims, since a signed ROM that stayed in
        // place would have no warning to show.
        EXPECT_EQ(want.edit.moved, c.moved);
        // rfind() with start position 0 can match at the very beginning alone, so this is a
        // "starts with" test. The rest of the line depends on whether the archive moved.
        EXPECT_EQ(result.out.rfind("game_bah.nds: 4 cue(s) inserted; ", 0), 0u) << result.out;
        EXPECT_EQ(file_bytes("game_bah.nds"), want.image);
    }
}

TEST_F(CliRom, OutputNamesForceAndBatch) {
    const Bytes image = rom(roomy());
    const Bytes want = expected(image, title_cued()).image;
    put_file("game.SRL", image);
    put_file("image", image);  // told by its header CRC, without a ROM's name
    // This file blocks the output of game.nds, the last input of the batch. The two inputs before
    // it must still be written, and the one refusal is enough to make the status EXIT_FAILED.
    put_file("game_bah.nds", {'o', 'l', 'd'});
    put_file("game.nds", image);
    const Args seq = {"--seq", "SEQ_BGM_TITLE", "--track", "1"};
    Args batch = {"apply", "game.SRL", "image", "game.nds"};
    batch.insert(batch.end(), seq.begin(), seq.end());
    const Result result = run_cli(batch);
    EXPECT_EQ(result.code, cli::EXIT_FAILED);
    // An input with an extension keeps it, so game.SRL gives game_bah.SRL; one without gets .nds.
    EXPECT_EQ(result.out,
              "game_bah.SRL: 4 cue(s) inserted; data/sound/sound_data.sdat stayed in place\n"
              "image_bah.nds: 4 cue(s) inserted; data/sound/sound_data.sdat stayed in place\n");
    EXPECT_EQ(result.err,
              "quorvel-cli: game.nds: data/sound/sound_data.sdat: SEQ_BGM_TITLE: "
              "game_bah.nds already exists; add --force to replace it.\n");
    EXPECT_EQ(file_bytes("game_bah.SRL"), want);
    EXPECT_EQ(file_bytes("image_bah.nds"), want);
    // The refused output must still hold its old three bytes.
    EXPECT_EQ(file_bytes("game_bah.nds"), (Bytes{'o', 'l', 'd'}));

    Args forced = {"apply", "game.nds", "--force"};
    forced.insert(forced.end(), seq.begin(), seq.end());
    EXPECT_EQ(run_cli(forced).code, cli::EXIT_OK);
    EXPECT_EQ(file_bytes("game_bah.nds"), want);

    // -o, and the input itself replaced in place.
    Args in_place = {"apply", "game.nds", "-o", "game.nds", "--force"};
    in_place.insert(in_place.end(), seq.begin(), seq.end());
    EXPECT_EQ(run_cli(in_place).code, cli::EXIT_OK);
    EXPECT_EQ(file_bytes("game.nds"), want);
}

TEST_F(CliRom, FailuresNameTheArchiveAndTheSequenceAndWriteNothing) {
    // A DSi image without room: the archive must move, and the DSi area past the used end forbids
    // it.
    NdsSpec dsi_tight = tight();
    dsi_tight.unit_code = 2;
    NdsSpec appended = tight();
    // 0x400 bytes of other data right where a moved archive would have to go.
    appended.appended = Bytes(0x400, 0x42);
    NdsSpec no_sound = small_game(sound());
    // Takes out entry 1, the sound archive, and leaves the small game's other files, so the ROM is
    // sound in form but has nothing to play.
    no_sound.files.erase(no_sound.files.begin() + 1);
    Bytes cut = rom(roomy());
    // 256 bytes end before the header CRC at 0x15E, so the .nds name is what remains to mark the
    // file as a ROM.
    cut.resize(0x100);
    put_file("game.nds", rom(roomy()));
    put_file("both.nds", rom(two_archives()));
    put_file("dsi.nds", rom(dsi_tight));
    put_file("appended.nds", rom(appended));
    put_file("none.nds", rom(no_sound));
    put_file("cut.nds", cut);
    put_file("song.sseq", song());
    put_file("game.sdat", sound());
    // Failures inside an archive name the ROM, then the archive, then the sequence where one is to
    // blame.
    const std::string in_sound = "quorvel-cli: game.nds: data/sound/sound_data.sdat: ";
    // Three cases show how the lines are built. Two named sequences that fail give one line each,
    // in the archive's order and not in that of the arguments. The DSi refusal names
    // SEQ_BGM_TITLE, as one sequence was asked for. The refusal over appended data stops at the
    // archive, because a pattern changes several sequences in one edit.
    const Failure cases[] = {
        {"no --seq",
         {"tracks", "game.nds"},
         "quorvel-cli: game.nds: This is a DS ROM image; pick a sequence with --seq.\n"},
        {"two archives without --sdat",
         {"apply", "both.nds", "--seq", "0", "--track", "1"},
         "quorvel-cli: both.nds: The ROM holds several SDAT archives; pick one with --sdat.\n"},
        {"sequences of a ROM without archives",
         {"sequences", "none.nds"},
         "quorvel-cli: none.nds: The ROM holds no SDAT archive.\n"},
        {"apply to a ROM without archives",
         {"apply", "none.nds", "--seq", "0", "--track", "1"},
         "quorvel-cli: none.nds: The ROM holds no SDAT archive.\n"},
        {"unknown --sdat",
         {"tracks", "both.nds", "--sdat", "data/nope.sdat", "--seq", "0"},
         "quorvel-cli: both.nds: File data/nope.sdat not found in the ROM.\n"},
        {"--sdat naming another file",
         {"sequences", "game.nds", "--sdat", "/readme.txt"},
         "quorvel-cli: game.nds: /readme.txt is not an SDAT archive.\n"},
        {"--sdat for an SSEQ file",
         {"tracks", "song.sseq", "--sdat", SOUND},
         "quorvel-cli: song.sseq: --sdat is only for DS ROM images.\n"},
        {"--sdat for an archive",
         {"apply", "game.sdat", "--sdat", SOUND, "--seq", "0", "--track", "1"},
         "quorvel-cli: game.sdat: --sdat is only for DS ROM images.\n"},
        {"--sdat for the sequences of an archive",
         {"sequences", "game.sdat", "--sdat", SOUND},
         "quorvel-cli: game.sdat: --sdat is only for DS ROM images.\n"},
        {"unknown sequence",
         {"preview", "game.nds", "--seq", "SEQ_NOPE", "--track", "1"},
         in_sound + "Sequence SEQ_NOPE not found.\n"},
        {"unknown track",
         {"preview", "game.nds", "--seq", "SEQ_BGM_TITLE", "--track", "9"},
         in_sound + "SEQ_BGM_TITLE: Track 9 not found.\n"},
        {"nothing to add",
         {"apply", "game.nds", "--seq", "SEQ_BGM_TITLE", "--track", "2"},
         in_sound + "SEQ_BGM_TITLE: There is nothing new to add.\n"},
        {"named sequences that fail",
         {"apply", "game.nds", "--seq", "SEQ_BROKEN", "--seq", "SEQ_BGM_FIELD", "--track", "1"},
         in_sound + "SEQ_BGM_FIELD: Track 1 not found.\n" + in_sound +
             "SEQ_BROKEN: The file does not start with SSEQ.\n"},
        {"a DSi image that must move",
         {"apply", "dsi.nds", "--seq", "SEQ_BGM_TITLE", "--track", "1"},
         "quorvel-cli: dsi.nds: data/sound/sound_data.sdat: SEQ_BGM_TITLE: The file does not "
         "fit in its place, and a DSi ROM cannot move it: its DSi area lies past the used "
         "end.\n"},
        {"data appended where the archive must go",
         {"apply", "appended.nds", "--seq", "SEQ_BGM_*", "--track", "0"},
         "quorvel-cli: appended.nds: data/sound/sound_data.sdat: The file must move to the "
         "ROM's used end, where other data lies past it.\n"},
        {"a cut ROM",
         {"sequences", "cut.nds"},
         "quorvel-cli: cut.nds: The ROM image is too short.\n"},
        {"a missing ROM",
         {"apply", "missing.nds", "--seq", "0", "--track", "1"},
         "quorvel-cli: missing.nds: Could not open the file.\n"},
    };
    expect_failures(cases, cli::EXIT_FAILED);
}

// The usage lines of the ROM forms.
constexpr char ROM_USAGE[] =
    "       quorvel-cli sequences ROM [--sdat PATH]\n"
    "       quorvel-cli tracks ROM --seq S [--sdat PATH]\n"
    "       quorvel-cli preview ROM --seq S --track N [--sdat PATH]\n"
    "       quorvel-cli check ROM --seq S --track N [--sdat PATH] [--json]\n"
    "       quorvel-cli apply ROM... --seq S --track N [--sdat PATH] [--loop-cues]\n"
    "                         [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli notes ROM --seq S [--sdat PATH] [--track N] [--loop-cues] [--call-cues]\n"
    "                         [--json]\n"
    "       quorvel-cli picture ROM --seq S [--sdat PATH] [--track N] [--loop-cues]\n"
    "                           [--call-cues] [-o OUT] [--force]\n"
    "       quorvel-cli render ROM --seq S [--sdat PATH] [--track N | --each-track]\n"
    "                          [--seconds X] [--cue-clicks] [--loop-cues] [--call-cues]\n"
    "                          [-o OUT.wav] [--force]\n";

TEST_F(CliRom, UsageErrorsOfSdatShowTheRomForms) {
    // The archive forms, then the ROM forms, then the hint.
    std::string tail = ARCHIVE_USAGE_TAIL;
    // The ROM forms are put in just before the closing hint, which starts with "Run ". If that
    // text were missing from ARCHIVE_USAGE_TAIL, find() would return npos and insert() would
    // throw.
    tail.insert(tail.find("Run "), ROM_USAGE);
    // The first case ends with --sdat, so there is no argument left to be its value. The second
    // has no --seq either, yet the repeated option is what gets reported.
    const Failure cases[] = {
        {"value missing",
         {"tracks", "game.nds", "--seq", "0", "--sdat"},
         usage_error("--sdat needs an archive path.", tail.c_str())},
        {"twice",
         {"tracks", "game.nds", "--sdat", "a.sdat", "--sdat", "b.sdat"},
         usage_error("--sdat is given twice.", tail.c_str())},
    };
    put_file("game.nds", rom(roomy()));
    expect_failures(cases, cli::EXIT_USAGE);
    const Result help = run_cli({"--help"});
    // The help must contain the ROM forms as one unbroken block, so a change to a usage line has
    // to be made in ROM_USAGE as well.
    EXPECT_NE(help.out.find(ROM_USAGE), std::string::npos);
    EXPECT_NE(help.out.find("  --sdat PATH "), std::string::npos);
    EXPECT_NE(help.out.find("  quorvel-cli apply game.nds --seq SEQ_BGM_TITLE --track 1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
