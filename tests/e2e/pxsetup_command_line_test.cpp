// pxsetup's command line, run without a terminal: --help, --version and
// --print need none, and a wrong argument is a usage error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/px_dat.h"

namespace {

struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* inOut = "";  // a text standard output must hold ("" for none)
    const char* inErr = "";  // a text standard error must hold ("" for none)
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
    // A directory given as the listing opens but cannot be read.
    ASSERT_EQ(mkdir((dir + "/listings").c_str(), 0755), 0);
    const Case cases[] = {
        {.args = {"--help"}, .exitCode = 0, .inOut = "pxsetup --print [FILE]"},
        {.args = {"--version"}, .exitCode = 0, .inOut = "pxsetup 1."},
        {.args = {"--print"}, .exitCode = 0, .inOut = "\"SCAN %3\""},
        {.args = {"--print", "px.dat"}, .exitCode = 0, .inOut = "\"CRACK.ZIP\""},
        {.args = {"--print", "missing.dat"}, .exitCode = 1, .inErr = "missing.dat"},
        {.args = {"--edit"}, .exitCode = 2, .inErr = "--edit"},
        {.args = {"--help", "extra"}, .exitCode = 2, .inErr = "extra"},
        {.args = {"--print", "a", "b"}, .exitCode = 2, .inErr = "'b'"},
        {.args = {"foo", "bar"}, .exitCode = 2, .inErr = "'bar'"},
        {.args = {"--print", "--get", "x"}, .exitCode = 2, .inErr = "'--get'"},
        {.args = {"--get"}, .exitCode = 2, .inErr = "--get needs a NAME"},
        {.args = {"--get", "Path to SLMAIL", "px.dat", "more"}, .exitCode = 2, .inErr = "'more'"},
        {.args = {"--get", "--create", "Path to SLMAIL"}, .exitCode = 2, .inErr = "'--create'"},
        {.args = {"--set"}, .exitCode = 2, .inErr = "--set needs NAME=VALUE"},
        {.args = {"--set", "px.dat"}, .exitCode = 2, .inErr = "--set needs NAME=VALUE"},
        {.args = {"--apply"}, .exitCode = 2, .inErr = "--apply needs a LISTING"},
        {.args = {"--apply", "a", "b", "c"}, .exitCode = 2, .inErr = "'c'"},
        {.args = {"--create", "--print"}, .exitCode = 2, .inErr = "'--create'"},
        {.args = {"--get", "Rejected file name 1"}, .exitCode = 0, .inOut = "CRACK.ZIP\n"},
        {.args = {"--get", "Preserved value 1", "px.dat"}, .exitCode = 0, .inOut = "258 (0x0102)\n"},
        {.args = {"--get", "Path to SLMAIL", "missing.dat"}, .exitCode = 1, .inErr = "cannot read missing.dat"},
        {.args = {"--set", "Path to SLMAIL=x", "missing.dat"}, .exitCode = 1, .inErr = "--create makes a new one"},
        {.args = {"--apply", "missing.txt"},
         .exitCode = 1,
         .inErr = "cannot read missing.txt: No such file or directory\n"},
        {.args = {"--apply", "listings"}, .exitCode = 1, .inErr = "pxsetup: cannot read listings: Is a directory\n"},
        {.args = {"--apply", "listings/", "px.dat"},
         .exitCode = 1,
         .inErr = "pxsetup: cannot read listings/: Is a directory\n"},
    };
    for (const Case& c : cases) {
        std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        PlainRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        if (*c.inOut)
            EXPECT_NE(r.out.find(c.inOut), std::string::npos) << shown << "\n" << r.out;
        else
            EXPECT_EQ(r.out, "") << shown;
        if (*c.inErr)
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << shown << "\n" << r.err;
        else
            EXPECT_EQ(r.err, "") << shown;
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

// A FILE that begins with '-' is a mistyped option, never a file to make or
// read: exit 2 and nothing written. ./ before it names the file.
TEST_F(CommandLine, AFileThatBeginsWithADashIsAUsageError) {
    const Case cases[] = {
        {.args = {"--set", "Path to SLMAIL=y", "--create", "--bogus"},
         .exitCode = 2,
         .inErr = "unknown argument '--bogus'"},
        {.args = {"--set", "Path to SLMAIL=y", "-"}, .exitCode = 2, .inErr = "unknown argument '-'"},
        {.args = {"--set", "--create", "Path to SLMAIL=y", "-f"}, .exitCode = 2, .inErr = "unknown argument '-f'"},
        {.args = {"--apply", "--create", "-", "--bogus"}, .exitCode = 2, .inErr = "unknown argument '--bogus'"},
        {.args = {"--print", "--bogus"}, .exitCode = 2, .inErr = "unknown argument '--bogus'"},
        {.args = {"--print", "-"}, .exitCode = 2, .inErr = "unknown argument '-'"},
        {.args = {"--get", "Path to SLMAIL", "-x"}, .exitCode = 2, .inErr = "unknown argument '-x'"},
    };
    for (const Case& c : cases) {
        std::string shown = c.args[0] + " ... " + c.args.back();
        PlainRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, std::string("pxsetup: ") + c.inErr + " (try 'pxsetup --help')\n") << shown;
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"px.dat"}) << shown;
    }
    PlainRun made = run({"--set", "Path to SLMAIL=y", "--create", "./--bogus"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    PlainRun got = run({"--get", "Path to SLMAIL", "./--bogus"});
    EXPECT_EQ(got.out, "Y\n") << got.err;
    PlainRun listed = run({"--print", "./--bogus"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    PlainRun help = run({"--help"});
    EXPECT_NE(help.out.find("begins with -"), std::string::npos) << help.out;
}

// Whether text holds what a terminal would act on: a control code other
// than the new lines that end the messages (C0, DEL, C1 as UTF-8), or a
// byte that starts no whole UTF-8 sequence (a lone C1 byte among them).
bool holdsRawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') continue;
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte < 0x80) continue;
        size_t more = byte >= 0xC2 && byte <= 0xDF   ? 1
                      : byte >= 0xE0 && byte <= 0xEF ? 2
                      : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                     : 0;
        if (more == 0 || i + more >= text.size()) return true;
        for (size_t k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return true;
        // C1 as UTF-8: C2 80 to C2 9F.
        if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
        i += more;
    }
    return false;
}

// Every name and argument that a message of the settings commands repeats
// (a file, a listing, a field's name, an argument, a value) shows its
// control codes as '?': no escape sequence reaches the terminal, and a new
// line in a name starts no line. The names hold an escape sequence, a new
// line, a bell, DEL, and CSI as UTF-8 and as a lone byte.
TEST_F(CommandLine, ControlCodesInNamesAndArgumentsShowAsQuestionMarks) {
    const std::string name =
        "\x1b[2Jx\ny\a\x7f\xc2\x9b\x9b"
        "1m";
    const std::string shown = "?[2Jx?y????1m";
    // A line of a listing ends at a new line: a carriage return stands in.
    const std::string inLine =
        "\x1b[2Jx\ry\a\x7f\xc2\x9b\x9b"
        "1m";
    const std::string given = "nodir/" + name;
    const std::string missing = ": No such file or directory";
    const std::string notNumber =
        "\" is not a number from 0 to 65535 (decimal, 0x and hexadecimal, or as --print "
        "writes it)\n";
    const std::string unknown = "\" (pxsetup --print lists the names)\n";
    const std::string nothing = "pxsetup: nothing was written\n";
    ASSERT_EQ(mkdir((dir + "/" + name + ".d").c_str(), 0755), 0);
    struct Named {
        std::vector<std::string> args;
        std::string input = "";  // standard input
        int exitCode;
        std::string err;
    };
    const Named cases[] = {
        // The settings file and the listing.
        {.args = {"--print", given}, .exitCode = 1, .err = "pxsetup: cannot read nodir/" + shown + missing + "\n"},
        {.args = {"--get", "Path to SLMAIL", given},
         .exitCode = 1,
         .err = "pxsetup: cannot read nodir/" + shown + missing + "\n"},
        {.args = {"--set", "Path to SLMAIL=y", given},
         .exitCode = 1,
         .err = "pxsetup: cannot read nodir/" + shown + missing + "\n"},
        {.args = {"--apply", given}, .exitCode = 1, .err = "pxsetup: cannot read nodir/" + shown + missing + "\n"},
        {.args = {"--apply", name + ".d"},
         .exitCode = 1,
         .err = "pxsetup: cannot read " + shown + ".d: Is a directory\n"},
        // A field's name, an argument, a value.
        {.args = {"--get", name}, .exitCode = 2, .err = "pxsetup: no field is named \"" + shown + unknown},
        {.args = {"--set", name + "=y", "px.dat"},
         .exitCode = 2,
         .err = "pxsetup: no field is named \"" + shown + unknown + nothing},
        {.args = {"--set", name, "px.dat"},
         .exitCode = 2,
         .err = "pxsetup: \"" + shown + "\" is not NAME=VALUE\n" + nothing},
        {.args = {"--set", "Preserved value 1=" + name, "px.dat"},
         .exitCode = 2,
         .err = "pxsetup: Preserved value 1: \"" + shown + notNumber + nothing},
        // The same in the lines of a listing; a text shows the glyph of
        // its first control code in place of the code.
        {.args = {"--apply", "-", "px.dat"},
         .input = inLine + ": \"x\"\nPreserved value 1: " + inLine + "\nPath to SLMAIL: \"" + inLine + "\"\n",
         .exitCode = 2,
         .err = "pxsetup: line 1: no field is named \"" + shown + unknown + "pxsetup: line 2: Preserved value 1: \"" +
                shown + notNumber +
                "pxsetup: line 3: Path to SLMAIL: control character U+001B; code 0x1B is written as \xe2\x86\x90 "
                "(U+2190), as --print writes it\n" +
                nothing},
        // Usage errors.
        {.args = {"--\x1b]0;pwn\a"},
         .exitCode = 2,
         .err = "pxsetup: unknown argument '--?]0;pwn?' (try 'pxsetup --help')\n"},
        {.args = {"--print", "px.dat", name},
         .exitCode = 2,
         .err = "pxsetup: unknown argument '" + shown + "' (try 'pxsetup --help')\n"},
    };
    for (const Named& c : cases) {
        std::string what = c.args[0] + " " + c.args.back().substr(0, 10);
        PlainRun r =
            runWithoutTerminal(PtyProgram{.program = buildPath("pxsetup"), .args = c.args, .workDir = dir}, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_FALSE(holdsRawControl(r.err)) << what;
    }
    // The file being edited, named in the refusal of the lock (here the
    // test's own lock on the directory).
    writeBytes(dir + "/" + name + ".dat", readBytes(dir + "/px.dat"));
    int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    PlainRun held = run({"--set", "Path to SLMAIL=y", name + ".dat"});
    close(lock);
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_EQ(held.err.rfind("pxsetup: " + shown + ".dat is being edited by ", 0), 0u) << held.err;
    EXPECT_FALSE(holdsRawControl(held.err)) << held.err;
}

// The reason of a refusal names the file too: a link of another user,
// which neither the load nor the save follows.
TEST_F(CommandLine, AFileNamedInTheReasonOfAFailedSaveShowsNoControlCode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
    const std::string link = "x\x1b[2J\n.dat";
    ASSERT_EQ(symlink("px.dat", (dir + "/" + link).c_str()), 0);
    ASSERT_EQ(lchown((dir + "/" + link).c_str(), 65534, 65534), 0);
    PlainRun r = run({"--set", "Path to SLMAIL=y", "./" + link});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "pxsetup: cannot read ./x?[2J?.dat: x?[2J?.dat is a symbolic link of another user, not followed\n");
}

// --help, --version, the listing of --print and the value of --get that
// cannot be written are no success: standard output is a device of the
// test's own directory that is full as the full device is (made by root;
// skipped otherwise).
TEST_F(CommandLine, OutputThatCannotBeWrittenExitsWithOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const std::string full = dir + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const struct {
        std::vector<std::string> args;
        const char* what;
    } cases[] = {
        {{"--help"}, "help"},
        {{"--version"}, "version"},
        {{"--print"}, "listing"},
        {{"--print", "px.dat"}, "listing"},
        {{"--get", "Virus scanner command line"}, "value"},
        {{"--get", "Preserved value 1", "px.dat"}, "value"},
    };
    for (const auto& c : cases) {
        PtyProgram program{.program = buildPath("pxsetup"), .args = c.args, .workDir = dir};
        program.prepare = [full] {
            int handle = open(full.c_str(), O_WRONLY);
            if (handle < 0 || dup2(handle, 1) != 1) _exit(127);
        };
        PlainRun r = runWithoutTerminal(program);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.err, std::string("pxsetup: the ") + c.what + " could not be written: No space left on device\n")
            << c.args[0];
    }
}

// A settings file that is a FIFO, a device or a link to one holds no
// settings: every script option says so and exits 1, without waiting on it
// and without writing anything. The devices are made in the test's own
// directory as the zero and null devices are (by root; else the FIFOs
// alone).
TEST_F(CommandLine, ScriptOptionsRefuseWhatIsNotAnOrdinaryFile) {
    ASSERT_EQ(mkfifo((dir + "/PX.DAT").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "/held.dat").c_str(), 0644), 0);
    ASSERT_EQ(symlink("held.dat", (dir + "/to-fifo.dat").c_str()), 0);
    // A writer that never writes: a read of the FIFO would wait for ever.
    int writer = open((dir + "/held.dat").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    writeBytes(dir + "/listing.txt", "Path to SLMAIL:   \"x\"\n");
    const std::vector<std::vector<std::string>> options = {
        {"--print"}, {"--get", "Path to SLMAIL"}, {"--set", "Path to SLMAIL=x"}, {"--apply", "listing.txt"}};
    struct Named {
        const char* file;  // nullptr: PX.DAT of the directory
        const char* shown;
    };
    std::vector<Named> files = {
        {nullptr, "PX.DAT"}, {"PX.DAT", "PX.DAT"}, {"held.dat", "held.dat"}, {"to-fifo.dat", "to-fifo.dat"}};
    std::vector<std::string> names = {"PX.DAT", "held.dat", "listing.txt", "px.dat", "to-fifo.dat"};
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir + "/zero.dev").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        ASSERT_EQ(mknod((dir + "/null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(symlink("zero.dev", (dir + "/zero.dat").c_str()), 0);
        files.push_back({"zero.dat", "zero.dat"});
        files.push_back({"null.dev", "null.dev"});
        names = {"PX.DAT", "held.dat", "listing.txt", "null.dev", "px.dat", "to-fifo.dat", "zero.dat", "zero.dev"};
    }
    for (const Named& f : files) {
        for (const std::vector<std::string>& option : options) {
            std::vector<std::string> args = option;
            if (f.file != nullptr) args.push_back(f.file);
            std::string shown = args[0] + " " + f.shown;
            PlainRun r = run(args);
            EXPECT_EQ(r.exitCode, 1) << shown;
            EXPECT_EQ(r.out, "") << shown;
            EXPECT_EQ(r.err, std::string("pxsetup: cannot read ") + f.shown + ": it is not an ordinary file\n")
                << shown;
        }
    }
    close(writer);
    EXPECT_EQ(namesIn(dir), names);
    if (geteuid() == 0) {
        struct stat info {};
        ASSERT_EQ(lstat((dir + "/null.dev").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(info.st_rdev, makedev(1, 3));
    }
}

// A file that will not be written is refused before any lock is looked
// at: with the directory locked by another editor (here the test's own
// lock, of the same user), a FIFO, a directory at the name and a refused
// link are said for what they are, not as a file being edited; a run that
// will write still meets the lock.
TEST_F(CommandLine, WhatWillNotBeWrittenIsRefusedBeforeTheLock) {
    ASSERT_EQ(mkfifo((dir + "/fifo.dat").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.dat", (dir + "/to-fifo.dat").c_str()), 0);
    writeBytes(dir + "/listing.txt", "Path to SLMAIL:   \"x\"\n");
    int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    struct Refusal {
        const char* file;
        const char* err;
    };
    std::vector<Refusal> refusals = {
        {"fifo.dat", "pxsetup: cannot read fifo.dat: it is not an ordinary file\n"},
        {"to-fifo.dat", "pxsetup: cannot read to-fifo.dat: it is not an ordinary file\n"},
    };
    if (geteuid() == 0) {
        ASSERT_EQ(symlink("px.dat", (dir + "/strangers.dat").c_str()), 0);
        ASSERT_EQ(lchown((dir + "/strangers.dat").c_str(), 65534, 65534), 0);
        refusals.push_back({"strangers.dat",
                            "pxsetup: cannot read strangers.dat: strangers.dat is a symbolic link "
                            "of another user, not followed\n"});
    }
    for (const Refusal& r : refusals) {
        for (const char* option : {"--set", "--apply"}) {
            std::vector<std::string> args = {
                option, std::string(option) == "--set" ? "Path to SLMAIL=x" : "listing.txt", r.file};
            PlainRun run = this->run(args);
            EXPECT_EQ(run.exitCode, 1) << option << " " << r.file;
            EXPECT_EQ(run.err, r.err) << option << " " << r.file;
        }
    }
    PlainRun held = run({"--set", "Path to SLMAIL=x", "px.dat"});
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_NE(held.err.find("is being edited"), std::string::npos) << held.err;
    close(lock);
}

// The editor given a stranger's link that leads to what is not theirs says
// so and ends before it locks anything or takes the terminal, for a link to
// a directory and a link to a file alike; nothing is written anywhere.
TEST_F(CommandLine, EditorRefusesAStrangersLinkBeforeItStarts) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
    ASSERT_EQ(mkdir((dir + "/node").c_str(), 0755), 0);
    writeBytes(dir + "/node/PX.DAT", readBytes(dir + "/px.dat"));
    for (const char* link : {"node-link", "file-link.dat"}) {
        const bool toDirectory = std::string(link) == "node-link";
        ASSERT_EQ(symlink(toDirectory ? "node" : "px.dat", (dir + "/" + link).c_str()), 0);
        ASSERT_EQ(lchown((dir + "/" + link).c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* argument;
        const char* err;
    };
    const Case cases[] = {
        {"node-link",
         "pxsetup: cannot edit node-link/PX.DAT: node-link is a symbolic link of another user, "
         "not followed\n"},
        {"node-link/",
         "pxsetup: cannot edit node-link/PX.DAT: node-link is a symbolic link of another user, "
         "not followed\n"},
        {"file-link.dat",
         "pxsetup: cannot edit file-link.dat: file-link.dat is a symbolic link of another user, "
         "not followed\n"},
    };
    for (const Case& c : cases) {
        // A terminal is not even needed to hear it.
        PlainRun r = run({c.argument});
        EXPECT_EQ(r.exitCode, 1) << c.argument;
        EXPECT_EQ(r.err, c.err) << c.argument;
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"file-link.dat", "node", "node-link", "px.dat"}));
    EXPECT_EQ(namesIn(dir + "/node"), std::vector<std::string>{"PX.DAT"});
}

// A name that ends in a slash is a directory, and a FILE needs a directory
// that is there: what names none is refused before the editor locks or
// takes the terminal (no terminal is needed to hear it), and nothing is
// made; an empty name is no file at all, for every action.
TEST_F(CommandLine, FileAndDirectoryArgumentsMeanWhatTheySay) {
    writeBytes(dir + "/f.dat", readBytes(dir + "/px.dat"));
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    struct Refusal {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    };
    const Refusal refusals[] = {
        {{"nodir/"}, 1, "pxsetup: cannot edit nodir/PX.DAT: No such file or directory\n"},
        {{"nodir//"}, 1, "pxsetup: cannot edit nodir/PX.DAT: No such file or directory\n"},
        {{"sub/nodir/"}, 1, "pxsetup: cannot edit sub/nodir/PX.DAT: No such file or directory\n"},
        {{"f.dat/"}, 1, "pxsetup: cannot edit f.dat/PX.DAT: Not a directory\n"},
        {{"missing/x.dat"}, 1, "pxsetup: cannot edit missing/x.dat: No such file or directory\n"},
        {{"f.dat/x.dat"}, 1, "pxsetup: cannot edit f.dat/x.dat: Not a directory\n"},
        {{""}, 2, "pxsetup: unknown argument '' (try 'pxsetup --help')\n"},
        {{"--print", ""}, 2, "pxsetup: unknown argument '' (try 'pxsetup --help')\n"},
        {{"--get", "Path to SLMAIL", ""}, 2, "pxsetup: unknown argument '' (try 'pxsetup --help')\n"},
        {{"--set", "Path to SLMAIL=x", ""}, 2, "pxsetup: unknown argument '' (try 'pxsetup --help')\n"},
    };
    for (const Refusal& r : refusals) {
        PlainRun run = this->run(r.args);
        EXPECT_EQ(run.exitCode, r.exitCode) << "'" << r.args.back() << "'";
        EXPECT_EQ(run.err, r.err) << "'" << r.args.back() << "'";
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"f.dat", "px.dat", "sub"}));
    EXPECT_EQ(namesIn(dir + "/sub"), std::vector<std::string>{});
    EXPECT_EQ(readBytes(dir + "/f.dat"), readBytes(dir + "/px.dat"));
    // After --, a FILE may begin with a dash.
    writeBytes(dir + "/-odd.dat", readBytes(dir + "/px.dat"));
    PlainRun odd = run({"--print", "--", "-odd.dat"});
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_EQ(odd.out, run({"--print", "px.dat"}).out);
    // A directory given with its slash is the place of its PX.DAT.
    PlainRun listed = run({"--print", "sub/"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, "pxsetup: cannot read sub/PX.DAT: No such file or directory\n");
}

}  // namespace

// A script sets every entry of the three lists in one call: 66 assignments
// and the file, all written in one save.
TEST_F(CommandLine, SetTakesEveryListEntryInOneCall) {
    std::vector<std::string> args = {"--set"};
    PxDat expected;
    for (int entry = 1; entry <= 22; entry++) {
        std::string n = std::to_string(entry);
        args.push_back("Rejected extension " + n + "=e" + n);
        args.push_back("Rejected file name " + n + "=file" + n + ".zip");
        args.push_back("Accepted extension " + n + "=a" + n);
        expected.texts[6 + entry] = "E" + n;
        expected.texts[28 + entry] = "FILE" + n + ".ZIP";
        expected.texts[50 + entry] = "A" + n;
    }
    args.push_back("fresh.dat");
    ASSERT_EQ(args.size(), 68u);
    args.insert(args.begin() + 1, "--create");
    PlainRun r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(dir + "/fresh.dat"), pxDatBytesOf(expected));
}
