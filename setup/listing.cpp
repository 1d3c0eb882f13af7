#include "listing.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../common/files.h"
#include "../platform/cp437.h"
#include "config.h"

namespace {

// The record being listed; the editor's own record is never touched.
ConfigRecord listed;

// Values start in this column, so that the listing reads as a table.
constexpr int valueColumn = 40;

// The names of the fields as the pages name them, by their position in
// the file: six single texts, three lists of 22, eight archive types of
// three texts, four single texts.
const char* const leadingNames[] = {"Path to SLMAIL",   "Append to DIZ",    "Path for Rejects",
                                    "Virus scanner command line", "Preserved text 1", "Preserved text 2"};
const char* const listNames[] = {"Rejected extension", "Rejected file name", "Accepted extension"};
const char* const archiveFieldNames[] = {"extension", "integrity command line", "decompress command line"};
const char* const trailingNames[] = {"Recompress command line", "Comment command line", "Delete command line",
                                     "Recompress extension"};
constexpr int firstListField = 7;
constexpr int firstArchiveField = firstListField + 3 * listEntries;      // 73
constexpr int firstTrailingField = firstArchiveField + 3 * archiveTypes;  // 97

// The name of the field at a position, as "Rejected file name 7".
char fieldName[64];

void nameField(int position) {
    if (position < firstListField) {
        std::snprintf(fieldName, sizeof fieldName, "%s", leadingNames[position - 1]);
    } else if (position < firstArchiveField) {
        int index = position - firstListField;
        std::snprintf(fieldName, sizeof fieldName, "%s %d", listNames[index / listEntries],
                      index % listEntries + 1);
    } else if (position < firstTrailingField) {
        int index = position - firstArchiveField;
        std::snprintf(fieldName, sizeof fieldName, "Archive type %d %s", index / 3 + 1, archiveFieldNames[index % 3]);
    } else {
        std::snprintf(fieldName, sizeof fieldName, "%s", trailingNames[position - firstTrailingField]);
    }
}

// Every code keeps a character of its own: the screen's glyph, except for
// 0xFF, which the screen shows as a blank and the listing as the no-break
// space that it stands for.
void writeCode(std::FILE* out, uint8_t code) {
    char bytes[4];
    int count = utf8Encode(code == 0xFF ? 0x00A0 : cp437Glyph(code), bytes);
    std::fwrite(bytes, 1, count, out);
}

void writeName(std::FILE* out, const char* name) {
    int written = std::fprintf(out, "%s:", name);
    for (; written < valueColumn; written++) std::fputc(' ', out);
}

// name: "text", between double quotes, so that leading and trailing blanks
// and empty texts show.
void writeTextLine(std::FILE* out, const char* name, const Str80& text) {
    writeName(out, name);
    std::fputc('"', out);
    for (int i = 0; i < length(text); i++) writeCode(out, text.text[i]);
    std::fputs("\"\n", out);
}

// name: the two bytes as an unsigned number, and in hexadecimal.
void writeNumberLine(std::FILE* out, const char* name, int16_t value) {
    writeName(out, name);
    unsigned bytes = static_cast<uint16_t>(value);
    std::fprintf(out, "%u (0x%04X)\n", bytes, bytes);
}

void writeListing(std::FILE* out) {
    for (int position = 1; position <= configFields; position++) {
        nameField(position);
        writeTextLine(out, fieldName, configField(listed, position));
    }
    writeNumberLine(out, "Preserved value 1", listed.extraValue1);
    writeNumberLine(out, "Preserved value 2", listed.extraValue2);
}

// The file that could not be read, and why.
void tellUnreadable(std::FILE* messages, const char* path) {
    const char* name = path;
    int error = fileSystemError;
    if (name == nullptr && configFileName[0] != 0) {
        name = configFileName;
    } else if (name == nullptr) {
        name = "PX.DAT";  // no spelling of it in the directory
        error = ENOENT;
    }
    std::fprintf(messages, "pxsetup: cannot read %s: %s\n", name, std::strerror(error != 0 ? error : EIO));
}

}  // namespace

int printListingTo(const char* path, std::FILE* out, std::FILE* messages) {
    listed = ConfigRecord{};
    if (!(path ? loadConfigFrom(path, listed) : loadConfig(listed))) {
        tellUnreadable(messages, path);
        return 1;
    }
    writeListing(out);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        int error = errno;
        std::fprintf(messages, "pxsetup: the listing could not be written: %s\n",
                     error ? std::strerror(error) : "write error");
        return 1;
    }
    return 0;
}

int printListing(const char* path) { return printListingTo(path, stdout, stderr); }
