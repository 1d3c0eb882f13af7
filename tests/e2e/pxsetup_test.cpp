// pxsetup from start to end as a user runs it: on a pseudo-terminal read by
// a terminal emulator, in a directory with or without PX.DAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"

namespace {

namespace fs = std::filesystem;

// A complete PX.DAT of some 1.6 KB: every text field filled, then the two
// integers 0x1234 and 0xFFFE.
std::string fullPxDat() {
    std::vector<PxDatField> fields = {
        {"slmailPath", "C:\\SLMAIL"},
        {"dizAppendText", "[ Checked by PX ]"},
        {"rejectsPath", "C:\\BBS\\REJECTS"},
        {"virusScanCommand", "C:\\SCAN\\SCAN.EXE %3 /NOMEM /SUB"},
        {"preservedText1", "kept one"},
        {"preservedText2", "kept two"},
        {"recompressCommand", "PKZIP -EX %1 %3\\*.*"},
        {"commentCommand", "PKZIP -Z %1 < C:\\PX\\COMMENT.TXT"},
        {"deleteCommand", "PKZIP -D %1 %2"},
        {"recompressExtension", "ZIP"},
    };
    for (int i = 1; i <= 22; i++) {
        std::string n = std::to_string(i);
        fields.push_back({"rejectExtensions[" + n + "]", "E" + n});
        fields.push_back({"rejectNames[" + n + "]", "REJECT" + n + ".TXT"});
        fields.push_back({"acceptExtensions[" + n + "]", "A" + n});
    }
    for (int i = 1; i <= 8; i++) {
        std::string n = std::to_string(i);
        fields.push_back({"archiveExtension[" + n + "]", "AR" + n});
        fields.push_back({"integrityCommand[" + n + "]", "TESTER" + n + " -T %1"});
        fields.push_back({"decompressCommand[" + n + "]", "UNPACKER" + n + " -X %1 %3"});
    }
    return pxDatBytes(fields, 0x1234, 0xFFFE);
}

const char* const menuTitle = "PX - Marquenvilder Setup Program";
const char* const saveQuestion = "<S>ave Changes or <A>bort";
const char* const createQuestion = "Create <Y>es <N>o ?";

// Each test in a directory of its own, with pxsetup started in it.
class Pxsetup : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        path = directory + "/PX.DAT";
    }

    void start(const PtyProgram& program) { ASSERT_TRUE(term.start(program)); }
    void start() { start({.program = buildPath("pxsetup"), .workDir = directory}); }

    void waitFor(const char* text) { ASSERT_TRUE(term.waitForText(text)) << text << "\n" << term.screenText(); }
    // Esc, only once the screen that reads it is up, and what must follow.
    void escapeTo(const char* text) {
        term.send(xterm::esc);
        waitFor(text);
    }
    void expectExit(int code) {
        ASSERT_TRUE(term.waitForExit());
        EXPECT_EQ(term.exitCode(), code);
        EXPECT_FALSE(term.altScreen());
        EXPECT_TRUE(term.modesRestored());
    }
    std::vector<std::string> namesInDir() { return namesIn(directory); }

    std::string path;
    PtySession term;
};

TEST_F(Pxsetup, MissingFileThenNoLeavesTheMessageAndNoFile) {
    start();
    waitFor(createQuestion);
    EXPECT_TRUE(term.screenContains("Reading PX.DAT ... Not Found"));
    term.send("N");
    expectExit(0);
    // The two lines stay readable on the user's screen.
    EXPECT_TRUE(term.screenContains("PX.DAT not created. PX version 3.0+ will not be able to")) << term.screenText();
    EXPECT_TRUE(term.screenContains("properly operate without this file.")) << term.screenText();
    EXPECT_TRUE(namesInDir().empty());
}

TEST_F(Pxsetup, MissingFileThenYesShowsTheMenuAndCreatesNothingYet) {
    start();
    waitFor(createQuestion);
    term.send("y");
    waitFor("[6] Exit DI-Zived");
    ASSERT_TRUE(term.waitForRest());
    EXPECT_TRUE(term.screenContains(menuTitle));
    // Item 1 under the red bar, white on red; item 2 light cyan on blue.
    EXPECT_EQ(term.cell(4, 10).background, 4);
    EXPECT_EQ(term.cell(4, 10).seenForeground(), 15);
    EXPECT_EQ(term.cell(6, 10).background, 1);
    EXPECT_EQ(term.cell(6, 10).seenForeground(), 11);
    EXPECT_EQ(term.cell(4, 8).glyph, static_cast<uint32_t>('1'));
    EXPECT_EQ(term.cell(4, 8).seenForeground(), 14);
    EXPECT_TRUE(namesInDir().empty());
    escapeTo(saveQuestion);
    term.send("a");
    expectExit(0);
    EXPECT_TRUE(namesInDir().empty());
}

TEST_F(Pxsetup, MissingFileThenSaveWritesTheEmptyRecord) {
    start();
    waitFor(createQuestion);
    term.send("Y");
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("S");
    expectExit(0);
    EXPECT_EQ(readBytes(path), std::string(104, '\0'));
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(Pxsetup, BarMovesAndItemSixAsksToSave) {
    writeBytes(path, fullPxDat());
    start();
    waitFor("[6] Exit DI-Zived");
    term.send(xterm::down);
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(6, 10).background == 4; })) << term.screenText();
    EXPECT_EQ(term.cell(4, 10).background, 1);
    term.send("6");
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(14, 10).background == 4; }));
    term.send(xterm::enter);
    waitFor(saveQuestion);
    term.send("A");
    expectExit(0);
}

TEST_F(Pxsetup, FullFileLoadedAndSavedIsUnchanged) {
    const std::string full = fullPxDat();
    writeBytes(path, full);
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send(xterm::enter);
    expectExit(0);
    EXPECT_TRUE(readBytes(path) == full) << "PX.DAT changed";
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(Pxsetup, AbortLeavesTheFileUntouched) {
    // Trailing bytes would be gone after a save; an abort keeps them.
    const std::string file = fullPxDat() + "trailing bytes";
    writeBytes(path, file);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
    auto written = fs::last_write_time(path);
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("a");
    expectExit(0);
    EXPECT_TRUE(readBytes(path) == file);
    EXPECT_EQ(fs::last_write_time(path), written);
}

TEST_F(Pxsetup, LowerCaseNameIsLoadedAndWrittenBack) {
    const std::string lower = pxDatBytes({{"slmailPath", "C:\\LOWER"}});
    writeBytes(directory + "/px.dat", lower);
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("s");
    expectExit(0);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"px.dat"});
    EXPECT_EQ(readBytes(directory + "/px.dat"), lower);
}

// A file-size limit of 512 bytes stops the save of a 1.6 KB file, whoever
// runs the test (root included).
TEST_F(Pxsetup, FailedSaveSaysWhyAsksAgainAndAbortEndsWithCode1) {
    const std::string full = fullPxDat();
    ASSERT_GT(full.size(), 512u);
    writeBytes(path, full);
    start({.program = "/bin/sh",
           .args = {"-c", "ulimit -f 1 && exec \"$0\"", buildPath("pxsetup")},
           .workDir = directory});
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("S");
    waitFor("PX.DAT was not saved: File too large");
    waitFor("<S>ave Changes or <A>bort");
    term.send("A");
    expectExit(1);
    EXPECT_TRUE(term.screenContains("PX.DAT was not saved: File too large")) << term.screenText();
    EXPECT_TRUE(readBytes(path) == full) << "the old PX.DAT was damaged";
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(Pxsetup, DirectoryNamedPxDatIsNotFoundAndNotReplaced) {
    fs::create_directory(path);
    start();
    waitFor(createQuestion);
    term.send("Y");
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("S");
    waitFor("PX.DAT was not saved: Is a directory");
    term.send("a");
    expectExit(1);
    EXPECT_TRUE(term.screenContains("PX.DAT was not saved: Is a directory")) << term.screenText();
    EXPECT_TRUE(fs::is_directory(path));
}

// The editor's own messages name the file as the operator gave it: the
// save's refusal on the screen and on standard error, for PX.DAT of the
// directory, a FILE, and the px.dat of a DIRECTORY.
struct GivenFile {
    std::vector<std::string> args;
    std::string file;   // in the test's directory
    std::string shown;  // as the messages name it
};

void PrintTo(const GivenFile& c, std::ostream* out) { *out << c.shown; }

class GivenFileSave : public Pxsetup, public ::testing::WithParamInterface<GivenFile> {};

TEST_P(GivenFileSave, TheSavesRefusalNamesTheFileAsGiven) {
    const GivenFile& c = GetParam();
    ASSERT_EQ(mkdir((directory + "/node1").c_str(), 0755), 0);
    const std::string file = directory + "/" + c.file;
    writeBytes(file, fullPxDat());
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    start({.program = buildPath("pxsetup"), .args = c.args, .workDir = directory});
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("S");
    const std::string refusal = c.shown + " was not saved: the file is read-only";
    waitFor(refusal.c_str());
    waitFor("<S>ave Changes or <A>bort");
    term.send("A");
    expectExit(1);
    // The line on standard error, once the terminal is given back.
    EXPECT_NE(term.output().find(refusal + "\r\n"), std::string::npos) << term.output();
    EXPECT_EQ(readBytes(file), fullPxDat());
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, GivenFileSave,
                         ::testing::Values(GivenFile{{}, "PX.DAT", "PX.DAT"},
                                           GivenFile{{"node.dat"}, "node.dat", "node.dat"},
                                           GivenFile{{"node1"}, "node1/px.dat", "node1/px.dat"}),
                         nameOfCase);

}  // namespace
