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
#include <vector>

#include "common/files.h"
#include "common/held_directory.h"
#include "tests/support/child_system.h"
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
    LinkRule links = followTrustedLinks;
    const char* heldDirectory = nullptr;  // left out: refused
    const char* heldName = nullptr;
};

bool sameDirectory(int handle, const char* path) {
    struct stat held {
    }, expected{};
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
        {.what = "root's link to root's file", .path = "root-to-roots", .heldDirectory = "roots", .heldName = "PX.DAT"},
        {.what = "root's link to the stranger's file",
         .path = "root-to-strangers",
         .heldDirectory = "strangers",
         .heldName = "PX.DAT"},
        {.what = "root's link to a stranger's link to root's file", .path = "root-to-stranger-to-roots"},
        {.what = "a stranger's link to the stranger's file",
         .path = "stranger-to-own",
         .heldDirectory = "strangers",
         .heldName = "PX.DAT"},
        {.what = "a stranger's link to root's file", .path = "stranger-to-roots"},
        {.what = "a stranger's link to a new name in the stranger's directory",
         .path = "stranger-to-own-new",
         .heldDirectory = "strangers",
         .heldName = "NEW.DAT"},
        {.what = "a stranger's link to a new name in root's directory", .path = "stranger-to-roots-new"},
        {.what = "a stranger's link on the way to root's directory",
         .path = "stranger-way-to-roots/PX.DAT",
         .links = replaceLinks},
        {.what = "a stranger's link on the way to a new name in root's directory",
         .path = "stranger-way-to-roots/NEW.DAT",
         .links = replaceLinks},
        {.what = "a stranger's link on the way to the stranger's directory",
         .path = "stranger-way-to-own/PX.DAT",
         .links = replaceLinks,
         .heldDirectory = "strangers",
         .heldName = "PX.DAT"},
        {.what = "a stranger's link climbing with .. to root's file", .path = "strangers/climbing"},
        {.what = "a stranger's link climbing through a directory to root's file", .path = "strangers/climbing-through"},
        {.what = "a stranger's link to root's link to root's file", .path = "stranger-to-root-link"},
        {.what = "a stranger's link to root's link to the stranger's file",
         .path = "stranger-to-root-link-to-own",
         .heldDirectory = "strangers",
         .heldName = "PX.DAT"},
        {.what = "a stranger's link to a second stranger's link to the second's file", .path = "stranger-to-second"},
        {.what = "a stranger's link at the name, where links are not followed",
         .path = "stranger-to-roots",
         .links = replaceLinks,
         .heldDirectory = ".",
         .heldName = "stranger-to-roots"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        HeldDirectory held = holdDirectoryOf(AT_FDCWD, c.path, c.links);
        if (c.heldDirectory == nullptr) {
            EXPECT_LT(held.handle, 0);
            EXPECT_EQ(held.kind, FailureKind::linkNotFollowed);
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

// Who could have put a link where it stands decides, not its owner alone:
// where hard links are not protected (fs.protected_hardlinks=0, even for
// a moment) a stranger gives a link of root's a second name in any
// directory it may write. Each case is a move of the stranger; root walks.
TEST_F(HeldDirectoryLinks, ALinkIsJudgedByWhoCouldHavePutItWhereItStands) {
    // Root's own links, in a directory of root's that only root may write:
    // the one to root's settings as a system's alternative would be.
    makeDirectory("alternatives", 0);
    makeLink("../roots/PX.DAT", "alternatives/px", 0);
    makeLink("../strangers/PX.DAT", "alternatives/px-of-stranger", 0);
    makeLink("../roots", "alternatives/px-directory", 0);
    makeLink("../seconds/PX.DAT", "alternatives/second-to-own", secondStranger);
    makeDirectory("open", 0);
    ASSERT_EQ(chmod("open", 01777), 0);
    makeDirectory("group", 0);
    ASSERT_EQ(chmod("group", 0775), 0);
    // The second names: each a hard link of the link itself.
    auto secondName = [](const char* link, const char* name) {
        ASSERT_EQ(linkat(AT_FDCWD, link, AT_FDCWD, name, 0), 0) << name;
    };
    secondName("alternatives/px", "strangers/PX.LNK");
    secondName("alternatives/px-of-stranger", "strangers/OWN.LNK");
    secondName("alternatives/px-directory", "strangers/way");
    secondName("alternatives/px", "open/PX.LNK");
    secondName("alternatives/px", "group/PX.LNK");
    secondName("alternatives/second-to-own", "strangers/SECOND.LNK");
    makeLink("../strangers/PX.DAT", "open/strangers-own", unprivilegedId);
    makeLink("../roots/PX.DAT", "open/strangers-to-roots", unprivilegedId);
    struct Case {
        const char* move;
        const char* path;
        LinkRule links = followTrustedLinks;
        const char* heldDirectory = nullptr;  // left out: refused
        const char* refusal = nullptr;        // how the link is named and why
    };
    const Case cases[] = {
        {.move = "none: root's link where only root may write", .path = "alternatives/px", .heldDirectory = "roots"},
        {.move = "root's link given a second name in the stranger's directory",
         .path = "strangers/PX.LNK",
         .refusal = "strangers/PX.LNK is a symbolic link in a directory of another user, not followed"},
        {.move = "root's link given a second name in the stranger's directory, leading to the stranger's file",
         .path = "strangers/OWN.LNK",
         .heldDirectory = "strangers"},
        {.move = "root's link to a directory given a second name in the stranger's directory",
         .path = "strangers/way/PX.DAT",
         .links = replaceLinks,
         .refusal = "strangers/way is a symbolic link in a directory of another user, not followed"},
        {.move = "root's link given a second name in a directory anyone may write",
         .path = "open/PX.LNK",
         .refusal = "open/PX.LNK is a symbolic link in a directory that others may write, not followed"},
        {.move = "root's link given a second name in a directory its group may write",
         .path = "group/PX.LNK",
         .refusal = "group/PX.LNK is a symbolic link in a directory that others may write, not followed"},
        {.move = "a second stranger's link given a name in the stranger's directory",
         .path = "strangers/SECOND.LNK",
         .refusal = "strangers/SECOND.LNK is a symbolic link in a directory of another user, not followed"},
        {.move = "the stranger's link in a directory anyone may write, to its own file",
         .path = "open/strangers-own",
         .heldDirectory = "strangers"},
        {.move = "the stranger's link in a directory anyone may write, to root's file",
         .path = "open/strangers-to-roots",
         .refusal = "open/strangers-to-roots is a symbolic link of another user, not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        HeldDirectory held = holdDirectoryOf(AT_FDCWD, c.path, c.links);
        if (c.heldDirectory == nullptr) {
            EXPECT_LT(held.handle, 0);
            EXPECT_EQ(held.kind, FailureKind::linkNotFollowed);
            EXPECT_EQ(held.error, EACCES);
            EXPECT_STREQ(held.reason, c.refusal);
        } else {
            ASSERT_GE(held.handle, 0) << held.reason;
            EXPECT_TRUE(sameDirectory(held.handle, c.heldDirectory));
        }
        if (held.handle >= 0) close(held.handle);
    }
    // The directory itself, as moddesc holds an upload directory.
    HeldDirectory uploads = holdDirectoryItself(AT_FDCWD, "strangers/way");
    EXPECT_LT(uploads.handle, 0);
    EXPECT_STREQ(uploads.reason, "strangers/way is a symbolic link in a directory of another user, not followed");
    if (uploads.handle >= 0) close(uploads.handle);
}

// ---- Loops and long chains of links: refused with ELOOP ----

// A walk follows at most 40 links, as the system does: a loop of links,
// or a chain longer than that, ends with ELOOP and the system's words for
// it, whether the links stand at the name or on the way.
class HeldDirectoryLimit : public InFreshDirectory {};

// A chain of count links of the running user, first the name given: each
// leads to the next, the last to target.
void makeChain(const std::string& first, int count, const std::string& target) {
    for (int n = 1; n <= count; n++) {
        std::string name = n == 1 ? first : first + "." + std::to_string(n);
        std::string next = n == count ? target : first + "." + std::to_string(n + 1);
        ASSERT_EQ(symlink(next.c_str(), name.c_str()), 0) << name;
    }
}

TEST_F(HeldDirectoryLimit, ALoopOrAChainLongerThanFortyLinksIsRefusedWithEloop) {
    ASSERT_EQ(mkdir("real", 0755), 0);
    writeBytes("real/PX.DAT", "settings");
    ASSERT_EQ(symlink("self", "self"), 0);
    ASSERT_EQ(symlink("b", "a"), 0);
    ASSERT_EQ(symlink("a", "b"), 0);
    ASSERT_EQ(mkdir("up", 0755), 0);
    ASSERT_EQ(symlink("up/back", "through"), 0);
    ASSERT_EQ(symlink("../through", "up/back"), 0);
    makeChain("forty", 40, "real/PX.DAT");
    makeChain("forty-one", 41, "real/PX.DAT");
    makeChain("way-of-forty", 40, "real");
    makeChain("way-of-forty-one", 41, "real");
    struct Case {
        const char* what;
        const char* path;
        LinkRule links = followTrustedLinks;
        const char* heldDirectory = nullptr;  // left out: ELOOP
        const char* heldName = nullptr;
    };
    const Case cases[] = {
        {.what = "a link to itself", .path = "self"},
        {.what = "two links to each other", .path = "a"},
        {.what = "a loop through a directory", .path = "through"},
        {.what = "a loop on the way", .path = "a/PX.DAT", .links = replaceLinks},
        {.what = "a loop on the way, links at the name followed", .path = "self/PX.DAT"},
        {.what = "a chain of 40 links to the file", .path = "forty", .heldDirectory = "real", .heldName = "PX.DAT"},
        {.what = "a chain of 41 links to the file", .path = "forty-one"},
        {.what = "a chain of 40 links on the way",
         .path = "way-of-forty/PX.DAT",
         .links = replaceLinks,
         .heldDirectory = "real",
         .heldName = "PX.DAT"},
        {.what = "a chain of 41 links on the way", .path = "way-of-forty-one/PX.DAT", .links = replaceLinks},
        // Not followed, a link at the name is only the name: no loop.
        {.what = "a loop at the name where links are not followed",
         .path = "a",
         .links = replaceLinks,
         .heldDirectory = ".",
         .heldName = "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child, so that a walk that never ended would end the child
        // (SIGALRM) and not the tests.
        ChildAnswer answer = runInChild({}, [&c] {
            alarm(10);
            HeldDirectory held = holdDirectoryOf(AT_FDCWD, c.path, c.links);
            if (held.handle < 0)
                return "error " + std::to_string(held.error) +
                       (held.kind == FailureKind::linkNotFollowed ? ", a refused link: " : ": ") + held.reason;
            bool there = sameDirectory(held.handle, c.heldDirectory != nullptr ? c.heldDirectory : ".");
            close(held.handle);
            return std::string(there ? "held " : "held elsewhere ") + held.name;
        });
        ASSERT_TRUE(answer.finished) << answer.trouble;
        if (c.heldDirectory == nullptr)
            EXPECT_EQ(answer.text, "error " + std::to_string(ELOOP) + ": Too many levels of symbolic links");
        else
            EXPECT_EQ(answer.text, std::string("held ") + c.heldName);
    }
    // The directory itself, by the same walk.
    HeldDirectory loop = holdDirectoryItself(AT_FDCWD, "a");
    EXPECT_LT(loop.handle, 0);
    EXPECT_EQ(loop.error, ELOOP);
    HeldDirectory chain = holdDirectoryItself(AT_FDCWD, "way-of-forty");
    EXPECT_GE(chain.handle, 0) << chain.reason;
    if (chain.handle >= 0) close(chain.handle);
}

// ---- What a walk leaves behind, and how it names what it refuses ----

// The descriptors this process has open now.
int openDescriptors() {
    int count = 0;
    for (const std::string& name : namesIn("/proc/self/fd")) count += name.empty() ? 0 : 1;
    return count;
}

// Whatever the walk meets (directories on the way, links followed, a
// refusal, a failure part-way, a chain too long), it leaves open only the
// directory it holds, which the caller closes: a tree of thousands walked
// one by one never runs out of descriptors. A refusal names the link by
// the path that led to it; a link text as long as a path may be ends the
// walk with the system's reason, never past the end of its buffer.
class HeldDirectoryWalk : public InFreshDirectory {};

TEST_F(HeldDirectoryWalk, LeavesOnlyWhatItHoldsOpenAndNamesWhatItRefuses) {
    const bool root = geteuid() == 0;
    ASSERT_EQ(mkdir("a", 0755), 0);
    ASSERT_EQ(mkdir("a/b", 0755), 0);
    ASSERT_EQ(mkdir("a/b/c", 0755), 0);
    writeBytes("a/b/c/PX.DAT", "settings");
    ASSERT_EQ(symlink("b", "a/way"), 0);
    ASSERT_EQ(symlink("../way/c/PX.DAT", "a/b/to-file"), 0);
    ASSERT_EQ(symlink("a/b/to-file", "top-link"), 0);
    ASSERT_EQ(mkdir("open", 0777), 0);
    ASSERT_EQ(chmod("open", 0777), 0);
    ASSERT_EQ(symlink("../a/b", "open/mine"), 0);
    // As long as a link's text may be (the system's limit on a path, less
    // its end): on the way, with the rest of the path behind it, it is too
    // long; at the name it leads to parts that are not there.
    std::string longText;
    while (longText.size() + 2 < pathCapacity - 1) longText += "x/";
    longText += "y";
    ASSERT_EQ(longText.size(), static_cast<size_t>(pathCapacity - 1));
    ASSERT_EQ(symlink(longText.c_str(), "a/long"), 0);
    // Links whose text, joined to the rest of the path "PX.DAT" with a
    // slash, is exactly as long as a path may hold with its end, and one
    // byte longer.
    const std::string rest = "/PX.DAT";
    auto textOfLength = [](size_t length) {
        std::string text;
        while (text.size() + 2 <= length) text += "x/";
        return text + std::string(length - text.size(), 'y');
    };
    ASSERT_EQ(symlink(textOfLength(pathCapacity - 1 - rest.size()).c_str(), "a/fills"), 0);
    ASSERT_EQ(symlink(textOfLength(pathCapacity - rest.size()).c_str(), "a/overfills"), 0);
    // A name one longer than a part of a path may be.
    const std::string longPart = "a/" + std::string(256, 'n') + "/PX.DAT";
    struct Case {
        const char* what;
        const char* path;
        LinkRule links;
        const char* heldDirectory = nullptr;  // left out: not had
        int error = 0;                        // when not had
        const char* reason = nullptr;         // when not had; nullptr: the system's text
    };
    const Case cases[] = {
        {.what = "directories on the way", .path = "a/b/c/PX.DAT", .links = replaceLinks, .heldDirectory = "a/b/c"},
        {.what = "links on the way and at the name, each followed",
         .path = "top-link",
         .links = followTrustedLinks,
         .heldDirectory = "a/b/c"},
        {.what = "a part on the way that is not there",
         .path = "a/b/none/PX.DAT",
         .links = replaceLinks,
         .error = ENOENT},
        {.what = "a file on the way", .path = "a/b/c/PX.DAT/more", .links = replaceLinks, .error = ENOTDIR},
        {.what = "a link on the way in a directory others may write",
         .path = "open/mine/c/PX.DAT",
         .links = replaceLinks,
         .error = EACCES,
         .reason = "open/mine is a symbolic link in a directory that others may write, not followed"},
        {.what = "a link as long as a path may be, on the way",
         .path = "a/long/PX.DAT",
         .links = replaceLinks,
         .error = ENAMETOOLONG},
        {.what = "a link as long as a path may be, at the name",
         .path = "a/long",
         .links = followTrustedLinks,
         .error = ENOENT},
        {.what = "a link that with the rest of the path just fills a path",
         .path = "a/fills/PX.DAT",
         .links = replaceLinks,
         .error = ENOENT},
        {.what = "a link that with the rest of the path is one byte too long",
         .path = "a/overfills/PX.DAT",
         .links = replaceLinks,
         .error = ENAMETOOLONG},
        {.what = "a part longer than a name may be",
         .path = longPart.c_str(),
         .links = replaceLinks,
         .error = ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int before = openDescriptors();
        for (int round = 0; round < 3; round++) {
            // Whatever an earlier call left in errno (here: a refusal)
            // is no failure of this walk.
            errno = EACCES;
            HeldDirectory held = holdDirectoryOf(AT_FDCWD, c.path, c.links);
            if (c.heldDirectory != nullptr) {
                ASSERT_GE(held.handle, 0) << held.reason;
                EXPECT_FALSE(hasFailed(held)) << held.reason;
                EXPECT_TRUE(sameDirectory(held.handle, c.heldDirectory));
                // Held for reading, where the user may read it.
                int flags = fcntl(held.handle, F_GETFL);
                EXPECT_EQ(flags & O_PATH, 0);
                close(held.handle);
            } else {
                EXPECT_LT(held.handle, 0);
                EXPECT_EQ(held.error, c.error) << held.reason;
                EXPECT_STREQ(held.reason, c.reason != nullptr ? c.reason : std::strerror(c.error));
                // The one reason of the program's own here is a refused link.
                EXPECT_EQ(held.kind, c.reason != nullptr ? FailureKind::linkNotFollowed : FailureKind::refused);
            }
        }
        EXPECT_EQ(openDescriptors(), before);
    }
    // A directory itself by a path as long as a path may be: the walk to
    // its "." would be longer, and is refused, never cut short.
    std::string longWay = "a";
    while (longWay.size() + 2 < static_cast<size_t>(pathCapacity - 1)) longWay += "/.";
    longWay.resize(pathCapacity - 1, '.');
    HeldDirectory itself = holdDirectoryItself(AT_FDCWD, longWay.c_str());
    EXPECT_LT(itself.handle, 0);
    EXPECT_EQ(itself.error, ENAMETOOLONG) << itself.reason;
    if (itself.handle >= 0) close(itself.handle);
    // A stranger's link deep in the path is named with the whole way to it.
    if (!root) return;
    ASSERT_EQ(mkdir("a/b/theirs", 0755), 0);
    ASSERT_EQ(chown("a/b/theirs", unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(symlink("../../b/c", "a/b/theirs/way"), 0);
    ASSERT_EQ(lchown("a/b/theirs/way", unprivilegedId, unprivilegedId), 0);
    // Met after a link of the user's own was followed, it is named by its
    // own name: the path given does not lead to it.
    ASSERT_EQ(symlink("a/b/theirs", "to-theirs"), 0);
    // Ways to it one shorter than a name in a refusal may be (120), as
    // long, and one longer: the first two named whole, the last cut there.
    std::string deep = "a/b/theirs";
    ASSERT_EQ(mkdir((deep + "/" + std::string(103, 'd')).c_str(), 0755), 0);
    ASSERT_EQ(symlink("../../../b/c", (deep + "/" + std::string(103, 'd') + "/" + std::string(4, 'w')).c_str()), 0);
    ASSERT_EQ(symlink("../../../b/c", (deep + "/" + std::string(103, 'd') + "/" + std::string(5, 'w')).c_str()), 0);
    ASSERT_EQ(symlink("../../../b/c", (deep + "/" + std::string(103, 'd') + "/" + std::string(6, 'w')).c_str()), 0);
    const std::string way119 = deep + "/" + std::string(103, 'd') + "/" + std::string(4, 'w');
    const std::string way120 = deep + "/" + std::string(103, 'd') + "/" + std::string(5, 'w');
    const std::string way121 = deep + "/" + std::string(103, 'd') + "/" + std::string(6, 'w');
    ASSERT_EQ(way120.size(), 120u);
    for (const std::string& name : {way119, way120, way121})
        ASSERT_EQ(lchown(name.c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(chown((deep + "/" + std::string(103, 'd')).c_str(), unprivilegedId, unprivilegedId), 0);
    struct Refusal {
        std::string path;
        std::string named;
    };
    const Refusal refusals[] = {
        {"a/b/theirs/way/PX.DAT", "a/b/theirs/way"},
        {"to-theirs/way/PX.DAT", "way"},
        {way119 + "/PX.DAT", way119},
        {way120 + "/PX.DAT", way120},
        {way121 + "/PX.DAT", way121.substr(0, 120)},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.path);
        int before = openDescriptors();
        HeldDirectory held = holdDirectoryOf(AT_FDCWD, r.path.c_str(), replaceLinks);
        EXPECT_LT(held.handle, 0);
        EXPECT_EQ(std::string(held.reason), r.named + " is a symbolic link of another user, not followed");
        EXPECT_EQ(openDescriptors(), before);
    }
}

// ---- An ordinary user's walk, in a child that is the unprivileged user ----

// What the child's walk held: "held DIRECTORY NAME" with the directory
// named by the test, "refused: REASON", or "failed: REASON".
std::string walkOf(const char* path, LinkRule links, const std::vector<std::string>& directories) {
    HeldDirectory held = holdDirectoryOf(AT_FDCWD, path, links);
    if (held.handle < 0)
        return std::string(held.kind == FailureKind::linkNotFollowed ? "refused: " : "failed: ") + held.reason;
    std::string where = "(another directory)";
    for (const std::string& directory : directories)
        if (sameDirectory(held.handle, directory.c_str())) where = directory;
    close(held.handle);
    return "held " + where + " " + held.name;
}

// As root the running user and root are one: an ordinary user's walk
// shows that a link of the user's own is trusted like root's, and that
// another user's link leads only to what is that user's, the user's own
// files included.
TEST_F(HeldDirectoryLinks, AnOrdinaryUsersOwnLinksAndRootsAreFollowedAStrangersBound) {
    const uid_t user = unprivilegedId;
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    makeLink("roots/PX.DAT", "users-to-roots", user);
    makeLink("seconds/PX.DAT", "users-to-seconds", user);
    makeLink("strangers/PX.DAT", "roots-to-users", 0);
    makeLink("seconds/PX.DAT", "second-to-own", secondStranger);
    makeLink("strangers/PX.DAT", "second-to-users", secondStranger);
    makeLink("roots/PX.DAT", "second-to-roots", secondStranger);
    makeLink("strangers", "second-way-to-users", secondStranger);
    makeLink("seconds", "second-way-to-own", secondStranger);
    makeLink("second-to-own", "users-to-second-to-own", user);
    struct Case {
        const char* what;
        const char* path;
        const char* told;
    };
    const Case cases[] = {
        {"the user's link to root's file", "users-to-roots", "held roots PX.DAT"},
        {"the user's link to another user's file", "users-to-seconds", "held seconds PX.DAT"},
        {"root's link to the user's file", "roots-to-users", "held strangers PX.DAT"},
        {"another user's link to that user's file", "second-to-own", "held seconds PX.DAT"},
        {"another user's link to the user's file", "second-to-users",
         "refused: second-to-users is a symbolic link of another user, not followed"},
        {"another user's link to root's file", "second-to-roots",
         "refused: second-to-roots is a symbolic link of another user, not followed"},
        {"another user's link on the way to the user's directory", "second-way-to-users/PX.DAT",
         "refused: second-way-to-users is a symbolic link of another user, not followed"},
        {"another user's link on the way to that user's directory", "second-way-to-own/PX.DAT", "held seconds PX.DAT"},
        {"the user's link to another user's link to that user's file", "users-to-second-to-own", "held seconds PX.DAT"},
    };
    const std::vector<std::string> directories = {"roots", "strangers", "seconds"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildAnswer answer =
            runInChild({.unprivileged = true}, [&] { return walkOf(c.path, followTrustedLinks, directories); });
        ASSERT_TRUE(answer.finished) << answer.trouble;
        EXPECT_EQ(answer.text, c.told);
    }
}

// A directory that the user may search but not read is held all the same
// (only to look names up in it): on the way, as the file's directory, as
// the directory the walk starts in.
TEST_F(HeldDirectoryLinks, ADirectoryThatMayBeSearchedButNotReadIsHeld) {
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    makeDirectory("sealed", unprivilegedId);
    makeDirectory("sealed/inner", unprivilegedId);
    makeFile("sealed/PX.DAT", unprivilegedId);
    makeFile("sealed/inner/PX.DAT", unprivilegedId);
    makeDirectory("bare", unprivilegedId);
    makeFile("bare/PX.DAT", unprivilegedId);
    ASSERT_EQ(chmod("sealed", 0311), 0);
    ASSERT_EQ(chmod("bare", 0111), 0);
    struct Case {
        const char* what;
        const char* startIn = ".";  // the child's current directory
        const char* path;
        const char* told;
    };
    const Case cases[] = {
        {.what = "on the way", .path = "sealed/inner/PX.DAT", .told = "held sealed/inner PX.DAT"},
        {.what = "the file's directory, 0311", .path = "sealed/PX.DAT", .told = "held sealed PX.DAT"},
        {.what = "the file's directory, 0111", .path = "bare/PX.DAT", .told = "held bare PX.DAT"},
        {.what = "the directory the walk starts in",
         .startIn = "sealed",
         .path = "PX.DAT",
         .told = "held sealed PX.DAT"},
        {.what = "the directory the walk starts in, on the way",
         .startIn = "bare",
         .path = "../sealed/inner/PX.DAT",
         .told = "held sealed/inner PX.DAT"},
    };
    const std::vector<std::string> directories = {directory + "/sealed", directory + "/sealed/inner",
                                                  directory + "/bare"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildAnswer answer = runInChild({.unprivileged = true}, [&] {
            if (chdir(c.startIn) != 0) return std::string("no way into ") + c.startIn;
            std::string told = walkOf(c.path, replaceLinks, directories);
            size_t at = told.find(directory + "/");
            if (at != std::string::npos) told.erase(at, directory.size() + 1);
            return told;
        });
        ASSERT_TRUE(answer.finished) << answer.trouble;
        EXPECT_EQ(answer.text, c.told);
    }
}

}  // namespace
