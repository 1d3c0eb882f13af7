// moddesc as a user runs it: the directories of the command line, each in
// turn as if run alone, the options, the help and the usage errors, and
// names shown inert.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModdescCommandLine : public Moddesc {};

TEST_F(ModdescCommandLine, TheDirectoryWorksWithOrWithoutItsTrailingSeparator) {
    writeBytes(at("a.mod"), "Title\r");
    for (const std::string& given : {dir, dir + "/", dir + "//"}) {
        SCOPED_TRACE(given);
        unlink(at("FILE_ID.DIZ").c_str());
        ASSERT_EQ(run({given}).exitCode, 0);
        EXPECT_EQ(description(), lineOf("MOD", "Title"));
        EXPECT_FALSE(exists(root + "/modsFILE_ID.DIZ"));
    }
}

TEST_F(ModdescCommandLine, NoArgumentWorksOnTheCurrentDirectory) {
    writeBytes(at("a.mod"), "Here\r");
    RunOptions inDir;
    inDir.workDir = dir;
    ASSERT_EQ(run({}, inDir).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "Here"));
}

TEST_F(ModdescCommandLine, LongPathsAndNamesAreHeldWhole) {
    std::string deep = dir;
    for (int i = 0; i < 4; i++) deep += "/a-directory-name-of-forty-characters-xx" + std::to_string(i);
    ASSERT_TRUE(fs::create_directories(deep));
    ASSERT_GT(deep.size(), 160u);
    std::string longName = std::string(120, 'n') + ".Mod";
    writeBytes(deep + "/" + longName, "Long named\r");
    // A name that a cut at 80 characters would turn into another file's.
    writeBytes(deep + "/" + std::string(76, 'n') + ".Mod", "Other\r");
    ASSERT_EQ(run({deep}).exitCode, 0);
    std::string got = readBytes(deep + "/FILE_ID.DIZ");
    EXPECT_NE(got.find(lineOf("MOD", "Long named")), std::string::npos) << got;
    EXPECT_NE(got.find(lineOf("MOD", "Other")), std::string::npos) << got;
    EXPECT_EQ(got.size(), lineOf("MOD", "Long named").size() + lineOf("MOD", "Other").size());
}

TEST_F(ModdescCommandLine, ADirectoryWhoseNameBeginsWithADashFollowsTheDoubleDash) {
    std::string dashed = root + "/-mods";
    ASSERT_EQ(mkdir(dashed.c_str(), 0755), 0);
    writeBytes(dashed + "/a.mod", "Dashed\r");
    RunOptions inRoot;
    inRoot.workDir = root;
    ASSERT_EQ(run({"--", "-mods"}, inRoot).exitCode, 0);
    EXPECT_EQ(readBytes(dashed + "/FILE_ID.DIZ"), lineOf("MOD", "Dashed"));
}

TEST_F(ModdescCommandLine, AnUnknownFormatIsAUsageErrorAndNothingIsDone) {
    writeBytes(at("a.mod"), "Title\r");
    RunResult r = run({dir, "-f", "mod,wav"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "moddesc: unknown format wav (try 'moddesc --help')\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--formats=", dir}, {"-f", "mod,,s3m", dir}, {dir, "-f"}, {dir, "--formats"}, {"--formats", "*", dir}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(ModdescCommandLine, VerboseTellsWhatWasWrittenInEachDirectory) {
    std::string empty = root + "/empty", missing = root + "/missing", one = root + "/one";
    for (const std::string& d : {empty, one}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    writeBytes(at("a.mod"), "A\r");
    writeBytes(at("b.xm"), xmFile("B"));
    writeBytes(at("c.MOD"), "C\r");
    writeBytes(at("file_id.diz"), "old\r\n");
    writeBytes(empty + "/readme.txt", "no module\r");
    writeBytes(one + "/only.s3m", s3mFile("Only"));
    RunResult r = runModdesc({"-v", "--formats", "mod,xm", dir, empty + "/", missing, one});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              dir + "/file_id.diz: 3 modules (2 MOD, 1 XM)\n" + empty + "/: no module\n" + one + ": no module\n");
    EXPECT_EQ(r.err, "moddesc: cannot read directory " + missing + ": No such file or directory\n");

    RunOptions inOne;
    inOne.workDir = one;
    r = runModdesc({"--verbose"}, inOne);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "FILE_ID.DIZ: 1 module (1 S3M)\n");
    RunOptions inEmpty;
    inEmpty.workDir = empty;
    EXPECT_EQ(runModdesc({"-v"}, inEmpty).out, ".: no module\n");
}

// ---------------------------------------------------------------------------
// Several directories: each in turn, as if moddesc were run once for each.

TEST_F(ModdescCommandLine, EachDirectoryIsDescribedAsIfRunAlone) {
    std::string a = root + "/a", b = root + "/b", c = root + "/c";
    for (const std::string& d : {a, b, c}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (int i = 1; i <= 10; i++) writeBytes(a + "/m" + std::to_string(i) + ".mod", "A\r");
    writeBytes(a + "/file_id.diz", "a's old\r\n");
    writeBytes(a + "/FILE_ID.diz", "a's other\r\n");
    writeBytes(b + "/FILE_ID.DIZ", "b has no module\r\n");
    writeBytes(c + "/only.s3m", "C\r");
    RunResult r = run({a, b, "--", c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string tenLines;
    for (int i = 1; i <= 10; i++) tenLines += lineOf("MOD", "A");
    EXPECT_EQ(readBytes(a + "/FILE_ID.diz"), tenLines);
    EXPECT_EQ(readBytes(a + "/file_id.diz"), "a's old\r\n");
    EXPECT_EQ(readBytes(b + "/FILE_ID.DIZ"), "b has no module\r\n");
    // Nothing of a's run is left in c's: its own module, its own name.
    EXPECT_EQ(readBytes(c + "/FILE_ID.DIZ"), lineOf("S3M", "C"));
    EXPECT_EQ(namesIn(c), (std::vector<std::string>{"FILE_ID.DIZ", "only.s3m"}));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "the line about a's other description: " << r.err;
}

TEST_F(ModdescCommandLine, AFailingDirectoryIsToldAndTheOthersAreStillDone) {
    openToAll();
    std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
    for (const std::string& d : {a, b, c}) {
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
        chmod(d.c_str(), 0777);
        writeWithMode(d + "/song.mod", "In " + d.substr(d.size() - 1) + "\r", 0644);
    }
    chmod(b.c_str(), 0311);  // may be entered, not read
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({a, b, c}, unprivileged);
    expectOneErrorLine(r, b + ": Permission denied");
    EXPECT_NE(r.err.find("cannot read directory"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(a + "/FILE_ID.DIZ"), lineOf("MOD", "In a"));
    EXPECT_EQ(readBytes(c + "/FILE_ID.DIZ"), lineOf("MOD", "In c"));
    chmod(b.c_str(), 0755);
    EXPECT_FALSE(exists(b + "/FILE_ID.DIZ"));
}

TEST_F(ModdescCommandLine, EveryFailingDirectoryHasItsLineAndTheExitCodeIsTheWorst) {
    writeBytes(root + "/plain.txt", "x");
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("FILE_ID.DIZ"), "kept\r\n", 0444);
    std::string missing = root + "/missing";
    std::string plain = root + "/plain.txt";
    std::string good = root + "/good";
    ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
    writeBytes(good + "/b.mod", "Good\r");
    RunResult r = run({missing, good, plain, dir});
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> lines;
    std::stringstream err(r.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "moddesc: cannot read directory " + missing + ": No such file or directory");
    EXPECT_EQ(lines[1], "moddesc: cannot read directory " + plain + ": Not a directory");
    EXPECT_EQ(lines[2], "moddesc: cannot write " + at("FILE_ID.DIZ") + ": the file is read-only");
    EXPECT_EQ(readBytes(good + "/FILE_ID.DIZ"), lineOf("MOD", "Good"));
    EXPECT_EQ(description(), "kept\r\n");
}

// ---------------------------------------------------------------------------
// The command line.

TEST_F(ModdescCommandLine, UsageErrorsExitWithTwoAndWriteNothing) {
    writeBytes(at("a.mod"), "Title\r");
    RunOptions inDir;
    inDir.workDir = dir;
    // The whole command line is read first: an unknown option after a
    // directory does that directory no more than one before it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {dir, "-x"}, {"-x"}, {"--frobnicate"}, {dir, "--frobnicate", dir}, {"-h", dir}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = run(args, inDir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(ModdescCommandLine, HelpAndVersionPrintToStandardOutputAndWriteNothing) {
    writeBytes(at("a.mod"), "Title\r");
    RunOptions inDir;
    inDir.workDir = dir;
    RunResult help = runModdesc({"--help"}, inDir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: moddesc", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("[DIRECTORY...]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("mod,s3m,xm,it,mtm,stm,669,ptm,ult,far,amf or all"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("MAS_UTrack_V00 at 0"), std::string::npos) << help.out;
    // It is read in a terminal of 80 columns: no line is wider.
    std::istringstream helpLines(help.out);
    for (std::string line; std::getline(helpLines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(help.err, "");
    RunResult version = runModdesc({"--version"}, inDir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("moddesc ") + PX_VERSION + "\n");
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

// The help's table says what proves each format: for a MOD, every tag
// that makes its title field the title, and the channel counts.
TEST_F(ModdescCommandLine, TheHelpNamesEveryTagThatProvesAMod) {
    RunResult help = runModdesc({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    size_t row = help.out.find("\n  MOD ");
    ASSERT_NE(row, std::string::npos) << help.out;
    std::string rows = help.out.substr(row, help.out.find("\n  S3M ") - row);
    for (const char* tag : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA", "FEST", "TDZ1",
                            "TDZ2", "TDZ3", "1CHN-9CHN", "10CH-99CH"})
        EXPECT_NE(rows.find(tag), std::string::npos) << tag << " in:" << rows;
}

// An empty argument is a directory that fails, not the current one: a cron
// line "moddesc $DIR" with DIR unset must not write where cron runs.
TEST_F(ModdescCommandLine, AnEmptyDirectoryArgumentFailsAndTheOthersAreStillDone) {
    writeBytes(at("a.mod"), "Here\r");
    std::string good = root + "/good";
    ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
    writeBytes(good + "/b.mod", "Good\r");
    RunOptions inDir;
    inDir.workDir = dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{""}, {"", good}, {good, "--", ""}}) {
        SCOPED_TRACE(args.size());
        unlink((good + "/FILE_ID.DIZ").c_str());
        RunResult r = run(args, inDir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "moddesc: cannot read directory '': No such file or directory\n");
        EXPECT_FALSE(exists(at("FILE_ID.DIZ"))) << "written into the current directory";
        EXPECT_EQ(readBytes(good + "/FILE_ID.DIZ"), args.size() > 1 ? lineOf("MOD", "Good") : "");
    }
}

// A name from the command line or the directory reaches the terminal with
// every control code (C0, DEL, C1, bytes that are not UTF-8) shown as '?':
// no escape sequence, no bell, and no new line that would start a line
// that moddesc did not write.
TEST_F(ModdescCommandLine, ControlCodesInNamesShowAsQuestionMarks) {
    struct Case {
        std::string given;
        std::string shown;
    };
    for (const Case& c : {Case{"/nonexist/\x1b[2J\x1b]0;pwn\a", "/nonexist/?[2J?]0;pwn?"},
                          Case{"/nonexist/a\nmoddesc: all done", "/nonexist/a?moddesc: all done"},
                          Case{"/nonexist/\x7f\xc2\x9b"
                               "1m\x9b"
                               "2m\r",
                               "/nonexist/??1m?2m?"},
                          Case{"/nonexist/Gr\xc3\xbc\xc3\x9f"
                               "e",
                               "/nonexist/Gr\xc3\xbc\xc3\x9f"
                               "e"}}) {
        SCOPED_TRACE(c.shown);
        RunResult r = run({c.given});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "moddesc: cannot read directory " + c.shown + ": No such file or directory\n");
    }
    // A directory whose name holds a new line, and the name of the
    // description in it in the message that the write failed.
    std::string odd = root + "/up\nmoddesc: wrote\x1b[1A";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    writeBytes(odd + "/a.mod", "Title\r");
    writeWithMode(odd + "/FILE_ID.DIZ", "kept\r\n", 0444);
    RunResult r = run({odd, "--bogus-is-a-directory-after-this"});
    EXPECT_EQ(r.exitCode, 2) << "a usage error does no directory";
    EXPECT_EQ(r.err, "moddesc: unknown option --bogus-is-a-directory-after-this (try 'moddesc --help')\n");
    r = run({"-\x1b[2J"});
    EXPECT_EQ(r.err, "moddesc: unknown option -?[2J (try 'moddesc --help')\n");
    r = run({odd});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: cannot write " + root + "/up?moddesc: wrote?[1A/FILE_ID.DIZ: the file is read-only\n");
    EXPECT_EQ(readBytes(odd + "/FILE_ID.DIZ"), "kept\r\n");
}

// --help and --version that cannot be written are no success: standard
// output is a device beside the test's directory that is full as the full
// device is (made by root; skipped otherwise).
TEST_F(ModdescCommandLine, HelpAndVersionThatCannotBeWrittenExitWithOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const std::string full = root + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        PtyProgram program{.program = buildPath("moddesc"), .args = {option}, .workDir = dir};
        program.prepare = [full] {
            int handle = open(full.c_str(), O_WRONLY);
            if (handle < 0 || dup2(handle, 1) != 1) _exit(127);
        };
        PlainRun r = runWithoutTerminal(program, "", 10000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("moddesc: the ") + (option[2] == 'h' ? "help" : "version") +
                             " could not be written: No space left on device\n");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
}

}  // namespace
