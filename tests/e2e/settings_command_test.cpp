// pxsetup --get, --set and --apply as a script runs them: the built program
// without a terminal, and the editor on a pseudo-terminal showing what the
// script set, or holding the lock that refuses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Runs the built pxsetup against a private copy of the sample settings file and judges it by exit
// code, messages and the bytes left on disk. The fixture lays out a fresh directory for each test;
// one helper runs a script command to its end, while the others drive one editor session in that
// same directory, so both sides meet on one PX.DAT. The sample itself is only read and serves as
// the expected content after a refused change or a full round trip. Tests with an editor must see
// it exit before they expect a change to succeed.
const std::string samplePath = projectPath("sample/PX.DAT");

class ScriptedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        // With an empty dir the copy below would aim at /PX.DAT, so set-up stops here.
        ASSERT_FALSE(dir.empty());
        fs::copy_file(samplePath, dir + "/PX.DAT");
    }
    void TearDown() override {
        // The session goes before its working directory does; left to the destructor, it would
        // outlive the directory, since members are destroyed only after TearDown.
        editor.reset();
        removeTempDir(dir);
    }

    PlainRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return runWithoutTerminal(PtyProgram{.program = buildPath("pxsetup"), .args = args, .workDir = dir}, input);
    }

    void startEditor() {
        editor = std::make_unique<PtySession>();
        ASSERT_TRUE(editor->start({.program = buildPath("pxsetup"), .workDir = dir}));
        waitForScreen("[6] Exit DI-Zived");
    }
    void waitForScreen(const char* text) {
        ASSERT_TRUE(editor->waitForText(text)) << text << "\n" << editor->screenText();
        // The awaited text can appear while the rest of the page is still being drawn, and callers
        // read other rows right after this.
        ASSERT_TRUE(editor->waitForRest()) << editor->screenText();
    }
    // The screen left does not show the text, so that only the next does.
    void press(const std::string& keys, const char* nextScreen) {
        // Were the text already on the old screen, the wait below would succeed at once and prove
        // nothing about the keys.
        ASSERT_FALSE(editor->screenContains(nextScreen)) << nextScreen << "\n" << editor->screenText();
        editor->send(keys);
        waitForScreen(nextScreen);
    }

    std::string dir;
    std::unique_ptr<PtySession> editor;
};

TEST_F(ScriptedSettings, ThreeFieldsSetFromAScriptShowOnTheirPages) {
    // Names match in any letter case, as "rejected extension 9" shows. Values follow their field:
    // the path and the extension come back in upper case, the command line keeps its "-y".
    PlainRun set = run({"--set", "Path to SLMAIL=d:\\bbs\\mail", "rejected extension 9=scr",
                        "Archive type 2 integrity command line=ARJ T -y %1"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "");
    PlainRun got = run({"--get", "path to slmail"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "D:\\BBS\\MAIL\n");

    startEditor();
    // In the main menu a digit only moves the bar and Enter opens the item; the submenus further
    // down open on the single key.
    press(std::string("3") + xterm::enter, "Path Setup Page");
    // Comparing all that follows column 23 also catches leftovers behind the value. A row shorter
    // than 23 characters makes substr throw, which fails the test too.
    EXPECT_EQ(editor->rowText(8).substr(23), "D:\\BBS\\MAIL");
    press(xterm::esc, "[6] Exit DI-Zived");
    press(std::string("5") + xterm::enter, "<F>ilenames to Reject");
    press("e", "Extensions that will be rejected Setup Page");
    EXPECT_EQ(editor->rowText(10).substr(23), "SCR");
    press(xterm::esc, "<F>ilenames to Reject");
    press(xterm::esc, "[6] Exit DI-Zived");
    press(std::string("4") + xterm::enter, "Compression/Decompression/Integrity Setup Page");
    press("2", "External Installation Setup Page");
    EXPECT_EQ(editor->rowText(12).substr(23), "ARJ T -y %1");
    press(xterm::esc, "Compression/Decompression/Integrity Setup Page");
    press(xterm::esc, "[6] Exit DI-Zived");
    press(xterm::esc, "<S>ave Changes or <A>bort");
    // Sent directly, not through press, because the program ends here and no next screen comes.
    editor->send("a");
    ASSERT_TRUE(editor->waitForExit());
    EXPECT_EQ(editor->exitCode(), 0);
}

TEST_F(ScriptedSettings, ListingPipedIntoApplyMakesTheSameFile) {
    // B starts as other settings; the listing of the sample makes it the
    // sample byte for byte.
    PlainRun other = run({"--set", "--create", "Virus scanner command line=OTHER", "Preserved value 1=7", "B.DAT"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    PlainRun print = run({"--print", "PX.DAT"});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    PlainRun apply = run({"--apply", "-", "B.DAT"}, print.out);
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_EQ(readBytes(dir + "/B.DAT"), readBytes(samplePath));
    // The same from a listing file, into a file made by --apply itself.
    writeBytes(dir + "/node.txt", print.out);
    // C.DAT starts with no settings, so equal bytes show that the listing carries all the sample
    // holds. B.DAT shows instead that differing values are replaced.
    PlainRun created = run({"--apply", "node.txt", "C.DAT", "--create"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(readBytes(dir + "/C.DAT"), readBytes(samplePath));
}

TEST_F(ScriptedSettings, RefusedAssignmentLeavesTheFileAsItWas) {
    // The time catches a rewrite that happens to leave the same bytes.
    auto before = fs::last_write_time(dir + "/PX.DAT");
    // The first and last cases pair a good assignment with a bad one: the good one must not be
    // written either. 65536 is one more than 16 bits hold, entry 99 lies beyond the 22 of the
    // list, and "oops" has no '=' yet is not the last argument, so it cannot be the FILE.
    const std::vector<std::vector<std::string>> refused = {
        {"--set", "Path to SLMAIL=C:\\NEW", "Recompress extension=ZIP2"},
        {"--set", "Archive type 1 extension=Z\xe2\x82\xac"},
        {"--set", "Preserved value 1=65536"},
        {"--set", "Rejected file name 99=X"},
        {"--set", "Path to SLMAIL=C:\\NEW", "oops", "PX.DAT"},
    };
    for (const auto& args : refused) {
        PlainRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args[1];
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(dir + "/PX.DAT"), readBytes(samplePath)) << args[1];
    }
    PlainRun listing = run({"--apply", "-"}, "Path to SLMAIL: \"C:\\NEW\"\nDelete command line \"DEL\"\n");
    EXPECT_EQ(listing.exitCode, 2);
    EXPECT_NE(listing.err.find("line 2: "), std::string::npos) << listing.err;
    EXPECT_EQ(readBytes(dir + "/PX.DAT"), readBytes(samplePath));
    EXPECT_EQ(fs::last_write_time(dir + "/PX.DAT"), before);
}

// A listing whose first line never ends (a FIFO that a writer keeps
// filling with zero bytes) is refused at once as too long, not read for
// ever.
TEST_F(ScriptedSettings, EndlessLineIsRefusedWithoutReadingItAll) {
    const std::string endless = dir + "/endless.txt";
    ASSERT_EQ(mkfifo(endless.c_str(), 0600), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Writes until the reader is gone (the broken pipe ends it).
        int handle = open(endless.c_str(), O_WRONLY);
        const std::string zeros(65536, '\0');
        while (handle >= 0 && write(handle, zeros.data(), zeros.size()) > 0) {}
        // Leaves the forked copy without running the test program's exit handlers or flushing its
        // buffered output a second time.
        _exit(0);
    }
    PlainRun r = runWithoutTerminal(
        PtyProgram{.program = buildPath("pxsetup"), .args = {"--apply", endless}, .workDir = dir}, "", 5000);
    // A writer still waiting for a reader, or still writing, is ended.
    kill(writer, SIGKILL);
    // Reaping comes after the kill: until then the process number still belongs to the writer,
    // even if it has already ended, so the signal cannot reach another process.
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.exitCode, 2) << "did not end: " << r.termSignal;
    EXPECT_NE(r.err.find("line 1: not a line of the listing: longer than 2048 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir + "/PX.DAT"), readBytes(samplePath));
}

TEST_F(ScriptedSettings, RefusedWhileAnEditorEditsTheFile) {
    startEditor();
    // The refusal names the holder: its program, process and user.
    const struct passwd* user = getpwuid(geteuid());
    // Built after the editor has started, as it needs its process number. A user without a
    // password entry is expected as the bare number.
    std::string holder = "pxsetup (process " + std::to_string(editor->pid()) + ", user " +
                         (user != nullptr ? user->pw_name : std::to_string(geteuid())) + ")";
    // The default file, the same file by its absolute path, and a listing: the lock must hold
    // however the file is named.
    const std::vector<std::vector<std::string>> changes = {
        {"--set", "Path to SLMAIL=C:\\NEW"},
        {"--set", "Path to SLMAIL=C:\\NEW", dir + "/PX.DAT"},
        {"--apply", "-"},
    };
    for (const auto& args : changes) {
        PlainRun r = run(args, "Path to SLMAIL: \"C:\\NEW\"\n");
        // Exit 1, not 2: the assignment is well formed and only the lock stands in its way.
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_NE(r.err.find(" is being edited by " + holder + "; nothing was written\n"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(dir + "/PX.DAT"), readBytes(samplePath));
    }
    // Reading is never refused.
    EXPECT_EQ(run({"--get", "Path to SLMAIL"}).out, "C:\\SLMAIL\n");
    press(xterm::esc, "<S>ave Changes or <A>bort");
    editor->send("a");
    // The lock may be held until the process is gone, so the retry waits for the exit. It repeats
    // a refused assignment, which must now succeed.
    ASSERT_TRUE(editor->waitForExit());
    PlainRun after = run({"--set", "Path to SLMAIL=C:\\NEW"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(run({"--get", "Path to SLMAIL"}).out, "C:\\NEW\n");
}

// An append-only directory lets no name go: every --set writes PX.DAT in
// place and a new file is linked in whole, so the directory holds the
// settings files and nothing else however often it is saved.
TEST_F(ScriptedSettings, SavesInAnAppendOnlyDirectoryLeaveNothingElse) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a directory append-only";
    if (!keepEveryName(dir)) GTEST_SKIP() << "the temporary directory's file system has no append-only directories";
    for (const char* value : {"R1", "R2", "R3"}) {
        SCOPED_TRACE(value);
        PlainRun set = run({"--set", std::string("Path for Rejects=") + value});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(set.err, "");
        PlainRun got = run({"--get", "Path for Rejects"});
        EXPECT_EQ(got.out, std::string(value) + "\n");
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"PX.DAT"});
    }
    PlainRun created = run({"--set", "--create", "Path for Rejects=N", "NODE2.DAT"});
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"NODE2.DAT", "PX.DAT"}));
    acceptNewFiles(dir);
}

// --set by a user who cannot give files away, on root's PX.DAT with a
// second name in a directory anyone may write: the other name may be any
// file a stranger linked there, so the name gets a file of the user's own
// and the other name keeps the old settings, as --set says. In a sticky
// directory no file of the user's may take the name of root's: nothing
// is written, and --set says why.
TEST_F(ScriptedSettings, SetByAnotherUserWhereAnyoneMayLinkGivesTheNameAFileOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "root's file and the run as another user need root";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string node = dir + "/node";
    const std::string sample = readBytes(samplePath);
    const std::string program = copyEveryoneMayRun(buildPath("pxsetup"), dir);
    ASSERT_FALSE(program.empty());
    struct Case {
        const char* what;
        mode_t mode;
        int code;
        std::string err;
        bool saved;
    };
    const Case cases[] = {
        {"a directory anyone may write", 0777, 0,
         "pxsetup: " + node + "/PX.DAT was saved as a file of its own: its other hard links keep the old settings\n",
         true},
        {"a sticky directory anyone may write", 01777, 1,
         "pxsetup: " + node +
             "/PX.DAT was not saved: it has other hard links, and the directory lets no new file take its name\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(node);
        ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
        fs::copy_file(samplePath, node + "/PX.DAT");
        ASSERT_EQ(chmod((node + "/PX.DAT").c_str(), 0666), 0);
        ASSERT_EQ(link((node + "/PX.DAT").c_str(), (node + "/OTHER.DAT").c_str()), 0);
        PlainRun set = runWithoutTerminal({.program = program,
                                           .args = {"--set", "Path for Rejects=R", node + "/PX.DAT"},
                                           .workDir = dir,
                                           .prepare = [] {
                                               if (!becomeUnprivileged()) _exit(126);
                                           }});
        EXPECT_EQ(set.exitCode, c.code);
        EXPECT_EQ(set.err, c.err);
        EXPECT_EQ(readBytes(node + "/OTHER.DAT"), sample);
        struct stat info {};
        ASSERT_EQ(stat((node + "/PX.DAT").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.saved ? unprivilegedId : 0u);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
        PlainRun got = run({"--get", "Path for Rejects", node + "/PX.DAT"});
        EXPECT_EQ(got.out, c.saved ? "R\n" : run({"--get", "Path for Rejects", samplePath}).out);
    }
}

TEST_F(ScriptedSettings, HelpTellsOfEachWithAnExample) {
    PlainRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The entries with two leading spaces and an opening quote match only the examples, since the
    // usage lines have NAME there.
    for (const char* text : {"pxsetup --get NAME [FILE]", "pxsetup --set [--create] NAME=VALUE... [FILE]",
                             "pxsetup --apply [--create] LISTING [FILE]", "  pxsetup --get \"", "  pxsetup --set \"",
                             "| pxsetup --apply - "})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

}  // namespace
