// The editing pages as a user meets them: pxsetup on a pseudo-terminal,
// every page visited from the menu, the result read back from PX.DAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/px_dat.h"

namespace {

// Every text field filled, and the two integers.
PxDat fullPxDat() {
    PxDat dat = pxDatOf({{"slmailPath", "C:\\SLMAIL"},
                         {"dizAppendText", "Checked by PX"},
                         {"rejectsPath", "C:\\BBS\\REJECTS"},
                         {"virusScanCommand", "SCAN /A %3"},
                         {"preservedText1", "keep one"},
                         {"preservedText2", "keep two"},
                         {"recompressCommand", "PKZIP -a"},
                         {"commentCommand", "PKZIP -z"},
                         {"deleteCommand", "PKZIP -d"},
                         {"recompressExtension", "ZIP"}},
                        0x1234, 0xFFFE);
    for (int i = 1; i <= 22; i++) {
        std::string n = std::to_string(i);
        pxDatText(dat, "rejectExtensions[" + n + "]") = "EX" + n;
        pxDatText(dat, "rejectNames[" + n + "]") = "NAME" + std::string(i < 10 ? "0" : "") + n + ".TXT";
        pxDatText(dat, "acceptExtensions[" + n + "]") = "AC" + std::to_string(i % 10);
    }
    for (int i = 1; i <= 8; i++) {
        std::string n = std::to_string(i);
        pxDatText(dat, "archiveExtension[" + n + "]") = "AR" + n;
        pxDatText(dat, "integrityCommand[" + n + "]") = "TEST" + n + " -t";
        pxDatText(dat, "decompressCommand[" + n + "]") = "UNPACK" + n + " -x";
    }
    return dat;
}

// The first 100 NUL-terminated texts of a file (missing ones empty).
std::vector<std::string> textFieldsOf(const std::string& bytes) {
    std::vector<std::string> fields(100);
    size_t at = 0;
    for (std::string& text : fields) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        text = bytes.substr(at, end - at);
        at = end + 1;
    }
    return fields;
}

std::string times(const char* key, int n) {
    std::string keys;
    for (int i = 0; i < n; i++) keys += key;
    return keys;
}

const char* const menuText = "[1] Basic PX Setup";

// Waits for a screen with the text, and for the rest of its drawing: a
// screen reaches the terminal in more than one read, and the text can show
// while the screen before it is still partly there. Drawn whole, the
// program rests waiting for the next key.
void waitForScreen(PtySession& term, const char* text) {
    ASSERT_TRUE(term.waitForText(text)) << text << "\n" << term.screenText();
    ASSERT_TRUE(term.waitForRest()) << term.screenText();
}

// Chooses a menu item and waits for the page.
void openFromMenu(PtySession& term, const char* digit, const char* title) {
    term.send(digit);
    term.send(xterm::enter);
    waitForScreen(term, title);
}

// Esc, then the screen that must follow it. Nothing is sent before that
// screen is up, so the Esc is never read as the start of a key sequence;
// the screen left does not show the text, so that only the new one does.
void escapeTo(PtySession& term, const char* text) {
    ASSERT_FALSE(term.screenContains(text)) << text << "\n" << term.screenText();
    term.send(xterm::esc);
    waitForScreen(term, text);
}

// Visits every page and makes the edits that editedPxDat expects, then
// leaves the menu for the save-or-abort question.
void editEveryPage(PtySession& term) {
    waitForScreen(term, menuText);

    openFromMenu(term, "2", "Virus Scanner Setup Page");
    term.send(" /X\x01");  // Ctrl+A goes into the text and shows as its glyph
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(8, 36).glyph == cp437Glyph(0x01); })) << term.screenText();
    EXPECT_EQ(term.cell(8, 36).background, 1);
    escapeTo(term, menuText);
    // The menu comes back with the page's item under the red bar.
    EXPECT_EQ(term.cell(6, 10).background, 4);

    openFromMenu(term, "3", "Path Setup Page");
    term.send(xterm::down);
    term.send("\\new");
    escapeTo(term, menuText);

    openFromMenu(term, "4", "Compression/Decompression/Integrity Setup Page");
    term.send("3");
    waitForScreen(term, "External Installation Setup Page");
    term.send(times(xterm::backspace, 3) + "rar" + xterm::enter + " -v" + xterm::tab + xterm::backspace + "e");
    escapeTo(term, "Compression/Decompression/Integrity Setup Page");
    EXPECT_NE(term.rowText(9).find("3  rar"), std::string::npos) << term.rowText(9);
    escapeTo(term, menuText);

    openFromMenu(term, "1", "Options Setup Page");
    term.send(std::string("!") + xterm::enter + "x" + xterm::down + times(xterm::backspace, 3) + "arj" + xterm::enter +
              "y" + xterm::enter + "z");
    escapeTo(term, menuText);

    openFromMenu(term, "5", "Extentions, Filename, and FileType Setup Page.");
    term.send("F");
    waitForScreen(term, "Filenames that will be REJECTED Setup Page");
    term.send(std::string(xterm::down) + times(xterm::backspace, 3) + "bad");
    escapeTo(term, "Extentions, Filename, and FileType Setup Page.");
    term.send("e");
    waitForScreen(term, "Extensions that will be rejected Setup Page");
    term.send(times(xterm::down, 4) + xterm::backspace + "x");
    escapeTo(term, "Extentions, Filename, and FileType Setup Page.");
    term.send("A");
    waitForScreen(term, "Extensions that will be accepted 'as is'.");
    term.send(std::string(xterm::up) + times(xterm::backspace, 3) + "gif");
    escapeTo(term, "Extentions, Filename, and FileType Setup Page.");
    escapeTo(term, menuText);

    escapeTo(term, "<S>ave Changes or <A>bort");
}

// The input with the edits above, field by field.
PxDat editedPxDat() {
    const PxDatField edits[] = {
        {"virusScanCommand", "SCAN /A %3 /X\x01"},
        {"rejectsPath", "C:\\BBS\\REJECTS\\NEW"},
        {"archiveExtension[3]", "rar"},
        {"integrityCommand[3]", "TEST3 -t -v"},
        {"decompressCommand[3]", "UNPACK3 -e"},
        {"dizAppendText", "Checked by PX!"},
        {"recompressCommand", "PKZIP -ax"},
        {"recompressExtension", "arj"},
        {"commentCommand", "PKZIP -zy"},
        {"deleteCommand", "PKZIP -dz"},
        {"rejectNames[2]", "NAME02.BAD"},
        {"rejectExtensions[5]", "EXX"},
        {"acceptExtensions[22]", "GIF"},
    };
    PxDat dat = fullPxDat();
    for (const PxDatField& edit : edits) pxDatText(dat, edit.name) = edit.text;
    return dat;
}

TEST(Pages, EveryPageEditedAndSavedGivesThoseFieldsInTheirPlaces) {
    std::string dir = makeTempDir();
    std::string path = dir + "/PX.DAT";
    writeBytes(path, pxDatBytesOf(fullPxDat()));
    PtySession term;
    ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = dir}));
    ASSERT_NO_FATAL_FAILURE(editEveryPage(term));
    term.send("S");
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 0);
    PxDat edited = editedPxDat();
    std::string got = readBytes(path);
    EXPECT_TRUE(got == pxDatBytesOf(edited)) << "PX.DAT is not the edited file byte for byte";
    // Field by field, to tell which one went wrong.
    std::vector<std::string> fields = textFieldsOf(got);
    for (int position = 1; position <= 100; position++)
        EXPECT_EQ(fields.at(static_cast<size_t>(position - 1)), edited.texts[position]) << pxDatFieldName(position);
    removeTempDir(dir);
}

TEST(Pages, EveryPageEditedThenAbortedLeavesTheFileAsItWas) {
    std::string dir = makeTempDir();
    std::string path = dir + "/PX.DAT";
    std::string before = pxDatBytesOf(fullPxDat());
    writeBytes(path, before);
    PtySession term;
    ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = dir}));
    ASSERT_NO_FATAL_FAILURE(editEveryPage(term));
    term.send("A");
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 0);
    EXPECT_TRUE(readBytes(path) == before);
    removeTempDir(dir);
}

// PX.DAT may hold 80 characters in any field, more than any row takes.
TEST(Pages, EightyCharacterFieldsShowWholeAndShortenFromTheirEnd) {
    PxDat dat = fullPxDat();
    for (int position = 1; position <= 100; position++) {
        std::string text;
        for (int k = 0; k < 80; k++) text += static_cast<char>('A' + (position - 1 + k) % 26);
        dat.texts[position] = text;
    }
    std::string dir = makeTempDir();
    std::string path = dir + "/PX.DAT";
    writeBytes(path, pxDatBytesOf(dat));
    PtySession term;
    ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = dir}));
    waitForScreen(term, menuText);
    openFromMenu(term, "5", "Extentions, Filename, and FileType Setup Page.");
    term.send("a");
    waitForScreen(term, "Extensions that will be accepted 'as is'.");
    // Entry 22 stands on the last form row and runs on into row 24.
    const std::string last = pxDatText(dat, "acceptExtensions[22]");
    EXPECT_EQ(term.rowText(23).substr(23), last.substr(0, 57));
    EXPECT_EQ(term.rowText(24).substr(0, 23), last.substr(57));
    term.send(std::string(xterm::up) + "x" + xterm::backspace + xterm::backspace);
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(24, 21).glyph == ' '; })) << term.screenText();
    EXPECT_EQ(term.cell(24, 20).glyph, static_cast<uint32_t>(last[77]));
    // The cursor stands on the cell of the last character's place.
    EXPECT_EQ(term.cursorRow(), 24);
    EXPECT_EQ(term.cursorCol(), 21);
    escapeTo(term, "Extentions, Filename, and FileType Setup Page.");
    escapeTo(term, menuText);
    escapeTo(term, "<S>ave Changes or <A>bort");
    term.send("S");
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 0);
    pxDatText(dat, "acceptExtensions[22]") = last.substr(0, 78);
    EXPECT_TRUE(readBytes(path) == pxDatBytesOf(dat)) << "PX.DAT is not the edited file byte for byte";
    removeTempDir(dir);
}

}  // namespace
