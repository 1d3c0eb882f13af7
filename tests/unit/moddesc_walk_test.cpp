// The walk of moddesc -r: which entries of a listing it enters, whether
// the listing tells their types or not; and the whole run in this process
// over a tree, after which every descriptor that it opened on the way is
// closed again, whether the walk held its directories or came back to
// them through "..", whether the batch ended full, early or with the run,
// and whether a directory failed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "moddesc/moddesc.h"
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"

namespace {

// ---------------------------------------------------------------------------
// The entries entered: directories themselves, never a link to one. Some
// file systems (XFS made without ftype, some network file systems) give
// every entry as DT_UNKNOWN: the walk must enter their directories all the
// same.

struct EntryCase {
    const char* what;
    unsigned char type;  // as the listing gives it
    const char* name;
    bool entered;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class Entries : public InFreshDirectory, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entries, OnlyDirectoriesThemselvesAreEntered) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    writeBytes("file.mod", "Tune\r");
    ASSERT_EQ(symlink("sub", "link"), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    EXPECT_EQ(isSubdirectory(here, GetParam().type, GetParam().name), GetParam().entered);
    close(here);
}

INSTANTIATE_TEST_SUITE_P(Types, Entries,
                         ::testing::Values(EntryCase{"directory of unknown type", DT_UNKNOWN, "sub", true},
                                           EntryCase{"file of unknown type", DT_UNKNOWN, "file.mod", false},
                                           EntryCase{"link to a directory of unknown type", DT_UNKNOWN, "link", false},
                                           EntryCase{"FIFO of unknown type", DT_UNKNOWN, "fifo", false},
                                           EntryCase{"name gone since the listing, unknown type", DT_UNKNOWN, "gone",
                                                     false},
                                           EntryCase{"directory", DT_DIR, "sub", true},
                                           EntryCase{"link to a directory", DT_LNK, "link", false},
                                           EntryCase{"file", DT_REG, "file.mod", false}),
                         nameOfCase);

// ---------------------------------------------------------------------------
// The entries that may be modules, before any is opened: ordinary files
// only, as the listing tells their type or, where it does not, as the name
// holds it, never followed; none that a stranger linked in. A FIFO or a
// device is never opened, on whatever file system. An old description is
// an ordinary file or a link, found the same way.

struct CandidateCase {
    const char* what;
    unsigned char type;  // as the listing gives it
    const char* name;
    bool module;
    bool description;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.what; }

class Candidates : public InFreshDirectory, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(Candidates, OnlyOrdinaryFilesOfTheirOwnMayBeModules) {
    writeBytes("tune.mod", "Tune\r");
    ASSERT_EQ(symlink("tune.mod", "link.mod"), 0);
    ASSERT_EQ(mkfifo("fifo.mod", 0644), 0);
    ASSERT_EQ(mkdir("dir.mod", 0755), 0);
    // A private file with a second name here: what a stranger who may link
    // any file of the system into the directory would leave (as root, a
    // file of another user; as any user, one that others may not read).
    writeBytes("theirs.mod", "Private\r");
    ASSERT_EQ(chmod("theirs.mod", 0600), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown("theirs.mod", 65534, 65534), 0);
    }
    ASSERT_EQ(link("theirs.mod", "linked.mod"), 0);
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    struct stat owner;
    ASSERT_EQ(fstat(here, &owner), 0);
    EXPECT_EQ(mayBeModule(here, owner, GetParam().type, GetParam().name), GetParam().module);
    EXPECT_EQ(mayBeDescription(here, GetParam().type, GetParam().name), GetParam().description);
    close(here);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Candidates,
    ::testing::Values(CandidateCase{"file of unknown type", DT_UNKNOWN, "tune.mod", true, true},
                      CandidateCase{"link to a file of unknown type", DT_UNKNOWN, "link.mod", false, true},
                      CandidateCase{"FIFO of unknown type", DT_UNKNOWN, "fifo.mod", false, false},
                      CandidateCase{"directory of unknown type", DT_UNKNOWN, "dir.mod", false, false},
                      CandidateCase{"name gone since the listing, unknown type", DT_UNKNOWN, "gone.mod", false, false},
                      CandidateCase{"second name of a file others may not read, unknown type", DT_UNKNOWN, "linked.mod",
                                    false, true},
                      CandidateCase{"file", DT_REG, "tune.mod", true, true},
                      CandidateCase{"link", DT_LNK, "link.mod", false, true},
                      CandidateCase{"FIFO", DT_FIFO, "fifo.mod", false, false},
                      CandidateCase{"directory", DT_DIR, "dir.mod", false, false}),
    nameOfCase);

// ---------------------------------------------------------------------------
// The whole run: no descriptor left open.

// The descriptors open in this process, below the limit (at most 4096).
std::vector<int> openDescriptors() {
    rlimit open{};
    getrlimit(RLIMIT_NOFILE, &open);
    int last = open.rlim_cur == RLIM_INFINITY || open.rlim_cur > 4096 ? 4096 : static_cast<int>(open.rlim_cur);
    std::vector<int> found;
    for (int handle = 0; handle < last; handle++)
        if (fcntl(handle, F_GETFD) != -1) found.push_back(handle);
    return found;
}

// runModdesc as the program's main calls it.
int moddesc(std::vector<std::string> args) {
    args.insert(args.begin(), "moddesc");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return runModdesc(static_cast<int>(args.size()), argv.data());
}

// A chain 70 deep with a module at every level, twenty directories beside
// it, and a read-only description that cannot be replaced.
void makeTree() {
    std::string path = "top";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    for (int i = 1; i <= 70; i++) {
        path += "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        writeBytes(path + "/tune.mod", "Tune " + std::to_string(i) + "\r");
    }
    for (int i = 1; i <= 20; i++) {
        std::string beside = "top/e" + std::to_string(i);
        ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
        writeBytes(beside + "/tune.mod", "Beside\r");
    }
    writeBytes("top/e7/FILE_ID.DIZ", "kept\r\n");
    ASSERT_EQ(chmod("top/e7/FILE_ID.DIZ", 0444), 0);
}

// In memory: the run's syncs would otherwise wait on the disk.
class WholeRun : public InFreshDirectory, public ::testing::WithParamInterface<int> {
protected:
    WholeRun() : InFreshDirectory(true) {}
};

TEST_P(WholeRun, LeavesNoDescriptorOpen) {
    ASSERT_NO_FATAL_FAILURE(makeTree());
    // The failure's line goes to a file of the test's own.
    int error = dup(2);
    int log = open("log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    ASSERT_EQ(dup2(log, 2), 2);
    close(log);
    rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    std::vector<int> openBefore = openDescriptors();
    // Room for the run beyond what the process holds already (0: the
    // limit as it is).
    if (GetParam() > 0) {
        rlimit lowered = before;
        lowered.rlim_cur = static_cast<rlim_t>(openBefore.back() + 1 + GetParam());
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    int code = moddesc({"-r", "top"});
    setrlimit(RLIMIT_NOFILE, &before);
    std::vector<int> openAfter = openDescriptors();
    dup2(error, 2);
    close(error);
    EXPECT_EQ(openAfter, openBefore);
    EXPECT_EQ(code, 1) << readBytes("log");
    EXPECT_EQ(readBytes("log"), "moddesc: cannot write top/e7/FILE_ID.DIZ: the file is read-only\n");
    EXPECT_EQ(readBytes("top/d1/d2/d3/FILE_ID.DIZ"), "MOD: \"Tune 3\".\r\n");
    std::string bottom = "top";
    for (int i = 1; i <= 70; i++) bottom += "/d" + std::to_string(i);
    EXPECT_EQ(readBytes(bottom + "/FILE_ID.DIZ"), "MOD: \"Tune 70\".\r\n");
    EXPECT_EQ(readBytes("top/e20/FILE_ID.DIZ"), "MOD: \"Beside\".\r\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, WholeRun, ::testing::Values(0, 16), [](const auto& info) {
    return info.param == 0 ? std::string("asItIs") : "roomFor" + std::to_string(info.param);
});

}  // namespace
