// File slots and fileStatus over small files written by the tests: the
// readers' texts, statuses and file positions, the slot rules, the codes of
// the system's errors, and the wildcards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/case_names.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// The length goes along explicitly, so a NUL inside s counts as a character and does not end the
// text.
Str80 text(const std::string& s) {
    return textOfBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

std::string str(const Str80& s) { return textString(s); }

// The digits repeat from 0 to 9, so the last character tells where a text was cut: digits(80) ends
// in 9, while digits(81) ends in 0.
std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += static_cast<char>('0' + i % 10);
    return s;
}

// The slot rules and the readers report with codes of this set, such as 0x61 for a write to a slot
// that is not writing. An error of the system must not map to one of them, or a caller would take
// it for a slot error or an end of file.
bool reservedCode(uint8_t code) { return (code >= 0x5F && code <= 0x63) || code == 0xFE || code == 0xFF; }

// The slots and fileStatus are global and outlive a test, while the directory is new for each one.
// A slot left open by one test would make the next test's open on it fail with 0xFE.
class FileSlots : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        // A fatal failure here keeps the test body from running. With an empty dir, at() would
        // name files directly under the root directory.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Slots count from 1 up to and including slotCount. Closed ones are passed over, as
        // closeFile on them would only set an error status.
        for (int slot = 1; slot <= slotCount; slot++)
            if (fileSlots[slot].mode != slotClosed) closeFile(slot);
        removeTempDir(dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // The mode is set after the bytes are written, so a mode of 0000 does not hinder the writing,
    // and the umask has no say in the result.
    std::string make(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        std::string path = at(name);
        writeBytes(path, bytes);
        chmod(path.c_str(), mode);
        return path;
    }
    static off_t position(int slot) { return lseek(fileSlots[slot].handle, 0, SEEK_CUR); }
    std::string dir;
};

// ---------------------------------------------------------------------------
// readField and readLine: one call after the other over a fixture file.

struct ReadStep {
    std::string text;
    // 0 when the end mark was found, 0x60 when the text was full before it, 0x63 when the file
    // ended first. With the last two the characters read so far are still given.
    uint8_t status;
    off_t positionAfter;  // directly after the last byte consumed
};

struct ReadCase {
    const char* what;
    std::string contents;
    // The steps run in order on one open file, so each starts where the one before stopped
    // reading.
    std::vector<ReadStep> steps;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadFieldSteps : public FileSlots, public ::testing::WithParamInterface<ReadCase> {};
class ReadLineSteps : public FileSlots, public ::testing::WithParamInterface<ReadCase> {};

// Both readers share this signature, so one loop serves them. It works on slot 1, which the caller
// must have opened for reading.
void runSteps(void (*reader)(int, Str80&), const ReadCase& c, int& stepNumber) {
    for (const ReadStep& step : c.steps) {
        SCOPED_TRACE("step " + std::to_string(++stepNumber));
        // The target starts with a text in it, so a reader that finds no byte and leaves its
        // target alone fails the steps that expect an empty text.
        Str80 target = text("left over from before");
        reader(1, target);
        EXPECT_EQ(str(target), step.text);
        EXPECT_EQ(fileStatus, step.status);
        // A seek by 0 from the current place moves nothing and returns the handle's offset. This
        // shows that the reader takes no bytes ahead of those it uses.
        EXPECT_EQ(lseek(fileSlots[1].handle, 0, SEEK_CUR), step.positionAfter);
    }
}

TEST_P(ReadFieldSteps, TextStatusAndPosition) {
    openRead(1, make("fields", GetParam().contents).c_str());
    ASSERT_EQ(fileStatus, 0);
    int n = 0;
    runSteps(readField, GetParam(), n);
}

// Contents with a NUL inside give their length, since a plain literal would end at the first NUL.
// In "two fields" the first call takes a, b, c and the NUL, so it stops at 4; the second stops at
// 7; the third finds no byte, gives an empty text with 0x63 and stays at 7. With exactly 80
// characters the 81st byte is still read, and as it is the NUL the status is 0.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadFieldSteps,
    ::testing::Values(
        ReadCase{"two fields", std::string("abc\0de\0", 7), {{"abc", 0, 4}, {"de", 0, 7}, {"", 0x63, 7}}},
        ReadCase{"empty field", std::string("\0x\0", 3), {{"", 0, 1}, {"x", 0, 3}}},
        ReadCase{"80 characters read whole",
                 digits(80) + std::string(1, '\0') + "y",
                 {{digits(80), 0, 81}, {"y", 0x63, 82}}},
        // The 81st byte is consumed and dropped; the next field starts at the NUL.
        ReadCase{
            "81 characters", digits(81) + std::string("\0z\0", 3), {{digits(80), 0x60, 81}, {"", 0, 82}, {"z", 0, 84}}},
        ReadCase{"end of file mid-field", "abc", {{"abc", 0x63, 3}, {"", 0x63, 3}}},
        ReadCase{"empty file", "", {{"", 0x63, 0}}},
        ReadCase{"CR, LF and high codes kept", std::string("\r\n\x01\xff\0", 5), {{"\r\n\x01\xff", 0, 5}}}),
    nameOfCase);

TEST_P(ReadLineSteps, TextStatusAndPosition) {
    openRead(1, make("lines", GetParam().contents).c_str());
    ASSERT_EQ(fileStatus, 0);
    int n = 0;
    runSteps(readLine, GetParam(), n);
}

// A CR or a NUL ends a line and an LF is dropped. In "CR LF" the first call stops at 2, behind the
// CR, and the second drops the LF before it reads b and its CR, up to 5. In "LFs count towards the
// 80 bytes" 40 LFs and 40 digits use up the 80 bytes, so the first call ends with 0x60 at 80 and
// the second gets the last ten digits and meets the end of the file at 90.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadLineSteps,
    ::testing::Values(
        ReadCase{"LFs skipped", "\n\nAB\r", {{"AB", 0, 5}}},
        ReadCase{"ten bytes, no CR or NUL", "0123456789", {{"0123456789", 0x63, 10}}},
        ReadCase{"NUL ends the line", std::string("ab\0cd\r", 6), {{"ab", 0, 3}, {"cd", 0, 6}}},
        ReadCase{"CR LF", "a\r\nb\r", {{"a", 0, 2}, {"b", 0, 5}}},
        ReadCase{"79 characters and CR", digits(79) + "\r", {{digits(79), 0, 80}}},
        // 80 characters end with 0x60 before the CR is read.
        ReadCase{"80 characters and CR", digits(80) + "\r", {{digits(80), 0x60, 80}, {"", 0, 81}}},
        // An LF as the 80th byte: one more character is kept.
        ReadCase{"LF in the 80th byte", digits(79) + "\nXYZ\r", {{digits(79) + "X", 0x60, 81}, {"YZ", 0, 84}}},
        ReadCase{"LFs count towards the 80 bytes",
                 std::string(40, '\n') + digits(50),
                 {{digits(40), 0x60, 80}, {digits(50).substr(40), 0x63, 90}}},
        ReadCase{"empty file", "", {{"", 0x63, 0}}},
        ReadCase{
            "control codes and codes above 127 kept", "\x01\t\x1b\x7f\x80\xff\r", {{"\x01\t\x1b\x7f\x80\xff", 0, 7}}}),
    nameOfCase);

// ---------------------------------------------------------------------------
// readWord

struct WordCase {
    std::string contents;
    // The value before matters because a read cut short changes only part of the target, or
    // nothing.
    int16_t before, after;
    uint8_t status;
};

// "bytes 34 12 over 0000": the file's bytes and the target's value before.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << (c.contents.empty() ? "no bytes" : "bytes") << std::hex << std::uppercase << std::setfill('0');
    // The cast by way of unsigned char keeps a byte such as FF from being widened to FFFFFFFF. The
    // width holds for one output only, so it is set again for each byte.
    for (char b : c.contents) *os << ' ' << std::setw(2) << int(static_cast<unsigned char>(b));
    *os << " over " << std::setw(4) << static_cast<uint16_t>(c.before) << std::dec << std::setfill(' ');
}

class ReadWordCases : public FileSlots, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ReadWordCases, LowByteFirst) {
    const WordCase& c = GetParam();
    openRead(1, make("word", c.contents).c_str());
    int16_t target = c.before;
    readWord(1, target);
    EXPECT_EQ(static_cast<uint16_t>(target), static_cast<uint16_t>(c.after));
    EXPECT_EQ(fileStatus, c.status);
}

// The bytes 34 12 give 0x34 + 0x12 * 256 = 0x1234, and 00 80 gives 0x8000, which is -32768 as a
// signed word. With the single byte 34 over 0x7FAB only AB is replaced, which gives 0x7F34.
INSTANTIATE_TEST_SUITE_P(Files, ReadWordCases,
                         ::testing::Values(WordCase{"\x34\x12", 0, 0x1234, 0}, WordCase{"\xff\xff", 0, -1, 0},
                                           WordCase{std::string("\x00\x80", 2), 0, INT16_MIN, 0},
                                           // One byte of two: it becomes the low byte, the high byte stays.
                                           WordCase{"\x34", 0x7FAB, 0x7F34, 0x63}, WordCase{"", 0x1111, 0x1111, 0x63}),
                         nameOfCase);

// ---------------------------------------------------------------------------
// Writing

TEST_F(FileSlots, WritesGiveExactlyTheirBytes) {
    // The old contents are 38 bytes and the new ones 10, so a create that did not cut the file
    // would leave a tail behind.
    std::string path = make("out", "old contents that the create must drop");
    createFile(1, path.c_str());
    ASSERT_EQ(fileStatus, 0);
    // writeField adds a NUL after its characters, and writeText below writes the characters alone.
    writeField(1, text("ab"));
    EXPECT_EQ(fileStatus, 0);
    writeField(1, emptyText());  // one NUL
    writeText(1, text("cd"));
    writeText(1, emptyText());  // nothing
    writeWord(1, 0x1234);
    // -2 is 0xFFFE as a word, so its bytes in the file are FE FF.
    writeWord(1, -2);
    EXPECT_EQ(fileStatus, 0);
    closeFile(1);
    EXPECT_EQ(fileStatus, 0);
    // The ten bytes are three for the field ab, one for the empty field, two for the text cd and
    // two for each word.
    EXPECT_EQ(readBytes(path), std::string("ab\0\0cd\x34\x12\xfe\xff", 10));
}

// ---------------------------------------------------------------------------
// Slot rules: each operation on a slot in the wrong mode.

enum SlotState { closedSlot, readingSlot, writingSlot };

struct SlotCase {
    // The test picks the call by comparing this name. A name that matches none runs nothing and
    // leaves fileStatus at 0x33, which no case expects.
    const char* operation;
    SlotState state;
    uint8_t status;
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    // The names stand in the order of SlotState, whose values index them.
    const char* const stateNames[] = {"closed", "reading", "writing"};
    *os << c.operation << " on a " << stateNames[c.state] << " slot";
}

class SlotRules : public FileSlots, public ::testing::WithParamInterface<SlotCase> {
protected:
    void prepare(SlotState state) {
        // Both files are made in each state, also when the slot stays closed, because the test
        // reads both back at its end.
        input = make("input", std::string("field\0", 6) + "more");
        output = make("output", "");
        if (state == readingSlot) openRead(2, input.c_str());
        if (state == writingSlot) createFile(2, output.c_str());
        if (state != closedSlot) {
            ASSERT_EQ(fileStatus, 0);
        }
    }
    std::string input, output;
};

TEST_P(SlotRules, StatusAndNothingDone) {
    const SlotCase& c = GetParam();
    prepare(c.state);
    // An operation that is refused must neither open, close nor switch the slot, so the mode is
    // compared with this one afterwards.
    SlotMode modeBefore = fileSlots[2].mode;
    fileStatus = 0x33;  // every operation sets it afresh
    std::string op = c.operation;
    Str80 target = text("was here");
    int16_t word = 0x1357;
    if (op == "closeFile") closeFile(2);
    if (op == "writeField") writeField(2, text("x"));
    if (op == "writeText") writeText(2, text("x"));
    if (op == "writeWord") writeWord(2, 7);
    if (op == "readField") readField(2, target);
    if (op == "readLine") readLine(2, target);
    if (op == "readWord") readWord(2, word);
    // The file named here exists, so the refusal can come only from the slot being in use.
    // createFile below gets a name that does not exist yet, and its absence afterwards shows that
    // the slot was checked before the file was made.
    if (op == "openRead") openRead(2, output.c_str());
    if (op == "createFile") createFile(2, at("third").c_str());
    EXPECT_EQ(fileStatus, c.status);
    EXPECT_EQ(fileSlots[2].mode, modeBefore);
    if (op == "readField" || op == "readLine") {
        EXPECT_EQ(str(target), "");  // a text target is emptied
    }
    EXPECT_EQ(word, 0x1357);  // an integer target is not
    EXPECT_EQ(readBytes(input), std::string("field\0", 6) + "more");
    EXPECT_EQ(readBytes(output), "");
    EXPECT_FALSE(fs::exists(at("third")));
    if (c.state == readingSlot) {
        // The slot keeps its file, at its place.
        Str80 next;
        // Nothing has been read from the slot before this, so the first field must come out. A
        // refused call that had moved the position or put another file in the slot would give a
        // different text.
        readField(2, next);
        EXPECT_EQ(str(next), "field");
    }
}

// Closing a closed slot gives 0x5F, writing to a slot that is not writing 0x61, reading from one
// that is not reading 0x62, and opening or creating on one in use 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Files, SlotRules,
    ::testing::Values(SlotCase{"closeFile", closedSlot, 0x5F}, SlotCase{"writeField", closedSlot, 0x61},
                      SlotCase{"writeText", closedSlot, 0x61}, SlotCase{"writeWord", closedSlot, 0x61},
                      SlotCase{"writeField", readingSlot, 0x61}, SlotCase{"writeText", readingSlot, 0x61},
                      SlotCase{"writeWord", readingSlot, 0x61}, SlotCase{"readField", closedSlot, 0x62},
                      SlotCase{"readLine", closedSlot, 0x62}, SlotCase{"readWord", closedSlot, 0x62},
                      SlotCase{"readField", writingSlot, 0x62}, SlotCase{"readLine", writingSlot, 0x62},
                      SlotCase{"readWord", writingSlot, 0x62}, SlotCase{"openRead", readingSlot, 0xFE},
                      SlotCase{"createFile", readingSlot, 0xFE}, SlotCase{"openRead", writingSlot, 0xFE},
                      SlotCase{"createFile", writingSlot, 0xFE}),
    nameOfCase);

TEST_F(FileSlots, EveryOperationStartsFromStatusZero) {
    // Closing a closed slot leaves an error in fileStatus, so the open that follows shows whether
    // a success clears it.
    closeFile(3);
    ASSERT_EQ(fileStatus, statusNotOpen);
    openRead(3, make("f", "x").c_str());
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
    bool create;           // createFile, else openRead
    std::string relative;  // path under the test directory
    uint8_t status;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.what; }

class OpenErrors : public FileSlots, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrors, DosCodeAndTheSlotStaysClosed) {
    const OpenErrorCase& c = GetParam();
    // This file and the directory below are made for all cases, so that each relative path meets
    // what its case describes.
    make("plain.txt", "x");
    mkdir(at("subdir").c_str(), 0755);
    std::string path = at(c.relative);
    if (c.create)
        createFile(1, path.c_str());
    else
        openRead(1, path.c_str());
    EXPECT_EQ(fileStatus, c.status);
    // fileSystemError keeps the system's own error number beside the DOS code.
    EXPECT_NE(fileSystemError, 0);
    EXPECT_EQ(fileSlots[1].mode, slotClosed);
}

// The system reports ENOENT both for a missing file and for a missing directory on the way, yet
// the codes differ: missing.txt gives 2, as its directory exists, and nodir/file.txt gives 3. The
// error number alone therefore does not decide the status of an open.
INSTANTIATE_TEST_SUITE_P(Files, OpenErrors,
                         ::testing::Values(OpenErrorCase{"missing file", false, "missing.txt", 2},
                                           OpenErrorCase{"missing directory", false, "nodir/file.txt", 3},
                                           OpenErrorCase{"missing directories", false, "no/such/dir/file.txt", 3},
                                           OpenErrorCase{"file as a directory", false, "plain.txt/file.txt", 3},
                                           OpenErrorCase{"create in a missing directory", true, "nodir/new.txt", 3},
                                           // A directory cannot be opened as a file, not even by root.
                                           OpenErrorCase{"open a directory", false, "subdir", 5},
                                           OpenErrorCase{"create over a directory", true, "subdir", 5}),
                         nameOfCase);

TEST_F(FileSlots, PermissionDeniedIsCode5) {
    std::string path = make("locked", "secret", 0000);
    // Root passes over permission bits, so the opens must be tried by an ordinary user. The mode
    // 0000 denies the file even to its owner.
    handToUnprivileged(dir);
    int code = runUnprivileged([&path] {
        openRead(1, path.c_str());
        // The exit code is what comes back from the other process, so it tells which call went
        // wrong: 10 plus the status for openRead, 20 plus the status for createFile. An open that
        // wrongly succeeds gives 10. The same slot serves both calls, as a failed open leaves it
        // closed.
        if (fileStatus != 5) return 10 + fileStatus;
        createFile(1, path.c_str());
        return fileStatus == 5 ? 0 : 20 + fileStatus;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(FileSlots, OtherErrorsHaveACodeOfTheirOwn) {
    // Linux allows 255 bytes in one name, so 300 fail with ENAMETOOLONG, an error that has no
    // fixed DOS code here.
    openRead(1, at(std::string(300, 'n')).c_str());  // a name longer than the system allows
    EXPECT_GT(fileStatus, 0);
    EXPECT_FALSE(reservedCode(fileStatus)) << int(fileStatus);
    EXPECT_EQ(fileSystemError, ENAMETOOLONG);
}

struct ErrnoCase {
    int error;
    const char* name;  // the error's symbol, which names the case
    uint8_t status;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.name; }

class ErrorCodes : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrorCodes, MapToDosCodes) {
    uint8_t code = statusForError(GetParam().error);
    // A status of 0 in the table asks for no particular code; the two checks below then still
    // demand one that is neither 0 nor reserved.
    if (GetParam().status != 0) {
        EXPECT_EQ(code, GetParam().status);
    }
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
    uint8_t status;  // when it does not open: 0 any code but 0
};

void PrintTo(const OrdinaryCase& c, std::ostream* os) { *os << c.what; }

class OpenOrdinary : public FileSlots, public ::testing::WithParamInterface<OrdinaryCase> {};

// By path, and by name in an open directory (as moddesc reads its modules).
TEST_P(OpenOrdinary, OnlyAnOrdinaryFileOpensAndNothingBlocks) {
    // The CR ends the title, so readLine finds it whole before the end of the file.
    make("file.mod", "Title\r");
    // The link leads to a file that does open, so its refusal is owed to the link itself and not
    // to a missing target.
    ASSERT_EQ(symlink("file.mod", at("link.mod").c_str()), 0);
    // An ordinary open of a FIFO for reading waits until a writer comes, and none comes here, so a
    // blocking open would hang the test.
    ASSERT_EQ(mkfifo(at("fifo.mod").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(at("dir.mod").c_str(), 0755), 0);
    int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // Both ways use slot 2, so it must be closed again at the end of the first round, or the
    // second would be refused with 0xFE.
    for (bool inDirectory : {false, true}) {
        SCOPED_TRACE(inDirectory ? "name in the open directory" : "path");
        if (inDirectory)
            openReadOrdinary(2, directory, GetParam().name);
        else
            openReadOrdinary(2, AT_FDCWD, at(GetParam().name).c_str());  // a FIFO would block an ordinary open here
        if (GetParam().opens) {
            ASSERT_EQ(fileStatus, 0);
            EXPECT_EQ(fileSlots[2].mode, slotReading);
            Str80 title;
            readLine(2, title);
            EXPECT_EQ(str(title), "Title");
            // Without this the second round would find the slot in use.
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

// The last two cases tell a missing name from a missing directory on the way. They hold for a name
// in the open directory too, so the way must be looked up from that directory and not from the
// current one.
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
    // On the scripted machine endProgram throws ProgramEnded instead of ending the test's process,
    // so the code can be caught and compared.
    startScriptedMachine();
    try {
        endProgram();
        FAIL() << "endProgram came back";
    } catch (const ProgramEnded& ended) {
        // Called without an argument, endProgram ends with code 0.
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
