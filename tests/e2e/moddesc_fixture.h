// The fixture of moddesc's end-to-end tests: moddesc as a user runs it,
// the built program on temporary directories, without a terminal (a new
// session, standard input from /dev/null), its standard output, standard
// error and exit code captured; and the modules and trees the tests make.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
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

namespace moddesc_e2e {

namespace fs = std::filesystem;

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
inline RunResult runModdesc(const std::vector<std::string>& args, const RunOptions& options = {}) {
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
        if (options.unprivileged && !becomeUnprivileged()) _exit(127);
    };
    return runWithoutTerminal(program, "", 10000);
}

// A file with exactly these bytes and this mode, whatever the umask of the
// tests: the modes that a test states, and the modules that the
// unprivileged user must be able to read.
inline void writeWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    writeBytes(path, bytes);
    chmod(path.c_str(), mode);
}

inline bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in the directory, in the order readdir gives them.
inline std::vector<std::string> directoryOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

inline bool endsWithNoCase(const std::string& name, const std::string& end) {
    if (name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); i++)
        if (std::toupper(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
}

// A line of FILE_ID.DIZ as the format table gives it: type, ": ", the title
// in double quotes, ".", CR LF.
inline std::string lineOf(const std::string& type, const std::string& title) {
    return type + ": \"" + title + "\".\r\n";
}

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

// 0123456789 repeated: the cut positions can be read off the expected line.
inline std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += static_cast<char>('0' + i % 10);
    return s;
}

// A MOD as the format lays it out: the 20-byte title at 0, 31 sample
// records of 30 bytes from 20 (each beginning with its 22-byte name), the
// song length at 950, 128 pattern positions from 952, the tag at 1080, one
// pattern of 1024 bytes.
inline std::string modFile(const std::string& title, const std::string& tag, const std::string& sampleName) {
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
inline std::string s3mFile(const std::string& title, const std::string& tag = "SCRM") {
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
inline std::string xmFile(const std::string& title) {
    std::string bytes = "Extended Module: ";
    std::string field = title.substr(0, 20);
    field.resize(20, ' ');
    bytes += field + "\x1a" + "FastTracker v2.00   " + "\x04\x01" + std::string("\x14\x01\0\0", 4);
    bytes.resize(336, '\0');
    return bytes;
}

// An IT header: IMPM, the 26-byte title at 4; 192 bytes.
inline std::string itFile(const std::string& title) {
    std::string bytes(192, '\0');
    bytes.replace(0, 4, "IMPM");
    bytes.replace(4, std::min<size_t>(title.size(), 26), title.substr(0, 26));
    return bytes;
}

// Makes the directories on the way and the file with these bytes.
inline void writeInTree(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    writeBytes(path, bytes);
}

// The tree of the recursive tests below dir: modules at several depths,
// directories without one, a hidden directory, a link out of the tree and
// a link back up. Names chosen so that name order (strcmp: capitals first,
// a blank before '/') differs from the order of whole paths and of case.
inline void makeTree(const std::string& dir, const std::string& outside) {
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

}  // namespace moddesc_e2e
