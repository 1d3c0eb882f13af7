#include "setup/settings/listing.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "common/files.h"
#include "common/shown_name.h"
#include "platform/cp437.h"
#include "platform/utf8.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"

namespace {

// The record being listed; the editor's own record is never touched.
ConfigRecord listed;

// Values start in this column, so that the listing reads as a table.
constexpr int valueColumn = 40;

void writeName(std::FILE* out, const char* name) {
    int written = std::fprintf(out, "%s:", name);
    for (; written < valueColumn; written++) std::fputc(' ', out);
}

// name: "text" for a text, between double quotes so that leading and
// trailing blanks and empty texts show; the number as it is for the two
// numbers.
void writeListing(std::FILE* out) {
    for (int position = 1; position <= settingCount; position++) {
        writeName(out, settingName(position));
        bool text = !isNumberSetting(position);
        if (text) std::fputc('"', out);
        writeSettingValue(out, listed, position);
        std::fputs(text ? "\"\n" : "\n", out);
    }
}

}  // namespace

namespace {

void writeListedCode(std::FILE* out, uint8_t code) {
    char bytes[4];
    int count = utf8Encode(listedGlyph(code), bytes);
    std::fwrite(bytes, 1, count, out);
}

}  // namespace

// A text as its characters; a number as the two bytes read as an unsigned
// number, and in hexadecimal.
void writeSettingValue(std::FILE* out, const ConfigRecord& record, int position) {
    if (isNumberSetting(position)) {
        int16_t value = position == firstNumberPosition ? record.extraValue1 : record.extraValue2;
        unsigned bytes = static_cast<uint16_t>(value);
        std::fprintf(out, "%u (0x%04X)", bytes, bytes);
        return;
    }
    const Str80& text = configField(record, position);
    for (int i = 0; i < length(text); i++) writeListedCode(out, text.text[i]);
}

// The file that could not be read, and why.
void tellUnreadableConfig(std::FILE* messages, const char* path, const char* hint) {
    const char* name = path;
    int error = fileSystemError;
    if (name == nullptr && configFileName[0] != 0) {
        name = configFileName;
    } else if (name == nullptr) {
        name = "PX.DAT";  // no spelling of it in the directory
        error = ENOENT;
    }
    std::fputs("pxsetup: cannot read ", messages);
    writeShownName(messages, name);
    std::fprintf(messages, ": %s%s\n", std::strerror(error != 0 ? error : EIO), hint);
}

namespace {

// The settings file that the load will read: the one at path, else PX.DAT
// in the current directory as the load finds it; null when there is none.
const char* settingsFileAt(const char* path) {
    if (path != nullptr) return path;
    findConfigName();
    return configFileName[0] != 0 ? configFileName : nullptr;
}

}  // namespace

bool isOrdinarySettingsFile(const char* path, std::FILE* messages) {
    const char* file = settingsFileAt(path);
    if (file == nullptr) return true;
    // Asked of the file itself, through any link, without opening it: a FIFO
    // or a terminal never holds the command up, and no device is opened.
    struct stat info;
    if (stat(file, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
    std::fputs("pxsetup: cannot read ", messages);
    writeShownName(messages, file);
    std::fputs(": it is not an ordinary file\n", messages);
    return false;
}

int printListingTo(const char* path, std::FILE* out, std::FILE* messages) {
    listed = ConfigRecord{};
    if (!isOrdinarySettingsFile(path, messages)) return 1;
    if (!(path ? loadConfigFrom(path, listed) : loadConfig(listed))) {
        tellUnreadableConfig(messages, path);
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
