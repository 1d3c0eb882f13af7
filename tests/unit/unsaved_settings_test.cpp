// The edits of a session that could not save: kept beside the settings
// file under the first name no one holds, under a random name when a
// stranger has taken every usual one, in the user's state directory when
// nothing can be made beside the file; a later session names only a file
// that holds a whole record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "setup/session/unsaved_settings.h"
#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"

namespace {

const std::string held = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}});
const std::string edited = pxDatBytes({{"slmailPath", "C:\\EDITED"}});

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
        ASSERT_TRUE(loadConfig(file, record).read);
        record.slmailPath = textOf("C:\\EDITED");
        planUnsavedSettings(file);
    }
    void TearDown() override {
        closeSettingsFile(file);
        unsetenv("XDG_STATE_HOME");
        removeTempDir(state);
        InFreshDirectory::TearDown();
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
        ASSERT_NE(kept.name, nullptr) << std::strerror(kept.error);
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

TEST_F(UnsavedSettings, NothingMadeBesideTheFileGoesToTheStateDirectory) {
    ASSERT_TRUE(refuseNewFiles(directory));
    KeepResult kept = keepUnsavedSettings(file, record);
    acceptNewFiles(directory);
    ASSERT_NE(kept.name, nullptr) << std::strerror(kept.error);
    // The name tells which PX.DAT it belongs to: the directory's path with
    // its slashes as %, and the file's name.
    char real[4096];
    ASSERT_NE(realpath(".", real), nullptr);
    std::string where = real;
    for (char& c : where)
        if (c == '/') c = '%';
    const std::string expected = state + "/pxsetup/" + where + "%PX.DAT.save";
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

TEST_F(UnsavedSettings, LaterSessionNamesOnlyAFileThatHoldsAWholeRecord) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case broken[] = {
        {"empty", ""},
        {"cut inside the texts", edited.substr(0, 40)},
        {"without its integers", edited.substr(0, edited.size() - 4)},
        {"bytes after the integers", edited + "x"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        startScriptedMachine();
        writeBytes("PX.DAT.save", c.bytes);
        tellOfUnsavedSettings(file);
        EXPECT_EQ(saidAtExit(), "");
    }
    writeBytes("PX.DAT.save.3", edited);
    startScriptedMachine();
    tellOfUnsavedSettings(file);
    EXPECT_EQ(saidAtExit(),
              "pxsetup: PX.DAT.save.3 holds the settings of a session that ended without saving; see them with "
              "'pxsetup --print PX.DAT.save.3', or rename it over PX.DAT to use them.\n");
}

TEST_F(UnsavedSettings, NoEditsWriteNothing) {
    record.slmailPath = textOf("C:\\SLMAIL");
    KeepResult kept = keepUnsavedSettings(file, record);
    EXPECT_EQ(kept.name, nullptr);
    EXPECT_EQ(kept.error, 0);
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"PX.DAT"});
}

}  // namespace
