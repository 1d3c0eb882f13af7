// moddesc as a user runs it: the built program on temporary directories,
// without a terminal (a new session, standard input from /dev/null), its
// standard output, standard error and exit code captured.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/stranger_race.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

struct RunOptions {
    std::string program = buildPath("moddesc");
    std::string workDir{};
    mode_t umask = 022;
    bool unprivileged = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t openFileLimit = RLIM_INFINITY;
    std::string output{};  // standard output goes to this file when given
    std::vector<std::string> env{};
};

using RunResult = PlainRun;  // exitCode -1: killed or did not end in time

// Runs moddesc (build/moddesc unless told otherwise) with the arguments,
// without a terminal and with nothing on standard input; kills it after 10
// seconds (so a program that blocks shows as a failure, not as a hung test).
RunResult runModdesc(const std::vector<std::string>& args, const RunOptions& options = {}) {
    PtyProgram program{.program = options.program, .args = args, .workDir = options.workDir};
    program.env = options.env;
    program.prepare = [&options] {
        umask(options.umask);
        if (options.fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (options.openFileLimit != RLIM_INFINITY) {
            rlimit limit{options.openFileLimit, options.openFileLimit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
        }
        if (!options.output.empty()) {
            int handle = open(options.output.c_str(), O_WRONLY);
            if (handle < 0 || dup2(handle, 1) != 1) _exit(127);
        }
        // Permission bits bind only users other than root: a run that must
        // meet them is the unprivileged user's.
        if (options.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(unprivilegedId) != 0 || setuid(unprivilegedId) != 0) _exit(127);
        }
    };
    return runWithoutTerminal(program, "", 10000);
}

// A file with exactly these bytes and this mode, whatever the umask of the
// tests: the modes that a test states, and the modules that the
// unprivileged user must be able to read.
void writeWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    writeBytes(path, bytes);
    chmod(path.c_str(), mode);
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

bool endsWithNoCase(const std::string& name, const std::string& end) {
    if (name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); i++)
        if (std::toupper(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
}

// A line of FILE_ID.DIZ as the format table gives it: type, ": ", the title
// in double quotes, ".", CR LF.
std::string lineOf(const std::string& type, const std::string& title) { return type + ": \"" + title + "\".\r\n"; }

class Moddesc : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir();
        ASSERT_FALSE(root.empty());
        dir = root + "/mods";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::all, ignored);  // a test that failed half-way
        removeTempDir(root);
    }
    // Lets the unprivileged user reach the fixture.
    void openToAll() {
        chmod(root.c_str(), 0755);
        chmod(dir.c_str(), 0777);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string description() const { return readBytes(at("FILE_ID.DIZ")); }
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

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.mods << " MOD, " << c.s3ms << " S3M"; }

class ModuleCounts : public Moddesc, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ModuleCounts, MODFilesFirstInDirectoryOrderThenS3MUpToTen) {
    const CountCase& c = GetParam();
    for (int i = 1; i <= c.mods; i++)
        writeBytes(at("m" + std::to_string(i) + ".MOD"), "mod " + std::to_string(i) + "\r");
    for (int i = 1; i <= c.s3ms; i++)
        writeBytes(at("s" + std::to_string(i) + ".S3M"), "s3m " + std::to_string(i) + "\r");
    writeBytes(at("readme.txt"), "not a module\r");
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
                                           CountCase{0, 3, 0, 3}, CountCase{10, 1, 10, 0}),
                         nameOfCase);

TEST_F(Moddesc, NamesMatchWithoutRegardToCaseAndTheTypeIsWrittenInCapitals) {
    for (const char* name : {"song.mod", "Song.Mod", "SONG.MOD", "tune.s3m", "Tune.S3m"}) writeBytes(at(name), "t\r");
    for (const char* name : {"song.mods", "songmod", "song.mo", "song.s3", "mod", "FILE_ID.DIZ.mod~"})
        writeBytes(at(name), "not a module\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(),
              lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("S3M", "t") + lineOf("S3M", "t"));
}

TEST_F(Moddesc, OnlyOrdinaryVisibleFilesCount) {
    writeBytes(root + "/secret.txt", "the first line of a private file\r");
    writeBytes(at("real.mod"), "Real module\r");
    ASSERT_EQ(symlink((root + "/secret.txt").c_str(), at("link.mod").c_str()), 0);
    ASSERT_EQ(symlink("real.mod", at("alias.s3m").c_str()), 0);
    ASSERT_EQ(mkdir(at("folder.mod").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(at("x.mod").c_str(), 0644), 0);
    writeBytes(at(".hidden.mod"), "Hidden module\r");
    writeBytes(at(".S3M"), "Hidden too\r");

    RunResult r = run({dir});  // a FIFO opened for reading would block here
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Real module"));
}

TEST_F(Moddesc, TheDirectoryWorksWithOrWithoutItsTrailingSeparator) {
    writeBytes(at("a.mod"), "Title\r");
    for (const std::string& given : {dir, dir + "/", dir + "//"}) {
        SCOPED_TRACE(given);
        unlink(at("FILE_ID.DIZ").c_str());
        ASSERT_EQ(run({given}).exitCode, 0);
        EXPECT_EQ(description(), lineOf("MOD", "Title"));
        EXPECT_FALSE(exists(root + "/modsFILE_ID.DIZ"));
    }
}

TEST_F(Moddesc, NoArgumentWorksOnTheCurrentDirectory) {
    writeBytes(at("a.mod"), "Here\r");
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
    writeBytes(deep + "/" + longName, "Long named\r");
    // A name that a cut at 80 characters would turn into another file's.
    writeBytes(deep + "/" + std::string(76, 'n') + ".Mod", "Other\r");
    ASSERT_EQ(run({deep}).exitCode, 0);
    std::string got = readBytes(deep + "/FILE_ID.DIZ");
    EXPECT_NE(got.find(lineOf("MOD", "Long named")), std::string::npos) << got;
    EXPECT_NE(got.find(lineOf("MOD", "Other")), std::string::npos) << got;
    EXPECT_EQ(got.size(), lineOf("MOD", "Long named").size() + lineOf("MOD", "Other").size());
}

TEST_F(Moddesc, ADirectoryWhoseNameBeginsWithADashFollowsTheDoubleDash) {
    std::string dashed = root + "/-mods";
    ASSERT_EQ(mkdir(dashed.c_str(), 0755), 0);
    writeBytes(dashed + "/a.mod", "Dashed\r");
    RunOptions inRoot;
    inRoot.workDir = root;
    ASSERT_EQ(run({"--", "-mods"}, inRoot).exitCode, 0);
    EXPECT_EQ(readBytes(dashed + "/FILE_ID.DIZ"), lineOf("MOD", "Dashed"));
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

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

class Titles : public Moddesc, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, LineAsTheFormatGivesIt) {
    writeBytes(at("one.mod"), GetParam().contents);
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
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"}),
    nameOfCase);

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
        // Control codes become blanks; codes above 127 (letters and lines
        // of code page 437) stay.
        TitleCase{"control codes blank, codes above 127 kept", "\x01\x1b[1m\t\x7f\x80\xe9\xff|\x1a\r",
                  "MOD: \"  [1m  \x80\xe9\xff| \".\r\n"}),
    nameOfCase);

// ---------------------------------------------------------------------------
// Titles of modules that carry their format's tag: the title field, never
// the bytes after it.

// A MOD as the format lays it out: the 20-byte title at 0, 31 sample
// records of 30 bytes from 20 (each beginning with its 22-byte name), the
// song length at 950, 128 pattern positions from 952, the tag at 1080, one
// pattern of 1024 bytes.
std::string modFile(const std::string& title, const std::string& tag, const std::string& sampleName) {
    std::string bytes(1084 + 1024, '\0');
    bytes.replace(0, std::min<size_t>(title.size(), 20), title.substr(0, 20));
    bytes.replace(20, std::min<size_t>(sampleName.size(), 22), sampleName.substr(0, 22));
    bytes[950] = 1;
    bytes[951] = 127;
    bytes.replace(1080, 4, tag);
    return bytes;
}

// An S3M header as the format lays it out: the 28-byte title at 0, 0x1A at
// 28, the file type 16 at 29, the tag SCRM at 44; 96 bytes.
std::string s3mFile(const std::string& title, const std::string& tag = "SCRM") {
    std::string bytes(96, '\0');
    bytes.replace(0, std::min<size_t>(title.size(), 28), title.substr(0, 28));
    bytes[28] = '\x1a';
    bytes[29] = '\x10';
    bytes[32] = 2;  // orders
    bytes.replace(44, 4, tag);
    return bytes;
}

// An XM header as FastTracker 2 writes it: "Extended Module: ", the
// 20-byte title padded with blanks, 0x1A, the tracker's name, the version
// 0x0104, the header size 276; 336 bytes.
std::string xmFile(const std::string& title) {
    std::string bytes = "Extended Module: ";
    std::string field = title.substr(0, 20);
    field.resize(20, ' ');
    bytes += field + "\x1a" + "FastTracker v2.00   " + "\x04\x01" + std::string("\x14\x01\0\0", 4);
    bytes.resize(336, '\0');
    return bytes;
}

struct TaggedCase {
    const char* what;
    const char* name;
    std::string contents;
    std::string line;
};

void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.what; }

class TaggedTitles : public Moddesc, public ::testing::WithParamInterface<TaggedCase> {};

TEST_P(TaggedTitles, TheTitleFieldAndNothingAfterIt) {
    writeBytes(at(GetParam().name), GetParam().contents);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), GetParam().line);
}

const char fullMod[] = "ABCDEFGHIJKLMNOPQRST";
const char fullS3m[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";

INSTANTIATE_TEST_SUITE_P(
    Modules, TaggedTitles,
    ::testing::Values(
        TaggedCase{"full MOD title", "full.mod", modFile(fullMod, "M.K.", "sample one is long ok"),
                   "MOD: \"ABCDEFGHIJKLMNOPQRST\".\r\n"},
        TaggedCase{"full S3M title", "full.s3m", s3mFile(fullS3m), "S3M: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01\".\r\n"},
        // Titles that end within their field come out as ever.
        TaggedCase{"MOD title ended by NUL", "harbour.mod", modFile("Harbour Lights", "M.K.", "bass"),
                   "MOD: \"Harbour Lights\".\r\n"},
        TaggedCase{"S3M title ended by NUL", "night.s3m", s3mFile("night drive (remix)"),
                   "S3M: \"night drive (remix)\".\r\n"},
        // Within a field only a NUL ends the title: CR and LF are control
        // codes like the others, blanks.
        TaggedCase{"CR in a field is a blank", "cr.mod", modFile("Axel F\rSecond linexx", "M.K.", "s"),
                   "MOD: \"Axel F Second linexx\".\r\n"},
        TaggedCase{"LF in a full field is a blank", "lf.mod", modFile("ABCDEFGHI\nKLMNOPQRST", "M.K.", "sample"),
                   "MOD: \"ABCDEFGHI KLMNOPQRST\".\r\n"},
        // Without its tag a file is read from its first byte up to CR or
        // NUL, as any file: the bytes after the field come along.
        TaggedCase{"MOD without a known tag", "untagged.mod", modFile(fullMod, "M.K ", "sample one is long ok"),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTsample one is long ok\".\r\n"},
        TaggedCase{"S3M without SCRM", "untagged.s3m", s3mFile(fullS3m, "SCRN"),
                   "S3M: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01  \".\r\n"},
        // The content chooses the format, the name only the type: an S3M
        // header in a .MOD file has its S3M title.
        TaggedCase{"S3M header named .MOD", "wrong.mod", s3mFile(fullS3m),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01\".\r\n"},
        TaggedCase{"MOD shorter than its tag", "short.mod", modFile(fullMod, "M.K.", "sample").substr(0, 1082),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTsample\".\r\n"},
        // Without --formats, an XM named .MOD is still read as an XM.
        TaggedCase{"XM named .MOD", "area1-game2.mod", xmFile("area1-game"), "MOD: \"area1-game\".\r\n"},
        // The blanks that pad a field are no part of the title.
        TaggedCase{"MOD title padded with blanks", "padded.mod", modFile("Padded              ", "M.K.", "s"),
                   "MOD: \"Padded\".\r\n"},
        TaggedCase{"S3M title padded with blanks", "padded.s3m", s3mFile("Padded      "), "S3M: \"Padded\".\r\n"}),
    nameOfCase);

// An uploader can write anything into a title: terminal control codes
// would reach every caller who lists the file.
TEST_F(Moddesc, NoControlCodeReachesTheDescription) {
    writeBytes(at("bomb.mod"), modFile("\x1b[2J\x1b[5mHello", "M.K.", "sample"));
    writeBytes(at("bomb.s3m"), s3mFile("\x1b[2JScream\x07\x08"));
    std::string everyCode;
    for (int c = 1; c < 32; c++)
        if (c != 10 && c != 13) everyCode += static_cast<char>(c);
    everyCode += "\x7f\x80\xb0\xdb\xff";
    writeBytes(at("codes.mod"), everyCode + "\r");  // no tag: its first line
    ASSERT_EQ(run({dir}).exitCode, 0);
    std::string got = description();
    std::string expected;
    for (const std::string& name : directoryOrder(dir)) {
        if (name == "bomb.mod") expected += lineOf("MOD", " [2J [5mHello");
        if (name == "codes.mod") expected += lineOf("MOD", std::string(30, ' ') + "\x80\xb0\xdb\xff");
    }
    expected += lineOf("S3M", " [2JScream  ");
    EXPECT_EQ(got, expected);
    for (size_t i = 0; i < got.size(); i++) {
        unsigned char c = static_cast<unsigned char>(got[i]);
        bool lineEnd =
            (c == 13 && i + 1 < got.size() && got[i + 1] == '\n') || (c == 10 && i > 0 && got[i - 1] == '\r');
        EXPECT_TRUE((c >= 32 && c != 127) || lineEnd) << "byte " << int(c) << " at " << i;
    }
}

TEST_F(Moddesc, AModuleThatCannotBeOpenedGetsAnEmptyTitle) {
    openToAll();
    writeWithMode(at("locked.mod"), "Locked away\r", 0000);
    writeWithMode(at("open.s3m"), "Open\r", 0644);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "") + lineOf("S3M", "Open"));
}

// ---------------------------------------------------------------------------
// The formats: --formats, the types, --verbose.

// An IT header: IMPM, the 26-byte title at 4; 192 bytes.
std::string itFile(const std::string& title) {
    std::string bytes(192, '\0');
    bytes.replace(0, 4, "IMPM");
    bytes.replace(4, std::min<size_t>(title.size(), 26), title.substr(0, 26));
    return bytes;
}

TEST_F(Moddesc, FormatsAreCollectedFormatByFormatInTheOrderListed) {
    writeBytes(at("one.xm"), xmFile("Song 1"));
    writeBytes(at("two.xm"), xmFile("Song 2"));
    writeBytes(at("Tune.It"), itFile("pingus - menus"));
    writeBytes(at("a.mod"), modFile("Harbour Lights", "M.K.", "bass"));
    writeBytes(at("b.s3m"), s3mFile("night drive"));
    writeBytes(at("wrong.stm"), s3mFile("An S3M named STM"));  // !Scream! it is not
    writeBytes(at("notes.txt"), "not a module\r");
    std::string xmLines;
    for (const std::string& name : directoryOrder(dir)) {
        if (name == "one.xm") xmLines += lineOf("XM", "Song 1");
        if (name == "two.xm") xmLines += lineOf("XM", "Song 2");
    }

    ASSERT_EQ(run({"--formats", "stm,it,xm", dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("STM", "An S3M named STM") + lineOf("IT", "pingus - menus") + xmLines);

    ASSERT_EQ(run({"-f", "all", dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "Harbour Lights") + lineOf("S3M", "night drive") + xmLines +
                                 lineOf("IT", "pingus - menus") + lineOf("STM", "An S3M named STM"));

    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "Harbour Lights") + lineOf("S3M", "night drive"));
}

TEST_F(Moddesc, TenModulesInAllWhateverTheFormats) {
    for (int i = 1; i <= 6; i++) writeBytes(at("x" + std::to_string(i) + ".xm"), xmFile("xm"));
    for (int i = 1; i <= 6; i++) writeBytes(at("m" + std::to_string(i) + ".mod"), "mod\r");
    ASSERT_EQ(run({"--formats=xm,mod", dir}).exitCode, 0);
    std::string expected;
    for (int i = 1; i <= 6; i++) expected += lineOf("XM", "xm");
    for (int i = 1; i <= 4; i++) expected += lineOf("MOD", "mod");
    EXPECT_EQ(description(), expected);
}

TEST_F(Moddesc, AnUnknownFormatIsAUsageErrorAndNothingIsDone) {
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

TEST_F(Moddesc, VerboseTellsWhatWasWrittenInEachDirectory) {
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

// Where the system lets anyone link any file (fs.protected_hardlinks=0), a
// stranger can link a private file into an upload directory as song.mod:
// root's moddesc must not copy its first line into a public description.
TEST_F(Moddesc, AFileThatAStrangerMayHaveLinkedInIsNotRead) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeWithMode(root + "/shadow", "root:$y$j9T$secret:19000:0:99999:7:::\r\n", 0640);
    ASSERT_EQ(link((root + "/shadow").c_str(), at("song.mod").c_str()), 0);
    // A file of another user with a second name elsewhere: any file of
    // theirs, or any they could link.
    writeWithMode(at("theirs.s3m"), "their private notes\r", 0644);
    ASSERT_EQ(chown(at("theirs.s3m").c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(link(at("theirs.s3m").c_str(), (root + "/their-notes").c_str()), 0);
    // An upload of theirs (one name) and a module of the directory's owner
    // under two names are read as ever.
    writeWithMode(at("upload.mod"), "Uploaded\r", 0644);
    ASSERT_EQ(chown(at("upload.mod").c_str(), unprivilegedId, unprivilegedId), 0);
    writeWithMode(at("shared.s3m"), "Shared\r", 0644);
    ASSERT_EQ(link(at("shared.s3m").c_str(), (root + "/shared-too.s3m").c_str()), 0);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Uploaded") + lineOf("S3M", "Shared"));
}

// ---------------------------------------------------------------------------
// FILE_ID.DIZ: when it is written, and how it is replaced.

TEST_F(Moddesc, NoModuleLeavesTheDirectoryExactlyAsItWas) {
    writeBytes(at("readme.txt"), "hello\r");
    writeBytes(at("FILE_ID.DIZ"), "Hand-written description\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &before), 0);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), "Hand-written description\r\n");
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir), namesBefore);

    unlink(at("FILE_ID.DIZ").c_str());
    EXPECT_EQ(run({dir}).exitCode, 0);
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(Moddesc, AnOldDescriptionIsReplacedWhole) {
    writeBytes(at("FILE_ID.DIZ"), std::string(500, 'x'));
    writeBytes(at("a.mod"), "New\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "New"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"FILE_ID.DIZ", "a.mod"}));
}

TEST_F(Moddesc, ADescriptionThatIsASymbolicLinkIsReplacedNotFollowed) {
    writeBytes(root + "/elsewhere.txt", "must stay\r\n");
    ASSERT_EQ(symlink((root + "/elsewhere.txt").c_str(), at("FILE_ID.DIZ").c_str()), 0);
    writeBytes(at("a.mod"), "Title\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(readBytes(root + "/elsewhere.txt"), "must stay\r\n");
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

void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << "umask " << std::oct << std::setfill('0') << std::setw(3) << c.umask;
    if (c.oldMode < 0)
        *os << ", no old file";
    else
        *os << ", old mode " << std::setw(4) << c.oldMode;
    *os << std::dec << std::setfill(' ');
}

class Permissions : public Moddesc, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permissions, NewFileGetsWhatACreateGivesOrTheOldFilesBits) {
    const PermissionCase& c = GetParam();
    writeBytes(at("a.mod"), "Title\r");
    if (c.oldMode >= 0) writeWithMode(at("FILE_ID.DIZ"), "old\r\n", static_cast<mode_t>(c.oldMode));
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
                                           PermissionCase{077, 0644, 0644}, PermissionCase{022, 0600, 0600}),
                         nameOfCase);

TEST_F(Moddesc, RootKeepsTheOwnerAndGroupOfTheOldDescription) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("FILE_ID.DIZ"), "old\r\n", 0664);
    ASSERT_EQ(chown(at("FILE_ID.DIZ").c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(run({dir}).exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, unprivilegedId);
    EXPECT_EQ(info.st_gid, unprivilegedId);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

TEST_F(Moddesc, AReadOnlyDescriptionIsRefusedAndKept) {
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("FILE_ID.DIZ"), "Hand-written\r\n", 0444);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});  // as root too: the file carries no write permission
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Hand-written\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

TEST_F(Moddesc, ADescriptionTheUserMayNotWriteIsRefusedAndKept) {
    openToAll();
    writeWithMode(at("a.mod"), "Title\r", 0644);
    writeWithMode(at("FILE_ID.DIZ"), "Someone else's\r\n", 0644);
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Someone else's\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// A description in any case of the name is the description.

struct SpellingCase {
    const char* what;
    std::vector<std::string> present;  // old descriptions, ordinary files
    std::string written;               // the one replaced
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.what; }

class Spellings : public Moddesc, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(Spellings, OneDescriptionIsReplacedUnderItsOwnNameAndTheOthersAreNamed) {
    const SpellingCase& c = GetParam();
    writeBytes(at("a.mod"), "Title\r");
    for (const std::string& name : c.present) writeWithMode(at(name), "old " + name + "\r\n", 0640);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(at(c.written)), lineOf("MOD", "Title"));
    struct stat info;
    ASSERT_EQ(stat(at(c.written).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the old description's mode";
    std::vector<std::string> names{"a.mod"};
    for (const std::string& name : c.present) names.push_back(name);
    if (c.present.empty()) names.push_back("FILE_ID.DIZ");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesIn(dir), names) << "no second description, nothing left behind";
    std::vector<std::string> others;
    for (const std::string& name : c.present)
        if (name != c.written) {
            EXPECT_EQ(readBytes(at(name)), "old " + name + "\r\n");
            others.push_back(name);
        }
    if (others.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        // One line that names the one written and each of the others.
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(at(c.written)), std::string::npos) << r.err;
        for (const std::string& name : others) EXPECT_NE(r.err.find(" " + name), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Spellings,
    ::testing::Values(
        SpellingCase{"lowercase", {"file_id.diz"}, "file_id.diz"},
        SpellingCase{"mixed case", {"File_Id.Diz"}, "File_Id.Diz"},
        SpellingCase{"exact name among others", {"file_id.diz", "FILE_ID.DIZ", "File_Id.Diz"}, "FILE_ID.DIZ"},
        // Name order is byte order: capitals before small letters.
        SpellingCase{"first in name order", {"file_id.diz", "fILE_ID.DIZ", "File_id.diz"}, "File_id.diz"}),
    nameOfCase);

TEST_F(Moddesc, ALowercaseDescriptionThatIsALinkIsReplacedNotFollowed) {
    writeBytes(root + "/elsewhere.txt", "must stay\r\n");
    ASSERT_EQ(symlink((root + "/elsewhere.txt").c_str(), at("file_id.diz").c_str()), 0);
    writeBytes(at("a.mod"), "Title\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(readBytes(root + "/elsewhere.txt"), "must stay\r\n");
    struct stat info;
    ASSERT_EQ(lstat(at("file_id.diz").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readBytes(at("file_id.diz")), lineOf("MOD", "Title"));
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(Moddesc, ADirectoryOrFifoOfThatNameIsNoDescription) {
    ASSERT_EQ(mkdir(at("file_id.diz").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(at("File_Id.Diz").c_str(), 0644), 0);
    writeBytes(at("a.mod"), "Title\r");
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

TEST_F(Moddesc, AReadOnlyLowercaseDescriptionIsKeptAndNoOtherIsWritten) {
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("file_id.diz"), "Hand-written\r\n", 0444);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});
    expectOneErrorLine(r, at("file_id.diz"));
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(at("file_id.diz")), "Hand-written\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// The directory is opened once: a stranger who renames it and puts a link in
// its place during the run (mv up up.old; ln -s other up) changes nothing.
// build/moddesc_swapping is moddesc with that stranger at one step of the run.

class SwappedDirectory : public Moddesc, public ::testing::WithParamInterface<int> {};

TEST_P(SwappedDirectory, EverythingIsReadAndWrittenInTheDirectoryFirstOpened) {
    std::string up = root + "/up";
    std::string other = root + "/other";
    ASSERT_EQ(mkdir(up.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    writeBytes(up + "/song.mod", "Up here\r");
    writeBytes(up + "/tune.s3m", "Up too\r");
    writeBytes(up + "/file_id.diz", "up's old\r\n");
    writeBytes(other + "/other.mod", "Other module\r");
    writeBytes(other + "/file_id.diz", "other's own\r\n");
    std::vector<std::string> otherBefore = namesIn(other);

    PtyProgram program{.program = buildPath("moddesc_swapping"), .args = {up}};
    program.env = {"MODDESC_SWAP_AT=" + std::to_string(GetParam()), "MODDESC_SWAP_DIRECTORY=" + up,
                   "MODDESC_SWAP_TO=" + other};
    RunResult r = runWithoutTerminal(program, "", 10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    struct stat info;
    ASSERT_EQ(lstat(up.c_str(), &info), 0);
    ASSERT_TRUE(S_ISLNK(info.st_mode)) << "the swap was made";
    EXPECT_EQ(namesIn(other), otherBefore);
    EXPECT_EQ(readBytes(other + "/file_id.diz"), "other's own\r\n");
    EXPECT_EQ(readBytes(up + ".old/file_id.diz"), lineOf("MOD", "Up here") + lineOf("S3M", "Up too"));
    EXPECT_EQ(namesIn(up + ".old"), (std::vector<std::string>{"file_id.diz", "song.mod", "tune.s3m"}));
}

// 1: the directory is open, nothing read of it; 2: the modules are found.
INSTANTIATE_TEST_SUITE_P(Steps, SwappedDirectory, ::testing::Values(1, 2),
                         [](const auto& info) { return "atStep" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Several directories: each in turn, as if moddesc were run once for each.

TEST_F(Moddesc, EachDirectoryIsDescribedAsIfRunAlone) {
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

TEST_F(Moddesc, AFailingDirectoryIsToldAndTheOthersAreStillDone) {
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

TEST_F(Moddesc, EveryFailingDirectoryHasItsLineAndTheExitCodeIsTheWorst) {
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
// Failures: exit code 1, one line on standard error, nothing left behind.

TEST_F(Moddesc, ADirectoryThatCannotBeReadExitsWithOne) {
    writeBytes(root + "/plain.txt", "x");
    struct Case {
        std::string given;
        std::string reason;
    };
    for (const Case& c :
         {Case{root + "/missing", "No such file or directory"}, Case{root + "/plain.txt", "Not a directory"}}) {
        SCOPED_TRACE(c.given);
        RunResult r = run({c.given});
        expectOneErrorLine(r, c.given);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(Moddesc, ADirectoryWithoutReadPermissionExitsWithOne) {
    openToAll();
    writeWithMode(at("a.mod"), "Title\r", 0644);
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
    writeWithMode(at("a.mod"), "Title\r", 0644);
    writeWithMode(at("FILE_ID.DIZ"), "an old and longer description\r\n", 0666);
    chmod(dir.c_str(), 0555);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesIn(dir), namesBefore);
    EXPECT_EQ(description(), "MOD: \"Title\".\r\n");

    chmod(dir.c_str(), 0755);
    unlink(at("FILE_ID.DIZ").c_str());
    chmod(dir.c_str(), 0555);
    namesBefore = namesIn(dir);
    r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(dir), namesBefore);
    chmod(dir.c_str(), 0755);
}

TEST_F(Moddesc, AWriteThatFailsKeepsTheOldDescriptionAndLeavesNoTemporaryFile) {
    for (int i = 1; i <= 5; i++) writeBytes(at("m" + std::to_string(i) + ".mod"), digits(72) + "\r");
    writeBytes(at("FILE_ID.DIZ"), "old\r\n");
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions small;
    small.fileSizeLimit = 100;  // room for one line of 82 bytes, not two
    RunResult r = run({dir}, small);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "old\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// The command line.

TEST_F(Moddesc, UsageErrorsExitWithTwoAndWriteNothing) {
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

TEST_F(Moddesc, HelpAndVersionPrintToStandardOutputAndWriteNothing) {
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
TEST_F(Moddesc, TheHelpNamesEveryTagThatProvesAMod) {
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
TEST_F(Moddesc, AnEmptyDirectoryArgumentFailsAndTheOthersAreStillDone) {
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
TEST_F(Moddesc, ControlCodesInNamesShowAsQuestionMarks) {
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
TEST_F(Moddesc, HelpAndVersionThatCannotBeWrittenExitWithOne) {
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

// ---------------------------------------------------------------------------
// --recursive: the whole tree, in name order, never through a link.

// Makes the directories on the way and the file with these bytes.
void writeInTree(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    writeBytes(path, bytes);
}

// The tree of the recursive tests below dir: modules at several depths,
// directories without one, a hidden directory, a link out of the tree and
// a link back up. Names chosen so that name order (strcmp: capitals first,
// a blank before '/') differs from the order of whole paths and of case.
void makeTree(const std::string& dir, const std::string& outside) {
    writeInTree(dir + "/top.mod", "Top\r");
    writeInTree(dir + "/B/cap.s3m", s3mFile("Cap"));
    // A title with a control code, which becomes a blank.
    writeInTree(dir + "/B/second.mod", "Sec\tond\r");
    writeInTree(dir + "/a/readme.txt", "no module here\r");
    writeInTree(dir + "/a/deep/x/y.mod", "Y\r");
    writeInTree(dir + "/a b/ab.mod", "AB\r");
    writeInTree(dir + "/b/b.mod", "B\r");
    writeInTree(dir + "/b/file_id.diz", "b's old\r\n");
    writeInTree(dir + "/.hidden/h.mod", "Hidden\r");
    writeInTree(outside + "/o.mod", "Outside\r");
    EXPECT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
    EXPECT_EQ(symlink("..", (dir + "/a/up").c_str()), 0);
}

// The path as moddesc names it: the directory as given (none: the current
// one), then the names below it.
std::string shownPath(const char* given, const std::string& below) {
    if (given == nullptr) return below.empty() ? "." : below;
    std::string path = given;
    if (below.empty()) return path;
    return path + (path.back() == '/' ? "" : "/") + below;
}

// The -v lines of makeTree's tree, in the order of the walk: a directory,
// then its subdirectories in name order, each with its whole subtree.
std::string treeReport(const char* given) {
    return shownPath(given, "FILE_ID.DIZ") + ": 1 module (1 MOD)\n" + shownPath(given, "B/FILE_ID.DIZ") +
           ": 2 modules (1 MOD, 1 S3M)\n" + shownPath(given, "a") + ": no module\n" + shownPath(given, "a/deep") +
           ": no module\n" + shownPath(given, "a/deep/x/FILE_ID.DIZ") + ": 1 module (1 MOD)\n" +
           shownPath(given, "a b/FILE_ID.DIZ") + ": 1 module (1 MOD)\n" + shownPath(given, "b/file_id.diz") +
           ": 1 module (1 MOD)\n";
}

struct TreeCase {
    const char* what;
    const char* given;  // nullptr: no argument, run in the tree itself
    bool fromRoot;      // the argument is relative to the fixture's root
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

class RecursiveTree : public Moddesc, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(RecursiveTree, EveryDirectoryWithModulesIsDescribedInNameOrderDepthFirst) {
    const TreeCase& c = GetParam();
    std::string outside = root + "/outside";
    makeTree(dir, outside);
    std::vector<std::string> aBefore = namesIn(dir + "/a");
    std::vector<std::string> outsideBefore = namesIn(outside);
    RunOptions options;
    options.workDir = c.given == nullptr ? dir : root;
    std::vector<std::string> args{"-r", "-v"};
    if (c.given != nullptr) args.push_back(c.given);
    RunResult r = runModdesc(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, treeReport(c.given));

    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_EQ(readBytes(dir + "/B/FILE_ID.DIZ"), lineOf("MOD", "Sec ond") + lineOf("S3M", "Cap"));
    EXPECT_EQ(readBytes(dir + "/a/deep/x/FILE_ID.DIZ"), lineOf("MOD", "Y"));
    EXPECT_EQ(readBytes(dir + "/a b/FILE_ID.DIZ"), lineOf("MOD", "AB"));
    EXPECT_EQ(readBytes(dir + "/b/file_id.diz"), lineOf("MOD", "B"));
    // Without a module a directory is left as it was; a hidden directory
    // and the link out of the tree are not entered.
    EXPECT_EQ(namesIn(dir + "/a"), aBefore);
    EXPECT_EQ(namesIn(dir + "/a/deep"), std::vector<std::string>{"x"});
    EXPECT_FALSE(exists(dir + "/.hidden/FILE_ID.DIZ"));
    EXPECT_EQ(namesIn(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Given, RecursiveTree,
                         ::testing::Values(TreeCase{"relative", "mods", true},
                                           TreeCase{"withItsSeparator", "mods/", true},
                                           TreeCase{"theCurrentOne", nullptr, false}),
                         nameOfCase);

// A stranger names the directories of an upload tree with any bytes: the
// walk enters them in byte order (as unsigned bytes: a control code before
// the capitals, a byte above 127 after the small letters), and every line
// that names one shows each control code and each byte that is not UTF-8
// as '?', so that no name sends a sequence to the terminal or starts a
// line of its own.
TEST_F(Moddesc, NamesBelowWithAnyBytesAreWalkedInByteOrderAndShownInert) {
    const std::string sequence = "up\nmoddesc: wrote\x1b[1A";
    writeInTree(at(sequence + "/a.mod"), "Seq\r");
    writeInTree(at("\x01start/a.mod"), "Start\r");
    writeInTree(at("\xff"
                   "end/a.mod"),
                "End\r");
    writeInTree(at("Caps/a.mod"), "Caps\r");
    writeWithMode(at("Caps/FILE_ID.DIZ"), "kept\r\n", 0444);
    RunResult r = runModdesc({"-r", "-v", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir + ": no module\n" + dir + "/?start/FILE_ID.DIZ: 1 module (1 MOD)\n" + dir +
                         "/up?moddesc: wrote?[1A/FILE_ID.DIZ: 1 module (1 MOD)\n" + dir +
                         "/?end/FILE_ID.DIZ: 1 module (1 MOD)\n");
    EXPECT_EQ(r.err, "moddesc: cannot write " + dir + "/Caps/FILE_ID.DIZ: the file is read-only\n");
    EXPECT_EQ(readBytes(at(sequence + "/FILE_ID.DIZ")), lineOf("MOD", "Seq"));
}

TEST_F(Moddesc, WithoutRecursiveOnlyTheDirectoryGivenIsDescribed) {
    makeTree(dir, root + "/outside");
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_FALSE(exists(dir + "/B/FILE_ID.DIZ"));
    EXPECT_EQ(readBytes(dir + "/b/file_id.diz"), "b's old\r\n");
}

// Without a bound on the open directories a tree 300 deep needs 300 of
// them; under a limit of 64 the walk must still reach its bottom and come
// back up to do what follows. Every level holds a module, so that the
// descriptions waiting to be named hold their directories open too.
class DeepTree : public Moddesc, public ::testing::WithParamInterface<int> {};

TEST_P(DeepTree, IsDescribedWholeWithFewOpenFiles) {
    int depth = GetParam();
    std::string path = dir;
    std::string fifth;
    for (int i = 1; i <= depth; i++) {
        path += "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        if (i == 5) fifth = path;
        if (i != 5 && i != depth) writeBytes(path + "/level.mod", "Level " + std::to_string(i) + "\r");
    }
    writeBytes(path + "/bottom.mod", "Bottom\r");
    writeBytes(fifth + "/fifth.mod", "Fifth\r");
    // After the whole deep branch, in name order.
    writeInTree(dir + "/z/last.mod", "Last\r");
    RunOptions limited;
    limited.openFileLimit = 64;
    RunResult r = run({"-r", dir}, limited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(path + "/FILE_ID.DIZ"), lineOf("MOD", "Bottom"));
    EXPECT_EQ(readBytes(dir + "/d1/FILE_ID.DIZ"), lineOf("MOD", "Level 1"));
    EXPECT_EQ(readBytes(fifth + "/FILE_ID.DIZ"), lineOf("MOD", "Fifth"));
    EXPECT_EQ(readBytes(dir + "/z/FILE_ID.DIZ"), lineOf("MOD", "Last"));
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepTree, ::testing::Values(30, 300),
                         [](const auto& info) { return "deep" + std::to_string(info.param); });

// Deep in the tree, a directory whose parent the walk no longer holds is
// moved elsewhere: its ".." is no longer the directory the walk left, so
// the walk must not climb through it into whatever is there now.
TEST_F(Moddesc, ATreeChangedBelowTheHeldDirectoriesIsToldAndLeft) {
    std::string path = dir;
    std::vector<std::string> levels;
    for (int i = 1; i <= 40; i++) {
        path += "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        levels.push_back(path);
    }
    writeBytes(path + "/bottom.mod", "Bottom\r");
    // Beside d6 in d5, after it in name order: left with the rest.
    writeInTree(levels[4] + "/z/skipped.mod", "Skipped\r");
    // After the whole d1 branch, in name order: still done.
    writeInTree(dir + "/e/after.mod", "After\r");
    std::string moved = root + "/moved";
    PtyProgram program{.program = buildPath("moddesc_swapping"), .args = {"-r", dir}};
    // At the 41st directory opened (d40), d10 goes elsewhere, a link to
    // the fixture's root in its place.
    program.env = {"MODDESC_SWAP_AT=1", "MODDESC_SWAP_COUNT=41", "MODDESC_SWAP_DIRECTORY=" + levels[9],
                   "MODDESC_SWAP_TO=" + root, "MODDESC_SWAP_OLD=" + moved};
    RunResult r = runWithoutTerminal(program, "", 10000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: the tree changed during the walk; the rest of " + dir + "/d1 is not described\n");
    ASSERT_TRUE(exists(moved)) << "the move was made";
    std::string movedBottom = moved;
    for (int i = 11; i <= 40; i++) movedBottom += "/d" + std::to_string(i);
    EXPECT_EQ(readBytes(movedBottom + "/FILE_ID.DIZ"), lineOf("MOD", "Bottom"));
    EXPECT_FALSE(exists(levels[4] + "/z/FILE_ID.DIZ"));
    EXPECT_FALSE(exists(root + "/FILE_ID.DIZ"));
    EXPECT_EQ(readBytes(dir + "/e/FILE_ID.DIZ"), lineOf("MOD", "After"));
}

TEST_F(Moddesc, ADirectoryBelowThatCannotBeReadIsToldAndTheRestIsDone) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give the tree to another user";
    openToAll();
    writeWithMode(at("top.mod"), "Top\r", 0644);
    ASSERT_EQ(mkdir(at("locked").c_str(), 0755), 0);
    writeWithMode(at("locked/in.mod"), "In\r", 0644);
    ASSERT_EQ(mkdir(at("m").c_str(), 0755), 0);
    writeWithMode(at("m/after.mod"), "After\r", 0644);
    for (const char* name : {"", "/top.mod", "/locked", "/locked/in.mod", "/m", "/m/after.mod"})
        ASSERT_EQ(chown((dir + name).c_str(), unprivilegedId, unprivilegedId), 0);
    chmod(at("locked").c_str(), 0);
    RunOptions asStranger;
    asStranger.unprivileged = true;
    RunResult r = run({"-r", dir}, asStranger);
    chmod(at("locked").c_str(), 0755);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: cannot read directory " + dir + "/locked: Permission denied\n");
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_EQ(readBytes(at("m/FILE_ID.DIZ")), lineOf("MOD", "After"));
    EXPECT_FALSE(exists(at("locked/FILE_ID.DIZ")));
}

// The batch renames its descriptions when it ends, the walk gone on
// meanwhile: a rename refused there (the old description of b/deep made
// immutable once the new one is written and named) is the failure of the
// directory the description was staged for, named as the walk named it
// then. The batch ends with the run, or in mid-walk where a low limit on
// open files makes it small.
class RefusedRename : public Moddesc, public ::testing::WithParamInterface<rlim_t> {};

// Sets or clears the immutable flag of a file; false where the file
// system has none.
bool makeImmutable(const std::string& path, bool on) {
    int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;
    bool done = handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    if (handle >= 0) close(handle);
    return done;
}

TEST_P(RefusedRename, IsToldForTheDirectoryItWasStagedFor) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a file immutable";
    const std::vector<std::string> parts = {"a", "b/deep", "c", "d"};
    for (const std::string& part : parts) {
        writeInTree(at(part + "/song.mod"), "Song " + part + "\r");
        writeBytes(at(part + "/FILE_ID.DIZ"), "old\r\n");
    }
    const std::string frozen = at("b/deep/FILE_ID.DIZ");
    if (!makeImmutable(frozen, true) || !makeImmutable(frozen, false))
        GTEST_SKIP() << "this file system has no immutable files";
    RunOptions limited;
    limited.openFileLimit = GetParam();
    limited.program = buildPath("moddesc_frozen");
    // b/deep's is the second description of the walk (a, b/deep, c, d).
    limited.env = {"MODDESC_FREEZE_FILE=" + frozen, "MODDESC_FREEZE_AT=2"};
    RunResult r = run({"-r", dir}, limited);
    makeImmutable(frozen, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: cannot write " + dir + "/b/deep/FILE_ID.DIZ: Operation not permitted\n");
    EXPECT_EQ(readBytes(frozen), "old\r\n");
    EXPECT_EQ(namesIn(at("b/deep")), (std::vector<std::string>{"FILE_ID.DIZ", "song.mod"}));
    for (const char* part : {"a", "c", "d"})
        EXPECT_EQ(readBytes(at(std::string(part) + "/FILE_ID.DIZ")), lineOf("MOD", std::string("Song ") + part))
            << part;
}

INSTANTIATE_TEST_SUITE_P(BatchEnds, RefusedRename, ::testing::Values(RLIM_INFINITY, 12), [](const auto& info) {
    return info.param == RLIM_INFINITY ? std::string("withTheRun") : "underALimitOf" + std::to_string(info.param);
});

// A stranger who owns a directory of root's tree keeps exchanging a
// subdirectory of it with a link to a directory of root's: however the
// exchange falls, root's walk stays inside the tree, and root's directory
// and its description are never touched.
TEST_F(Moddesc, AStrangerSwappingADirectoryForALinkCannotLeadTheWalkOut) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a directory to another user";
    openToAll();
    std::string roots = root + "/roots";
    ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
    writeBytes(roots + "/song.mod", "Root's own\r");
    std::string theirs = dir + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((theirs + "/sub").c_str(), 0755), 0);
    writeWithMode(theirs + "/sub/up.mod", "Upload\r", 0644);
    ASSERT_EQ(symlink(roots.c_str(), (theirs + "/sub.swap").c_str()), 0);
    for (const char* name : {"", "/sub", "/sub/up.mod"})
        ASSERT_EQ(chown((theirs + name).c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(lchown((theirs + "/sub.swap").c_str(), unprivilegedId, unprivilegedId), 0);
    writeBytes(at("top.mod"), "Top\r");

    GuardedFile rootsDescription{roots, "FILE_ID.DIZ", "root's own description\r\n", 0644};
    rootsDescription.make();
    StrangerSwapper swapper;
    if (!swapper.start(buildPath("stranger_swapper"), theirs, "sub", "sub.swap")) {
        if (swapper.exitCode == 2) GTEST_SKIP() << "this file system exchanges no names";
        FAIL() << "the stranger did not start: " << swapper.said;
    }
    int otherExit = 0;
    RaceCount count = raceAgainst(rootsDescription, 150, [&](int) {
        RunResult r = runModdesc({"-r", dir});
        if (r.exitCode != 0) otherExit++;
        if (r.exitCode != 0 && otherExit == 1) ADD_FAILURE() << "exit " << r.exitCode << ": " << r.err;
        return r.exitCode == 0;
    });
    swapper.stop();
    printRace("moddesc -r", rootsDescription, count);
    EXPECT_EQ(count.harmed(), 0) << count.first;
    EXPECT_EQ(count.done, 150);
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
}

// ---------------------------------------------------------------------------
// --dry-run: what would be written, with nothing changed.

// Everything lstat tells of an entry.
std::string stateLine(const struct stat& info) {
    std::ostringstream state;
    state << info.st_dev << ' ' << info.st_ino << ' ' << std::oct << info.st_mode << std::dec << ' ' << info.st_nlink
          << ' ' << info.st_uid << ' ' << info.st_gid << ' ' << info.st_size << ' ' << info.st_atim.tv_sec << '.'
          << info.st_atim.tv_nsec << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << ' '
          << info.st_ctim.tv_sec << '.' << info.st_ctim.tv_nsec;
    return state.str();
}

// The state of every entry below path, links not followed; the directories
// are read without changing their access times (O_NOATIME: the tests'
// files are their own), so that taking the state changes none of it.
void noteTree(const std::string& path, std::map<std::string, std::string>& states) {
    int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC);
    ASSERT_GE(handle, 0) << path << ": " << std::strerror(errno);
    DIR* listing = fdopendir(handle);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> subdirectories;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        ASSERT_EQ(fstatat(handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0);
        states[path + "/" + name] = stateLine(info);
        if (S_ISDIR(info.st_mode)) subdirectories.push_back(path + "/" + name);
    }
    closedir(listing);
    for (const std::string& sub : subdirectories) noteTree(sub, states);
}

std::map<std::string, std::string> stateOf(const std::string& top) {
    std::map<std::string, std::string> states;
    struct stat info;
    if (lstat(top.c_str(), &info) == 0) states[top] = stateLine(info);
    noteTree(top, states);
    return states;
}

struct DryRunCase {
    const char* what;
    std::vector<std::string> options;
    std::string (*expected)(const std::string& dir);
};

void PrintTo(const DryRunCase& c, std::ostream* os) { *os << c.what; }

// The descriptions of makeTree's tree as the dry run shows them: a line
// naming each, then its lines without CR LF.
std::string shownTop(const std::string& dir) { return dir + "/FILE_ID.DIZ:\nMOD: \"Top\".\n"; }
std::string shownTree(const std::string& dir) {
    return shownTop(dir) + dir + "/B/FILE_ID.DIZ:\nMOD: \"Sec ond\".\nS3M: \"Cap\".\n" + dir +
           "/a/deep/x/FILE_ID.DIZ:\nMOD: \"Y\".\n" + dir + "/a b/FILE_ID.DIZ:\nMOD: \"AB\".\n" + dir +
           "/b/file_id.diz:\nMOD: \"B\".\n";
}
std::string shownTreeVerbose(const std::string& dir) {
    return shownTop(dir) + dir + "/FILE_ID.DIZ: would write 1 module (1 MOD)\n" + dir +
           "/B/FILE_ID.DIZ:\nMOD: \"Sec ond\".\nS3M: \"Cap\".\n" + dir +
           "/B/FILE_ID.DIZ: would write 2 modules (1 MOD, 1 S3M)\n" + dir + "/a: no module\n" + dir +
           "/a/deep: no module\n" + dir + "/a/deep/x/FILE_ID.DIZ:\nMOD: \"Y\".\n" + dir +
           "/a/deep/x/FILE_ID.DIZ: would write 1 module (1 MOD)\n" + dir + "/a b/FILE_ID.DIZ:\nMOD: \"AB\".\n" + dir +
           "/a b/FILE_ID.DIZ: would write 1 module (1 MOD)\n" + dir + "/b/file_id.diz:\nMOD: \"B\".\n" + dir +
           "/b/file_id.diz: would write 1 module (1 MOD)\n";
}

class DryRun : public Moddesc, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(DryRun, ShowsTheDescriptionsAndChangesNothing) {
    const DryRunCase& c = GetParam();
    makeTree(dir, root + "/outside");
    std::map<std::string, std::string> before = stateOf(root);
    std::vector<std::string> args = c.options;
    args.push_back(dir);
    RunResult r = runModdesc(args);
    std::map<std::string, std::string> after = stateOf(root);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.expected(dir));
    EXPECT_EQ(after, before) << "no byte, inode, mode or time of the tree may change";
    EXPECT_EQ(readBytes(dir + "/b/file_id.diz"), "b's old\r\n");
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

INSTANTIATE_TEST_SUITE_P(Options, DryRun,
                         ::testing::Values(DryRunCase{"theDirectoryAlone", {"-n"}, shownTop},
                                           DryRunCase{"theTree", {"--dry-run", "-r"}, shownTree},
                                           DryRunCase{"theTreeVerbose", {"-n", "-r", "-v"}, shownTreeVerbose}),
                         nameOfCase);

TEST_F(Moddesc, ADryRunExitsAsARealRun) {
    writeBytes(at("song.mod"), "Song\r");
    std::string missing = root + "/missing";
    RunResult r = runModdesc({"-n", dir, missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir + "/FILE_ID.DIZ:\nMOD: \"Song\".\n");
    EXPECT_EQ(r.err, "moddesc: cannot read directory " + missing + ": No such file or directory\n");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"song.mod"});
}

// ---------------------------------------------------------------------------
// The report reaches its reader, or the exit says it did not.

struct LostReportCase {
    const char* what;
    std::vector<std::string> options;
    bool written;  // the descriptions are still written
};

void PrintTo(const LostReportCase& c, std::ostream* os) { *os << c.what; }

class LostReport : public Moddesc, public ::testing::WithParamInterface<LostReportCase> {};

TEST_P(LostReport, AReportThatCannotBeWrittenExitsWithOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const LostReportCase& c = GetParam();
    const std::string full = root + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    writeBytes(at("song.mod"), "Song\r");
    writeInTree(at("sub/tune.mod"), "Tune\r");
    RunOptions toFull;
    toFull.output = full;
    std::vector<std::string> args = c.options;
    args.push_back(dir);
    RunResult r = runModdesc(args, toFull);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: the report could not be written: No space left on device\n");
    EXPECT_EQ(exists(at("sub/FILE_ID.DIZ")), c.written);
}

INSTANTIATE_TEST_SUITE_P(Reports, LostReport,
                         ::testing::Values(LostReportCase{"verbose", {"-v", "-r"}, true},
                                           LostReportCase{"dryRun", {"-n", "-r"}, false}),
                         nameOfCase);

TEST_F(Moddesc, NoReportAskedNeedsNoOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const std::string full = root + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    writeBytes(at("song.mod"), "Song\r");
    RunOptions toFull;
    toFull.output = full;
    RunResult r = runModdesc({"-r", dir}, toFull);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Song"));
}

}  // namespace
