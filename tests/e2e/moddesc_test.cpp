// moddesc as a user runs it: the built program on temporary directories,
// without a terminal (a new session, standard input from /dev/null), its
// standard output, standard error and exit code captured.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"

namespace fs = std::filesystem;

namespace {

// The user a test runs moddesc as when permission bits must bind: nobody
// when the tests run as root (root passes every permission check), the
// test's own user otherwise.
constexpr uid_t nobodyId = 65534;

struct RunOptions {
    std::string program = buildPath("moddesc");
    std::string workDir{};
    mode_t umask = 022;
    bool unprivileged = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

using RunResult = PlainRun;  // exitCode -1: killed or did not end in time

// Runs moddesc (build/moddesc unless told otherwise) with the arguments,
// without a terminal and with nothing on standard input; kills it after 10
// seconds (so a program that blocks shows as a failure, not as a hung test).
RunResult runModdesc(const std::vector<std::string>& args, const RunOptions& options = {}) {
    PtyProgram program{.program = options.program, .args = args, .workDir = options.workDir};
    program.prepare = [&options] {
        umask(options.umask);
        if (options.fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (options.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(nobodyId) != 0 || setuid(nobodyId) != 0) _exit(127);
        }
    };
    return runWithoutTerminal(program, "", 10000);
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in the directory, in the order readdir gives them.
std::vector<std::string> directoryOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::vector<std::string> sortedNames(const std::string& dir) {
    std::vector<std::string> names = directoryOrder(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWithNoCase(const std::string& name, const std::string& end) {
    if (name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); i++)
        if (std::toupper(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
}

// A line of FILE_ID.DIZ as the format table gives it: type, ": ", the title
// in double quotes, ".", CR LF.
std::string lineOf(const std::string& type, const std::string& title) {
    return type + ": \"" + title + "\".\r\n";
}

class Moddesc : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/moddesc-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dir = root + "/mods";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::all, ignored);
        fs::remove_all(root, ignored);
    }
    // Lets the unprivileged user reach the fixture.
    void openToAll() {
        chmod(root.c_str(), 0755);
        chmod(dir.c_str(), 0777);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string description() const { return readFile(at("FILE_ID.DIZ")); }
    // The unprivileged user may have no way into the build tree (a checkout
    // under /root is mode 0700), so a run as that user starts a copy of the
    // program in the fixture's root, which openToAll() opens to everyone.
    std::string reachableProgram() const {
        std::string copy = root + "/moddesc";
        std::error_code error;
        fs::copy_file(buildPath("moddesc"), copy, fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << "cannot copy moddesc to " << copy << ": " << error.message();
        chmod(copy.c_str(), 0755);
        return copy;
    }
    // Runs moddesc on the directory; every run keeps standard output silent.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
        RunOptions chosen = options;
        if (chosen.unprivileged && geteuid() == 0) chosen.program = reachableProgram();
        RunResult r = runModdesc(args, chosen);
        EXPECT_EQ(r.out, "") << "standard output must stay silent";
        return r;
    }
    void expectOneErrorLine(const RunResult& r, const std::string& mustHold) {
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(mustHold), std::string::npos) << r.err;
    }
    std::string root;
    std::string dir;
};

// ---------------------------------------------------------------------------
// Which modules, in which order.

struct CountCase {
    int mods;
    int s3ms;
    int modLines;
    int s3mLines;
};

class ModuleCounts : public Moddesc, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ModuleCounts, MODFilesFirstInDirectoryOrderThenS3MUpToTen) {
    const CountCase& c = GetParam();
    for (int i = 1; i <= c.mods; i++) writeFile(at("m" + std::to_string(i) + ".MOD"), "mod " + std::to_string(i) + "\r");
    for (int i = 1; i <= c.s3ms; i++) writeFile(at("s" + std::to_string(i) + ".S3M"), "s3m " + std::to_string(i) + "\r");
    writeFile(at("readme.txt"), "not a module\r");
    std::string expected;
    int modLines = 0, s3mLines = 0;
    for (const std::string& name : directoryOrder(dir))
        if (endsWithNoCase(name, ".MOD") && modLines < c.modLines) {
            expected += lineOf("MOD", "mod " + name.substr(1, name.size() - 5));
            modLines++;
        }
    for (const std::string& name : directoryOrder(dir))
        if (endsWithNoCase(name, ".S3M") && s3mLines < c.s3mLines) {
            expected += lineOf("S3M", "s3m " + name.substr(1, name.size() - 5));
            s3mLines++;
        }
    ASSERT_EQ(modLines, c.modLines);
    ASSERT_EQ(s3mLines, c.s3mLines);

    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, ModuleCounts,
                         ::testing::Values(CountCase{3, 2, 3, 2}, CountCase{12, 4, 10, 0}, CountCase{8, 5, 8, 2},
                                           CountCase{0, 3, 0, 3}, CountCase{10, 1, 10, 0}));

TEST_F(Moddesc, NamesMatchWithoutRegardToCaseAndTheTypeIsWrittenInCapitals) {
    for (const char* name : {"song.mod", "Song.Mod", "SONG.MOD", "tune.s3m", "Tune.S3m"}) writeFile(at(name), "t\r");
    for (const char* name : {"song.mods", "songmod", "song.mo", "song.s3", "mod", "FILE_ID.DIZ.mod~"})
        writeFile(at(name), "not a module\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("S3M", "t") +
                                 lineOf("S3M", "t"));
}

TEST_F(Moddesc, OnlyOrdinaryVisibleFilesCount) {
    writeFile(root + "/secret.txt", "the first line of a private file\r");
    writeFile(at("real.mod"), "Real module\r");
    ASSERT_EQ(symlink((root + "/secret.txt").c_str(), at("link.mod").c_str()), 0);
    ASSERT_EQ(symlink("real.mod", at("alias.s3m").c_str()), 0);
    ASSERT_EQ(mkdir(at("folder.mod").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(at("x.mod").c_str(), 0644), 0);
    writeFile(at(".hidden.mod"), "Hidden module\r");
    writeFile(at(".S3M"), "Hidden too\r");

    RunResult r = run({dir});  // a FIFO opened for reading would block here
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Real module"));
}

TEST_F(Moddesc, TheDirectoryWorksWithOrWithoutItsTrailingSeparator) {
    writeFile(at("a.mod"), "Title\r");
    for (const std::string& given : {dir, dir + "/", dir + "//"}) {
        SCOPED_TRACE(given);
        unlink(at("FILE_ID.DIZ").c_str());
        ASSERT_EQ(run({given}).exitCode, 0);
        EXPECT_EQ(description(), lineOf("MOD", "Title"));
        EXPECT_FALSE(exists(root + "/modsFILE_ID.DIZ"));
    }
}

TEST_F(Moddesc, NoArgumentWorksOnTheCurrentDirectory) {
    writeFile(at("a.mod"), "Here\r");
    RunOptions inDir;
    inDir.workDir = dir;
    ASSERT_EQ(run({}, inDir).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "Here"));
}

TEST_F(Moddesc, LongPathsAndNamesAreHeldWhole) {
    std::string deep = dir;
    for (int i = 0; i < 4; i++) deep += "/a-directory-name-of-forty-characters-xx" + std::to_string(i);
    ASSERT_TRUE(fs::create_directories(deep));
    ASSERT_GT(deep.size(), 160u);
    std::string longName = std::string(120, 'n') + ".Mod";
    writeFile(deep + "/" + longName, "Long named\r");
    // A name that a cut at 80 characters would turn into another file's.
    writeFile(deep + "/" + std::string(76, 'n') + ".Mod", "Other\r");
    ASSERT_EQ(run({deep}).exitCode, 0);
    std::string got = readFile(deep + "/FILE_ID.DIZ");
    EXPECT_NE(got.find(lineOf("MOD", "Long named")), std::string::npos) << got;
    EXPECT_NE(got.find(lineOf("MOD", "Other")), std::string::npos) << got;
    EXPECT_EQ(got.size(), lineOf("MOD", "Long named").size() + lineOf("MOD", "Other").size());
}

TEST_F(Moddesc, ADirectoryWhoseNameBeginsWithADashFollowsTheDoubleDash) {
    std::string dashed = root + "/-mods";
    ASSERT_EQ(mkdir(dashed.c_str(), 0755), 0);
    writeFile(dashed + "/a.mod", "Dashed\r");
    RunOptions inRoot;
    inRoot.workDir = root;
    ASSERT_EQ(run({"--", "-mods"}, inRoot).exitCode, 0);
    EXPECT_EQ(readFile(dashed + "/FILE_ID.DIZ"), lineOf("MOD", "Dashed"));
}

// ---------------------------------------------------------------------------
// Titles: the first line of the module, cut by the 80-character rules.

struct TitleCase {
    const char* what;
    std::string contents;
    std::string line;  // the whole line of FILE_ID.DIZ, CR LF included
};

// 0123456789 repeated: the cut positions can be read off the expected line.
std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += static_cast<char>('0' + i % 10);
    return s;
}

class Titles : public Moddesc, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, LineAsTheFormatGivesIt) {
    writeFile(at("one.mod"), GetParam().contents);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Titles,
    ::testing::Values(
        // Up to 72 characters the line is whole: 6 + 72 + 2 = 80.
        TitleCase{"72", digits(72) + "\r",
                  "MOD: \"012345678901234567890123456789012345678901234567890123456789012345678901\".\r\n"},
        // 73 characters lose the end mark.
        TitleCase{"73", digits(73) + "\r",
                  "MOD: \"0123456789012345678901234567890123456789012345678901234567890123456789012\"\r\n"},
        // 74 or more: the first 74 characters, no closing quote, no end mark.
        TitleCase{"74", digits(74) + "\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        TitleCase{"79", digits(79) + "\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        TitleCase{"200 without CR", digits(200),
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"}));

INSTANTIATE_TEST_SUITE_P(
    Endings, Titles,
    ::testing::Values(
        TitleCase{"NUL ends", std::string("Space debris\0 junk after\r", 25), "MOD: \"Space debris\".\r\n"},
        TitleCase{"NUL first", std::string("\0Name\r", 6), "MOD: \"\".\r\n"},
        TitleCase{"CR ends", "Axel F\rSecond line\r\n", "MOD: \"Axel F\".\r\n"},
        TitleCase{"LFs left out", "\n\nAx\nel\n F\r\nrest", "MOD: \"Axel F\".\r\n"},
        TitleCase{"short file, no CR or NUL", "tiny", "MOD: \"tiny\".\r\n"},
        TitleCase{"empty file", "", "MOD: \"\".\r\n"},
        // An LF as the 80th byte does not count as a character of the title
        // but does count towards the 80 bytes read.
        TitleCase{"LF in the 80th byte", digits(79) + "\nXYZ\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        TitleCase{"control bytes and codes above 127 kept", "\x01\x1b[1m\t\x7f\x80\xe9\xff|\x1a\r",
                  "MOD: \"\x01\x1b[1m\t\x7f\x80\xe9\xff|\x1a\".\r\n"}));

TEST_F(Moddesc, AModuleThatCannotBeOpenedGetsAnEmptyTitle) {
    openToAll();
    writeFile(at("locked.mod"), "Locked away\r", 0000);
    writeFile(at("open.s3m"), "Open\r");
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "") + lineOf("S3M", "Open"));
}

// ---------------------------------------------------------------------------
// FILE_ID.DIZ: when it is written, and how it is replaced.

TEST_F(Moddesc, NoModuleLeavesTheDirectoryExactlyAsItWas) {
    writeFile(at("readme.txt"), "hello\r");
    writeFile(at("FILE_ID.DIZ"), "Hand-written description\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &before), 0);
    std::vector<std::string> namesBefore = sortedNames(dir);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), "Hand-written description\r\n");
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(sortedNames(dir), namesBefore);

    unlink(at("FILE_ID.DIZ").c_str());
    EXPECT_EQ(run({dir}).exitCode, 0);
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(Moddesc, AnOldDescriptionIsReplacedWhole) {
    writeFile(at("FILE_ID.DIZ"), std::string(500, 'x'));
    writeFile(at("a.mod"), "New\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "New"));
    EXPECT_EQ(sortedNames(dir), (std::vector<std::string>{".", "..", "FILE_ID.DIZ", "a.mod"}));
}

TEST_F(Moddesc, ADescriptionThatIsASymbolicLinkIsReplacedNotFollowed) {
    writeFile(root + "/elsewhere.txt", "must stay\r\n");
    ASSERT_EQ(symlink((root + "/elsewhere.txt").c_str(), at("FILE_ID.DIZ").c_str()), 0);
    writeFile(at("a.mod"), "Title\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(readFile(root + "/elsewhere.txt"), "must stay\r\n");
    struct stat info;
    ASSERT_EQ(lstat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

struct PermissionCase {
    mode_t umask;
    int oldMode;  // -1: no old FILE_ID.DIZ
    mode_t expected;
};

class Permissions : public Moddesc, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permissions, NewFileGetsWhatACreateGivesOrTheOldFilesBits) {
    const PermissionCase& c = GetParam();
    writeFile(at("a.mod"), "Title\r");
    if (c.oldMode >= 0) writeFile(at("FILE_ID.DIZ"), "old\r\n", static_cast<mode_t>(c.oldMode));
    RunOptions options;
    options.umask = c.umask;
    ASSERT_EQ(run({dir}, options).exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

INSTANTIATE_TEST_SUITE_P(Modes, Permissions,
                         ::testing::Values(PermissionCase{022, -1, 0644}, PermissionCase{077, -1, 0600},
                                           PermissionCase{0, -1, 0666}, PermissionCase{022, 0664, 0664},
                                           PermissionCase{077, 0644, 0644}, PermissionCase{022, 0600, 0600}));

TEST_F(Moddesc, RootKeepsTheOwnerAndGroupOfTheOldDescription) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeFile(at("a.mod"), "Title\r");
    writeFile(at("FILE_ID.DIZ"), "old\r\n", 0664);
    ASSERT_EQ(chown(at("FILE_ID.DIZ").c_str(), nobodyId, nobodyId), 0);
    ASSERT_EQ(run({dir}).exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobodyId);
    EXPECT_EQ(info.st_gid, nobodyId);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

TEST_F(Moddesc, AReadOnlyDescriptionIsRefusedAndKept) {
    writeFile(at("a.mod"), "Title\r");
    writeFile(at("FILE_ID.DIZ"), "Hand-written\r\n", 0444);
    std::vector<std::string> namesBefore = sortedNames(dir);
    RunResult r = run({dir});  // as root too: the file carries no write permission
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Hand-written\r\n");
    EXPECT_EQ(sortedNames(dir), namesBefore);
}

TEST_F(Moddesc, ADescriptionTheUserMayNotWriteIsRefusedAndKept) {
    openToAll();
    writeFile(at("a.mod"), "Title\r");
    writeFile(at("FILE_ID.DIZ"), "Someone else's\r\n", 0644);
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    std::vector<std::string> namesBefore = sortedNames(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Someone else's\r\n");
    EXPECT_EQ(sortedNames(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// Failures: exit code 1, one line on standard error, nothing left behind.

TEST_F(Moddesc, ADirectoryThatCannotBeReadExitsWithOne) {
    writeFile(root + "/plain.txt", "x");
    struct Case {
        std::string given;
        std::string reason;
    };
    for (const Case& c : {Case{root + "/missing", "No such file or directory"},
                          Case{root + "/plain.txt", "Not a directory"}}) {
        SCOPED_TRACE(c.given);
        RunResult r = run({c.given});
        expectOneErrorLine(r, c.given);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(Moddesc, ADirectoryWithoutReadPermissionExitsWithOne) {
    openToAll();
    writeFile(at("a.mod"), "Title\r");
    chmod(dir.c_str(), 0311);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    expectOneErrorLine(r, "Permission denied");
    chmod(dir.c_str(), 0755);
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

// A directory that takes no new file: an old description that the user may
// write is written in place; without one there is nothing to write into.
TEST_F(Moddesc, ADirectoryWithoutWritePermissionHasItsDescriptionWrittenInPlace) {
    openToAll();
    writeFile(at("a.mod"), "Title\r");
    writeFile(at("FILE_ID.DIZ"), "an old and longer description\r\n", 0666);
    chmod(dir.c_str(), 0555);
    std::vector<std::string> namesBefore = sortedNames(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sortedNames(dir), namesBefore);
    EXPECT_EQ(description(), "MOD: \"Title\".\r\n");

    chmod(dir.c_str(), 0755);
    unlink(at("FILE_ID.DIZ").c_str());
    chmod(dir.c_str(), 0555);
    namesBefore = sortedNames(dir);
    r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(sortedNames(dir), namesBefore);
    chmod(dir.c_str(), 0755);
}

TEST_F(Moddesc, AWriteThatFailsKeepsTheOldDescriptionAndLeavesNoTemporaryFile) {
    for (int i = 1; i <= 5; i++) writeFile(at("m" + std::to_string(i) + ".mod"), digits(72) + "\r");
    writeFile(at("FILE_ID.DIZ"), "old\r\n");
    std::vector<std::string> namesBefore = sortedNames(dir);
    RunOptions small;
    small.fileSizeLimit = 100;  // room for one line of 82 bytes, not two
    RunResult r = run({dir}, small);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "old\r\n");
    EXPECT_EQ(sortedNames(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// The command line.

TEST_F(Moddesc, UsageErrorsExitWithTwoAndWriteNothing) {
    writeFile(at("a.mod"), "Title\r");
    RunOptions inDir;
    inDir.workDir = dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {dir, dir}, {"-x"}, {"--frobnicate"}, {"--", dir, dir}, {"-h", dir}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = run(args, inDir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(Moddesc, HelpAndVersionPrintToStandardOutputAndWriteNothing) {
    writeFile(at("a.mod"), "Title\r");
    RunOptions inDir;
    inDir.workDir = dir;
    RunResult help = runModdesc({"--help"}, inDir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: moddesc", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    RunResult version = runModdesc({"--version"}, inDir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("moddesc ") + PX_VERSION + "\n");
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

}  // namespace
