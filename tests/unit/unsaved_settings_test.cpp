// The edits of a session that could not save: kept beside the settings
// file under the first name no one holds, under a random name when a
// stranger has taken every usual one, in the user's state directory when
// nothing can be made beside the file, under a name that is the file's
// own and no other's; a later session names only a rescue of its own file
// that holds a whole record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "setup/session/unsaved_settings.h"
#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"
#include "tests/support/child_system.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

const std::string held = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}});
const std::string edited = pxDatBytes({{"slmailPath", "C:\\EDITED"}});

// The fresh directory's real path as the start of a name in the state
// directory: every slash as %2F (its other characters need no escape).
std::string encodedHere() {
    char real[4096];
    if (realpath(".", real) == nullptr) return "(no path)";
    std::string here = real;
    if (here.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/") !=
        std::string::npos)
        return "(a path with characters to escape)";
    return std::regex_replace(here, std::regex("/"), "%2F");
}

class UnsavedSettings : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        startScriptedMachine();
        state = makeTempDir();
        ASSERT_FALSE(state.empty());
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        writeBytes("PX.DAT", held);
        findSettingsFile(nullptr, file);
        ASSERT_FALSE(hasFailed(loadConfig(file, record)));
        record.slmailPath = textOf("C:\\EDITED");
        planUnsavedSettings(file);
    }
    void TearDown() override {
        closeSettingsFile(file);
        unsetenv("XDG_STATE_HOME");
        removeTempDir(state);
        InFreshDirectory::TearDown();
    }

    // The edits kept for the settings FILE given (as on the command line)
    // with nothing to be made beside it, in other: the name they are kept
    // under, "" when none.
    std::string keptInState(SettingsFile& other, const std::string& given) {
        findSettingsFile(given.c_str(), other);
        std::string there = fs::path(given).parent_path().string();
        bool refused = other.directory >= 0 && refuseNewFiles(there.empty() ? "." : there);
        planUnsavedSettings(other);
        KeepResult kept = keepUnsavedSettings(other, record);
        if (refused) acceptNewFiles(there.empty() ? "." : there);
        return kept.name != nullptr ? kept.name : "";
    }
    // What the next session of other says when it ends.
    static std::string toldBy(const SettingsFile& other) {
        startScriptedMachine();
        planUnsavedSettings(other);
        tellOfUnsavedSettings(other);
        return saidAtExit();
    }
    void emptyStateDirectory() {
        std::error_code ignored;
        fs::remove_all(state + "/pxsetup", ignored);
    }

    std::string state;
    SettingsFile file;
    ConfigRecord record;
};

TEST_F(UnsavedSettings, TakenNamesArePassedOverAndNeverWrittenThrough) {
    struct Case {
        const char* what;
        int taken;  // PX.DAT.save, then .save.1 ... taken beforehand
        const char* pattern;
    };
    const Case cases[] = {
        {"none taken", 0, "PX\\.DAT\\.save"},
        {"PX.DAT.save taken", 1, "PX\\.DAT\\.save\\.1"},
        {"every usual name taken", 100, "PX\\.DAT\\.save\\.[0-9a-f]{16}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : namesIn("."))
            if (name != "PX.DAT") std::remove(name.c_str());
        std::vector<std::string> taken;
        for (int n = 0; n < c.taken; n++) {
            taken.push_back(n == 0 ? "PX.DAT.save" : "PX.DAT.save." + std::to_string(n));
            writeBytes(taken.back(), "a stranger's");
        }
        KeepResult kept = keepUnsavedSettings(file, record);
        ASSERT_NE(kept.name, nullptr) << kept.reason;
        EXPECT_TRUE(std::regex_match(std::string(kept.name), std::regex(c.pattern))) << kept.name;
        EXPECT_EQ(readBytes(kept.name), edited);
        struct stat info {};
        ASSERT_EQ(stat(kept.name, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        for (const std::string& name : taken) EXPECT_EQ(readBytes(name), "a stranger's") << name;
        EXPECT_EQ(readBytes("PX.DAT"), held);
        // Nothing else: no temporary file is left behind.
        EXPECT_EQ(namesIn(".").size(), taken.size() + 2);
    }
}

// A FIFO, a device or a link that stands at a rescue's name is no rescue:
// the rescue passes the name over without opening what is there, and the
// next session names only the real rescue, without waiting on any.
TEST_F(UnsavedSettings, AFifoOrADeviceAtARescuesNameIsPassedOverAndNeverOpened) {
    ASSERT_EQ(mkfifo("PX.DAT.save", 0600), 0);
    ASSERT_EQ(mkfifo("elsewhere", 0600), 0);
    ASSERT_EQ(symlink("elsewhere", "PX.DAT.save.1"), 0);
    std::string kept = "PX.DAT.save.2";
    // Made as the null device is, in the test's own directory.
    if (geteuid() == 0) {
        ASSERT_EQ(mknod("PX.DAT.save.2", S_IFCHR | 0600, makedev(1, 3)), 0);
        kept = "PX.DAT.save.3";
    }
    KeepResult result = keepUnsavedSettings(file, record);
    ASSERT_NE(result.name, nullptr) << result.reason;
    EXPECT_EQ(std::string(result.name), kept);
    EXPECT_EQ(readBytes(kept), edited);
    // In a child whose alarm ends a session that would wait for ever.
    const SettingsFile& own = file;
    ChildAnswer told = runInChild(ChildSystem{}, [&own] {
        alarm(30);
        return toldBy(own);
    });
    ASSERT_TRUE(told.finished) << told.trouble;
    EXPECT_EQ(told.text, "pxsetup: " + kept +
                             " holds the settings of a session that ended without saving; see them with "
                             "'pxsetup --print " +
                             kept + "', or rename it over PX.DAT to use them.\n");
    struct stat info {};
    ASSERT_EQ(lstat("PX.DAT.save", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat("PX.DAT.save.1", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The directory of the settings file is held from the start: exchanged
// for a link to another directory (or for another directory) while the
// session runs, it still gets the rescue, and the directory now at its
// name gets nothing.
TEST_F(UnsavedSettings, RescueGoesToTheDirectoryHeldWhateverStandsAtItsNameNow) {
    struct Case {
        const char* move;
        bool link;  // a link at the name; else another directory
    };
    const Case cases[] = {
        {"the directory renamed and a link to another put at its name", true},
        {"the directory renamed and another put at its name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        fs::remove_all("node");
        fs::remove_all("node.moved");
        fs::remove_all("elsewhere");
        ASSERT_EQ(mkdir("node", 0755), 0);
        writeBytes("node/PX.DAT", held);
        SettingsFile node{};
        findSettingsFile("node", node);
        ConfigRecord loaded{};
        ASSERT_FALSE(hasFailed(loadConfig(node, loaded)));
        loaded.slmailPath = textOf("C:\\EDITED");
        planUnsavedSettings(node);
        ASSERT_EQ(rename("node", "node.moved"), 0);
        ASSERT_EQ(mkdir("elsewhere", 0755), 0);
        if (c.link)
            ASSERT_EQ(symlink("elsewhere", "node"), 0);
        else
            ASSERT_EQ(rename("elsewhere", "node"), 0);
        KeepResult kept = keepUnsavedSettings(node, loaded);
        closeSettingsFile(node);
        ASSERT_NE(kept.name, nullptr) << kept.reason;
        EXPECT_EQ(readBytes("node.moved/PX.DAT.save"), edited);
        EXPECT_EQ(namesIn(c.link ? "elsewhere" : "node"), std::vector<std::string>{});
        fs::remove("node");
    }
    planUnsavedSettings(file);
}

TEST_F(UnsavedSettings, NothingMadeBesideTheFileGoesToTheStateDirectory) {
    ASSERT_TRUE(refuseNewFiles(directory));
    KeepResult kept = keepUnsavedSettings(file, record);
    acceptNewFiles(directory);
    ASSERT_NE(kept.name, nullptr) << kept.reason;
    // The name tells which PX.DAT it belongs to: its path, each slash
    // as %2F.
    const std::string expected = state + "/pxsetup/" + encodedHere() + "%2FPX.DAT.save";
    EXPECT_EQ(std::string(kept.name), expected);
    EXPECT_EQ(readBytes(expected), edited);
    struct stat info {};
    ASSERT_EQ(stat((state + "/pxsetup").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"PX.DAT"});
    // The next session of this PX.DAT names it when it ends.
    tellOfUnsavedSettings(file);
    EXPECT_NE(saidAtExit().find("pxsetup: " + expected + " holds the settings of a session"), std::string::npos)
        << saidAtExit();
}

// A state directory that is not there yet is made, every directory on the
// way for the user alone; a name there that someone holds already is
// passed over for one with a random part.
TEST_F(UnsavedSettings, StateDirectoryIsMadeForTheUserAloneAndTakenNamesPassedOver) {
    const std::string home = state + "/not/yet";
    setenv("XDG_STATE_HOME", home.c_str(), 1);
    planUnsavedSettings(file);
    const std::string usual = home + "/pxsetup/" + encodedHere() + "%2FPX.DAT.save";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "the state directory made" : "its usual name taken");
        ASSERT_TRUE(refuseNewFiles(directory));
        KeepResult kept = keepUnsavedSettings(file, record);
        acceptNewFiles(directory);
        ASSERT_NE(kept.name, nullptr) << kept.reason;
        if (round == 0) {
            EXPECT_EQ(std::string(kept.name), usual);
            for (const std::string& made : {state + "/not", home, home + "/pxsetup"}) {
                struct stat info {};
                ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
                EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
            }
        } else {
            EXPECT_TRUE(
                std::regex_match(std::string(kept.name),
                                 std::regex(std::regex_replace(usual, std::regex("[.%]"), "\\$&") + "\\.[0-9a-f]{16}")))
                << kept.name;
            EXPECT_EQ(readBytes(usual), edited);
        }
        EXPECT_EQ(readBytes(kept.name), edited);
    }
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    planUnsavedSettings(file);
}

TEST_F(UnsavedSettings, LaterSessionNamesOnlyAFileThatHoldsAWholeRecord) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    PxDat full;
    for (int position = 1; position <= configFields; position++) full.texts[position] = std::string(80, 'X');
    const Case broken[] = {
        {"empty", ""},
        {"cut inside the texts", edited.substr(0, 40)},
        {"without its integers", edited.substr(0, edited.size() - 4)},
        {"bytes after the integers", edited + "x"},
        {"bytes after the longest record", pxDatBytesOf(full) + "x"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        startScriptedMachine();
        writeBytes("PX.DAT.save", c.bytes);
        tellOfUnsavedSettings(file);
        EXPECT_EQ(saidAtExit(), "");
    }
    std::remove("PX.DAT.save");
    // A whole record of the user's own under a second name: a stranger who
    // may write the directory may have linked any such file there.
    writeBytes("OTHER.DAT", edited);
    ASSERT_EQ(link("OTHER.DAT", "PX.DAT.save"), 0);
    startScriptedMachine();
    tellOfUnsavedSettings(file);
    EXPECT_EQ(saidAtExit(), "") << "a file with a second name";
    std::remove("PX.DAT.save");
    std::remove("OTHER.DAT");
    // Whole records, whatever their texts hold: an empty text is a NUL
    // alone, the first as much as any other.
    const Case whole[] = {
        {"the first text empty", pxDatBytes({{pxDatFieldName(2), "TEXT"}})},
        {"the first and the last text empty", pxDatBytes({{pxDatFieldName(50), "TEXT"}})},
        {"every text empty", pxDatBytes({}, 7, 9)},
        {"the last text empty", pxDatBytes({{pxDatFieldName(1), "C:\\EDITED"}})},
        {"every text 80 characters long", pxDatBytesOf(full)},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.what);
        writeBytes("PX.DAT.save.3", c.bytes);
        startScriptedMachine();
        tellOfUnsavedSettings(file);
        EXPECT_EQ(saidAtExit(),
                  "pxsetup: PX.DAT.save.3 holds the settings of a session that ended without saving; see them with "
                  "'pxsetup --print PX.DAT.save.3', or rename it over PX.DAT to use them.\n");
    }
}

// Edits that cleared the first text are kept, and named by the next
// session, as any others.
TEST_F(UnsavedSettings, EditsThatEmptyTheFirstTextAreKeptAndNamed) {
    record.slmailPath = textOf("");
    KeepResult kept = keepUnsavedSettings(file, record);
    ASSERT_NE(kept.name, nullptr) << kept.reason;
    EXPECT_EQ(std::string(kept.name), "PX.DAT.save");
    EXPECT_EQ(readBytes("PX.DAT.save"), pxDatBytes({}));
    EXPECT_EQ(toldBy(file),
              "pxsetup: PX.DAT.save holds the settings of a session that ended without saving; see them with "
              "'pxsetup --print PX.DAT.save', or rename it over PX.DAT to use them.\n");
}

// Of several rescues of the file the next session names the newest, by
// their times to the nanosecond, wherever each is kept and whichever its
// directory lists first, and counts them all.
TEST_F(UnsavedSettings, LaterSessionNamesTheNewestOfItsRescues) {
    const std::string inState = state + "/pxsetup/" + encodedHere() + "%2FPX.DAT.save";
    const std::string inStateLater = inState + ".0123456789abcdef";
    struct Case {
        const char* what;
        std::string older;
        std::string newer;
        long apart;  // nanoseconds between their times
    };
    const Case cases[] = {
        {"beside, the first name newer", "PX.DAT.save.1", "PX.DAT.save", 1000000000},
        {"beside, the second name newer", "PX.DAT.save", "PX.DAT.save.1", 1000000000},
        {"beside, a nanosecond apart", "PX.DAT.save.1", "PX.DAT.save", 1},
        {"beside, a nanosecond apart the other way", "PX.DAT.save", "PX.DAT.save.1", 1},
        {"the state directory's newer", "PX.DAT.save", inState, 1000000000},
        {"the one beside newer", inState, "PX.DAT.save", 1000000000},
        {"both in the state directory", inState, inStateLater, 1000000000},
        {"both in the state directory, the other way", inStateLater, inState, 1000000000},
    };
    ASSERT_EQ(mkdir((state + "/pxsetup").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const timespec olderTime{1700000000, 500000000};
        const long later = olderTime.tv_nsec + c.apart;
        const timespec newerTime{olderTime.tv_sec + later / 1000000000, later % 1000000000};
        writeBytes(c.older, edited);
        writeBytes(c.newer, edited);
        const timespec olderTimes[2] = {olderTime, olderTime};
        const timespec newerTimes[2] = {newerTime, newerTime};
        ASSERT_EQ(utimensat(AT_FDCWD, c.older.c_str(), olderTimes, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, c.newer.c_str(), newerTimes, 0), 0);
        // The look through both directories leaves nothing open.
        size_t open = namesIn("/proc/self/fd").size();
        std::string told = toldBy(file);
        EXPECT_EQ(namesIn("/proc/self/fd").size(), open);
        std::remove(c.older.c_str());
        std::remove(c.newer.c_str());
        EXPECT_EQ(told, "pxsetup: " + c.newer +
                            " holds the settings of a session that ended without saving (the newest of 2 such "
                            "files); see them with 'pxsetup --print " +
                            c.newer + "', or rename it over PX.DAT to use them.\n");
    }
}

TEST_F(UnsavedSettings, NoEditsWriteNothing) {
    record.slmailPath = textOf("C:\\SLMAIL");
    KeepResult kept = keepUnsavedSettings(file, record);
    EXPECT_EQ(kept.name, nullptr);
    EXPECT_FALSE(hasFailed(kept)) << kept.reason;
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"PX.DAT"});
}

// The name in the state directory reads back as exactly the file's path:
// '%', '/', control codes and bytes that are not UTF-8 as '%' and two
// hexadecimal digits, every other character as it is.
TEST_F(UnsavedSettings, StateNameIsThePathWithItsEscapesEscaped) {
    struct Case {
        const char* what;
        std::string folder;
        std::string encoded;
    };
    const Case cases[] = {
        {"plain", "node1", "%2Fnode1"},
        {"a percent sign", "a%b", "%2Fa%25b"},
        {"what looks like an escaped slash", "a%2Fb", "%2Fa%252Fb"},
        {"escape, bell and new line", "e\x1b[1m\a\n", "%2Fe%1B[1m%07%0A"},
        {"DEL and a C1 code", "d\x7f\xc2\x9b", "%2Fd%7F%C2%9B"},
        {"a byte that is not UTF-8", "x\xff", "%2Fx%FF"},
        {"letters beyond ASCII", "M\xc3\xbcll \xe2\x94\x80", "%2FM\xc3\xbcll \xe2\x94\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(c.folder.c_str(), 0755), 0);
        SettingsFile other;
        std::string kept = keptInState(other, c.folder + "/PX.DAT");
        EXPECT_EQ(kept, state + "/pxsetup/" + encodedHere() + c.encoded + "%2FPX.DAT.save");
        EXPECT_EQ(readBytes(kept), edited);
        closeSettingsFile(other);
    }
}

// Two settings files never share a name in the state directory, and the
// next session of each names its own rescue and never the other's: not
// when a directory's name holds what the other's slash becomes, not when
// the paths are too long for one name and alike for all that fits, not
// when neither directory could be held, not when one file's name begins
// with the other's.
TEST_F(UnsavedSettings, EverySettingsFileHasARescueNameOfItsOwn) {
    const std::string d200(200, 'd');
    const std::string e200(200, 'e');
    struct Case {
        const char* what;
        std::string given[2];
        bool made;    // their directories are there
        bool digest;  // too long for one name: named by a digest
    };
    const Case cases[] = {
        {"a slash and a percent sign", {"a/b/PX.DAT", "a%b/PX.DAT"}, true, false},
        {"a slash and its escape", {"a/b/PX.DAT", "a%2Fb/PX.DAT"}, true, false},
        {"long paths alike in their first 200 bytes",
         {d200 + "/" + e200 + "/node1/PX.DAT", d200 + "/" + e200 + "/node2/PX.DAT"},
         true,
         true},
        {"long paths alike but in the middle",
         {d200 + "/A/" + e200 + "/PX.DAT", d200 + "/B/" + e200 + "/PX.DAT"},
         true,
         true},
        {"directories that could not be held", {"gone1/PX.DAT", "gone2/PX.DAT"}, false, false},
        {"a name that begins with the other's", {"c/PX.DAT", "c/PX.DAT.save.old"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStateDirectory();
        SettingsFile files[2];
        std::string kept[2];
        for (int i = 0; i < 2; i++) {
            if (c.made) fs::create_directories(fs::path(c.given[i]).parent_path());
            kept[i] = keptInState(files[i], c.given[i]);
            ASSERT_FALSE(kept[i].empty()) << (i == 0 ? "the first" : "the second");
            EXPECT_EQ(readBytes(kept[i]), edited);
            // In the state directory, one name of the file system that
            // ends in the file's own name.
            std::string name = kept[i].substr(kept[i].rfind('/') + 1);
            EXPECT_EQ(kept[i], state + "/pxsetup/" + name);
            EXPECT_LE(name.size(), 255u - 17u);
            const std::string own = "%2F" + fs::path(c.given[i]).filename().string() + ".save";
            EXPECT_EQ(name.substr(name.size() - std::min(name.size(), own.size())), own);
            // A path too long for one name: "%%", a digest of the whole
            // path in 32 hexadecimal digits, and the end of the path from
            // a slash.
            EXPECT_EQ(std::regex_match(name, std::regex("%%[0-9a-f]{32}%2F.*")), c.digest) << name;
        }
        EXPECT_NE(kept[0], kept[1]);
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i == 0 ? "the first file's session" : "the second file's session");
            // Its own rescue alone: not the other's, nor a count of two.
            EXPECT_EQ(toldBy(files[i]), "pxsetup: " + kept[i] +
                                            " holds the settings of a session that ended without saving; see them "
                                            "with 'pxsetup --print " +
                                            kept[i] + "', or rename it over " + c.given[i] + " to use them.\n");
        }
        closeSettingsFile(files[0]);
        closeSettingsFile(files[1]);
    }
}

// A session takes for its own only the names that a rescue of its file
// gets: beside it NAME.save, NAME.save.1 to .save.99 and NAME.save. and 16
// hexadecimal digits; in the state directory its name there, alone or with
// a dot and 16 hexadecimal digits. Another file's rescue, or a name the
// program never gives, is not named, however its name begins.
TEST_F(UnsavedSettings, SessionNamesOnlyItsOwnFilesRescues) {
    const std::string own = encodedHere() + "%2FPX.DAT.save";
    struct Case {
        const char* what;
        bool inState;
        std::string name;
        bool ours;
    };
    const Case cases[] = {
        {"the first beside", false, "PX.DAT.save", true},
        {"the first numbered", false, "PX.DAT.save.1", true},
        {"the last numbered", false, "PX.DAT.save.99", true},
        {"a random part", false, "PX.DAT.save.0123456789abcdef", true},
        {"number 0", false, "PX.DAT.save.0", false},
        {"a leading zero", false, "PX.DAT.save.07", false},
        {"number 100", false, "PX.DAT.save.100", false},
        {"two leading zeros", false, "PX.DAT.save.007", false},
        {"capital hexadecimal digits", false, "PX.DAT.save.0123456789ABCDEF", false},
        {"15 hexadecimal digits", false, "PX.DAT.save.0123456789abcde", false},
        {"17 hexadecimal digits", false, "PX.DAT.save.0123456789abcdef0", false},
        {"a dot and nothing", false, "PX.DAT.save.", false},
        {"the rescue of PX.DAT.save.1", false, "PX.DAT.save.1.save", false},
        {"its name in the state directory", true, own, true},
        {"with a random part", true, own + ".0123456789abcdef", true},
        {"the rescue of PX.DAT.save.old", true, encodedHere() + "%2FPX.DAT.save.old.save", false},
        {"the rescue of PX.DAT.save.0123456789abcdef", true, own + ".0123456789abcdef.save", false},
        {"a letter more", true, own + "x", false},
        {"a short random part", true, own + ".0123", false},
    };
    ASSERT_EQ(mkdir((state + "/pxsetup").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.inState ? state + "/pxsetup/" + c.name : c.name;
        writeBytes(path, edited);
        std::string told = toldBy(file);
        std::remove(path.c_str());
        EXPECT_EQ(told.find(c.name + " holds the settings") != std::string::npos, c.ours) << told;
        if (!c.ours) {
            EXPECT_EQ(told, "");
        }
    }
}

// A directory's name reaches standard error with each control code as
// '?': the notice stays one line and sets nothing on the terminal.
TEST_F(UnsavedSettings, NoticeShowsControlCodesOfNamesAsQuestionMarks) {
    const std::string folder = "up\x1b]0;x\a\nnext";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    writeBytes(folder + "/PX.DAT", held);
    writeBytes(folder + "/PX.DAT.save", edited);
    SettingsFile other;
    findSettingsFile(folder.c_str(), other);
    EXPECT_EQ(toldBy(other),
              "pxsetup: up?]0;x??next/PX.DAT.save holds the settings of a session that ended without saving; see "
              "them with 'pxsetup --print up?]0;x??next/PX.DAT.save', or rename it over up?]0;x??next/PX.DAT to "
              "use them.\n");
    // The state directory's name too.
    std::remove((folder + "/PX.DAT.save").c_str());
    const std::string odd = state + "/st\x1b[2Jate\r";
    setenv("XDG_STATE_HOME", odd.c_str(), 1);
    std::string kept = keptInState(other, folder + "/PX.DAT");
    ASSERT_EQ(kept.find(odd + "/pxsetup/"), 0u) << kept;
    const std::string shown = state + "/st?[2Jate?/pxsetup/" + kept.substr(odd.size() + 9);
    EXPECT_EQ(toldBy(other), "pxsetup: " + shown +
                                 " holds the settings of a session that ended without saving; see them with "
                                 "'pxsetup --print " +
                                 shown + "', or rename it over up?]0;x??next/PX.DAT to use them.\n");
    closeSettingsFile(other);
}

// Without an absolute XDG_STATE_HOME or HOME, the home is the one in the
// passwd entry of the user the program runs as. A child plays it with a
// fresh directory mounted over that home in a mount namespace of its own,
// so that the machine's own home is never written; an absolute HOME still
// comes first.
TEST_F(UnsavedSettings, WithoutAUsableHomeThePasswdEntrySaysWhereItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a fresh directory over the user's home needs root";
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    struct stat info {};
    if (home.size() < 2 || home[0] != '/' || stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        GTEST_SKIP() << "the home in the passwd entry is no directory of its own";
    const std::string given = makeTempDir();
    ASSERT_FALSE(given.empty());
    struct Case {
        const char* what;
        const char* home;   // HOME; nullptr: unset
        const char* state;  // XDG_STATE_HOME; nullptr: unset
        std::string used;   // the home the state directory is in
    };
    const Case cases[] = {
        {"both unset", nullptr, nullptr, home},
        {"both empty", "", "", home},
        {"both relative", "home", "state", home},
        {"an absolute HOME", given.c_str(), "state", given},
    };
    const std::string name = "/.local/state/pxsetup/" + encodedHere() + "%2FPX.DAT.save";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = makeTempDir();
        ASSERT_FALSE(fresh.empty());
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        ASSERT_TRUE(refuseNewFiles(directory));
        pid_t child = fork();
        if (child < 0) acceptNewFiles(directory);
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(answer[0]);
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(fresh.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0)
                _exit(77);
            auto set = [](const char* variable, const char* value) {
                if (value == nullptr)
                    unsetenv(variable);
                else
                    setenv(variable, value, 1);
            };
            set("HOME", c.home);
            set("XDG_STATE_HOME", c.state);
            planUnsavedSettings(file);
            KeepResult kept = keepUnsavedSettings(file, record);
            const char* said = kept.name != nullptr ? kept.name : "(not kept)";
            ssize_t ignored = write(answer[1], said, std::strlen(said));
            (void)ignored;
            _exit(0);
        }
        close(answer[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(answer[0]);
        int status = 0;
        waitpid(child, &status, 0);
        acceptNewFiles(directory);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            removeTempDir(fresh);
            removeTempDir(given);
            GTEST_SKIP() << "no mount namespace of its own for the child";
        }
        EXPECT_EQ(said, c.used + name);
        // Written where that home is: the fresh directory mounted over the
        // passwd entry's, or the HOME given.
        EXPECT_EQ(readBytes((c.used == home ? fresh : given) + name), edited);
        removeTempDir(fresh);
    }
    removeTempDir(given);
}

// ---- Rescues in a child: without unnamed files, names taken by another
// program, an ordinary user ----

struct ChildRescue {
    const char* what;
    ChildSystem system;
    int takenBeforehand;   // PX.DAT.save, then .save.1 ..., made before the rescue
    bool nothingBeside;    // the directory takes no new file
    mode_t directoryMode;  // the directory's mode in the child (0: as it is)
    mode_t stateMode;      // the state directory's mode (0700: as made)
    rlim_t sizeLimit;      // RLIM_INFINITY: none
    std::string kept;      // a pattern of the name told; "" nothing kept
    // The names beside PX.DAT afterwards: the rescue as "(kept)", each
    // that another program holds as "(taken)".
    std::vector<std::string> beside;
    bool inState;  // the state directory holds the rescue (else nothing)
    // The state directory made beforehand with this mode and owner (0:
    // left to the rescue to make).
    mode_t madeStateMode = 0;
    uid_t madeStateOwner = 0;
};

// The names of the directory, each as what it is.
std::vector<std::string> namesAsWhatTheyAre(const std::string& directory, const std::string& kept) {
    std::vector<std::string> names;
    for (const std::string& name : namesIn(directory)) {
        if (name == kept)
            names.push_back("(kept)");
        else if (readBytes(directory + "/" + name) == takenContents)
            names.push_back("(taken)");
        else
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The taken names and PX.DAT, with the rescue among them when kept.
std::vector<std::string> beside(int taken, bool kept) {
    std::vector<std::string> names(static_cast<size_t>(taken), "(taken)");
    if (kept) names.insert(names.begin(), "(kept)");
    names.push_back("PX.DAT");
    return names;
}

class ChildRescues : public UnsavedSettings {
protected:
    void expectRescue(const ChildRescue& c) {
        SCOPED_TRACE(c.what);
        acceptNewFiles(directory);
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        for (const std::string& name : namesIn("."))
            if (name != "PX.DAT") std::remove(name.c_str());
        emptyStateDirectory();
        ASSERT_EQ(chmod(state.c_str(), 0700), 0);
        for (int n = 0; n < c.takenBeforehand; n++)
            writeBytes(n == 0 ? "PX.DAT.save" : "PX.DAT.save." + std::to_string(n), takenContents);
        if (c.system.unprivileged) {
            handToUnprivileged(directory);
            handToUnprivileged(state);
        }
        ASSERT_EQ(chmod(state.c_str(), c.stateMode), 0);
        if (c.madeStateMode != 0) {
            const std::string made = state + "/pxsetup";
            ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
            ASSERT_EQ(chown(made.c_str(), c.madeStateOwner, c.madeStateOwner), 0);
            ASSERT_EQ(chmod(made.c_str(), c.madeStateMode), 0);
        }
        if (c.nothingBeside) {
            ASSERT_TRUE(c.system.unprivileged ? chmod(directory.c_str(), 0555) == 0 : refuseNewFiles(directory));
        }
        if (c.directoryMode != 0) {
            ASSERT_EQ(chmod(directory.c_str(), c.directoryMode), 0);
        }
        const ConfigRecord& edits = record;
        ChildAnswer answer = runInChild(c.system, [&c, &edits] {
            if (c.sizeLimit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{c.sizeLimit, c.sizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no file-size limit");
            }
            // The session's own settings file, as the child finds it.
            SettingsFile own;
            findSettingsFile(nullptr, own);
            planUnsavedSettings(own);
            KeepResult kept = keepUnsavedSettings(own, edits);
            if (kept.name == nullptr) return std::string("nothing kept: ") + kept.reason;
            return std::string(kept.name);
        });
        acceptNewFiles(directory);
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        ASSERT_EQ(chmod(state.c_str(), 0700), 0);
        if (answer.skipped) GTEST_SKIP() << answer.trouble;
        ASSERT_TRUE(answer.finished) << answer.trouble;
        if (c.kept.empty()) {
            EXPECT_EQ(answer.text.rfind("nothing kept: ", 0), 0u) << answer.text;
        } else {
            EXPECT_TRUE(std::regex_match(answer.text, std::regex(c.kept))) << answer.text;
            EXPECT_EQ(readBytes(answer.text), edited);
            struct stat info {};
            ASSERT_EQ(stat(answer.text.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(namesAsWhatTheyAre(".", answer.text), c.beside);
        const std::string inState = encodedHere() + "%2FPX.DAT.save";
        EXPECT_EQ(namesIn(state + "/pxsetup"),
                  c.inState ? std::vector<std::string>{inState} : std::vector<std::string>{});
        EXPECT_EQ(readBytes("PX.DAT"), held);
    }
};

// Without unnamed files the rescue is written under a hidden name of its
// own first, never left behind: passed over where another program holds
// it, and linked to the first of the rescue's names that no one holds.
TEST_F(ChildRescues, WithoutUnnamedFilesTheRescueLeavesNoTemporaryAndPassesOverTakenNames) {
    const ChildSystem none{.unnamedFiles = EOPNOTSUPP};
    const ChildRescue cases[] = {
        {"no unnamed files", none, 0, false, 0, 0700, RLIM_INFINITY, "PX\\.DAT\\.save", beside(0, true), false},
        {"a kernel without unnamed files", ChildSystem{.unnamedFiles = EISDIR}, 0, false, 0, 0700, RLIM_INFINITY,
         "PX\\.DAT\\.save", beside(0, true), false},
        {"PX.DAT.save taken beforehand", none, 1, false, 0, 0700, RLIM_INFINITY, "PX\\.DAT\\.save\\.1", beside(1, true),
         false},
        {"every usual name taken beforehand", none, 100, false, 0, 0700, RLIM_INFINITY,
         "PX\\.DAT\\.save\\.[0-9a-f]{16}", beside(100, true), false},
        {"the hidden name's first two taken by another program",
         ChildSystem{.unnamedFiles = EOPNOTSUPP, .takenCreates = 2}, 0, false, 0, 0700, RLIM_INFINITY,
         "PX\\.DAT\\.save", beside(2, true), false},
        {"PX.DAT.save and .save.1 taken just before", ChildSystem{.unnamedFiles = EOPNOTSUPP, .takenLinks = 2}, 0,
         false, 0, 0700, RLIM_INFINITY, "PX\\.DAT\\.save\\.2", beside(2, true), false},
        {"unnamed files, PX.DAT.save taken just before", ChildSystem{.takenLinks = 1}, 0, false, 0, 0700, RLIM_INFINITY,
         "PX\\.DAT\\.save\\.1", beside(1, true), false},
        {"nothing can be made beside the file", none, 0, true, 0, 0700, RLIM_INFINITY, state + "/pxsetup/.*",
         beside(0, false), true},
        {"a write that fails", none, 0, false, 0, 0700, 0, "", beside(0, false), false},
        // Without /proc the unnamed file is named by its handle, and the
        // file's path in the state directory is the current directory's.
        {"no /proc", ChildSystem{.noProc = true}, 1, false, 0, 0700, RLIM_INFINITY, "PX\\.DAT\\.save\\.1",
         beside(1, true), false},
        {"no /proc, nothing can be made beside the file", ChildSystem{.noProc = true}, 0, true, 0, 0700, RLIM_INFINITY,
         state + "/pxsetup/.*", beside(0, false), true},
    };
    for (const ChildRescue& c : cases) expectRescue(c);
}

// An ordinary user meets the permission bits: a directory that takes no
// new file of the user's (EACCES) sends the rescue to the state directory,
// and nothing at all is kept where that cannot be made either; a directory
// that may be searched but not read still takes it.
TEST_F(ChildRescues, AnOrdinaryUsersRescueGoesWhereThePermissionBitsLetIt) {
    const ChildSystem user{.unprivileged = true};
    const ChildRescue cases[] = {
        {"a directory of the user's own", user, 0, false, 0, 0700, RLIM_INFINITY, "PX\\.DAT\\.save", beside(0, true),
         false},
        {"without unnamed files", ChildSystem{.unprivileged = true, .unnamedFiles = EOPNOTSUPP}, 0, false, 0, 0700,
         RLIM_INFINITY, "PX\\.DAT\\.save", beside(0, true), false},
        {"a directory that takes no new file", user, 0, true, 0, 0700, RLIM_INFINITY, state + "/pxsetup/.*",
         beside(0, false), true},
        {"a directory that takes no new file, without unnamed files",
         ChildSystem{.unprivileged = true, .unnamedFiles = EOPNOTSUPP}, 0, true, 0, 0700, RLIM_INFINITY,
         state + "/pxsetup/.*", beside(0, false), true},
        {"no new file beside, no state directory to be made", user, 0, true, 0, 0500, RLIM_INFINITY, "",
         beside(0, false), false},
        {"a directory that may be searched but not read", user, 0, false, 0311, 0700, RLIM_INFINITY, "PX\\.DAT\\.save",
         beside(0, true), false},
        // The directory is not held at all: the state directory, under the
        // path of the file in the current directory.
        {"a directory that may not be searched", user, 0, false, 0600, 0700, RLIM_INFINITY, state + "/pxsetup/.*",
         beside(0, false), true},
    };
    for (const ChildRescue& c : cases) expectRescue(c);
}

// Root's rescue goes only into a state directory of root's own that no
// one else may enter: one of another user's, or one open to its group or
// to everyone, may hold whatever its other users put there, and gets
// nothing; the rescue is then not kept at all, and says so.
TEST_F(ChildRescues, RootsRescueGoesOnlyToAStateDirectoryOfItsOwnThatNoOneElseEnters) {
    if (geteuid() != 0) GTEST_SKIP() << "a rescue of root's, and a directory of another user, need root";
    const ChildSystem root{};
    const std::string inState = state + "/pxsetup/.*";
    const ChildRescue cases[] = {
        {"root's own, made beforehand", root, 0, true, 0, 0700, RLIM_INFINITY, inState, beside(0, false), true, 0700,
         0},
        {"another user's", root, 0, true, 0, 0700, RLIM_INFINITY, "", beside(0, false), false, 0700, unprivilegedId},
        {"root's, that its group may write", root, 0, true, 0, 0700, RLIM_INFINITY, "", beside(0, false), false, 0770,
         0},
        {"root's, that anyone may write", root, 0, true, 0, 0700, RLIM_INFINITY, "", beside(0, false), false, 0703, 0},
        {"root's, sticky, that anyone may write", root, 0, true, 0, 0700, RLIM_INFINITY, "", beside(0, false), false,
         01777, 0},
        {"root's, that its group may read", root, 0, true, 0, 0700, RLIM_INFINITY, "", beside(0, false), false, 0750,
         0},
    };
    for (const ChildRescue& c : cases) expectRescue(c);
}

}  // namespace
