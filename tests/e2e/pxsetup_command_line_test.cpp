// pxsetup's command line, run without a terminal: --help, --version and
// --print need none, and a wrong argument is a usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"
#include "support/px_dat.h"

namespace {

struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* inOut;  // a text standard output must hold ("" for none)
    const char* inErr;  // a text standard error must hold ("" for none)
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        // The virus scanner command line, a rejected name, the two integers
        // 258 and -1.
        writeBytes(dir + "/px.dat",
                   pxDatBytes({{"virusScanCommand", "SCAN %3"}, {"rejectNames[1]", "CRACK.ZIP"}}, 0x0102, 0xFFFF));
    }
    void TearDown() override { removeTempDir(dir); }

    PlainRun run(const std::vector<std::string>& args) {
        return runWithoutTerminal(PtyProgram{.program = buildPath("pxsetup"), .args = args, .workDir = dir});
    }

    std::string dir;
};

TEST_F(CommandLine, EachFormGivesItsExitCodeAndItsWords) {
    const Case cases[] = {
        {{"--help"}, 0, "pxsetup --print [FILE]", ""},
        {{"--version"}, 0, "pxsetup 1.", ""},
        {{"--print"}, 0, "\"SCAN %3\"", ""},
        {{"--print", "px.dat"}, 0, "\"CRACK.ZIP\"", ""},
        {{"--print", "missing.dat"}, 1, "", "missing.dat"},
        {{"--edit"}, 2, "", "--edit"},
        {{"--help", "extra"}, 2, "", "extra"},
        {{"--print", "a", "b"}, 2, "", "'b'"},
        {{"foo", "bar"}, 2, "", "'foo'"},
        {{"--get"}, 2, "", "--get needs a NAME"},
        {{"--get", "Path to SLMAIL", "px.dat", "more"}, 2, "", "'more'"},
        {{"--get", "--create", "Path to SLMAIL"}, 2, "", "'--create'"},
        {{"--set"}, 2, "", "--set needs NAME=VALUE"},
        {{"--set", "px.dat"}, 2, "", "--set needs NAME=VALUE"},
        {{"--apply"}, 2, "", "--apply needs a LISTING"},
        {{"--apply", "a", "b", "c"}, 2, "", "'c'"},
        {{"--create", "--set", "Path to SLMAIL=x"}, 2, "", "'--create'"},
        {{"--get", "Rejected file name 1"}, 0, "CRACK.ZIP\n", ""},
        {{"--get", "Preserved value 1", "px.dat"}, 0, "258 (0x0102)\n", ""},
        {{"--get", "Path to SLMAIL", "missing.dat"}, 1, "", "cannot read missing.dat"},
        {{"--set", "Path to SLMAIL=x", "missing.dat"}, 1, "", "--create makes a new one"},
        {{"--apply", "missing.txt"}, 1, "", "cannot read missing.txt"},
    };
    for (const Case& c : cases) {
        std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        PlainRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        if (*c.inOut) EXPECT_NE(r.out.find(c.inOut), std::string::npos) << shown << "\n" << r.out;
        else EXPECT_EQ(r.out, "") << shown;
        if (*c.inErr) EXPECT_NE(r.err.find(c.inErr), std::string::npos) << shown << "\n" << r.err;
        else EXPECT_EQ(r.err, "") << shown;
    }
}

TEST_F(CommandLine, PrintListsBothIntegersAndTouchesNoFile) {
    auto before = std::filesystem::last_write_time(dir + "/px.dat");
    PlainRun r = run({"--print"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Shown as the two bytes read, low byte first, in decimal and hex.
    EXPECT_NE(r.out.find(" 258 (0x0102)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 65535 (0xFFFF)\n"), std::string::npos) << r.out;
    EXPECT_EQ(std::filesystem::last_write_time(dir + "/px.dat"), before);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"px.dat"});
}

}  // namespace
