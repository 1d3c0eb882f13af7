// moddesc -r under a low limit on open files: the directories that the
// walk holds on its way down and those that the batch's staged
// descriptions hold share one budget, so that a deep or a wide tree is
// described whole; and where the limit leaves too few descriptors for a
// directory, the run says which, and what it says is what it left undone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"

namespace fs = std::filesystem;

namespace {

// A line of FILE_ID.DIZ: type, ": ", the title in double quotes, ".", CR LF.
std::string lineOf(const std::string& type, const std::string& title) { return type + ": \"" + title + "\".\r\n"; }

const std::string oldDescription = "old description\r\n";

// A directory of the tree below top: its path there, whether it holds a
// module (titled "Tune N", N its place in the list), whether it has an old
// description already.
struct TreeDirectory {
    std::string path;
    bool module;
    bool described;
};

// A chain of directories: d1, d1/d2, ... each with a module.
std::vector<TreeDirectory> chain(int depth) {
    std::vector<TreeDirectory> tree;
    std::string path;
    for (int i = 1; i <= depth; i++) {
        path += (i > 1 ? "/d" : "d") + std::to_string(i);
        tree.push_back({path, true, i % 4 == 0});
    }
    return tree;
}

// Twelve chains of twenty side by side: 240 directories, every seventh
// without a module.
std::vector<TreeDirectory> wide() {
    std::vector<TreeDirectory> tree;
    for (int i = 1; i <= 12; i++) {
        std::string path = "w" + std::to_string(100 + i);
        for (int level = 0; level < 20; level++) {
            if (level > 0) path += "/n" + std::to_string(level);
            bool module = tree.size() % 7 != 3;
            tree.push_back({path, module, module && tree.size() % 5 == 0});
        }
    }
    return tree;
}

// The few directories of the very low limits: modules at several depths,
// one directory without, old descriptions beside some.
std::vector<TreeDirectory> small() {
    return {{"a", true, true},        {"a/b", true, false}, {"a/b/c", true, true},
            {"a/b/c/d", true, false}, {"e", false, false},  {"e/f", true, true},
            {"e/f/g", true, false},   {"h", true, false},   {"h/i", true, false}};
}

class UnderALimit : public ::testing::Test {
protected:
    void SetUp() override {
        // Small batches make many syncs, which on a disk would slow every
        // other test of the suite; nothing here needs the disk.
        root = makeTempDir(true);
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/top").c_str(), 0755), 0);
    }
    void TearDown() override { removeTempDir(root); }

    // The tree below top, and a module with its old description in top.
    void make(const std::vector<TreeDirectory>& directories) {
        tree = directories;
        writeBytes(root + "/top/top.mod", "Top\r");
        writeBytes(root + "/top/FILE_ID.DIZ", oldDescription);
        for (size_t i = 0; i < tree.size(); i++) {
            std::string path = root + "/top/" + tree[i].path;
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
            if (tree[i].module) writeBytes(path + "/tune.mod", "Tune " + std::to_string(i) + "\r");
            if (tree[i].described) writeBytes(path + "/FILE_ID.DIZ", oldDescription);
        }
    }
    // moddesc -r top from the fixture's root, under the limit on open files.
    PlainRun run(rlim_t limit) {
        PtyProgram program{.program = buildPath("moddesc"), .args = {"-r", "top"}, .workDir = root};
        program.prepare = [limit] {
            rlimit open{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &open) != 0) _exit(127);
        };
        return runWithoutTerminal(program, "", 20000);
    }
    // The description of the directory (below top; "" top itself) as a run
    // must leave it when it is described.
    std::string described(size_t index) const { return lineOf("MOD", "Tune " + std::to_string(index)); }
    std::string descriptionOf(const std::string& path) const {
        return readBytes(root + "/top/" + (path.empty() ? "" : path + "/") + "FILE_ID.DIZ");
    }
    // Every new file that a replacement left under its temporary name.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root + "/top"))
            if (entry.path().filename().string().rfind(".FILE_ID.DIZ.", 0) == 0) found.push_back(entry.path());
        return found;
    }
    std::string root;
    std::vector<TreeDirectory> tree;
};

// ---------------------------------------------------------------------------
// A limit of 20: the walk and the batch keep within it together.

struct TreeCase {
    const char* what;
    std::vector<TreeDirectory> (*make)();
    rlim_t limit;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

class WholeTree : public UnderALimit, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(WholeTree, IsDescribedWhole) {
    ASSERT_NO_FATAL_FAILURE(make(GetParam().make()));
    PlainRun r = run(GetParam().limit);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(descriptionOf(""), lineOf("MOD", "Top"));
    for (size_t i = 0; i < tree.size(); i++) {
        if (tree[i].module)
            EXPECT_EQ(descriptionOf(tree[i].path), described(i)) << tree[i].path;
        else
            EXPECT_FALSE(fs::exists(root + "/top/" + tree[i].path + "/FILE_ID.DIZ")) << tree[i].path;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Trees, WholeTree,
                         ::testing::Values(TreeCase{"60 deep under 20", [] { return chain(60); }, 20},
                                           TreeCase{"240 wide under 20", wide, 20},
                                           TreeCase{"60 deep under 12", [] { return chain(60); }, 12}),
                         nameOfCase);

// ---------------------------------------------------------------------------
// Limits too low for some directory: what is said is what was left.

// What a line of the run says: the directory it names (below top: "" for
// top itself), and what it left undone there.
struct Told {
    enum Kind { unread, unwritten, notClimbed, unknown } kind;
    std::string path;
};

bool cutAround(const std::string& line, const std::string& start, const std::string& end, std::string& middle) {
    if (line.size() < start.size() + end.size() || line.rfind(start, 0) != 0) return false;
    if (line.compare(line.size() - end.size(), end.size(), end) != 0) return false;
    middle = line.substr(start.size(), line.size() - start.size() - end.size());
    return true;
}

// The path below top that moddesc showed ("top" or "top/..."), or false.
bool belowTop(const std::string& shown, std::string& path) {
    if (shown == "top") {
        path.clear();
        return true;
    }
    if (shown.rfind("top/", 0) != 0) return false;
    path = shown.substr(4);
    return true;
}

Told toldBy(const std::string& line) {
    std::string shown, path;
    if (cutAround(line, "moddesc: cannot read directory ", ": Too many open files; nothing below it is described",
                  shown) &&
        belowTop(shown, path))
        return {Told::unread, path};
    if (cutAround(line, "moddesc: cannot write ", "/FILE_ID.DIZ: Too many open files", shown) && belowTop(shown, path))
        return {Told::unwritten, path};
    if (cutAround(line, "moddesc: cannot go back up the tree: Too many open files; the rest of ", " is not described",
                  shown) &&
        belowTop(shown, path))
        return {Told::notClimbed, path};
    return {Told::unknown, line};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Is path the directory at, or one below it?
bool atOrBelow(const std::string& path, const std::string& at) {
    if (at.empty()) return true;
    return path == at || path.rfind(at + "/", 0) == 0;
}
bool below(const std::string& path, const std::string& at) { return path != at && atOrBelow(path, at); }

TEST_F(UnderALimit, WhatCannotBeHadIsToldWithWhatIsLeftBelowIt) {
    ASSERT_NO_FATAL_FAILURE(make(small()));
    std::vector<std::string> all{""};  // every directory, top first
    for (const TreeDirectory& d : tree) all.push_back(d.path);
    std::set<Told::Kind> seen;
    for (rlim_t limit = 4; limit <= 9; limit++) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        for (const std::string& path : all)
            writeBytes(root + "/top/" + (path.empty() ? "" : path + "/") + "FILE_ID.DIZ", oldDescription);
        PlainRun r = run(limit);
        std::vector<Told> told;
        for (const std::string& line : linesOf(r.err)) {
            told.push_back(toldBy(line));
            EXPECT_NE(told.back().kind, Told::unknown) << line;
            EXPECT_NE(std::find(all.begin(), all.end(), told.back().path), all.end()) << line;
            seen.insert(told.back().kind);
        }
        EXPECT_EQ(r.exitCode, told.empty() ? 0 : 1) << r.err;
        for (size_t i = 0; i < all.size(); i++) {
            const std::string& path = all[i];
            std::string now = descriptionOf(path);
            std::string expected = i == 0 ? lineOf("MOD", "Top") : described(i - 1);
            if (i > 0 && !tree[i - 1].module) expected = oldDescription;
            // Whatever the limit, a description is the old one or the new
            // one, whole.
            ASSERT_TRUE(now == oldDescription || now == expected) << path << ": " << now;
            bool left = false, mayBeLeft = false;
            for (const Told& t : told) {
                if (t.kind == Told::unwritten && t.path == path) left = true;
                if (t.kind == Told::unread && below(path, t.path)) left = true;
                if (t.kind == Told::unread && t.path == path) mayBeLeft = true;  // read, perhaps, but not listed
                if (t.kind == Told::notClimbed && atOrBelow(path, t.path)) mayBeLeft = true;
            }
            if (left) {
                EXPECT_EQ(now, oldDescription) << path << " was told as left undone:\n" << r.err;
            } else if (!mayBeLeft) {
                EXPECT_EQ(now, expected) << path << " was not told as left:\n" << r.err;
            }
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    // The lowest limits leave directories that cannot be read at all.
    EXPECT_EQ(seen.count(Told::unread), 1u);
}

}  // namespace
