// The title of a module. A file that carries its format's tag has its title
// in a field of fixed length at the start: the title is that field, read as
// a line (up to CR or NUL, without LF), and never the bytes after it. Any
// other file is read as a line from its first byte, at most 80 characters.
// The title goes into a public description that the BBS sends to every
// caller: no control code gets through, every one becomes a blank.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "moddesc.h"

namespace {

constexpr int moduleSlot = 2;

// Where each format keeps its title and which tag proves the format.
struct TitleFormat {
    const char* type;  // the type of the file name, in capitals
    int titleBytes;    // the title field, from the first byte
    int tagOffset;
    bool (*tagged)(const unsigned char* tag);  // the four bytes at tagOffset
};

bool sameTag(const unsigned char* tag, const char* known) { return std::memcmp(tag, known, 4) == 0; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Four channels: M.K., M!K!, FLT4; eight: FLT8; others by count: a digit
// 1 to 9 and CHN, or 10 to 99 and CH.
const char* const modTags[] = {"M.K.", "M!K!", "FLT4", "FLT8"};

bool modTag(const unsigned char* tag) {
    for (const char* known : modTags)
        if (sameTag(tag, known)) return true;
    if (tag[0] >= '1' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) return true;
    return tag[0] >= '1' && tag[0] <= '9' && digit(tag[1]) && tag[2] == 'C' && tag[3] == 'H';
}

bool s3mTag(const unsigned char* tag) { return sameTag(tag, "SCRM"); }

constexpr int formatCount = 2;
const TitleFormat formats[formatCount + 1] = {{"", 0, 0, nullptr}, {"MOD", 20, 1080, modTag}, {"S3M", 28, 44, s3mTag}};

// Reads count bytes at offset without moving the file position; the number
// read, short at the end of the file, or -1.
ssize_t readAt(int handle, unsigned char* bytes, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(handle, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// The format whose tag the open file carries, or 0.
int formatOf(int handle, const FileName& name) {
    Str80 type = typeOf(name);
    for (int f = 1; f <= formatCount; f++) {
        if (!(type == textOf(formats[f].type))) continue;
        unsigned char tag[4];
        return readAt(handle, tag, 4, formats[f].tagOffset) == 4 && formats[f].tagged(tag) ? f : 0;
    }
    return 0;
}

// The title field read as a line: up to CR or NUL, LF left out.
Str80 fieldTitle(int handle, int titleBytes) {
    unsigned char field[80];
    ssize_t got = readAt(handle, field, static_cast<size_t>(titleBytes), 0);
    Str80 title = emptyText();
    int kept = 0;
    for (ssize_t i = 0; i < got; i++) {
        if (field[i] == 13 || field[i] == 0) break;
        if (field[i] != 10) title.text[kept++] = field[i];
    }
    title.text[kept] = 0;
    return title;
}

void blankControlCodes(Str80& title) {
    for (int i = 0; title.text[i] != 0; i++)
        if (title.text[i] < 32 || title.text[i] == 127) title.text[i] = ' ';
}

}  // namespace

Str80 typeOf(const FileName& name) {
    size_t n = std::strlen(name.text);
    return toUpper(textOf(name.text + (n > 3 ? n - 3 : 0)));
}

Str80 titleOf(int directory, const FileName& name) {
    Str80 title = emptyText();
    openReadOrdinary(moduleSlot, directory, name.text);
    if (fileStatus != 0) return title;
    int format = formatOf(fileSlots[moduleSlot].handle, name);
    if (format != 0) title = fieldTitle(fileSlots[moduleSlot].handle, formats[format].titleBytes);
    else readLine(moduleSlot, title);
    closeFile(moduleSlot);
    blankControlCodes(title);
    return title;
}
