// The module search of moddesc on directories made by the tests: which
// names, in which order, what is skipped, and which old description is the
// one to replace.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "moddesc/moddesc.h"
#include "tests/support/case_names.h"
#include "tests/support/upload_directory.h"

namespace {

// A test fills up with make, may pick formats with choose, and then calls search. The results lie
// in global arrays counted from 1, which found and descriptions copy into vectors for comparison,
// so they show the latest search only.
class ModuleSearch : public InUploadDirectory {
protected:
    // The chosen formats are global and would carry over into the next test, so the default is
    // restored even after tests that never changed it.
    void TearDown() override {
        chooseDefaultFormats();
        InUploadDirectory::TearDown();
    }
    // Has to be called before the search it is meant for. On a refused list the message shows the
    // name that was not known.
    static void choose(const char* list) {
        char unknown[256];
        ASSERT_TRUE(chooseFormats(list, unknown, sizeof unknown)) << unknown;
    }
    // The contents prove no format, so in these tests it is the extension alone that makes a file
    // a module.
    static void make(const std::string& name) { writeBytes("up/" + name, "x\r"); }
    // Opens up and searches it; the names found.
    std::vector<std::string> search() {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_GE(openUp(), 0);
        RunFailure failure = collectModules(handle);
        EXPECT_FALSE(hasFailed(failure)) << failure.reason;
        return found();
    }
    static std::vector<std::string> found() {
        std::vector<std::string> names;
        for (int i = 1; i <= moduleCount; i++) names.emplace_back(moduleNames[i].text);
        return names;
    }
    static std::vector<std::string> descriptions() {
        std::vector<std::string> names;
        for (int i = 1; i <= descriptionCount; i++) names.emplace_back(descriptionNames[i].text);
        return names;
    }
    // The names of up that end in the type (".MOD"), in the order readdir
    // gives them.
    static std::vector<std::string> readdirOrder(const std::string& type) {
        // The system promises no order for readdir, so the expected order cannot be written into a
        // test; it is asked of the same directory instead. That holds only while the directory
        // stays unchanged until the search.
        std::vector<std::string> names;
        DIR* d = opendir("up");
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // A name shorter than the type gives an empty end, which matches no type; without the
            // test the subtraction would wrap around. For "a.mod" and ".MOD" the end starts at 1
            // and becomes ".MOD" in capitals.
            std::string end = name.size() >= type.size() ? name.substr(name.size() - type.size()) : "";
            std::transform(end.begin(), end.end(), end.begin(), ::toupper);
            // The extension is compared in capitals, but the name is kept as it is spelled, since
            // the search reports it so.
            if (end == type && name[0] != '.') names.push_back(name);
        }
        closedir(d);
        return names;
    }
};

TEST_F(ModuleSearch, ModFilesInDirectoryOrderThenS3MFiles) {
    // The last two names contain an extension without ending in it, and must not be taken.
    for (const char* name : {"a.mod", "B.MOD", "c.Mod", "d.s3m", "E.S3M", "e.txt", "f.mods", "g.s3m.bak"}) make(name);
    std::vector<std::string> expected = readdirOrder(".MOD");
    std::vector<std::string> s3m = readdirOrder(".S3M");
    // The counts check the helper itself: were it to miss a file, the comparison below would be
    // made against a wrong list.
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(s3m.size(), 2u);
    expected.insert(expected.end(), s3m.begin(), s3m.end());
    EXPECT_EQ(search(), expected);
}

// Twelve MOD files alone exceed the limit of ten, so no S3M file gets a place.
TEST_F(ModuleSearch, TenAtMostAndTheModFilesFirst) {
    for (int i = 1; i <= 12; i++) make("m" + std::to_string(i) + ".mod");
    for (int i = 1; i <= 3; i++) make("s" + std::to_string(i) + ".s3m");
    std::vector<std::string> mods = readdirOrder(".MOD");
    // The ten are the first that readdir gives, not m1 to m10.
    mods.resize(10);
    EXPECT_EQ(search(), mods);
}

// No formats are chosen here, so the default of MOD and S3M applies and four of the six files are
// passed over.
TEST_F(ModuleSearch, OtherFormatsOnlyWhenChosen) {
    for (const char* name : {"a.mod", "b.xm", "c.it", "d.s3m", "e.669", "f.far"}) make(name);
    EXPECT_EQ(search(), (std::vector<std::string>{"a.mod", "d.s3m"}));
}

TEST_F(ModuleSearch, FormatByFormatInTheOrderChosen) {
    // Here g.xml and h.itx go on past a chosen extension, and f.s3m belongs to a default format
    // that the list leaves out.
    for (const char* name : {"a.mod", "B.XM", "c.xm", "d.It", "e.it", "f.s3m", "g.xml", "h.itx", "i.mtm"}) make(name);
    choose("it,xm,mod");
    std::vector<std::string> expected = readdirOrder(".IT");
    // Formats come before directory order: all IT files first, then XM, then MOD, each group in
    // the order of readdir.
    for (const char* type : {".XM", ".MOD"}) {
        std::vector<std::string> more = readdirOrder(type);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    // Two IT, two XM and one MOD file.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(search(), expected);
}

TEST_F(ModuleSearch, AllFormatsTenInAllInTheirOrder) {
    // Made in the reverse of the expected order, so that the result is unlikely to match just
    // because the directory keeps the order of creation.
    for (const char* type : {"amf", "far", "ult", "ptm", "669", "stm", "mtm", "it", "xm", "s3m", "mod"})
        make(std::string("song.") + type);
    choose("all");
    // Eleven files meet a limit of ten. AMF stands last in the table of formats, so song.amf is
    // the one left out.
    EXPECT_EQ(search(), (std::vector<std::string>{"song.mod", "song.s3m", "song.xm", "song.it", "song.mtm", "song.stm",
                                                  "song.669", "song.ptm", "song.ult", "song.far"}));
}

// Where the system lets anyone link any file, a stranger can link a
// private file into an upload directory under a module's name: a module
// with other links is taken only from the directory's owner, and only when
// everyone may read it anyway.
TEST_F(ModuleSearch, AFileWithOtherLinksOfAStrangerIsSkipped) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    make("theirs.mod");
    // Readable by everyone, so that the file can only be skipped for its owner and its second
    // name, not for its mode.
    ASSERT_EQ(chmod("up/theirs.mod", 0644), 0);
    ASSERT_EQ(link("up/theirs.mod", "their-other-name"), 0);
    make("upload.mod");  // a stranger's upload: one name only
    // Both files go to the same stranger and differ only in their number of links: upload.mod has
    // one and is taken.
    for (const char* name : {"up/theirs.mod", "up/upload.mod"}) ASSERT_EQ(chown(name, 65534, 65534), 0);
    make("own.s3m");
    // This file has two names as well, but still belongs to the user who runs the test.
    ASSERT_EQ(link("up/own.s3m", "own-other-name"), 0);
    EXPECT_EQ(search(), (std::vector<std::string>{"upload.mod", "own.s3m"}));
}

// The three files separate the two conditions: private.mod has two names and mode 0600 and is
// skipped, alone.mod has the same mode but one name and is taken, shared.mod has two names but is
// open to all and is found under both.
TEST_F(ModuleSearch, AFileWithOtherLinksThatNotEveryoneMayReadIsSkipped) {
    make("private.mod");
    ASSERT_EQ(chmod("up/private.mod", 0600), 0);
    ASSERT_EQ(link("up/private.mod", "shadow"), 0);
    make("alone.mod");
    ASSERT_EQ(chmod("up/alone.mod", 0600), 0);
    make("shared.mod");
    ASSERT_EQ(chmod("up/shared.mod", 0644), 0);
    ASSERT_EQ(link("up/shared.mod", "up/shared-too.mod"), 0);
    std::vector<std::string> names = search();
    // Only the set of names matters here, so it is sorted to be free of the directory's order. The
    // hyphen comes before the full stop, which puts shared-too.mod ahead of shared.mod.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alone.mod", "shared-too.mod", "shared.mod"}));
}

// Apart from real.mod each entry ends in a fitting extension and is ruled out by its leading dot
// or its kind alone.
TEST_F(ModuleSearch, OnlyOrdinaryVisibleFiles) {
    make("real.mod");
    make(".hidden.mod");
    make(".S3M");
    ASSERT_EQ(mkdir("up/dir.mod", 0755), 0);
    // The target is a module that is itself found, so this name is refused for being a link and
    // not for what it leads to.
    ASSERT_EQ(symlink("real.mod", "up/link.mod"), 0);
    ASSERT_EQ(symlink("/nowhere", "up/dangling.s3m"), 0);
    ASSERT_EQ(mkfifo("up/fifo.mod", 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = directory + "/up/socket.s3m";
    // The path must be shorter than the field, not just fit: copy writes no NUL, and the one that
    // ends the path is a zero left over from the empty initialiser.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // Binding is what creates the socket's entry in the directory. The entry outlives the close
    // that follows, so the search still meets it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    EXPECT_EQ(search(), std::vector<std::string>{"real.mod"});
}

TEST_F(ModuleSearch, NamesAreWhole) {
    // Together with the longest name this shows that names are held without being cut; 255 bytes
    // need room for a NUL as well.
    std::string longName = std::string(200, 'L') + ".S3M";
    make(longName);
    make(std::string(251, 'm') + ".mod");  // 255, the longest name the system takes
    // The MOD file comes first by its format, whatever the directory's order.
    EXPECT_EQ(search(), (std::vector<std::string>{std::string(251, 'm') + ".mod", longName}));
}

// The first search leaves ten modules and two descriptions in the global arrays; the second
// directory has one module and no description, so anything left over would show.
TEST_F(ModuleSearch, EachSearchStartsAfresh) {
    for (int i = 1; i <= 10; i++) make("m" + std::to_string(i) + ".mod");
    make("file_id.diz");
    make("File_Id.Diz");
    ASSERT_EQ(search().size(), 10u);
    ASSERT_EQ(descriptionCount, 2);
    ASSERT_EQ(mkdir("next", 0755), 0);
    writeBytes("next/only.s3m", "x\r");
    int next = open("next", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    // Called directly on the other directory, since search would go back to up.
    ASSERT_FALSE(hasFailed(collectModules(next)));
    close(next);
    EXPECT_EQ(found(), std::vector<std::string>{"only.s3m"});
    EXPECT_TRUE(descriptions().empty());
    // With no description found, the name falls back to the default spelling instead of keeping
    // the one from the first directory.
    EXPECT_STREQ(descriptionName.text, "FILE_ID.DIZ");
}

// Whatever the format, what one directory held is never found in the
// next: a directory of one module of each format in turn, then one
// without any.
TEST_F(ModuleSearch, EachSearchStartsAfreshForEveryFormat) {
    choose("all");
    // The table of formats is counted from 1, like the lists of names.
    for (int f = 1; f <= formatCount; f++) {
        std::string extension = moduleFormats[f].extension;
        SCOPED_TRACE(extension);
        std::string one = "one" + extension, none = "none" + extension;
        ASSERT_EQ(mkdir(one.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(none.c_str(), 0755), 0);
        writeBytes(one + "/a." + extension, "x\r");
        // The order matters: the empty directory is searched right after the one with a module,
        // when there is something to carry over.
        for (const std::string& directory : {one, none}) {
            int held = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            EXPECT_FALSE(hasFailed(collectModules(held)));
            close(held);
            EXPECT_EQ(found(),
                      directory == one ? std::vector<std::string>{"a." + extension} : std::vector<std::string>{})
                << directory;
        }
    }
}

// The modules are closed together, a run of consecutive descriptors at a
// time: where the descriptors free are scattered among others of the
// process, the modules take the gaps, and every other descriptor stays
// open after the search.
TEST_F(ModuleSearch, ClosingTheModulesLeavesEveryOtherDescriptorOpen) {
    for (int i = 0; i < maxModules; i++) make("m" + std::to_string(i) + ".mod");
    ASSERT_GE(openUp(), 0);
    std::vector<int> opened;
    // A new descriptor is the lowest number free, so these opens fill any holes first and then run
    // on in a row.
    for (int i = 0; i < 2 * maxModules + 2; i++) {
        int extra = open("up", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(extra, 0);
        opened.push_back(extra);
    }
    // Every other one closed: the gaps between those kept.
    std::vector<int> kept;
    // Closing the even places frees maxModules + 1 descriptors, separated by the ones kept.
    // Modules opened into those gaps do not form one run, and closing from the lowest to the
    // highest would take the kept ones along.
    for (size_t i = 0; i < opened.size(); i++) {
        if (i % 2 == 0)
            close(opened[i]);
        else
            kept.push_back(opened[i]);
    }
    EXPECT_EQ(search().size(), static_cast<size_t>(maxModules));
    // F_GETFD asks about the descriptor without touching it and gives -1 when it is not open.
    for (int extra : kept) EXPECT_NE(fcntl(extra, F_GETFD), -1) << "descriptor " << extra << " was closed";
    // The other half of the check: the modules must have given their gaps back, so none is still
    // in use.
    for (size_t i = 0; i < opened.size(); i += 2)
        EXPECT_EQ(fcntl(opened[i], F_GETFD), -1) << "descriptor " << opened[i] << " was left open";
    for (int extra : kept) close(extra);
}

// The modules of a directory are read as they are found and closed
// together: where the open-file limit leaves fewer descriptors than ten,
// those held are closed early and every module is still read.
TEST_F(ModuleSearch, TenModulesAreReadWithFewDescriptorsLeft) {
    for (int i = 0; i < maxModules; i++)
        writeBytes("up/m" + std::to_string(i) + ".mod", "Title " + std::to_string(i) + "\r");
    // Opened before the limit is lowered, so that the directory does not use up one of the three
    // descriptors left.
    ASSERT_GE(openUp(), 0);
    // The lowest limit under which three descriptors are free.
    rlim_t limit = 0;
    // The limit is one more than the highest number allowed. With 0 to 3 in use, 4, 5 and 6 are
    // counted as free and the loop ends with a limit of 7.
    for (int free = 0; free < 3; limit++)
        if (fcntl(static_cast<int>(limit), F_GETFD) == -1) free++;
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Only the soft limit is lowered. The hard one stays as it was, so the old value can be set
    // again without privileges.
    struct rlimit low = before;
    low.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    RunFailure failure = collectModules(handle);
    // Restored before the result is checked: a failed ASSERT would leave the test at once and the
    // low limit would stay for the tests after it.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_FALSE(hasFailed(failure)) << failure.reason;
    ASSERT_EQ(moduleCount, maxModules);
    for (int i = 1; i <= moduleCount; i++) {
        std::string name = moduleNames[i].text;
        Str80 title = titleOfHeader(moduleHeaders[i].bytes, moduleHeaders[i].length, 0);
        // The number is cut out of the name: "m7.mod" has 6 characters, so one is taken from
        // position 1 and "Title 7" is expected. This ties each title to its own file whatever the
        // order of the search.
        EXPECT_EQ(std::string(chars(title)), "Title " + name.substr(1, name.size() - 5)) << name;
    }
}

// With --recursive the walk takes the subdirectories from the same
// listing: directories themselves only, no hidden one, in name order.
TEST_F(ModuleSearch, TheSameListingGivesTheSubdirectoriesInNameOrder) {
    make("song.mod");
    // The directory dir.mod has a module's extension, yet belongs among the subdirectories and not
    // among the modules.
    for (const char* name : {"b", "A", "a b", ".hidden", "dir.mod"})
        ASSERT_EQ(mkdir(("up/" + std::string(name)).c_str(), 0755), 0);
    // The link leads to a real directory next to it, so only its being a link keeps it out.
    ASSERT_EQ(symlink("b", "up/link"), 0);
    ASSERT_EQ(mkfifo("up/fifo", 0644), 0);
    ASSERT_GE(openUp(), 0);
    struct stat info {};
    ASSERT_EQ(fstat(handle, &info), 0);
    // Filled beforehand to show that the list is replaced and not added to.
    std::vector<std::string> subdirectories{"left from before"};
    ASSERT_FALSE(hasFailed(collectModules(handle, info, &subdirectories)));
    EXPECT_EQ(found(), std::vector<std::string>{"song.mod"});
    // Byte order, with capitals before small letters, and "a b" before "b".
    EXPECT_EQ(subdirectories, (std::vector<std::string>{"A", "a b", "b", "dir.mod"}));
}

TEST_F(ModuleSearch, ADirectoryThatCannotBeReadFails) {
    writeBytes("plain", "x");
    // Opened without O_DIRECTORY, so that opening succeeds and the failure comes from the search
    // itself.
    handle = open("plain", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    RunFailure failure = collectModules(handle);
    EXPECT_TRUE(hasFailed(failure));
    EXPECT_STREQ(failure.what, "cannot read directory");
    EXPECT_STREQ(failure.name, "");
    EXPECT_STREQ(failure.reason, "Not a directory");
    // A failed search must not leave modules behind that a caller could take for found.
    EXPECT_EQ(moduleCount, 0);
}

// ---------------------------------------------------------------------------
// The old description: FILE_ID.DIZ in any case.

enum EntryKind { ordinaryFile, symbolicLink, subdirectory, fifo };

// The kind is needed because the same name counts or not by what stands under it: files and links
// do, directories and FIFOs do not.
struct Entry {
    std::string name;
    EntryKind kind;
};

// When nothing counts as a description the list is empty, but a name is still chosen: the one a
// new description would get.
struct DescriptionCase {
    const char* what;
    std::vector<Entry> present;
    std::vector<std::string> descriptions;  // in name order
    std::string chosen;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.what; }

// Built on ModuleSearch for its helpers, with the parameter added as an interface because the base
// is already a fixture.
class Descriptions : public ModuleSearch, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(Descriptions, InAnyCaseTheExactNameFirstThenNameOrder) {
    // One module is always present, so the search below also shows that descriptions are never
    // listed as modules.
    make("a.mod");
    for (const Entry& e : GetParam().present) {
        std::string path = "up/" + e.name;
        switch (e.kind) {
            case ordinaryFile: make(e.name); break;
            // A link to a file of the test's own, outside the upload
            // directory: never one of the machine's.
            case symbolicLink:
                writeBytes("elsewhere.txt", "not a description");
                ASSERT_EQ(symlink("../elsewhere.txt", path.c_str()), 0);
                break;
            case subdirectory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
            case fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        }
    }
    EXPECT_EQ(search(), std::vector<std::string>{"a.mod"});
    EXPECT_EQ(descriptions(), GetParam().descriptions);
    // The chosen name is checked apart from the list, since an empty list still has to give the
    // default.
    EXPECT_EQ(std::string(descriptionName.text), GetParam().chosen);
}

// Capitals sort before small letters in byte order, so File_Id.Diz comes before file_id.diz, and
// fILE_ID.DIZ before file_ID.diz. The exact name needs no file to be chosen: where only a
// directory has it, it stays the default, but any other spelling that is a file or a link goes
// before it.
INSTANTIATE_TEST_SUITE_P(
    Names, Descriptions,
    ::testing::Values(
        DescriptionCase{"none", {}, {}, "FILE_ID.DIZ"},
        DescriptionCase{"exact", {{"FILE_ID.DIZ", ordinaryFile}}, {"FILE_ID.DIZ"}, "FILE_ID.DIZ"},
        DescriptionCase{"lowercase", {{"file_id.diz", ordinaryFile}}, {"file_id.diz"}, "file_id.diz"},
        DescriptionCase{"exact among others",
                        {{"file_id.diz", ordinaryFile}, {"FILE_ID.DIZ", ordinaryFile}, {"File_Id.Diz", ordinaryFile}},
                        {"FILE_ID.DIZ", "File_Id.Diz", "file_id.diz"},
                        "FILE_ID.DIZ"},
        DescriptionCase{"first in byte order",
                        {{"file_id.diz", ordinaryFile}, {"fILE_ID.DIZ", ordinaryFile}, {"file_ID.diz", ordinaryFile}},
                        {"fILE_ID.DIZ", "file_ID.diz", "file_id.diz"},
                        "fILE_ID.DIZ"},
        DescriptionCase{
            "a link counts, to be replaced", {{"file_id.diz", symbolicLink}}, {"file_id.diz"}, "file_id.diz"},
        DescriptionCase{"a directory or FIFO does not",
                        {{"file_id.diz", subdirectory}, {"File_Id.Diz", fifo}, {"FILE_ID.DIZ", subdirectory}},
                        {},
                        "FILE_ID.DIZ"},
        DescriptionCase{"an exact directory gives way",
                        {{"FILE_ID.DIZ", subdirectory}, {"file_id.diz", ordinaryFile}},
                        {"file_id.diz"},
                        "file_id.diz"},
        DescriptionCase{"near names do not count",
                        {{"file_id.diz~", ordinaryFile},
                         {"file_id.dix", ordinaryFile},
                         {".file_id.diz", ordinaryFile},
                         {"xfile_id.diz", ordinaryFile},
                         {"file-id.diz", ordinaryFile}},
                        {},
                        "FILE_ID.DIZ"}),
    nameOfCase);

// Every spelling at once: nine letters, 512 names, all held, in order.
TEST_F(ModuleSearch, EverySpellingIsHeldInNameOrder) {
    const std::string lower = "file_id.diz";
    std::vector<std::string> all;
    // Each bit stands for one letter, set for a capital: 1 gives "File_id.diz" and 511 gives
    // "FILE_ID.DIZ".
    for (int bits = 0; bits < 512; bits++) {
        std::string name = lower;
        int letter = 0;
        // The underscore and the full stop use up no bit, because the count moves on only after a
        // character has proved to be a letter. Otherwise nine bits would not reach the last
        // letters and spellings would repeat.
        for (char& c : name)
            if (std::isalpha(static_cast<unsigned char>(c)) && ((bits >> letter++) & 1) != 0)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        all.push_back(name);
        make(name);
    }
    make("a.mod");
    // Strings compare byte by byte, the same order in which the descriptions are expected.
    std::sort(all.begin(), all.end());
    // After sorting, equal names would be neighbours and unique would end early; reaching the end
    // means that all 512 differ.
    ASSERT_EQ(std::unique(all.begin(), all.end()), all.end());
    // The returned modules are not needed here, but the checks inside search still count.
    search();
    EXPECT_EQ(descriptions(), all);
    EXPECT_STREQ(descriptionName.text, "FILE_ID.DIZ");
}

}  // namespace
