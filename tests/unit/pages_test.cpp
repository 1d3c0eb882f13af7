/*
 * Runs the pages of the setup editor on a scripted keyboard and compares what they draw and what
 * they leave in the config record. The order is the same throughout: startScriptedMachine, then
 * fillConfig, then pressScript, and last the page itself, which takes its keys from the script
 * until an Esc closes it. One table of cases checks screens against fixtures, another checks the
 * record after typing, and the single tests after them follow trimming, redrawing and the way from
 * a menu result to its page. config, form and menuItem are global, so what one page leaves there
 * can reach the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/video.h"
#include "setup/settings/config.h"
#include "setup/editor/form.h"
#include "setup/editor/main_menu.h"
#include "setup/editor/pages.h"
#include "setup/editor/startup.h"
#include "tests/support/case_names.h"
#include "tests/support/golden_screen.h"
#include "tests/support/key_script.h"
#include "tests/support/scripted.h"

namespace {

// Keys in a readable script: plain characters are typed as they are,
// {Name} stands for a named key.
void set(Str80& field, const char* text) { field = textOf(text); }

// The record every page test starts from.
void fillConfig() {
    // Starts from an empty record, since config outlives each test. Below, archive entry 4 gets an
    // extension without commands, entry 5 an extension of blanks only, and the lists have gaps
    // between their entries.
    config = ConfigRecord{};
    set(config.slmailPath, "C:\\SLMAIL");
    set(config.dizAppendText, "Checked by PX");
    set(config.rejectsPath, "c:\\bbs\\rejects");
    set(config.virusScanCommand, "SCAN /A %3");
    set(config.preservedText1, "keep 1");
    set(config.preservedText2, "keep 2");
    set(config.rejectExtensions[1], "EXE");
    set(config.rejectExtensions[2], "COM");
    set(config.rejectNames[1], "FILE_ID.DIZ");
    set(config.rejectNames[3], "DESC.SDI");
    set(config.rejectNames[22], "README.1ST");
    set(config.acceptExtensions[1], "TXT");
    set(config.acceptExtensions[10], "DOC");
    set(config.archiveExtension[1], "ZIP");
    set(config.integrityCommand[1], "PKUNZIP -t");
    set(config.decompressCommand[1], "PKUNZIP -d");
    set(config.archiveExtension[2], "ARJ");
    set(config.integrityCommand[2], "ARJ t");
    set(config.decompressCommand[2], "ARJ e");
    set(config.archiveExtension[4], "LZH");
    set(config.archiveExtension[5], "   ");
    set(config.recompressCommand, "PKZIP -a");
    set(config.commentCommand, "PKZIP -z");
    set(config.deleteCommand, "PKZIP -d");
    set(config.recompressExtension, "ZIP");
    // No case expects a page to change these two; expectRecord compares them, so a page that lost
    // one or swapped them would fail.
    config.extraValue1 = 7;
    config.extraValue2 = -2;
}

// Compares all 2000 cells with the fixture; without the clock, its cells
// are blanks.
void expectScreen(const char* fixture, bool clockShown) {
    GoldenScreen want = goldenScreen({fixture});
    // Row 24 is the bottom row, counting from 0. One fixture serves with and without the clock:
    // its clock cells are blanked in the wanted screen and still compared, so a clock drawn too
    // early fails as well.
    if (!clockShown)
        for (int column = 0; column < goldenColumns; column++)
            if (isClockCell(24, column)) want.cells[24][column] = GoldenCell{' ', 0x07};
    expectScreenShows(want, fixture);
}

// run is a std::function because some pages take a number and need a lambda around them. keys must
// hold an Esc for each page that is open, or the outermost page would not end.
struct ScreenCase {
    const char* what;
    const char* fixture;
    std::function<void()> run;
    const char* keys;  // what takes the page to its end
    bool clockShown = true;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.what; }

class PageScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(PageScreens, MatchTheFixture) {
    const ScreenCase& c = GetParam();
    startScriptedMachine();
    fillConfig();
    pressScript(c.keys);
    c.run();
    // Keys left over mean that the page ended before its script did, so the screen compared below
    // would not be the one the case describes.
    EXPECT_EQ(keysLeft(), 0);
    expectScreen(c.fixture, c.clockShown);
}

// In 2{Esc}{Esc} the 2 opens an entry, the first Esc closes it and the second closes the archiver,
// so the fixture is compared with the list as it was drawn anew.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageScreens,
    ::testing::Values(
        ScreenCase{"virus scanner", "page_virus_scan.txt", runVirusScanPage, "{Esc}"},
        ScreenCase{"path", "page_path.txt", runPathPage, "{Esc}"},
        ScreenCase{"archiver", "page_archiver.txt", runArchiverPage, "{Esc}"},
        ScreenCase{"installation", "page_installation.txt", [] { runInstallationPage(2); }, "{Esc}"},
        ScreenCase{"options", "page_options.txt", runOptionsPage, "{Esc}"},
        ScreenCase{"list chooser", "page_chooser.txt", runListChooser, "{Esc}"},
        ScreenCase{"rejected names", "page_list_names.txt", [] { runListPage(1); }, "{Esc}"},
        ScreenCase{"accepted extensions", "page_list_accepted.txt", [] { runListPage(3); }, "{Esc}"},
        // Keys that choose nothing leave the list and the chooser as they are.
        ScreenCase{"archiver after keys that choose nothing", "page_archiver.txt", runArchiverPage,
                   "09a{F1}{Enter}{Esc}"},
        ScreenCase{"list chooser after keys that choose nothing", "page_chooser.txt", runListChooser,
                   "xQ1{Enter}{F1}{Esc}"},
        // Back from a sub-page, the page is drawn again on a
        // cleared screen; the clock waits for the next second.
        ScreenCase{"archiver back from an entry", "page_archiver.txt", runArchiverPage, "2{Esc}{Esc}", false},
        ScreenCase{"list chooser back from a list", "page_chooser.txt", runListChooser, "f{Esc}{Esc}", false}),
    nameOfCase);

// The record as fillConfig leaves it, with the changes a case expects.
struct EditCase {
    const char* what;
    std::function<void()> run;
    const char* keys;
    // Applied to a copy of the starting record, so a field that change does not touch must come
    // out as it went in.
    std::function<void(ConfigRecord&)> change;
    int bells;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.what; }

void expectRecord(const ConfigRecord& want) {
    auto same = [](const char* name, const Str80& a, const Str80& b) {
        EXPECT_EQ(textString(a), textString(b)) << name;
    };
    same("slmailPath", config.slmailPath, want.slmailPath);
    same("dizAppendText", config.dizAppendText, want.dizAppendText);
    same("rejectsPath", config.rejectsPath, want.rejectsPath);
    same("virusScanCommand", config.virusScanCommand, want.virusScanCommand);
    same("preservedText1", config.preservedText1, want.preservedText1);
    same("preservedText2", config.preservedText2, want.preservedText2);
    for (int i = 1; i <= listEntries; i++) {
        // The string made here lives until the call ends, so the pointer from c_str() is good for
        // the whole comparison.
        same(("rejectExtensions " + std::to_string(i)).c_str(), config.rejectExtensions[i], want.rejectExtensions[i]);
        same(("rejectNames " + std::to_string(i)).c_str(), config.rejectNames[i], want.rejectNames[i]);
        same(("acceptExtensions " + std::to_string(i)).c_str(), config.acceptExtensions[i], want.acceptExtensions[i]);
    }
    for (int i = 1; i <= archiveTypes; i++) {
        same(("archiveExtension " + std::to_string(i)).c_str(), config.archiveExtension[i], want.archiveExtension[i]);
        same(("integrityCommand " + std::to_string(i)).c_str(), config.integrityCommand[i], want.integrityCommand[i]);
        same(("decompressCommand " + std::to_string(i)).c_str(), config.decompressCommand[i],
             want.decompressCommand[i]);
    }
    same("recompressCommand", config.recompressCommand, want.recompressCommand);
    same("commentCommand", config.commentCommand, want.commentCommand);
    same("deleteCommand", config.deleteCommand, want.deleteCommand);
    same("recompressExtension", config.recompressExtension, want.recompressExtension);
    EXPECT_EQ(config.extraValue1, want.extraValue1);
    EXPECT_EQ(config.extraValue2, want.extraValue2);
}

// Typing goes on at the end of a field's text, and a character for a full field rings the bell and
// is dropped. Ten {BS} empty SCAN /A %3, then 58 digits meet a field of 55: three bells. After
// {Alt+N} the x meets the full ZIP, the fourth {BS} finds the field empty and stays silent, and
// the last x is refused after zip: two bells. {Up} in the first row goes to the last, so a{Up}z
// writes entry 22.
const EditCase editCases[] = {
    {"virus scanner: letters stored as typed", runVirusScanPage, " /nomem{Esc}",
     [](ConfigRecord& r) { set(r.virusScanCommand, "SCAN /A %3 /nomem"); }, 0},
    {"virus scanner: 55 characters at most", runVirusScanPage,
     "{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}1234567890123456789012345678901234567890123456789012345678{Esc}",
     [](ConfigRecord& r) { set(r.virusScanCommand, "1234567890123456789012345678901234567890123456789012345"); }, 3},
    {"path: typed letters become capitals, untouched ones keep their case", runPathPage, "\\bin{Enter}{Esc}",
     [](ConfigRecord& r) { set(r.slmailPath, "C:\\SLMAIL\\BIN"); }, 0},
    {"path: the second row", runPathPage, "{Down}\\old\\{Esc}",
     [](ConfigRecord& r) { set(r.rejectsPath, "c:\\bbs\\rejects\\OLD\\"); }, 0},
    {"archiver: a digit opens its entry, all three fields go back", runArchiverPage,
     "2{BS}{BS}{BS}rar{Enter}{BS}{BS}{BS}{BS}{BS}unrar t{Enter}{BS}{BS}{BS}{BS}{BS}unrar x{Esc}{Esc}",
     [](ConfigRecord& r) {
         set(r.archiveExtension[2], "rar");
         set(r.integrityCommand[2], "unrar t");
         set(r.decompressCommand[2], "unrar x");
     },
     0},
    {"archiver: Alt+N reads as 1 and opens entry 1; the extension holds 3", runArchiverPage,
     "{Alt+N}x{BS}{BS}{BS}{BS}zipx{Esc}{Esc}", [](ConfigRecord& r) { set(r.archiveExtension[1], "zip"); }, 2},
    {"archiver: an entry listed as <blank> opens like any other", runArchiverPage, "8{Down}{Down}lha x{Esc}{Esc}",
     [](ConfigRecord& r) { set(r.decompressCommand[8], "lha x"); }, 0},
    {"archiver: F2 after leaving the row restores the start of the visit", runArchiverPage,
     "1{Enter}{BS}{BS}{BS}{Up}{Down}{F2}{Esc}{Esc}", [](ConfigRecord&) {}, 0},
    {"archiver: F2 on a later visit restores that visit's start, not the file's text", runArchiverPage,
     "1{BS}{Esc}1Q{F2}{Esc}{Esc}", [](ConfigRecord& r) { set(r.archiveExtension[1], "ZI"); }, 0},
    {"path: F2 on a second visit restores the text the first visit left",
     [] {
         // Both visits read one script: {BS}{Esc} ends the first with C:\SLMAI, and x{F2}{Esc}
         // goes to the second, whose F2 must bring back that text and not the longer one of the
         // start.
         runPathPage();
         runPathPage();
     },
     "{BS}{Esc}x{F2}{Esc}", [](ConfigRecord& r) { set(r.slmailPath, "C:\\SLMAI"); }, 0},
    {"options: all five rows go back to their fields", runOptionsPage,
     "!{Enter}x{Enter}{BS}{BS}{BS}arj{Enter}y{Enter}z{Esc}",
     [](ConfigRecord& r) {
         set(r.dizAppendText, "Checked by PX!");
         set(r.recompressCommand, "PKZIP -ax");
         set(r.recompressExtension, "arj");
         set(r.commentCommand, "PKZIP -zy");
         set(r.deleteCommand, "PKZIP -dz");
     },
     0},
    {"lists: F opens the file names, 13 characters, capitals", runListChooser,
     "F{Down}{Down}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}bad.txt{Down}abcdefghijklmn{Esc}{Esc}",
     [](ConfigRecord& r) {
         set(r.rejectNames[3], "BAD.TXT");
         set(r.rejectNames[4], "ABCDEFGHIJKLM");
     },
     1},
    {"lists: e opens the rejected extensions", runListChooser, "xe{Down}{Down}bat{Esc}{Esc}",
     [](ConfigRecord& r) { set(r.rejectExtensions[3], "BAT"); }, 0},
    {"lists: F7 reads as A and opens the accepted extensions", runListChooser, "{F7}{BS}{BS}{BS}gif{Up}arc{Esc}{Esc}",
     [](ConfigRecord& r) {
         set(r.acceptExtensions[1], "GIF");
         set(r.acceptExtensions[22], "ARC");
     },
     0},
    {"lists: F2 on a later visit restores that visit's start", runListChooser, "e{BS}{Esc}E{BS}{BS}X{F2}{Esc}{Esc}",
     [](ConfigRecord& r) { set(r.rejectExtensions[1], "EX"); }, 0},
    {"lists: one visit after another, each list page its own", runListChooser, "a{Up}z{Esc}E{Up}y{Esc}f{Up}x{Esc}{Esc}",
     [](ConfigRecord& r) {
         set(r.acceptExtensions[22], "Z");
         set(r.rejectExtensions[22], "Y");
         set(r.rejectNames[22], "README.1STX");
     },
     0},
};

class PageEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(PageEdits, ReachTheRecord) {
    const EditCase& c = GetParam();
    startScriptedMachine();
    fillConfig();
    // Copied before the page runs, since the page edits config itself and want must hold only the
    // changes the case names.
    ConfigRecord want = config;
    c.change(want);
    pressScript(c.keys);
    c.run();
    EXPECT_EQ(keysLeft(), 0);
    EXPECT_EQ(bellCount(), c.bells);
    // form is shared by the pages: capitals switched on for one page must not stay on for the
    // next, such as the virus scanner page, which stores letters as typed.
    EXPECT_EQ(form.upperCase, 0);
    expectRecord(want);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageEdits, ::testing::ValuesIn(editCases), nameOfCase);

// Esc at once: only the row under the cursor (row 1) loses its trailing
// blanks; every other row goes back to its field exactly as it was.
TEST(PageEscAtOnce, TrimsOnlyTheFirstRowAndCopiesEveryRowBack) {
    struct EscCase {
        const char* what;
        std::function<void()> run;
        std::function<std::vector<Str80*>()> rows;  // the page's fields, in form-row order
    };
    auto list = [](Str80* entries) {
        std::vector<Str80*> rows;
        for (int i = 1; i <= listEntries; i++) rows.push_back(&entries[i]);
        return rows;
    };
    // The lambdas for the lists capture list by reference, which holds because they are called
    // within this test. The pointers they return lead into the global config, so they show what
    // the page wrote back.
    const EscCase cases[] = {
        {"virus scanner", runVirusScanPage, [] { return std::vector<Str80*>{&config.virusScanCommand}; }},
        {"path", runPathPage,
         [] {
             return std::vector<Str80*>{&config.slmailPath, &config.rejectsPath};
         }},
        {"installation", [] { runInstallationPage(6); },
         [] {
             return std::vector<Str80*>{&config.archiveExtension[6], &config.integrityCommand[6],
                                        &config.decompressCommand[6]};
         }},
        {"options", runOptionsPage,
         [] {
             return std::vector<Str80*>{&config.dizAppendText, &config.recompressCommand, &config.recompressExtension,
                                        &config.commentCommand, &config.deleteCommand};
         }},
        {"rejected names", [] { runListPage(1); }, [&] { return list(config.rejectNames); }},
        {"rejected extensions", [] { runListPage(2); }, [&] { return list(config.rejectExtensions); }},
        {"accepted extensions", [] { runListPage(3); }, [&] { return list(config.acceptExtensions); }},
    };
    for (const EscCase& c : cases) {
        SCOPED_TRACE(c.what);
        startScriptedMachine();
        fillConfig();
        std::vector<Str80*> rows = c.rows();
        // i counts from 0 and rows from 1. Row 1 starts as x with one blank and comes back without
        // it; row 2 keeps y with two blanks, row 3 x with one. Neighbouring rows differ, so a page
        // that copied a row into the field next to it would fail.
        for (size_t i = 0; i < rows.size(); i++) *rows[i] = textOf(i % 2 ? "y  " : "x ");
        pressScript("{Esc}");
        c.run();
        EXPECT_EQ(keysLeft(), 0);
        for (size_t i = 0; i < rows.size(); i++)
            EXPECT_EQ(textString(*rows[i]), i == 0 ? "x" : i % 2 ? "y  " : "x ") << "row " << i + 1;
    }
}

TEST(ArchiverPage, ShowsAChangedExtensionAtOnce) {
    startScriptedMachine();
    fillConfig();
    // 3 opens the empty entry 3, LHA fills its extension and Esc returns to the list; 5 opens the
    // entry of three blanks, where {BS} takes one; the last Esc leaves the archiver.
    pressScript("3LHA{Esc}5{BS}{Esc}{Esc}");
    runArchiverPage();
    // Entry 3 is on row 9 and entry 5 two rows below. The digit stands in column 5 and the
    // extension in columns 8 to 10.
    EXPECT_EQ(rowText(9, 0, 11), "     3  LHA");
    for (int column = 8; column < 11; column++) EXPECT_EQ(attributeAt(9, column), 0x0B);
    // Entry 5 lost one of its three blanks, and the other two went at Esc.
    EXPECT_EQ(textString(config.archiveExtension[5]), "");
    EXPECT_EQ(rowText(11, 8, 7), "<blank>");
}

TEST(ListPage, RejectedExtensionsTitleAndWidth) {
    startScriptedMachine();
    fillConfig();
    pressScript("{Esc}");
    runListPage(2);
    EXPECT_EQ(rowText(0, 0, 44), "Extensions that will be rejected Setup Page ");
    EXPECT_EQ(rowText(2, 23, 5), "EXE  ");
    // EXE fills columns 23 to 25, and the colour of the field reaches one cell further, to column
    // 26; column 27 no longer has it.
    EXPECT_EQ(attributeAt(2, 26), 0x1F);
    EXPECT_EQ(attributeAt(2, 27), 0x07);
}

TEST(ListPage, LowerCaseEntriesFromTheFileKeepTheirCase) {
    startScriptedMachine();
    fillConfig();
    set(config.rejectNames[2], "lower.txt  ");
    // The cursor goes down through row 2 to row 3 and back up to row 1, so row 2 is visited twice
    // without typing. Leaving it takes off its trailing blanks, and its small letters stay,
    // because only typed letters become capitals.
    pressScript("{Down}{Down}{Up}{Up}{Esc}");
    runListPage(1);
    EXPECT_EQ(textString(config.rejectNames[2]), "lower.txt");
}

// The menu results "1" to "5" enter their pages with menuItem set to the
// page's item, so the menu comes back with that item under the bar.
TEST(DispatchRows, EnterThePageOfEachItem) {
    struct Row {
        const char* result;
        int item;
        const char* title;
        const char* keys;
    };
    const Row rows[] = {
        {"2", 2, "Virus Scanner Setup Page", "{Esc}"},
        {"3", 3, "Path Setup Page", "{Esc}"},
        {"4", 4, "Compression/Decompression/Integrity Setup Page", "{Esc}"},
        {"1", 1, "Options Setup Page", "{Esc}"},
        {"5", 5, "Extentions, Filename, and FileType Setup Page. <ESC> to exit.", "{Esc}"},
    };
    for (const Row& row : rows) {
        startScriptedMachine();
        fillConfig();
        // A value that no row expects, so a dispatch that left menuItem alone would fail.
        menuItem = 6;
        pressScript(row.keys);
        // The page runs inside this call and takes its Esc from the script, so the call returns
        // with the page's title still on the screen.
        dispatchChoice(textOf(row.result));
        EXPECT_EQ(menuItem, row.item) << row.result;
        EXPECT_EQ(rowText(0, 0, static_cast<int>(strlen(row.title))), row.title) << row.result;
        EXPECT_EQ(keysLeft(), 0) << row.result;
    }
}

}  // namespace
