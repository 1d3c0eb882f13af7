// PX.DAT byte for byte: the field order by name, the tolerant load, and the
// save that never destroys the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "setup/settings/config.h"
#include "tests/support/settings_here.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every text field of a record under its own name, written out from the
// file's field order without the code's help.
std::map<std::string, Str80*> fieldsByName(ConfigRecord& r) {
    // The pointers lead into r, so the map is good only while that record lives. The lists count
    // from 1; their entry 0 belongs to no field of the file and is left out.
    std::map<std::string, Str80*> named = {
        {"slmailPath", &r.slmailPath},
        {"dizAppendText", &r.dizAppendText},
        {"rejectsPath", &r.rejectsPath},
        {"virusScanCommand", &r.virusScanCommand},
        {"preservedText1", &r.preservedText1},
        {"preservedText2", &r.preservedText2},
        {"recompressCommand", &r.recompressCommand},
        {"commentCommand", &r.commentCommand},
        {"deleteCommand", &r.deleteCommand},
        {"recompressExtension", &r.recompressExtension},
    };
    for (int i = 1; i <= listEntries; i++) {
        named["rejectExtensions[" + std::to_string(i) + "]"] = &r.rejectExtensions[i];
        named["rejectNames[" + std::to_string(i) + "]"] = &r.rejectNames[i];
        named["acceptExtensions[" + std::to_string(i) + "]"] = &r.acceptExtensions[i];
    }
    for (int i = 1; i <= archiveTypes; i++) {
        named["archiveExtension[" + std::to_string(i) + "]"] = &r.archiveExtension[i];
        named["integrityCommand[" + std::to_string(i) + "]"] = &r.integrityCommand[i];
        named["decompressCommand[" + std::to_string(i) + "]"] = &r.decompressCommand[i];
    }
    return named;
}

// The full fixture: the named texts in file order and the two integers,
// and the file it stands for.
struct FullFixture {
    std::vector<PxDatField> texts;
    int16_t extraValue1 = 0;
    int16_t extraValue2 = 0;
    std::string bytes;
};

FullFixture readFullFixture() {
    PxDatTable table;
    std::string error;
    // Expectations that do not stop the test, since gtest's ASSERT macros return without a value
    // and cannot stand in a function that returns one.
    EXPECT_TRUE(readPxDatTable(fixturePath("px_full.txt"), table, error)) << error;
    // The table stands in file order, as the file holds the fields.
    for (size_t i = 0; i < table.texts.size(); i++)
        EXPECT_EQ(pxDatPosition(table.texts[i].name), static_cast<int>(i) + 1) << table.texts[i].name;
    // The table's numbers are narrowed to the 16 bits the file has for each.
    return FullFixture{table.texts, static_cast<int16_t>(table.extraValue1), static_cast<int16_t>(table.extraValue2),
                       pxDatBytesOf(table)};
}

// Each test in a fresh directory of its own, with the record and the name
// found back at their start values.
class ConfigFile : public InFreshDirectory {
protected:
    void SetUp() override {
        // The directory comes first, then the state that outlives a single test: config and what
        // the last load or save left behind would otherwise carry over from one test to the next.
        InFreshDirectory::SetUp();
        config = ConfigRecord{};
        forgetHere();
        startScriptedMachine();
    }
    // Names in the directory, so that a left-over temporary file shows.
    static std::vector<std::string> namesHere() { return namesIn("."); }
};

std::string zeros(int n) { return std::string(static_cast<size_t>(n), '\0'); }
// One text as the file holds it: its bytes and the 0 that ends them. An empty text is a single 0,
// so zeros(n) also stands for n empty fields.
std::string field(const std::string& text) { return text + '\0'; }
std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST_F(ConfigFile, LoadPutsEveryFieldOfTheFullFileInItsNamedPlace) {
    FullFixture f = readFullFixture();
    ASSERT_EQ(f.texts.size(), 100u);
    writeBytes("PX.DAT", f.bytes);
    ConfigRecord record{};
    ASSERT_TRUE(loadHere(record));
    auto named = fieldsByName(record);
    for (auto& [name, text] : f.texts) {
        // Stops at an unknown name: named[name] would add a null pointer for it, and the next line
        // would follow it.
        ASSERT_TRUE(named.count(name)) << name;
        EXPECT_EQ(textString(*named[name]), text) << name;
    }
    // The two bytes of 0x1234 differ, so a swapped order would show; -2 shows that the sign is
    // kept.
    EXPECT_EQ(record.extraValue1, 0x1234);
    EXPECT_EQ(record.extraValue2, -2);
}

TEST_F(ConfigFile, SaveWritesEveryNamedFieldInFileOrder) {
    FullFixture f = readFullFixture();
    ConfigRecord record{};
    auto named = fieldsByName(record);
    // Filled through the names and not by position, so that two fields exchanged in the save's
    // order end up in the wrong place in the file.
    for (auto& [name, text] : f.texts) *named[name] = textOf(text.c_str());
    record.extraValue1 = f.extraValue1;
    record.extraValue2 = f.extraValue2;
    ASSERT_TRUE(saveHere(record));
    EXPECT_EQ(readBytes("PX.DAT"), f.bytes);
}

TEST_F(ConfigFile, FullFileLoadedAndSavedGivesTheSameBytes) {
    FullFixture f = readFullFixture();
    writeBytes("PX.DAT", f.bytes);
    ASSERT_TRUE(loadHere(config));
    ASSERT_TRUE(saveHere(config));
    EXPECT_EQ(readBytes("PX.DAT"), f.bytes);
    // The name list also proves that the save left no temporary file beside PX.DAT.
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(ConfigFile, EmptyRecordSavesAs104ZeroBytes) {
    ASSERT_TRUE(saveHere(ConfigRecord{}));
    // 100 empty texts of one 0 byte each and two integers of two bytes: 100 + 4 = 104.
    EXPECT_EQ(readBytes("PX.DAT"), zeros(104));
}

TEST_F(ConfigFile, FileEndingAfterTheTextsGainsTheIntegersOnSave) {
    // One text and 99 empty ones make the 100 fields; the file stops where the first integer would
    // begin.
    writeBytes("PX.DAT", field("C:\\SLMAIL") + zeros(99));
    ASSERT_TRUE(loadHere(config));
    ASSERT_TRUE(saveHere(config));
    EXPECT_EQ(readBytes("PX.DAT"), field("C:\\SLMAIL") + zeros(99) + zeros(4));
}

TEST_F(ConfigFile, TrailingBytesAreGoneAfterTheSave) {
    // The integers stand low byte first, so these four bytes are 1 and 2. The load stops after
    // them, and the save writes only what the record holds.
    writeBytes("PX.DAT", zeros(100) + "\x01\x00\x02\x00"s + "trailing");
    ASSERT_TRUE(loadHere(config));
    ASSERT_TRUE(saveHere(config));
    EXPECT_EQ(readBytes("PX.DAT"), zeros(100) + "\x01\x00\x02\x00"s);
}

// The tolerant load: what a file of each shape gives, field by field. The
// record starts full of stale texts so that a field the load skipped shows.
struct LoadCase {
    const char* name;
    std::string bytes;
    // The position counts from 1 in file order, as configField does.
    std::vector<std::pair<int, std::string>> texts;  // positions 1 to 100 not listed are empty
    int16_t extraValue1;
    int16_t extraValue2;
};

TEST_F(ConfigFile, TolerantLoad) {
    const std::string x80 = repeated('x', 80);
    // A text takes at most 80 bytes, and if no 0 came by then the next byte is dropped and a new
    // field begins. So the 200 characters fill three fields: 80 a, a dropped #, 80 b, a dropped #,
    // 38 c. Of the 99 zeros after them 97 are fields 4 to 100 and two make the first integer 0;
    // the 5 then lands in the second, and the last two bytes are left over. A lone byte of the
    // first integer gives 0, while a lone byte of the second counts as its low byte, 0x7F.
    const LoadCase cases[] = {
        {"empty file", "", {}, 0, 0},
        {"texts without the integers", field("A") + zeros(98) + field("Z"), {{1, "A"}, {100, "Z"}}, 0, 0},
        {"ends inside field 5",
         field("a") + field("b") + field("c") + field("d") + "ef",
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "ef"}},
         0,
         0},
        // The 0 of an 81-character text is read as an empty field 2; every
        // later field comes one place late, and the 0 of field 100 becomes
        // the low byte of the first integer.
        {"text of exactly 81 characters",
         field(repeated('x', 81)) + field("B") + zeros(98) + "\x01\x00\x02\x00"s,
         {{1, x80}, {3, "B"}},
         0x0100,
         0x0200},
        {"text of 85 characters", x80 + "D" + field("WXYZ") + zeros(99), {{1, x80}, {2, "WXYZ"}}, 0, 0},
        {"text of 200 characters",
         repeated('a', 80) + "#" + repeated('b', 80) + "#" + field(repeated('c', 38)) + zeros(99) + "\x05\x00\x06\x00"s,
         {{1, repeated('a', 80)}, {2, repeated('b', 80)}, {3, repeated('c', 38)}},
         0,
         5},
        {"one byte after the first integer", zeros(100) + "\x34\x12\x7F"s, {}, 0x1234, 0x7F},
        {"one byte of the first integer", zeros(100) + "\x34"s, {}, 0, 0},
        {"trailing bytes", zeros(100) + "\x01\x00\x02\x00"s + "more", {}, 1, 2},
        {"negative integers", zeros(100) + "\xFF\xFF\x00\x80"s, {}, -1, -32768},
        {"empty entries in the middle of a list",
         zeros(6) + field("EXE") + field("") + field("COM") + zeros(91) + zeros(4),
         {{7, "EXE"}, {9, "COM"}},
         0,
         0},
        {"codes above 127 and control codes",
         field("\xDB\xFF\x01\x1B[2J") + zeros(99) + zeros(4),
         {{1, "\xDB\xFF\x01\x1B[2J"}},
         0,
         0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("PX.DAT", c.bytes);
        ConfigRecord record{};
        for (int p = 1; p <= configFields; p++) configField(record, p) = textOf("stale");
        // 99 is the expected value of no case, so an integer the load left alone shows as well.
        record.extraValue1 = record.extraValue2 = 99;
        // Even the empty file counts as loaded: it gives a record with every text empty and both
        // integers 0.
        ASSERT_TRUE(loadHere(record));
        std::map<int, std::string> expected(c.texts.begin(), c.texts.end());
        for (int p = 1; p <= configFields; p++)
            EXPECT_EQ(textString(configField(record, p)), expected.count(p) ? expected[p] : "") << "position " << p;
        EXPECT_EQ(record.extraValue1, c.extraValue1);
        EXPECT_EQ(record.extraValue2, c.extraValue2);
        // The load must close its file slot whatever the shape of the file, also when it ends
        // early.
        EXPECT_EQ(fileSlots[1].mode, slotClosed);
    }
}

TEST_F(ConfigFile, MissingFileIsNotLoadedAndTheRecordStaysAsItWas) {
    ConfigRecord record{};
    record.slmailPath = textOf("as before");
    record.extraValue2 = 7;
    // Unlike an empty file, a missing one clears nothing: the values set above must survive the
    // failed load.
    EXPECT_FALSE(loadHere(record));
    EXPECT_EQ(textString(record.slmailPath), "as before");
    EXPECT_EQ(record.extraValue2, 7);
    EXPECT_TRUE(namesHere().empty());
}

TEST_F(ConfigFile, DirectoryNamedPxDatIsNotLoadedAndNotReplaced) {
    ASSERT_EQ(mkdir("PX.DAT", 0755), 0);
    // The file inside shows later that the directory was neither emptied nor exchanged for
    // another.
    writeBytes("PX.DAT/inside", "x");
    EXPECT_FALSE(loadHere(config));
    EXPECT_FALSE(saveHere(config));
    EXPECT_EQ(lastSave.error, EISDIR);
    EXPECT_EQ(lastSave.kind, FailureKind::notOrdinaryFile);
    EXPECT_TRUE(fs::is_directory("PX.DAT"));
    EXPECT_EQ(readBytes("PX.DAT/inside"), "x");
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(ConfigFile, RandomBytesAndMegabytesAreAbsorbed) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(4);
    // 1 byte ends inside the first text, 103 is one less than the smallest complete file, and 3 <<
    // 20 is 3 MiB, far more than a record can take up.
    for (size_t size : {size_t{1}, size_t{103}, size_t{8200}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        writeBytes("PX.DAT", bytes);
        ConfigRecord record{};
        ASSERT_TRUE(loadHere(record));
        for (int p = 1; p <= configFields; p++) EXPECT_LE(length(configField(record, p)), 80);
        // What was loaded saves and loads back as the same record.
        ASSERT_TRUE(saveHere(record));
        // Records are compared, not files: bytes dropped from overlong texts and bytes after the
        // integers are not written back, so the saved file may differ from the random one.
        ConfigRecord again{};
        ASSERT_TRUE(loadHere(again));
        for (int p = 1; p <= configFields; p++) EXPECT_TRUE(configField(again, p) == configField(record, p));
        EXPECT_EQ(again.extraValue1, record.extraValue1);
        EXPECT_EQ(again.extraValue2, record.extraValue2);
    }
}

// ---- the name, found as DOS finds it ----

TEST_F(ConfigFile, NameInAnyCaseIsFoundAndWrittenBack) {
    writeBytes("px.dat", field("lower") + zeros(103));
    ASSERT_TRUE(loadHere(config));
    EXPECT_EQ(textString(config.slmailPath), "lower");
    // The load keeps the spelling it found in hereFile, and the save below goes to that name
    // instead of making a second file PX.DAT.
    EXPECT_STREQ(hereFile.name, "px.dat");
    config.slmailPath = textOf("changed");
    ASSERT_TRUE(saveHere(config));
    EXPECT_EQ(namesHere(), std::vector<std::string>{"px.dat"});
    EXPECT_EQ(readBytes("px.dat"), field("changed") + zeros(103));
}

TEST_F(ConfigFile, ExactNameWinsOverOtherSpellings) {
    writeBytes("Px.Dat", field("mixed") + zeros(103));
    writeBytes("PX.DAT", field("exact") + zeros(103));
    ASSERT_TRUE(loadHere(config));
    EXPECT_EQ(textString(config.slmailPath), "exact");
    // An empty record, so that the file that was written can be told from the one that must stay
    // untouched.
    ASSERT_TRUE(saveHere(ConfigRecord{}));
    EXPECT_EQ(readBytes("PX.DAT"), zeros(104));
    EXPECT_EQ(readBytes("Px.Dat"), field("mixed") + zeros(103));
}

// Without the exact name, of the other spellings the first in name order,
// whatever order the directory lists them in: every run picks the same.
TEST_F(ConfigFile, OfOtherSpellingsTheFirstInNameOrderIsFound) {
    // Each file holds its own spelling, so the loaded text tells which one was read. Capitals sort
    // before small letters: PX.dat, Px.Dat, pX.dAT, px.dat. It is written third here, so neither
    // the first nor the last written would pass.
    for (const char* name : {"px.dat", "pX.dAT", "PX.dat", "Px.Dat"}) writeBytes(name, field(name) + zeros(103));
    ASSERT_TRUE(loadHere(config));
    EXPECT_STREQ(hereFile.name, "PX.dat");
    EXPECT_EQ(textString(config.slmailPath), "PX.dat");
}

TEST_F(ConfigFile, SaveWithoutAFileFoundCreatesPxDat) {
    writeBytes("PX.DATA", "other");  // not a match
    // The failed load leaves no name to write back to, so the save falls back to PX.DAT.
    EXPECT_FALSE(loadHere(config));
    ASSERT_TRUE(saveHere(config));
    EXPECT_EQ(readBytes("PX.DAT"), zeros(104));
    EXPECT_EQ(readBytes("PX.DATA"), "other");
}

// ---- the save keeps the old file until the new one is complete ----

TEST_F(ConfigFile, NewFileGetsTheUsualPermissions) {
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        // The file of the first round has to go, as a replaced file keeps its old permissions and
        // the second mask would have no effect.
        unlink("PX.DAT");
        forgetHere();
        mode_t old = umask(mask);
        bool saved = saveHere(config);
        // Put back before the ASSERT, which leaves the function on failure and would keep the mask
        // for the tests that follow.
        umask(old);
        ASSERT_TRUE(saved);
        struct stat info;
        ASSERT_EQ(stat("PX.DAT", &info), 0);
        // 0666 less the mask: 0644 for 022 and 0600 for 077.
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
}

TEST_F(ConfigFile, ReplacedFileKeepsItsPermissionsOwnerAndGroup) {
    writeBytes("PX.DAT", zeros(104));
    ASSERT_EQ(chmod("PX.DAT", 0640), 0);
    bool root = geteuid() == 0;
    // Only root may give a file to another owner, so the owner and group are checked in such a run
    // alone. The ids are bare numbers and need no account.
    if (root) {
        ASSERT_EQ(chown("PX.DAT", 1234, 5678), 0);
    }
    config.slmailPath = textOf("new");
    ASSERT_TRUE(saveHere(config));
    struct stat info;
    ASSERT_EQ(stat("PX.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 5678u);
    }
    EXPECT_EQ(readBytes("PX.DAT"), field("new") + zeros(103));
}

TEST_F(ConfigFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
    ASSERT_EQ(mkdir("real", 0755), 0);
    writeBytes("real/settings.dat", zeros(104));
    ASSERT_EQ(symlink("real/settings.dat", "PX.DAT"), 0);
    ASSERT_TRUE(loadHere(config));
    config.rejectsPath = textOf("C:\\REJ");
    ASSERT_TRUE(saveHere(config));
    EXPECT_TRUE(fs::is_symlink("PX.DAT"));
    EXPECT_EQ(fs::read_symlink("PX.DAT"), "real/settings.dat");
    // rejectsPath is the third field: two empty texts before it, 97 after it, then the integers.
    EXPECT_EQ(readBytes("real/settings.dat"), zeros(2) + field("C:\\REJ") + zeros(97) + zeros(4));
    // One entry means that no temporary file stayed beside the link's target either.
    EXPECT_EQ(std::distance(fs::directory_iterator("real"), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, DanglingLinkGetsItsTargetCreated) {
    ASSERT_EQ(symlink("elsewhere.dat", "PX.DAT"), 0);
    EXPECT_FALSE(loadHere(config));
    // The load finds nothing behind the link, yet the save must follow it and create the target,
    // not put a file in the link's place.
    ASSERT_TRUE(saveHere(config));
    EXPECT_TRUE(fs::is_symlink("PX.DAT"));
    EXPECT_EQ(readBytes("elsewhere.dat"), zeros(104));
}

TEST_F(ConfigFile, ReadOnlyFileIsRefusedAndLeftAsItWas) {
    writeBytes("PX.DAT", field("old") + zeros(103));
    ASSERT_EQ(chmod("PX.DAT", 0444), 0);
    ASSERT_TRUE(loadHere(config));
    config.slmailPath = textOf("new");
    // The directory is writable, so the system would allow a rename over the read-only file; the
    // save has to refuse by the file's own permissions.
    EXPECT_FALSE(saveHere(config));
    EXPECT_EQ(lastSave.error, EACCES);
    EXPECT_EQ(lastSave.kind, FailureKind::refused);
    EXPECT_EQ(readBytes("PX.DAT"), field("old") + zeros(103));
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(ConfigFile, FileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
    FullFixture f = readFullFixture();
    writeBytes("PX.DAT", f.bytes);
    ASSERT_TRUE(loadHere(config));
    config.slmailPath = textOf("changed");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered, since a process without privilege could not raise the hard
    // one again. The record must need more than 200 bytes for the write to fail.
    small.rlim_cur = 200;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = saveHere(config);
    // The error is copied and the limit and handler are restored before any expectation, so that
    // gtest's own output is not cut by the limit.
    int error = lastSave.error;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readBytes("PX.DAT"), f.bytes);
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
    EXPECT_EQ(fileSlots[1].mode, slotClosed);
}

// A directory that takes no new file: PX.DAT there is written in place (the
// same file, every byte new); a PX.DAT that is not there cannot be made.
TEST_F(ConfigFile, DirectoryThatCannotBeWrittenGetsItsFileWrittenInPlace) {
    writeBytes("PX.DAT", zeros(104));
    // The child must own the directory to take away its write permission, and the file to write
    // it.
    handToUnprivileged(directory);
    struct stat before {};
    ASSERT_EQ(stat("PX.DAT", &before), 0);
    // The child's memory is its own: config and lastSave as it changes them never reach the
    // parent, so the step that failed comes back as an exit code, 10, 11 or 12.
    int code = runUnprivileged([] {
        if (chmod(".", 0555) != 0 || !loadHere(config)) return 10;
        config.slmailPath = textOf("new");
        if (!saveHere(config)) return 11;
        if (unlink("PX.DAT") == 0) return 12;  // the directory must really refuse changes
        return 0;
    });
    // Gives the write permission back: without it a parent that is not root could not unlink
    // PX.DAT below.
    chmod(".", 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readBytes("PX.DAT"), field("new") + zeros(103));
    struct stat after {};
    ASSERT_EQ(stat("PX.DAT", &after), 0);
    // The same inode shows that the file was written in place; a rename would have brought a new
    // one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});

    ASSERT_EQ(unlink("PX.DAT"), 0);
    code = runUnprivileged([] {
        if (chmod(".", 0555) != 0) return 10;
        forgetHere();
        if (saveHere(ConfigRecord{})) return 11;
        // lastSave has to be read here in the child, where the save ran.
        return lastSave.error == EACCES ? 0 : 12;
    });
    chmod(".", 0755);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(namesHere().empty());
}

}  // namespace
