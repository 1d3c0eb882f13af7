// pxsetup from start to end as a user runs it: on a pseudo-terminal read by
// a terminal emulator, in a directory with or without PX.DAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A complete PX.DAT of some 1.6 KB: every text field filled, then the two
// integers 0x1234 and 0xFFFE.
std::string fullPxDat() {
    std::string bytes;
    auto text = [&](const std::string& t) { bytes += t + '\0'; };
    text("C:\\SLMAIL");
    text("[ Checked by PX ]");
    text("C:\\BBS\\REJECTS");
    text("C:\\SCAN\\SCAN.EXE %3 /NOMEM /SUB");
    text("kept one");
    text("kept two");
    for (int i = 1; i <= 22; i++) text("E" + std::to_string(i));
    for (int i = 1; i <= 22; i++) text("REJECT" + std::to_string(i) + ".TXT");
    for (int i = 1; i <= 22; i++) text("A" + std::to_string(i));
    for (int n = 1; n <= 8; n++) {
        text("AR" + std::to_string(n));
        text("TESTER" + std::to_string(n) + " -T %1");
        text("UNPACKER" + std::to_string(n) + " -X %1 %3");
    }
    text("PKZIP -EX %1 %3\\*.*");
    text("PKZIP -Z %1 < C:\\PX\\COMMENT.TXT");
    text("PKZIP -D %1 %2");
    text("ZIP");
    bytes += std::string("\x34\x12\xFE\xFF", 4);
    return bytes;
}

const char* const menuTitle = "PX - Marquenvilder Setup Program";
const char* const saveQuestion = "<S>ave Changes or <A>bort";
const char* const createQuestion = "Create <Y>es <N>o ?";

// Each test in a directory of its own, with pxsetup started in it.
class Pxsetup : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/PX.DAT";
    }
    void TearDown() override { fs::remove_all(dir); }

    void start(const PtyProgram& program) { ASSERT_TRUE(term.start(program)); }
    void start() { start({.program = buildPath("pxsetup"), .workDir = dir}); }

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
    std::vector<std::string> namesInDir() {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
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
    ASSERT_TRUE(term.waitForQuiet(100));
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
    EXPECT_EQ(readFile(path), std::string(104, '\0'));
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(Pxsetup, BarMovesAndItemSixAsksToSave) {
    writeFile(path, fullPxDat());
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
    writeFile(path, full);
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send(xterm::enter);
    expectExit(0);
    EXPECT_TRUE(readFile(path) == full) << "PX.DAT changed";
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(Pxsetup, AbortLeavesTheFileUntouched) {
    // Trailing bytes would be gone after a save; an abort keeps them.
    const std::string file = fullPxDat() + "trailing bytes";
    writeFile(path, file);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
    auto written = fs::last_write_time(path);
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("a");
    expectExit(0);
    EXPECT_TRUE(readFile(path) == file);
    EXPECT_EQ(fs::last_write_time(path), written);
}

TEST_F(Pxsetup, LowerCaseNameIsLoadedAndWrittenBack) {
    writeFile(dir + "/px.dat", std::string("C:\\LOWER") + std::string(104, '\0'));
    start();
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("s");
    expectExit(0);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"px.dat"});
    EXPECT_EQ(readFile(dir + "/px.dat"), std::string("C:\\LOWER") + std::string(104, '\0'));
}

// A file-size limit of 512 bytes stops the save of a 1.6 KB file, whoever
// runs the test (root included).
TEST_F(Pxsetup, FailedSaveSaysWhyAsksAgainAndAbortEndsWithCode1) {
    const std::string full = fullPxDat();
    ASSERT_GT(full.size(), 512u);
    writeFile(path, full);
    start({.program = "/bin/sh", .args = {"-c", "ulimit -f 1 && exec \"$0\"", buildPath("pxsetup")}, .workDir = dir});
    waitFor("[6] Exit DI-Zived");
    escapeTo(saveQuestion);
    term.send("S");
    waitFor("PX.DAT was not saved: File too large");
    waitFor("<S>ave Changes or <A>bort");
    term.send("A");
    expectExit(1);
    EXPECT_TRUE(term.screenContains("PX.DAT was not saved: File too large")) << term.screenText();
    EXPECT_TRUE(readFile(path) == full) << "the old PX.DAT was damaged";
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

}  // namespace
