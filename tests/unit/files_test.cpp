// File slots and fileStatus over small files written by the tests: the
// slot rules, the codes of the system's errors, and opening only ordinary
// files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/files.h"
#include "tests/support/case_names.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// True for 0x5F to 0x63, 0xFE and 0xFF, so 0x63 is reserved and 0x64 is not. The slot rules below
// expect 0x5F and 0xFE for misuse of a slot; a system error given one of these codes could not be
// told from such misuse.
bool reservedCode(uint8_t code) { return (code >= 0x5F && code <= 0x63) || code == 0xFE || code == 0xFF; }

// The slots are global and outlive a test, so each test gets a fresh directory and hands its slots
// back closed. Derived fixtures add only parameters and input files.
class FileSlots : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Slots count from 1. This also runs after a failed assertion, so a slot left open by a
        // test cut short does not reach the next one. Slots already closed are passed over, as
        // closing them would be an error of its own.
        for (int slot = 1; slot <= slotCount; slot++)
            if (fileSlots[slot].mode != slotClosed) closeFile(slot);
        removeTempDir(dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string make(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        std::string path = at(name);
        writeBytes(path, bytes);
        // The mode is set after the bytes are written, so even mode 0000 can be asked for, and
        // chmod, unlike file creation, is not narrowed by the umask.
        chmod(path.c_str(), mode);
        return path;
    }
    std::string dir;
};

// ---------------------------------------------------------------------------
// Slot rules: each operation on a slot in the wrong mode.

enum SlotState { closedSlot, readingSlot };

// One operation tried on slot 2 in the given state, with the fileStatus it must leave.
struct SlotCase {
    const char* operation;
    SlotState state;
    uint8_t status;
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    // Indexed by SlotState, so the names must stay in the order of the enum.
    const char* const stateNames[] = {"closed", "reading"};
    *os << c.operation << " on a " << stateNames[c.state] << " slot";
}

class SlotRules : public FileSlots, public ::testing::WithParamInterface<SlotCase> {
protected:
    void prepare(SlotState state) {
        // The length 6 is given because the text holds a zero byte; without it the string would
        // stop after "field".
        input = make("input", std::string("field\0", 6) + "more");
        other = make("other", "");
        if (state == readingSlot) {
            openReadOrdinary(2, AT_FDCWD, input.c_str());
            ASSERT_EQ(fileStatus, 0);
        }
    }
    std::string input, other;
};

TEST_P(SlotRules, StatusAndNothingDone) {
    const SlotCase& c = GetParam();
    prepare(c.state);
    // A copy taken before the operation, against which mode and handle are compared: a refused
    // operation must change neither.
    FileSlot before = fileSlots[2];
    // 0x33 is the expected status of neither case, so an operation that left fileStatus alone
    // would be caught.
    fileStatus = 0x33;  // every operation sets it afresh
    std::string op = c.operation;
    if (op == "closeFile") closeFile(2);
    // The second file is empty, so if the slot had been switched to it, the read below would give
    // 0 bytes instead of 5.
    if (op == "openReadOrdinary") openReadOrdinary(2, AT_FDCWD, other.c_str());
    EXPECT_EQ(fileStatus, c.status);
    EXPECT_EQ(fileSlots[2].mode, before.mode);
    EXPECT_EQ(fileSlots[2].handle, before.handle);
    EXPECT_EQ(readBytes(input), std::string("field\0", 6) + "more");
    if (c.state == readingSlot) {
        // The slot keeps its file, at its place.
        char first[5];
        // An equal handle number does not prove an equal file or position. Reading "field" shows
        // that the slot is still on the input file and still at its first byte.
        ASSERT_EQ(read(fileSlots[2].handle, first, sizeof first), 5);
        EXPECT_EQ(std::string(first, 5), "field");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SlotRules,
                         ::testing::Values(SlotCase{"closeFile", closedSlot, 0x5F},
                                           SlotCase{"openReadOrdinary", readingSlot, 0xFE}),
                         nameOfCase);

TEST_F(FileSlots, EveryOperationStartsFromStatusZero) {
    // Closing a slot that is not open leaves an error behind on purpose; the 0 after the next open
    // then shows that the old status was cleared.
    closeFile(3);
    ASSERT_EQ(fileStatus, statusNotOpen);
    openReadOrdinary(3, AT_FDCWD, make("f", "x").c_str());
    EXPECT_EQ(fileStatus, 0);
    EXPECT_EQ(fileSlots[3].mode, slotReading);
    closeFile(3);
    EXPECT_EQ(fileStatus, 0);
    EXPECT_EQ(fileSlots[3].mode, slotClosed);
}

// ---------------------------------------------------------------------------
// Codes for the system's errors.

struct OpenErrorCase {
    const char* what;
    // The system answers ENOENT both for "missing.txt" and for "nodir/file.txt", yet the expected
    // codes are 2 and 3: the missing directory has to be told apart from the missing file.
    std::string relative;  // path under the test directory
    uint8_t status;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.what; }

class OpenErrors : public FileSlots, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrors, DosCodeAndTheSlotStaysClosed) {
    const OpenErrorCase& c = GetParam();
    make("plain.txt", "x");
    mkdir(at("subdir").c_str(), 0755);
    openReadOrdinary(1, AT_FDCWD, at(c.relative).c_str());
    EXPECT_EQ(fileStatus, c.status);
    // The system's own error number is kept beside the DOS code.
    EXPECT_NE(fileSystemError, 0);
    EXPECT_EQ(fileSlots[1].mode, slotClosed);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenErrors,
                         ::testing::Values(OpenErrorCase{"missing file", "missing.txt", 2},
                                           OpenErrorCase{"missing directory", "nodir/file.txt", 3},
                                           OpenErrorCase{"missing directories", "no/such/dir/file.txt", 3},
                                           OpenErrorCase{"file as a directory", "plain.txt/file.txt", 3},
                                           // A directory cannot be opened as a file, not even by root.
                                           OpenErrorCase{"open a directory", "subdir", 5}),
                         nameOfCase);

TEST_F(FileSlots, PermissionDeniedIsCode5) {
    std::string path = make("locked", "secret", 0000);
    // Mode 0000 does not stop root, so the open is tried as an unprivileged user, who must first
    // be able to reach the directory.
    handToUnprivileged(dir);
    int code = runUnprivileged([&path] {
        openReadOrdinary(1, AT_FDCWD, path.c_str());
        // The offset keeps a wrong status from passing for success: an open that worked returns
        // 10, and status 2 returns 12.
        return fileStatus == 5 ? 0 : 10 + fileStatus;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(FileSlots, OtherErrorsHaveACodeOfTheirOwn) {
    openReadOrdinary(1, AT_FDCWD, at(std::string(300, 'n')).c_str());  // a name longer than the system allows
    EXPECT_GT(fileStatus, 0);
    // The cast prints the code as a number; a uint8_t would be printed as a character.
    EXPECT_FALSE(reservedCode(fileStatus)) << int(fileStatus);
    EXPECT_EQ(fileSystemError, ENAMETOOLONG);
}

struct ErrnoCase {
    int error;
    const char* name;  // the error's symbol, which names the case
    // The exact code expected, or 0 where the test only asks for a code that is neither 0 nor
    // reserved.
    uint8_t status;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.name; }

class ErrorCodes : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrorCodes, MapToDosCodes) {
    uint8_t code = statusForError(GetParam().error);
    if (GetParam().status != 0) {
        EXPECT_EQ(code, GetParam().status);
    }
    // Checked for the exact cases too, so the table itself cannot expect a reserved code.
    EXPECT_GT(code, 0);
    EXPECT_FALSE(reservedCode(code));
}

INSTANTIATE_TEST_SUITE_P(Files, ErrorCodes,
                         ::testing::Values(ErrnoCase{ENOENT, "ENOENT", 2}, ErrnoCase{ENOTDIR, "ENOTDIR", 3},
                                           ErrnoCase{EMFILE, "EMFILE", 4}, ErrnoCase{ENFILE, "ENFILE", 4},
                                           ErrnoCase{EACCES, "EACCES", 5}, ErrnoCase{EPERM, "EPERM", 5},
                                           ErrnoCase{EROFS, "EROFS", 5}, ErrnoCase{EBADF, "EBADF", 6},
                                           // Others: any code but 0 and the library's own.
                                           ErrnoCase{EIO, "EIO", 0}, ErrnoCase{ENOSPC, "ENOSPC", 0},
                                           ErrnoCase{ENAMETOOLONG, "ENAMETOOLONG", 0}, ErrnoCase{EINVAL, "EINVAL", 0}),
                         nameOfCase);

// ---------------------------------------------------------------------------
// Opening only ordinary files, checked on the open file.

struct OrdinaryCase {
    const char* what;
    const char* name;
    bool opens;
    // Not read for a case that opens.
    uint8_t status;  // when it does not open: 0 any code but 0
};

void PrintTo(const OrdinaryCase& c, std::ostream* os) { *os << c.what; }

class OpenOrdinary : public FileSlots, public ::testing::WithParamInterface<OrdinaryCase> {};

// By path, and by name in an open directory (as moddesc reads its modules).
TEST_P(OpenOrdinary, OnlyAnOrdinaryFileOpensAndNothingBlocks) {
    make("file.mod", "Title\r");
    // The link leads to the ordinary file beside it, so its refusal can only come from its being a
    // link, not from its target.
    ASSERT_EQ(symlink("file.mod", at("link.mod").c_str()), 0);
    ASSERT_EQ(mkfifo(at("fifo.mod").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(at("dir.mod").c_str(), 0755), 0);
    int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // Both ways must give the same result, also for "gone/file.mod", whose name holds a directory
    // part even when looked up from the open directory.
    for (bool inDirectory : {false, true}) {
        SCOPED_TRACE(inDirectory ? "name in the open directory" : "path");
        if (inDirectory)
            openReadOrdinary(2, directory, GetParam().name);
        else
            openReadOrdinary(2, AT_FDCWD, at(GetParam().name).c_str());  // a FIFO would block an ordinary open here
        if (GetParam().opens) {
            ASSERT_EQ(fileStatus, 0);
            EXPECT_EQ(fileSlots[2].mode, slotReading);
            char title[6];
            ASSERT_EQ(read(fileSlots[2].handle, title, sizeof title), 6);
            EXPECT_EQ(std::string(title, 6), "Title\r");
            // The second round opens slot 2 again, which would be refused with 0xFE if it were
            // still reading.
            closeFile(2);
        } else {
            EXPECT_GT(fileStatus, 0);
            if (GetParam().status != 0) {
                EXPECT_EQ(fileStatus, GetParam().status);
            }
            EXPECT_EQ(fileSlots[2].mode, slotClosed);
        }
    }
    close(directory);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenOrdinary,
    ::testing::Values(OrdinaryCase{"ordinary file", "file.mod", true, 0},
                      OrdinaryCase{"symbolic link", "link.mod", false, 0}, OrdinaryCase{"FIFO", "fifo.mod", false, 0},
                      OrdinaryCase{"directory", "dir.mod", false, 0},
                      OrdinaryCase{"missing name", "gone.mod", false, statusFileNotFound},
                      OrdinaryCase{"missing directory on the way", "gone/file.mod", false, statusPathNotFound}),
    nameOfCase);

// ---------------------------------------------------------------------------
TEST(EndProgram, EndsWithTheExitCode) {
    // With the scripted machine in place, endProgram is expected to throw ProgramEnded with the
    // exit code, which lets the test outlive it. FAIL is reached only if the call returns.
    startScriptedMachine();
    try {
        endProgram();
        FAIL() << "endProgram came back";
    } catch (const ProgramEnded& ended) {
        // Called without an argument, it ends with code 0.
        EXPECT_EQ(ended.code, 0);
    }
    try {
        endProgram(2);
        FAIL() << "endProgram came back";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.code, 2);
    }
}

}  // namespace
