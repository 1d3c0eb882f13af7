// moddesc as a user runs it with --dry-run: the descriptions shown, and
// nothing of the tree changed.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModdescDryRun : public Moddesc {};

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

// A directory given through a link of the user's own is reached by the
// whole walk, not opened beside the one before: its times stay as they
// were all the same, and so do those of the tree below it. (Reading the
// link marks the link itself read: the system gives no way around that.)
TEST_F(ModdescDryRun, ADirectoryGivenThroughALinkKeepsItsTimesToo) {
    makeTree(dir, root + "/outside");
    std::string through = root + "/through";
    ASSERT_EQ(symlink(dir.c_str(), through.c_str()), 0);
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "the tree" : "the directory alone");
        std::map<std::string, std::string> before = stateOf(dir);
        std::vector<std::string> args = {"-n"};
        if (recursive) args.emplace_back("-r");
        args.push_back(through);
        RunResult r = runModdesc(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, recursive ? shownTree(through) : shownTop(through));
        EXPECT_EQ(stateOf(dir), before) << "no byte, inode, mode or time of the tree may change";
    }
}

TEST_F(ModdescDryRun, ADryRunExitsAsARealRun) {
    writeBytes(at("song.mod"), "Song\r");
    std::string missing = root + "/missing";
    RunResult r = runModdesc({"-n", dir, missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir + "/FILE_ID.DIZ:\nMOD: \"Song\".\n");
    EXPECT_EQ(r.err, "moddesc: cannot read directory " + missing + ": No such file or directory\n");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"song.mod"});
}

}  // namespace
