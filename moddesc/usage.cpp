// The help of moddesc: the options, the formats it knows with what proves
// each and where its title stands, made from the formats' own table
// (formats.cpp), and the exit codes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/program_answer.h"
#include "moddesc/run_record.h"

namespace {

// The help, around two parts made from the formats' own table
// (formats.cpp): the names --formats takes, and the table of proofs and
// titles.
const char usageStart[] =
    "Usage: moddesc [-f LIST] [-v] [-r] [-n] [--help] [--version] [--]\n"
    "               [DIRECTORY...]\n"
    "Writes FILE_ID.DIZ in each DIRECTORY in turn (the current directory when\n"
    "none is given) with one line for each music module there, at most %d,\n"
    "each with its type (the extension in capitals) and its title. An old\n"
    "description in any case of the name (file_id.diz) is replaced under its\n"
    "own name. Nothing is written where no module is found.\n"
    "An empty DIRECTORY (\"\") is not the current directory but one that fails.\n"
    "\n"
    "  -f, --formats LIST  the modules to take, by extension, format by format\n"
    "                      in the order of LIST, names separated by commas:\n";
const char usageOptions[] =
    "  -v, --verbose       one line per directory on standard output: what\n"
    "                      was written, or that there is no module\n"
    "  -r, --recursive     every directory below each DIRECTORY too, in name\n"
    "                      order, depth first; links and hidden directories\n"
    "                      (names beginning with '.') are not entered\n"
    "  -n, --dry-run       write nothing; show each description that would be\n"
    "                      written: a line DIRECTORY/FILE_ID.DIZ: then its lines\n"
    "\n"
    "The title is the format's title field wherever the file's first bytes\n"
    "prove a format, whatever its extension; else the file's first line, LFs\n"
    "left out, of at most 80 bytes read (moddesc(1) says how it is cut).\n";
const char usageEnd[] =
    "A NUL ends the title, the blanks that pad the field are dropped, control\n"
    "codes become blanks, the codes 128 to 255 stay.\n"
    "\n"
    "Exit status: 0 all written or nothing found, 1 a directory failed (the\n"
    "others are still done) or this text could not be written, 2 usage error.\n";

// Where the columns of the table of formats begin: the proof, the title.
constexpr int proofColumn = 10;
constexpr int titleColumn = 51;

struct UsageText {
    char text[4096];
    size_t length;
};

[[gnu::format(printf, 2, 3)]] void add(UsageText& usage, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(usage.text + usage.length, sizeof usage.text - usage.length, format, arguments);
    va_end(arguments);
    if (n > 0) usage.length = std::min(usage.length + static_cast<size_t>(n), sizeof usage.text - 1);
}

// A format's name as --formats takes it: its extension in small letters.
void addFormatName(UsageText& usage, int format) {
    for (const char* c = moduleFormats[format].extension; *c != 0; c++)
        add(usage, "%c", *c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
}

// Where a proof's lines end.
constexpr size_t proofWidth = 40;

// The proof of a format as --help shows it: its text, then its tags, a
// line of at most proofWidth characters at a time.
void makeProof(const ModuleFormat& format, char* proof, size_t capacity) {
    std::snprintf(proof, capacity, "%s", format.proof);
    const char* lineStart = std::strrchr(proof, '\n');
    size_t lineLength = std::strlen(lineStart != nullptr ? lineStart + 1 : proof);
    for (int t = 0; t < format.tagCount; t++) {
        size_t n = std::strlen(proof), tag = std::strlen(format.tags[t]);
        bool wraps = lineLength + 1 + tag > proofWidth;
        std::snprintf(proof + n, capacity - n, "%c%s", wraps ? '\n' : ' ', format.tags[t]);
        lineLength = wraps ? tag : lineLength + 1 + tag;
    }
}

// The table's row of a format: its type, the first line of its proof and
// its title field, then the rest of the proof line by line.
void addFormatRow(UsageText& usage, const ModuleFormat& format) {
    char proof[256];
    makeProof(format, proof, sizeof proof);
    const char* line = proof;
    const char* end = std::strchr(line, '\n');
    int count = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
    add(usage, "  %-*s%-*.*s%d bytes at %d\n", proofColumn - 2, format.extension, titleColumn - proofColumn, count,
        line, format.titleBytes, format.titleOffset);
    while (end != nullptr) {
        line = end + 1;
        end = std::strchr(line, '\n');
        count = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
        add(usage, "%*s%.*s\n", proofColumn, "", count, line);
    }
}

}  // namespace

int showUsage() {
    UsageText usage{};
    add(usage, usageStart, maxModules);
    add(usage, "                      ");
    for (int f = 1; f <= formatCount; f++) {
        if (f > 1) add(usage, ",");
        addFormatName(usage, f);
    }
    add(usage, " or all\n                      (that order); ");
    for (int d = 0; d < defaultFormatCount; d++) {
        if (d > 0) add(usage, ",");
        addFormatName(usage, defaultFormats[d]);
    }
    add(usage, " when not given\n%s", usageOptions);
    add(usage, "  %-*s%-*stitle\n", proofColumn - 2, "format", titleColumn - proofColumn, "proof");
    for (int f = 1; f <= formatCount; f++) addFormatRow(usage, moduleFormats[f]);
    add(usage, "%s", usageEnd);
    return answerOnOutput("moddesc", usage.text, "help");
}
