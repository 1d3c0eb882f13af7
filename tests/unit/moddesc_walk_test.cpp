// moddesc's whole run in this process over a tree: every descriptor that
// it opened on the way is closed again at the end, whether the walk held
// its directories or came back to them through "..", whether the batch
// ended full, early or with the run, and whether a directory failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "moddesc/moddesc.h"
#include "tests/support/fresh_directory.h"

namespace {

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
