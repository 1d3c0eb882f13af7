// The module formats of moddesc: the --formats list, and the titles of
// small modules of every format made by the tests from the table of where
// each format keeps its proof and its title.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "moddesc/moddesc.h"
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"

namespace {

// ---------------------------------------------------------------------------
// The list of --formats.

struct ListCase {
    const char* list;
    bool known;
    std::vector<std::string> chosen;  // the extensions, in the order chosen
    std::string unknown;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << spelledText(c.list); }

class FormatLists : public ::testing::TestWithParam<ListCase> {
protected:
    void TearDown() override { chooseDefaultFormats(); }
};

std::vector<std::string> chosen() {
    std::vector<std::string> names;
    for (int c = 1; c <= chosenCount; c++) names.emplace_back(moduleFormats[chosenFormats[c]].extension);
    return names;
}

const std::vector<std::string> everyFormat = {"MOD", "S3M", "XM",  "IT",  "MTM", "STM",
                                              "669", "PTM", "ULT", "FAR", "AMF"};
const std::vector<std::string> defaultFormats = {"MOD", "S3M"};

TEST_P(FormatLists, NamesInTheirOrderEachOnce) {
    char unknown[256] = "untouched";
    EXPECT_EQ(chooseFormats(GetParam().list, unknown, sizeof unknown), GetParam().known);
    EXPECT_EQ(chosen(), GetParam().chosen);
    if (!GetParam().known) {
        EXPECT_EQ(std::string(unknown), GetParam().unknown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FormatLists,
    ::testing::Values(
        ListCase{"mod,s3m", true, {"MOD", "S3M"}, ""}, ListCase{"xm", true, {"XM"}, ""},
        ListCase{"it,mod,xm", true, {"IT", "MOD", "XM"}, ""}, ListCase{"all", true, everyFormat, ""},
        ListCase{"XM,Mod,669", true, {"XM", "MOD", "669"}, ""}, ListCase{"it,mod,it", true, {"IT", "MOD"}, ""},
        ListCase{"far,all", true, {"FAR", "MOD", "S3M", "XM", "IT", "MTM", "STM", "669", "PTM", "ULT", "AMF"}, ""},
        // Unknown names leave the default.
        ListCase{"mod,wav", false, defaultFormats, "wav"}, ListCase{"xm ", false, defaultFormats, "xm "},
        ListCase{"", false, defaultFormats, ""}, ListCase{"mod,,s3m", false, defaultFormats, ""},
        ListCase{"mod,", false, defaultFormats, ""}, ListCase{"*.mod", false, defaultFormats, "*.mod"},
        ListCase{"it.", false, defaultFormats, "it."}),
    nameOfCase);

// ---------------------------------------------------------------------------
// Titles of every format.

// Where each format keeps its proof and its title.
struct Layout {
    const char* format;  // its extension
    int proofAt;
    std::string proof;
    int titleAt;
    int titleBytes;
};

const Layout layouts[] = {
    {"MOD", 1080, "M.K.", 0, 20},
    {"S3M", 44, "SCRM", 0, 28},
    {"XM", 0, "Extended Module: ", 17, 20},
    {"IT", 0, "IMPM", 4, 26},
    {"MTM", 0, "MTM\x10", 4, 20},  // 0x10: the version after the tag
    {"STM", 20, "!Scream!", 0, 20},
    {"669", 0, "if", 2, 36},
    {"PTM", 44, "PTMF", 0, 28},
    {"ULT", 0, "MAS_UTrack_V004", 15, 32},  // '4': the version after the tag
    {"FAR", 0, "FAR\xfe", 4, 40},
    {"AMF", 0, "AMF\x0e", 4, 32},  // version 14
};

const Layout& layoutOf(const std::string& format) {
    for (const Layout& l : layouts)
        if (format == l.format) return l;
    ADD_FAILURE() << "no layout for " << format;
    return layouts[0];
}

// A module of the format: 1084 bytes of 'z' (so that a title read past its
// field shows), the title in its field padded with NULs, and the proof.
std::string moduleOf(const std::string& format, const std::string& title) {
    const Layout& l = layoutOf(format);
    std::string bytes(1084, 'z');
    std::string field = title.substr(0, static_cast<size_t>(l.titleBytes));
    field.resize(static_cast<size_t>(l.titleBytes), '\0');
    bytes.replace(static_cast<size_t>(l.titleAt), field.size(), field);
    bytes.replace(static_cast<size_t>(l.proofAt), l.proof.size(), l.proof);
    return bytes;
}

// A title that fills the field exactly: letters and digits, as many as the
// field holds.
std::string fullField(const std::string& format) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijkl";
    return letters.substr(0, static_cast<size_t>(layoutOf(format).titleBytes));
}

// The title that moddesc reads from the file of that name and bytes.
std::string titleRead(const std::string& name, const std::string& bytes) {
    writeBytes(name, bytes);
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(here, 0);
    FileName file;
    std::snprintf(file.text, sizeof file.text, "%s", name.c_str());
    Str80 title = titleOf(here, file);
    close(here);
    unlink(name.c_str());
    return chars(title);
}

class EveryFormat : public InFreshDirectory, public ::testing::WithParamInterface<const char*> {
protected:
    std::string format() const { return GetParam(); }
    std::string name() const { return "song." + format(); }
    int titleAt() const { return layoutOf(format()).titleAt; }
    int titleBytes() const { return layoutOf(format()).titleBytes; }
};

TEST_P(EveryFormat, TheTitleFieldUpToANul) {
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "Harbour Lights")), "Harbour Lights");
    EXPECT_EQ(titleRead(name(), moduleOf(format(), std::string("Title\0junk", 10))), "Title");
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "")), "");
}

TEST_P(EveryFormat, AFullFieldWithoutNulIsWholeAndNothingAfterIt) {
    EXPECT_EQ(titleRead(name(), moduleOf(format(), fullField(format()))), fullField(format()));
}

TEST_P(EveryFormat, TheBlanksThatPadTheFieldAreDropped) {
    std::string blanks(static_cast<size_t>(titleBytes()), ' ');
    // Padded with blanks to the end of the field, as FastTracker 2 does.
    EXPECT_EQ(titleRead(name(), moduleOf(format(), ("Harbour Lights" + blanks).substr(0, blanks.size()))),
              "Harbour Lights");
    // Blanks, then NULs.
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "Space  ")), "Space");
    // Blanks before and within stay; a field of blanks is an empty title.
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "  two  words   ")), "  two  words");
    EXPECT_EQ(titleRead(name(), moduleOf(format(), blanks)), "");
}

TEST_P(EveryFormat, ControlCodesBlankAndHighBytesStay) {
    // Code page 437 art and terminal codes: bytes 128 to 255 stay, 1 to
    // 31 and 127 are blanks; a blank made of a control code at the end is
    // no padding and stays.
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "\xb0\xb1\xdb Art \xae\xaf\xff")), "\xb0\xb1\xdb Art \xae\xaf\xff");
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "\x1b[2J\x1b[5mHi\r\n\x07\x7f")), " [2J [5mHi    ");
    EXPECT_EQ(titleRead(name(), moduleOf(format(), "\x01\x80 x\x1f")), " \x80 x ");
}

TEST_P(EveryFormat, AFileCutInsideItsHeader) {
    const Layout& l = layoutOf(format());
    std::string whole = moduleOf(format(), fullField(format()));
    if (l.proofAt < l.titleAt) {
        // Proved before its title: as much of the title as the file holds.
        std::string cutInTitle = whole.substr(0, static_cast<size_t>(l.titleAt + 5));
        EXPECT_EQ(titleRead(name(), cutInTitle), fullField(format()).substr(0, 5));
        EXPECT_EQ(titleRead(name(), whole.substr(0, static_cast<size_t>(l.titleAt))), "");
        // The proof itself cut: the first line of what there is.
        std::string cutProof = whole.substr(0, std::max<size_t>(1, l.proof.size() / 2));
        EXPECT_EQ(titleRead(name(), cutProof), cutProof.substr(0, cutProof.find('\0')));
    } else {
        // Proved after its title: cut before the proof, the file is read
        // as any file, its first line running on past the field.
        std::string cut = whole.substr(0, static_cast<size_t>(l.proofAt + 3));
        EXPECT_EQ(titleRead(name(), cut), cut.substr(0, 80));
    }
}

// The content proves the format; the extension only names the type.
TEST_P(EveryFormat, TheContentChoosesTheFormatWhateverTheName) {
    std::string bytes = moduleOf(format(), fullField(format()));
    for (const Layout& other : layouts) {
        if (format() == other.format) continue;
        SCOPED_TRACE(other.format);
        EXPECT_EQ(titleRead(std::string("other.") + other.format, bytes), fullField(format()));
    }
    EXPECT_EQ(titleRead("song.bin", bytes), fullField(format()));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values("MOD", "S3M", "XM", "IT", "MTM", "STM", "669", "PTM", "ULT", "FAR", "AMF"),
                         [](const auto& info) { return std::string("format") + info.param; });

struct ProofCase {
    const char* what;
    const char* name;
    std::string contents;
    std::string title;
};

void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.what; }

class Proofs : public InFreshDirectory, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(Proofs, OnlyWhatProvesAFormatMakesItsTitle) {
    EXPECT_EQ(titleRead(GetParam().name, GetParam().contents), GetParam().title);
}

// A file of 'z' with the bytes put at their places.
std::string bytesWith(int at, const std::string& put, size_t size = 1084) {
    std::string bytes(size, 'z');
    bytes.replace(static_cast<size_t>(at), put.size(), put);
    return bytes;
}

// Bytes near a signature prove nothing: the file's first line, its first
// 80 bytes.
ProofCase nearSignature(const char* what, const char* name, int at, const std::string& put) {
    std::string bytes = bytesWith(at, put);
    return ProofCase{what, name, bytes, bytes.substr(0, 80)};
}

std::string withAmfVersion(unsigned char version) {
    std::string bytes = moduleOf("AMF", "Amf song");
    bytes[3] = static_cast<char>(version);
    return bytes;
}

// An STM whose tracker's name at 20 is the one given, its 20-byte title
// padded with blanks: proved, the title is the field without them; read
// as any file, its first line runs on past the field into the name.
std::string stmBy(const std::string& tracker, const std::string& title) {
    std::string field = title;
    field.resize(20, ' ');
    return bytesWith(0, field + tracker);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, Proofs,
    ::testing::Values(
        ProofCase{"STM by Scream Tracker", "a.stm", stmBy("!Scream!", "Screamed"), "Screamed"},
        ProofCase{"STM by BMOD2STM", "a.stm", stmBy("BMOD2STM", "Converted"), "Converted"},
        ProofCase{"STM by WUZAMOD!", "a.stm", stmBy("WUZAMOD!", "Wuz"), "Wuz"},
        nearSignature("STM by another tracker", "a.stm", 20, "BMOD2ST!"),
        ProofCase{"669 by JN", "a.669", bytesWith(0, std::string("JNExtended\0", 11)), "Extended"},
        ProofCase{"AMF version 10", "a.amf", withAmfVersion(10), "Amf song"},
        ProofCase{"AMF version 14", "a.amf", withAmfVersion(14), "Amf song"},
        // Near signatures prove nothing: the first line.
        ProofCase{"AMF version 9", "a.amf", withAmfVersion(9), "AMF Amf song"},
        ProofCase{"AMF version 15", "a.amf", withAmfVersion(15), "AMF Amf song"},
        ProofCase{"AMF without a version", "a.amf", "AMF", "AMF"},
        nearSignature("ULT of another tag", "a.ult", 0, "MAS_UTrack_V01"),
        nearSignature("FAR without 0xFE", "a.far", 0, "FARz"),
        nearSignature("XM without its blank", "a.xm", 0, "Extended Module:z"),
        nearSignature("it in small letters", "a.it", 0, "impm"), nearSignature("IMPM elsewhere", "a.it", 1, "IMPM"),
        nearSignature("!Scream! at 0", "a.stm", 0, "!Scream!"), nearSignature("PTMF at 40", "a.ptm", 40, "PTMF"),
        // A file that proves two formats takes the one its name names when
        // that is one of them, else the first of the table.
        ProofCase{"MOD that starts if, named .MOD", "a.mod", bytesWith(0, "if only", 1084).replace(1080, 4, "M.K."),
                  "if only" + std::string(13, 'z')},
        ProofCase{"MOD that starts if, named .669", "a.669", bytesWith(0, "if only", 1084).replace(1080, 4, "M.K."),
                  " only" + std::string(31, 'z')},
        ProofCase{"MOD that starts if, named .XM", "a.xm", bytesWith(0, "if only", 1084).replace(1080, 4, "M.K."),
                  "if only" + std::string(13, 'z')},
        // Named by no format at all: still its format's title.
        ProofCase{"no extension", "xmsong", moduleOf("XM", "Songname"), "Songname"}),
    nameOfCase);

}  // namespace
