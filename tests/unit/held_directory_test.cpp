// Holding the directory of a file: which symbolic links the walk follows.
// A link of the running user or of root leads anywhere; a link of another
// user leads only to what belongs to that user, judged on what the walk
// finally holds, whatever the link's text, its "..", or a link of someone
// else behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/held_directory.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace {

constexpr uid_t secondStranger = unprivilegedId - 1;

class HeldDirectoryLinks : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links and files of other users";
        // Root's directory with root's settings; a stranger's directory
        // with the stranger's; a second stranger's with theirs.
        makeDirectory("roots", 0);
        makeFile("roots/PX.DAT", 0);
        makeDirectory("strangers", unprivilegedId);
        makeFile("strangers/PX.DAT", unprivilegedId);
        makeDirectory("seconds", secondStranger);
        makeFile("seconds/PX.DAT", secondStranger);
    }
    static void makeDirectory(const char* name, uid_t owner) {
        ASSERT_EQ(mkdir(name, 0755), 0);
        ASSERT_EQ(chown(name, owner, owner), 0);
    }
    static void makeFile(const char* name, uid_t owner) {
        writeBytes(name, "settings");
        ASSERT_EQ(chown(name, owner, owner), 0);
    }
    static void makeLink(const char* text, const char* name, uid_t owner) {
        ASSERT_EQ(symlink(text, name), 0) << name;
        ASSERT_EQ(lchown(name, owner, owner), 0) << name;
    }
};

struct WalkCase {
    const char* what;
    const char* path;
    LinkRule links;
    const char* heldDirectory;  // nullptr: refused
    const char* heldName;
};

bool sameDirectory(int handle, const char* path) {
    struct stat held {}, expected {};
    return fstat(handle, &held) == 0 && stat(path, &expected) == 0 && held.st_dev == expected.st_dev &&
           held.st_ino == expected.st_ino;
}

TEST_F(HeldDirectoryLinks, ALinkOfAnotherUserLeadsOnlyToWhatIsTheirs) {
    // Links of root.
    makeLink("roots/PX.DAT", "root-to-roots", 0);
    makeLink("strangers/PX.DAT", "root-to-strangers", 0);
    makeLink("stranger-to-roots", "root-to-stranger-to-roots", 0);
    // Links of the stranger.
    makeLink("strangers/PX.DAT", "stranger-to-own", unprivilegedId);
    makeLink("roots/PX.DAT", "stranger-to-roots", unprivilegedId);
    makeLink("strangers/NEW.DAT", "stranger-to-own-new", unprivilegedId);
    makeLink("roots/NEW.DAT", "stranger-to-roots-new", unprivilegedId);
    makeLink("roots", "stranger-way-to-roots", unprivilegedId);
    makeLink("strangers", "stranger-way-to-own", unprivilegedId);
    makeLink("../roots/PX.DAT", "strangers/climbing", unprivilegedId);
    makeLink("sub/../../roots/PX.DAT", "strangers/climbing-through", unprivilegedId);
    ASSERT_EQ(mkdir("strangers/sub", 0755), 0);
    makeLink("root-to-roots", "stranger-to-root-link", unprivilegedId);
    makeLink("root-to-strangers", "stranger-to-root-link-to-own", unprivilegedId);
    makeLink("second-to-own", "stranger-to-second", unprivilegedId);
    // A link of a second stranger, to that stranger's file.
    makeLink("seconds/PX.DAT", "second-to-own", secondStranger);
    const WalkCase cases[] = {
        {"root's link to root's file", "root-to-roots", followTrustedLinks, "roots", "PX.DAT"},
        {"root's link to the stranger's file", "root-to-strangers", followTrustedLinks, "strangers", "PX.DAT"},
        {"root's link to a stranger's link to root's file", "root-to-stranger-to-roots", followTrustedLinks,
         nullptr, nullptr},
        {"a stranger's link to the stranger's file", "stranger-to-own", followTrustedLinks, "strangers",
         "PX.DAT"},
        {"a stranger's link to root's file", "stranger-to-roots", followTrustedLinks, nullptr, nullptr},
        {"a stranger's link to a new name in the stranger's directory", "stranger-to-own-new",
         followTrustedLinks, "strangers", "NEW.DAT"},
        {"a stranger's link to a new name in root's directory", "stranger-to-roots-new", followTrustedLinks,
         nullptr, nullptr},
        {"a stranger's link on the way to root's directory", "stranger-way-to-roots/PX.DAT", replaceLinks,
         nullptr, nullptr},
        {"a stranger's link on the way to a new name in root's directory", "stranger-way-to-roots/NEW.DAT",
         replaceLinks, nullptr, nullptr},
        {"a stranger's link on the way to the stranger's directory", "stranger-way-to-own/PX.DAT",
         replaceLinks, "strangers", "PX.DAT"},
        {"a stranger's link climbing with .. to root's file", "strangers/climbing", followTrustedLinks, nullptr,
         nullptr},
        {"a stranger's link climbing through a directory to root's file", "strangers/climbing-through",
         followTrustedLinks, nullptr, nullptr},
        {"a stranger's link to root's link to root's file", "stranger-to-root-link", followTrustedLinks, nullptr,
         nullptr},
        {"a stranger's link to root's link to the stranger's file", "stranger-to-root-link-to-own",
         followTrustedLinks, "strangers", "PX.DAT"},
        {"a stranger's link to a second stranger's link to the second's file", "stranger-to-second",
         followTrustedLinks, nullptr, nullptr},
        {"a stranger's link at the name, where links are not followed", "stranger-to-roots", replaceLinks, ".",
         "stranger-to-roots"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        HeldDirectory held = holdDirectoryOf(AT_FDCWD, c.path, c.links);
        if (c.heldDirectory == nullptr) {
            EXPECT_LT(held.handle, 0);
            EXPECT_TRUE(held.refusedLink);
            EXPECT_EQ(held.error, EACCES);
            EXPECT_NE(std::strstr(held.reason, "is a symbolic link of another user, not followed"), nullptr)
                << held.reason;
        } else {
            ASSERT_GE(held.handle, 0) << held.reason;
            EXPECT_TRUE(sameDirectory(held.handle, c.heldDirectory));
            EXPECT_STREQ(held.name, c.heldName);
        }
        if (held.handle >= 0) close(held.handle);
    }
}

// A walk that an earlier one bound to the stranger (the directory was
// reached through the stranger's link) holds the file to the stranger too:
// a file of root put at the name since is refused, and the refusal names
// the link of the first walk.
TEST_F(HeldDirectoryLinks, ABoundWalkStaysBoundToTheLinksOwner) {
    makeLink("strangers", "way", unprivilegedId);
    HeldDirectory first = holdDirectoryOf(AT_FDCWD, "way/PX.DAT", replaceLinks);
    ASSERT_GE(first.handle, 0) << first.reason;
    EXPECT_EQ(first.bound.owner, unprivilegedId);
    // Root's file, linked in where the stranger's was.
    ASSERT_EQ(unlink("strangers/PX.DAT"), 0);
    ASSERT_EQ(link("roots/PX.DAT", "strangers/PX.DAT"), 0);
    HeldDirectory again = holdDirectoryOf(first.handle, "PX.DAT", followTrustedLinks, first.bound);
    EXPECT_LT(again.handle, 0);
    EXPECT_STREQ(again.reason, "way is a symbolic link of another user, not followed");
    // Unbound, the same walk holds it: the binding is what refuses.
    HeldDirectory unbound = holdDirectoryOf(first.handle, "PX.DAT", followTrustedLinks);
    EXPECT_GE(unbound.handle, 0) << unbound.reason;
    if (unbound.handle >= 0) close(unbound.handle);
    if (again.handle >= 0) close(again.handle);
    close(first.handle);
}

}  // namespace
