// The walk of a directory's entries: every name inside it once, "." and
// ".." passed over, however many reads of the listing's buffer it takes;
// through a descriptor of its own, so that the directory held keeps its
// offset and another listing of it goes on; the error of a directory
// removed while it is read; no descriptor left open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/directory_entries.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/temp_directory.h"

namespace {

class DirectoryWalk : public InFreshDirectory {};

// The descriptors this process has open now.
int openDescriptors() { return static_cast<int>(namesIn("/proc/self/fd").size()); }

void makeFile(const std::string& path) {
    int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(handle, 0) << path;
    close(handle);
}

// Names of a length that fills the listing's buffer in a couple of hundred
// entries: count of them take several reads.
std::string longName(int i) {
    std::string number = std::to_string(i);
    return std::string(120 - number.size(), 'n') + number;
}
constexpr int manyEntries = 1500;
// A record of the system's listing holds at least the name, its NUL and
// 19 bytes beside them.
static_assert(manyEntries * (120 + 1 + 19) > static_cast<int>(sizeof(Listing::bytes)) * 4,
              "the entries take several reads of the buffer");

std::vector<std::string> makeManyFiles(const std::string& directory) {
    std::vector<std::string> names;
    for (int i = 0; i < manyEntries; i++) {
        names.push_back(longName(i));
        makeFile(directory + "/" + names.back());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names a whole walk visits, in the order visited.
std::vector<std::string> walkedNames(int at, const char* name, WalkEnd& end) {
    std::vector<std::string> names;
    end = walkEntries(at, name, [&](int, const ListedEntry& entry) {
        names.emplace_back(entry.name);
        return true;
    });
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DirectoryWalk, GivesEachNameInsideOnceWithItsType) {
    struct Made {
        const char* name;
        unsigned char type;
    };
    // Hidden names and names made of dots are the directory's own entries;
    // only "." and ".." are not.
    const Made table[] = {
        {"PX.DAT", DT_REG}, {"px.dat", DT_REG}, {".hidden", DT_REG}, {"..twice", DT_REG},
        {"...", DT_REG},    {". ", DT_REG},     {"a b", DT_REG},     {"sub", DT_DIR},
        {".sub", DT_DIR},   {"link", DT_LNK},   {"fifo", DT_FIFO},
    };
    ASSERT_EQ(mkdir("d", 0700), 0);
    for (const Made& made : table) {
        std::string path = std::string("d/") + made.name;
        int result = 0;
        if (made.type == DT_REG) makeFile(path);
        if (made.type == DT_DIR) result = mkdir(path.c_str(), 0700);
        if (made.type == DT_LNK) result = symlink("nowhere", path.c_str());
        if (made.type == DT_FIFO) result = mkfifo(path.c_str(), 0600);
        ASSERT_EQ(result, 0) << made.name;
    }
    std::vector<std::string> expected;
    for (const Made& made : table) expected.emplace_back(made.name);
    std::sort(expected.begin(), expected.end());

    // The type each name has as the system's own listing gives it (where
    // the file system does not tell, DT_UNKNOWN): the walk gives the same.
    std::map<std::string, unsigned char> listedType;
    DIR* listed = opendir("d");
    ASSERT_NE(listed, nullptr);
    while (dirent* entry = readdir(listed)) listedType[entry->d_name] = entry->d_type;
    closedir(listed);

    std::vector<std::string> seen;
    WalkEnd end = walkEntries(AT_FDCWD, "d", [&](int, const ListedEntry& entry) {
        seen.emplace_back(entry.name);
        EXPECT_EQ(entry.type, listedType[entry.name]) << entry.name;
        for (const Made& made : table) {
            if (std::string(made.name) == entry.name && entry.type != DT_UNKNOWN) {
                EXPECT_EQ(entry.type, made.type) << entry.name;
            }
        }
        return true;
    });
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(sorted(seen), expected);
}

TEST_F(DirectoryWalk, ReadsEveryEntryOfManyReads) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    std::vector<std::string> names = makeManyFiles("d");
    WalkEnd end{};
    std::vector<std::string> seen = walkedNames(AT_FDCWD, "d", end);
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(sorted(seen), names);
}

TEST_F(DirectoryWalk, VisitThatSaysNoStopsTheWalk) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    for (const char* name : {"a", "b", "c", "d", "e"}) makeFile(std::string("d/") + name);
    int visits = 0;
    WalkEnd end = walkEntries(AT_FDCWD, "d", [&](int, const ListedEntry&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.error, 0);
}

// The visit is given the walk's descriptor of the directory: the names it
// is given are found relative to it.
TEST_F(DirectoryWalk, VisitFindsTheNameInTheWalksDirectory) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    ASSERT_EQ(mkdir("d/inner", 0700), 0);
    for (const char* name : {"x", "y"}) makeFile(std::string("d/inner/") + name);
    int found = 0;
    walkEntries(AT_FDCWD, "d/inner", [&](int directory, const ListedEntry& entry) {
        struct stat info;
        found += fstatat(directory, entry.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
        return true;
    });
    EXPECT_EQ(found, 2);
}

// A walk of a directory held, in the middle of another listing of the
// same descriptor, takes nothing of that listing's place in it: both see
// every entry. And a walk within a walk of the same directory does too.
TEST_F(DirectoryWalk, LeavesTheHeldDirectorysListingWhereItWas) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    std::vector<std::string> names = makeManyFiles("d");
    int held = open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    static Listing outer;
    ASSERT_TRUE(startListing(outer, held));
    std::vector<std::string> outerNames;
    ListedEntry entry{};
    int error = 0;
    bool walked = false;
    while (nextEntry(outer, entry, error)) {
        std::string name = entry.name;
        if (name != "." && name != "..") outerNames.push_back(name);
        if (walked) continue;
        walked = true;
        WalkEnd end{};
        EXPECT_EQ(sorted(walkedNames(held, ".", end)), names);
        EXPECT_EQ(end.error, 0);
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sorted(outerNames), names);

    std::vector<std::string> outerWalk;
    std::vector<std::string> innerWalk;
    walkEntries(held, ".", [&](int, const ListedEntry& listed) {
        if (outerWalk.empty()) {
            WalkEnd end{};
            innerWalk = walkedNames(held, ".", end);
        }
        outerWalk.emplace_back(listed.name);
        return true;
    });
    EXPECT_EQ(sorted(outerWalk), names);
    EXPECT_EQ(sorted(innerWalk), names);
    close(held);
}

// A directory removed is read no more: the walk ends with the system's
// error, whether it was removed before the walk or while the walk took
// the entries of its first read.
TEST_F(DirectoryWalk, DirectoryRemovedGivesItsError) {
    ASSERT_EQ(mkdir("gone", 0700), 0);
    int held = open("gone", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(rmdir("gone"), 0);
    int visits = 0;
    WalkEnd end = walkEntries(held, ".", [&](int, const ListedEntry&) { return ++visits > 0; });
    close(held);
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.error, ENOENT);
    EXPECT_EQ(visits, 0);

    ASSERT_EQ(mkdir("d", 0700), 0);
    std::vector<std::string> names = makeManyFiles("d");
    visits = 0;
    end = walkEntries(AT_FDCWD, "d", [&](int, const ListedEntry&) {
        if (visits++ == 0) {
            for (const std::string& name : names) unlink(("d/" + name).c_str());
            EXPECT_EQ(rmdir("d"), 0);
        }
        return true;
    });
    EXPECT_TRUE(end.opened);
    EXPECT_EQ(end.error, ENOENT);
    EXPECT_GT(visits, 0);
    EXPECT_LT(visits, manyEntries);
}

// A held directory is listed from its start each time, every entry with
// "." and ".." among them, and a listing read to its end says no error,
// whatever error the caller held before.
TEST_F(DirectoryWalk, HeldDirectoryIsListedWholeFromItsStartEachTime) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    makeFile("d/one");
    makeFile("d/two");
    int held = open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    for (int round = 0; round < 2; round++) {
        Listing listing;
        ASSERT_TRUE(startListing(listing, held));
        ListedEntry entry{};
        int error = EIO;
        std::vector<std::string> names;
        while (nextEntry(listing, entry, error)) names.emplace_back(entry.name);
        EXPECT_EQ(error, 0) << "round " << round;
        EXPECT_EQ(sorted(names), (std::vector<std::string>{".", "..", "one", "two"})) << "round " << round;
    }
    close(held);
}

TEST_F(DirectoryWalk, WhatCannotBeOpenedIsNotWalked) {
    makeFile("file");
    ASSERT_EQ(mkdir("d", 0700), 0);
    struct Case {
        int at;
        const char* name;
        int error;
    };
    const Case cases[] = {{AT_FDCWD, "missing", ENOENT}, {AT_FDCWD, "file", ENOTDIR}, {-1, "d", EBADF}};
    for (const Case& c : cases) {
        int visits = 0;
        WalkEnd end = walkEntries(c.at, c.name, [&](int, const ListedEntry&) { return ++visits > 0; });
        EXPECT_FALSE(end.opened) << c.name;
        EXPECT_EQ(end.error, c.error) << c.name;
        EXPECT_EQ(visits, 0) << c.name;
    }
}

// However the walk ends, it gives back the descriptor it opened.
TEST_F(DirectoryWalk, LeavesNoDescriptorOpen) {
    ASSERT_EQ(mkdir("d", 0700), 0);
    for (const char* name : {"a", "b", "c"}) makeFile(std::string("d/") + name);
    ASSERT_EQ(mkdir("gone", 0700), 0);
    int held = open("gone", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(rmdir("gone"), 0);
    struct Case {
        const char* what;
        int at;
        const char* name;
        bool stop;
    };
    const Case cases[] = {
        {"walked to its end", AT_FDCWD, "d", false},
        {"stopped by the visit", AT_FDCWD, "d", true},
        {"removed", held, ".", false},
        {"not there", AT_FDCWD, "missing", false},
    };
    for (const Case& c : cases) {
        int before = openDescriptors();
        walkEntries(c.at, c.name, [&](int, const ListedEntry&) { return !c.stop; });
        EXPECT_EQ(openDescriptors(), before) << c.what;
    }
    close(held);
}

}  // namespace
