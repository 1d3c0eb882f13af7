// moddesc as a user runs it: which files of a directory are its modules,
// in which order, format by format (--formats), and which are never read.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModulesFound : public Moddesc {};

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

TEST_F(ModulesFound, NamesMatchWithoutRegardToCaseAndTheTypeIsWrittenInCapitals) {
    for (const char* name : {"song.mod", "Song.Mod", "SONG.MOD", "tune.s3m", "Tune.S3m"}) writeBytes(at(name), "t\r");
    for (const char* name : {"song.mods", "songmod", "song.mo", "song.s3", "mod", "FILE_ID.DIZ.mod~"})
        writeBytes(at(name), "not a module\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(),
              lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("MOD", "t") + lineOf("S3M", "t") + lineOf("S3M", "t"));
}

TEST_F(ModulesFound, OnlyOrdinaryVisibleFilesCount) {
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

TEST_F(ModulesFound, FormatsAreCollectedFormatByFormatInTheOrderListed) {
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

TEST_F(ModulesFound, TenModulesInAllWhateverTheFormats) {
    for (int i = 1; i <= 6; i++) writeBytes(at("x" + std::to_string(i) + ".xm"), xmFile("xm"));
    for (int i = 1; i <= 6; i++) writeBytes(at("m" + std::to_string(i) + ".mod"), "mod\r");
    ASSERT_EQ(run({"--formats=xm,mod", dir}).exitCode, 0);
    std::string expected;
    for (int i = 1; i <= 6; i++) expected += lineOf("XM", "xm");
    for (int i = 1; i <= 4; i++) expected += lineOf("MOD", "mod");
    EXPECT_EQ(description(), expected);
}

// Where the system lets anyone link any file (fs.protected_hardlinks=0), a
// stranger can link a private file into an upload directory as song.mod:
// root's moddesc must not copy its first line into a public description.
TEST_F(ModulesFound, AFileThatAStrangerMayHaveLinkedInIsNotRead) {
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

}  // namespace
