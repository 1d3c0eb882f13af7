// "<S>ave Changes or <A>bort": which keys save, which abort, and what a
// failed save tells.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/text/pc_keys.h"
#include "setup/settings/config.h"
#include "tests/support/settings_here.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/editor_exit.h"
#include "setup/editor/save_or_abort.h"
#include "setup/session/unsaved_settings.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string oldFile = pxDatBytes({{"slmailPath", "old"}});
const std::string newFile = pxDatBytes({{"slmailPath", "new"}});

class SaveOrAbort : public InFreshDirectory {
protected:
    void SetUp() override { InFreshDirectory::SetUp(); }
    // The state the dispatch loop leaves: a loaded PX.DAT holding "old",
    // edited to "new" in memory.
    void startWithEditedFile() {
        startScriptedMachine();
        editRow = 24;
        editText = blanks(45);
        writeBytes("PX.DAT", oldFile);
        config = ConfigRecord{};
        ASSERT_TRUE(loadEditedFile(config));
        config.slmailPath = textOf("new");
    }
    // The same for the FILE path given on the command line, its
    // directories made first.
    void startWithEditedFileAt(const std::string& path) {
        startScriptedMachine();
        editRow = 24;
        editText = blanks(45);
        const fs::path directories = fs::path(path).parent_path();
        if (!directories.empty()) fs::create_directories(directories);
        writeBytes(path, oldFile);
        config = ConfigRecord{};
        findSettingsFile(path.c_str(), editedFile);
        ASSERT_FALSE(hasFailed(loadConfig(editedFile, config)));
        config.slmailPath = textOf("new");
    }
    // Runs the screen: the exit code, or -1 when it still waits.
    int run() {
        try {
            runSaveOrAbort();
        } catch (const ProgramEnded& end) {
            return end.code;
        } catch (const ScriptEnded&) {
            return -1;
        }
        return -2;  // runSaveOrAbort came back
    }
};

TEST_F(SaveOrAbort, AsksAtRow10WithMarkedKeys) {
    startWithEditedFile();
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");
    const std::string marked = "<S>ave Changes or <A>bort";
    for (size_t i = 0; i < marked.size(); i++)
        EXPECT_EQ(attributeAt(10, 25 + static_cast<int>(i)), marked[i] == '<' || marked[i] == '>' ? 0x0B : 0x03) << i;
    EXPECT_EQ(rowText(10, 0, 25), std::string(25, ' '));
    EXPECT_EQ(rowText(24, 70, 8), "12:00:00");
    EXPECT_EQ(video.cursorRow, 24);
    EXPECT_EQ(video.cursorColumn, 68);
    EXPECT_EQ(readBytes("PX.DAT"), oldFile);
}

struct AnswerCase {
    const char* name;
    uint8_t character;
    uint8_t scanCode;
    bool saves;
};

TEST_F(SaveOrAbort, EveryKeyButAOrASaves) {
    // Each key as the PC gives it: its character and its key's scan code.
    // A key that gives a character carries the scan code of its key, which
    // the table of extended keys lists for Alt and that key (the S key's is
    // that of Alt+S); Esc (0x01), Space (0x39) and the digit 1 (0x02) have
    // no extended code in that table and stand as numbers.
    const AnswerCase cases[] = {
        {"S", 'S', pcScan("Alt+S"), true},
        {"s", 's', pcScan("Alt+S"), true},
        {"Enter", 13, pcScan("Alt+Enter"), true},
        {"Esc", 27, 0x01, true},
        {"Space", ' ', 0x39, true},
        {"a digit", '1', 0x02, true},
        {"another letter", 'x', pcScan("Alt+X"), true},
        {"F1", 0, pcScan("F1"), true},
        {"A", 'A', pcScan("Alt+A"), false},
        {"a", 'a', pcScan("Alt+A"), false},
        // Extended keys whose scan codes are the characters A (0x41) and a
        // (0x61): the question takes them as A.
        {"F7 (scan code of A)", 0, pcScan("F7"), false},
        {"Ctrl+F4 (scan code of a)", 0, pcScan("Ctrl+F4"), false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        startWithEditedFile();
        pressKey(c.character, c.scanCode);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(readBytes("PX.DAT"), c.saves ? newFile : oldFile);
        EXPECT_EQ(saidAtExit(), "");
        EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");  // not cleared afterwards
    }
}

TEST_F(SaveOrAbort, AbortWithoutAFileCreatesNone) {
    startScriptedMachine();
    config = ConfigRecord{};
    ASSERT_FALSE(loadEditedFile(config));
    typeText("a");
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(fs::exists("PX.DAT"));
}

TEST_F(SaveOrAbort, FailedSaveSaysWhyAndAsksAgain) {
    startWithEditedFile();
    ASSERT_EQ(chmod("PX.DAT", 0444), 0);
    typeText("S");
    EXPECT_EQ(run(), -1);
    const std::string line = "PX.DAT was not saved: the file is read-only";
    EXPECT_EQ(rowText(8, 18, static_cast<int>(line.size())), line);
    EXPECT_EQ(attributeAt(8, 18), 0x03);
    EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");
    EXPECT_EQ(readBytes("PX.DAT"), oldFile);
}

// The save that was asked for did not happen: PX.DAT stays as it was, and
// the edits are kept beside it all the same.
TEST_F(SaveOrAbort, AbortAfterAFailedSaveEndsWithCode1AndTheReason) {
    startWithEditedFile();
    ASSERT_EQ(chmod("PX.DAT", 0444), 0);
    typeText("SsA");
    EXPECT_EQ(run(), 1);
    const std::string said = saidAtExit();
    const std::string first =
        "pxsetup: PX.DAT was not saved: the file is read-only; the edited settings are kept in PX.DAT.save\n";
    EXPECT_EQ(said.substr(0, first.size()), first) << said;
    EXPECT_NE(said.find("pxsetup --print PX.DAT.save"), std::string::npos) << said;
    EXPECT_EQ(readBytes("PX.DAT"), oldFile);
    EXPECT_EQ(readBytes("PX.DAT.save"), newFile);
}

// The rows above the question as one text: each row's text without the
// blanks that centre it, the rows joined by a space.
std::string messageAboveTheQuestion() {
    std::string said;
    for (int row = 0; row < 10; row++) {
        std::string text = rowText(row);
        size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (!said.empty()) said += ' ';
        said += text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    return said;
}

// Each way a save fails is a failure of its own kind, with the system's
// error behind it; the screen says the reason after the file's name (a
// file changed meanwhile as a question first), and standard error says it
// whole once the save is given up.
TEST_F(SaveOrAbort, EachWayASaveFailsHasItsKindErrorAndMessage) {
    struct Case {
        const char* what;
        void (*prepare)();
        FailureKind kind;
        int error;
        std::string screen;
        const char* question;
        std::string reason;  // on standard error, after " was not saved: "
    };
    const Case cases[] = {
        {"read-only", [] { ASSERT_EQ(chmod("PX.DAT", 0444), 0); }, FailureKind::refused, EACCES,
         "PX.DAT was not saved: the file is read-only", "<S>ave Changes or <A>bort", "the file is read-only"},
        {"changed meanwhile",
         [] {
             writeBytes("PX.DAT", pxDatBytes({{"slmailPath", "theirs"}}));
         },
         FailureKind::changedSinceRead, EAGAIN, "PX.DAT was changed by another program since it was read.",
         "<O>verwrite or <A>bort", "it was changed by another program since it was read"},
        {"a FIFO at the name",
         [] {
             fs::remove("PX.DAT");
             ASSERT_EQ(mkfifo("PX.DAT", 0644), 0);
         },
         FailureKind::notOrdinaryFile, EINVAL, "PX.DAT was not saved: it is not an ordinary file",
         "<S>ave Changes or <A>bort", "it is not an ordinary file"},
        {"a directory at the name",
         [] {
             fs::remove("PX.DAT");
             ASSERT_EQ(mkdir("PX.DAT", 0755), 0);
         },
         FailureKind::notOrdinaryFile, EISDIR, "PX.DAT was not saved: Is a directory", "<S>ave Changes or <A>bort",
         "Is a directory"},
        {"a link where others may write",
         [] {
             ASSERT_EQ(chmod(".", 0777), 0);
             writeBytes("elsewhere.dat", oldFile);
             fs::remove("PX.DAT");
             ASSERT_EQ(symlink("elsewhere.dat", "PX.DAT"), 0);
         },
         FailureKind::linkNotFollowed, EACCES,
         "PX.DAT was not saved: PX.DAT is a symbolic link in a directory that others may write, not followed",
         "<S>ave Changes or <A>bort", "PX.DAT is a symbolic link in a directory that others may write, not followed"},
    };
    auto clear = [] {
        chmod(".", 0755);
        for (const auto& entry : fs::directory_iterator(".")) {
            chmod(entry.path().c_str(), 0644);
            fs::remove_all(entry.path());
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        startWithEditedFile();
        c.prepare();
        SaveResult saved = saveConfig(editedFile, config);
        EXPECT_EQ(saved.kind, c.kind) << saved.reason;
        EXPECT_EQ(saved.error, c.error) << saved.reason;
        EXPECT_EQ(saved.remark, nullptr);
        typeText("S");
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(messageAboveTheQuestion(), c.screen);
        EXPECT_EQ(rowText(10, 25, static_cast<int>(std::strlen(c.question))), c.question);
        clear();
        startWithEditedFile();
        c.prepare();
        typeText("SA");
        EXPECT_EQ(run(), 1);
        const std::string said = saidAtExit();
        EXPECT_EQ(said.substr(0, said.find('\n')),
                  "pxsetup: PX.DAT was not saved: " + c.reason + "; the edited settings are kept in PX.DAT.save");
        EXPECT_EQ(readBytes("PX.DAT.save"), newFile);
    }
    clear();
}

// Where the edits can be kept neither beside PX.DAT nor in the state
// directory, standard error says why after why the save did not happen.
TEST_F(SaveOrAbort, AbortWhereNothingCanBeKeptSaysWhyNot) {
    startWithEditedFile();
    ASSERT_EQ(chmod("PX.DAT", 0444), 0);
    // A state directory under a file can never be made.
    const std::string state = directory + "/PX.DAT/state";
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string kept = before != nullptr ? before : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    planUnsavedSettings(editedFile);
    ASSERT_TRUE(refuseNewFiles(directory));
    typeText("SA");
    int code = run();
    acceptNewFiles(directory);
    if (before != nullptr)
        setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    planUnsavedSettings(editedFile);
    EXPECT_EQ(code, 1);
    // Root is refused by the directory's flag, another user by its mode.
    const std::string why = std::strerror(geteuid() == 0 ? EPERM : EACCES);
    const std::string said = saidAtExit();
    EXPECT_EQ(
        said.substr(0, said.find('\n')),
        "pxsetup: PX.DAT was not saved: the file is read-only; the edited settings could not be kept either: " + why);
    EXPECT_EQ(readBytes("PX.DAT"), oldFile);
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"PX.DAT"});
}

// Another program rewrote PX.DAT after it was read: the save asks first.
struct ChangedCase {
    const char* keys;
    int code;  // exit code, -1: still asking
    bool overwrites;
};

TEST_F(SaveOrAbort, FileChangedByAnotherProgramIsOverwrittenOnlyOnO) {
    const std::string theirs = pxDatBytes({{"slmailPath", "theirs"}});
    const ChangedCase cases[] = {
        {"S", -1, false}, {"SxS\r", -1, false}, {"SO", 0, true}, {"So", 0, true}, {"SA", 1, false}, {"Sa", 1, false},
    };
    for (const ChangedCase& c : cases) {
        SCOPED_TRACE(c.keys);
        startWithEditedFile();
        writeBytes("PX.DAT", theirs);
        typeText(c.keys);
        EXPECT_EQ(run(), c.code);
        if (c.code == -1) {
            const std::string line = "PX.DAT was changed by another program since it was read.";
            EXPECT_EQ(rowText(8, 12, static_cast<int>(line.size())), line);
            EXPECT_EQ(rowText(10, 25, 22), "<O>verwrite or <A>bort");
        }
        EXPECT_EQ(readBytes("PX.DAT"), c.overwrites ? newFile : theirs);
    }
}

// The message above the question says what is said of the file whole on
// row 8, centred, the name shortened to "..." and its end where the row is
// too narrow for all of it; the name in code page 437 and never marked as a
// key: every cell of the row in 3 on 0.
struct NamedCase {
    const char* what;
    std::string path;
    bool changedElsewhere;  // else read-only
    std::string row;        // the message as row 8 shows it
    int column;
};

TEST_F(SaveOrAbort, MessageAboutAFileSaysItWholeOnItsRow) {
    const std::string readOnly = " was not saved: the file is read-only";
    const std::string changed = " was changed by another program since it was read.";
    const std::string path60 = "bbs/node-one-of-many/settings-of-the-node/configs/new/PX.DAT";
    const std::string path120 = "bbs/nodes/" + std::string(97, 'n') + "-settings.dat";
    const NamedCase cases[] = {
        {"60 characters, read-only", path60, false, ".../settings-of-the-node/configs/new/PX.DAT" + readOnly, 0},
        {"60 characters, changed", path60, true, ".../configs/new/PX.DAT" + changed, 4},
        {"120 characters, read-only", path120, false, "..." + std::string(27, 'n') + "-settings.dat" + readOnly, 0},
        {"120 characters, changed", path120, true, "..." + std::string(14, 'n') + "-settings.dat" + changed, 0},
        {"UTF-8, read-only", "Knoten-\xc3\xbc.dat", false, "Knoten-\x81.dat" + readOnly, 15},
        {"UTF-8, changed", "Knoten-\xc3\xbc.dat", true, "Knoten-\x81.dat" + changed, 9},
        {"the marks of keys, read-only", "<O>ld.dat", false, "<O>ld.dat" + readOnly, 17},
        {"the marks of keys, changed", "<O>ld.dat", true, "<O>ld.dat" + changed, 10},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("bbs");
        startWithEditedFileAt(c.path);
        if (c.changedElsewhere)
            writeBytes(c.path, pxDatBytes({{"slmailPath", "theirs"}}));
        else
            ASSERT_EQ(chmod(c.path.c_str(), 0444), 0);
        typeText("S");
        EXPECT_EQ(run(), -1);
        const int width = static_cast<int>(c.row.size());
        ASSERT_LE(c.column + width, 80);
        EXPECT_EQ(rowText(8), std::string(static_cast<size_t>(c.column), ' ') + c.row +
                                  std::string(static_cast<size_t>(80 - c.column - width), ' '));
        for (int i = 0; i < width; i++) EXPECT_EQ(attributeAt(8, c.column + i), 0x03) << i;
        EXPECT_EQ(rowText(7), std::string(80, ' '));
        EXPECT_EQ(rowText(9), std::string(80, ' '));
        EXPECT_EQ(rowText(10, 25, c.changedElsewhere ? 22 : 25),
                  c.changedElsewhere ? "<O>verwrite or <A>bort" : "<S>ave Changes or <A>bort");
        chmod(c.path.c_str(), 0644);
        fs::remove(c.path);
    }
}

// Standard error names the file whole, however long its name, where the
// screen shortened it.
TEST_F(SaveOrAbort, StandardErrorNamesTheFileWhole) {
    const std::string path = "bbs/" + std::string(250, 'd') + "/node-settings/PX.DAT";
    startWithEditedFileAt(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    typeText("SA");
    EXPECT_EQ(run(), 1);
    const std::string first = "pxsetup: " + path +
                              " was not saved: the file is read-only; the edited settings are kept in " + path +
                              ".save\n";
    const std::string said = saidAtExit();
    EXPECT_EQ(said.substr(0, first.size()), first) << said;
}

// A reason that leaves too little of the row for the name: the message
// goes on over the rows above, each centred, the last at row 8.
TEST_F(SaveOrAbort, LongReasonTakesTheRowsAboveRow8) {
    startWithEditedFile();
    // Anyone may write the directory now, and the file has become a link
    // there, which the save does not follow.
    ASSERT_EQ(chmod(".", 0777), 0);
    writeBytes("elsewhere.dat", oldFile);
    fs::remove("PX.DAT");
    ASSERT_EQ(symlink("elsewhere.dat", "PX.DAT"), 0);
    typeText("S");
    EXPECT_EQ(run(), -1);
    const std::string first = "PX.DAT was not saved: PX.DAT is a symbolic link in a directory that others may";
    const std::string second = "write, not followed";
    EXPECT_EQ(rowText(6), std::string(80, ' '));
    EXPECT_EQ(rowText(7), " " + first + " ");
    EXPECT_EQ(rowText(8), std::string(30, ' ') + second + std::string(31, ' '));
    EXPECT_EQ(rowText(9), std::string(80, ' '));
    EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");
    EXPECT_EQ(readBytes("elsewhere.dat"), oldFile);
}

}  // namespace
