#include "setup/script/settings_command.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "common/files.h"
#include "common/program_answer.h"
#include "platform/text/shown_name.h"
#include "platform/text/cp437.h"
#include "setup/settings/config.h"
#include "setup/session/edit_lock.h"
#include "setup/settings/fields.h"
#include "setup/script/script_file.h"
#include "setup/format/listing.h"
#include "setup/settings/settings_file.h"
#include "setup/messages.h"

namespace {

// ---- the values asked for, by field, before the file is read ----

// The most characters a value may bring before it is refused outright.
constexpr int valueCapacity = listedValueCapacity;

struct Assignment {
    int line;   // of the listing; 0 for an argument of --set
    int count;  // codes in text
    uint16_t number;
    bool given;
    unsigned char text[valueCapacity];
};

// One --get, --set or --apply from its start to its end: the values asked
// for, the refusals said so far and where they are said, the file and its
// record. Each command makes its own and passes it to every step.
struct SettingsRun {
    Assignment assignments[settingCount + 1];
    int refusals;
    std::FILE* messages;
    SettingsFile file;
    // The record read, and the same with the assignments made.
    ConfigRecord asRead;
    ConfigRecord changed;
};

// The command is over: the file's directory is given up with its exit code.
int endRun(SettingsRun& run, int code) {
    closeSettingsFile(run.file);
    return code;
}

// "pxsetup: line 7: Path to SLMAIL: " and the reason.
[[gnu::format(printf, 4, 5)]] void refuse(SettingsRun& run, int line, int position, const char* format, ...) {
    run.refusals++;
    std::fputs("pxsetup: ", run.messages);
    if (line > 0) std::fprintf(run.messages, "line %d: ", line);
    if (position > 0) std::fprintf(run.messages, "%s: ", settingName(position));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(run.messages, format, arguments);
    va_end(arguments);
    std::fputc('\n', run.messages);
}

void refuseName(SettingsRun& run, int line, const char* name, size_t count) {
    run.refusals++;
    std::fputs("pxsetup: ", run.messages);
    if (line > 0) std::fprintf(run.messages, "line %d: ", line);
    std::fputs("no field is named \"", run.messages);
    writeShownText(run.messages, name, count);
    std::fputs("\" (pxsetup --print lists the names)\n", run.messages);
}

// ---- a text: UTF-8 to code page 437 as the listing writes it ----

void refuseCharacter(SettingsRun& run, int line, int position, uint32_t codePoint, const unsigned char* bytes,
                     int length) {
    if (codePoint < 0x20 || codePoint == 0x7F) {
        char glyph[4];
        int n = utf8Encode(listedGlyph(static_cast<uint8_t>(codePoint)), glyph);
        refuse(run, line, position,
               "control character U+%04X; code 0x%02X is written as %.*s (U+%04X), as --print writes it",
               static_cast<unsigned>(codePoint), static_cast<unsigned>(codePoint), n, glyph,
               static_cast<unsigned>(listedGlyph(static_cast<uint8_t>(codePoint))));
        return;
    }
    if (codePoint >= 0x80 && codePoint < 0xA0) {
        refuse(run, line, position, "U+%04X has no form in code page 437", static_cast<unsigned>(codePoint));
        return;
    }
    refuse(run, line, position, "%.*s (U+%04X) has no form in code page 437", length,
           reinterpret_cast<const char*>(bytes), static_cast<unsigned>(codePoint));
}

// The text of a value into the field's assignment; false, with the reason
// said, when a character cannot be had.
bool takeText(SettingsRun& run, int line, int position, const char* value, size_t count) {
    Assignment& assignment = run.assignments[position];
    ListedText text = readListedText(value, count, assignment.text, valueCapacity);
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    switch (text.fault) {
        case textFine: break;
        case textHasNul: refuse(run, line, position, "a NUL cannot be part of a text"); return false;
        case textNotUtf8:
            refuse(run, line, position, "not UTF-8 (byte 0x%02X at byte %zu of the value)", bytes[text.faultAt],
                   text.faultAt + 1);
            return false;
        case textNoCode:
            refuseCharacter(run, line, position, text.codePoint, bytes + text.faultAt, text.faultLength);
            return false;
    }
    if (text.count > valueCapacity) {
        refuse(run, line, position, "%d characters; it takes at most %d", text.count, settingWidth(position));
        return false;
    }
    assignment.count = text.count;
    return true;
}

// A value for the field at position, as the argument or the listing gives
// it; what the field then holds is settled once the file is read.
void takeValue(SettingsRun& run, int line, int position, const char* value, size_t count) {
    Assignment& assignment = run.assignments[position];
    assignment.given = true;
    assignment.line = line;
    if (!isNumberSetting(position)) {
        if (!takeText(run, line, position, value, count)) assignment.given = false;
        return;
    }
    if (readListedNumber(value, count, assignment.number)) return;
    assignment.given = false;
    run.refusals++;
    std::fputs("pxsetup: ", run.messages);
    if (line > 0) std::fprintf(run.messages, "line %d: ", line);
    std::fprintf(run.messages, "%s: \"", settingName(position));
    writeShownText(run.messages, value, count);
    std::fputs("\" is not a number from 0 to 65535 (decimal, 0x and hexadecimal, or as --print writes it)\n",
               run.messages);
}

// ---- the values made into fields, once the file is read ----

// What typing the value on the field's page gives (typedIntoField).
void assignText(SettingsRun& run, int position, const Assignment& assignment) {
    int count = 0;
    if (typedIntoField(position, configField(run.asRead, position), assignment.text, assignment.count,
                       configField(run.changed, position), count))
        return;
    refuse(run, assignment.line, position, "%d characters; %s takes at most %d", count,
           isPreservedSetting(position) ? "the file" : "its page", settingWidth(position));
}

void makeAssignments(SettingsRun& run) {
    for (int position = 1; position <= settingCount; position++) {
        const Assignment& assignment = run.assignments[position];
        if (!assignment.given) continue;
        if (position == firstNumberPosition)
            run.changed.extraValue1 = static_cast<int16_t>(assignment.number);
        else if (isNumberSetting(position))
            run.changed.extraValue2 = static_cast<int16_t>(assignment.number);
        else
            assignText(run, position, assignment);
    }
}

// ---- the file: locked, read, changed, saved once ----

// Reads the file into asRead and changed; a missing file is the empty
// settings when create says so.
bool readSettings(SettingsRun& run, bool create, bool& found) {
    run.changed = ConfigRecord{};
    LoadResult load = loadConfig(run.file, run.changed);
    found = !hasFailed(load);
    bool missing = hasFailed(load) && load.error == ENOENT;
    if (!found && !(missing && create)) {
        // --create makes the file only in a directory that is there.
        bool makeable = missing && run.file.directory >= 0;
        tellUnreadableConfig(run.messages, run.file, load, makeable ? " (--create makes a new one)" : "");
        return false;
    }
    if (!found) run.changed = ConfigRecord{};
    run.asRead = run.changed;
    return true;
}

int saveSettings(SettingsRun& run) {
    SaveResult saved = saveConfig(run.file, run.changed);
    std::FILE* messages = run.messages;
    if (saved.remark != nullptr) {
        std::fputs("pxsetup: ", messages);
        writeShownName(messages, run.file.shown);
        std::fputs(saved.remark, messages);
        std::fputc('\n', messages);
    }
    if (!hasFailed(saved)) return settingsDone;
    std::fputs("pxsetup: ", messages);
    writeShownName(messages, run.file.shown);
    // The reason may name the file (a link not followed) too.
    std::fputs(notSaved, messages);
    writeShownName(messages, saved.reason);
    std::fputc('\n', messages);
    return settingsFailed;
}

// The assignments taken: under the editor's lock on the file's directory,
// the file read, every assignment made, and the whole saved once, or
// nothing written at all.
int changeSettings(SettingsRun& run, const char* path, bool create) {
    if (run.refusals > 0) {
        // Nothing will be written; the values that came through are still
        // checked against the file, so that every refusal is said at once.
        findSettingsFile(path, run.file);
        if (hasFailed(readScriptSettings(run.file, run.changed, nullptr, ""))) run.changed = ConfigRecord{};
        run.asRead = run.changed;
        makeAssignments(run);
        std::fputs("pxsetup: nothing was written\n", run.messages);
        return settingsRefused;
    }
    findSettingsFile(path, run.file);
    // Nothing is locked for a file that will not be written.
    LoadResult refusal = refusedBeforeLock(run.file);
    if (hasFailed(refusal)) {
        tellUnreadableConfig(run.messages, run.file, refusal);
        return settingsFailed;
    }
    LockResult lock = lockForEditing(run.file);
    if (hasFailed(lock)) {
        tellLockRefused(run.messages, run.file, lock, "; nothing was written");
        return settingsFailed;
    }
    bool found = false;
    if (!readSettings(run, create, found)) return settingsFailed;
    makeAssignments(run);
    if (run.refusals > 0) {
        std::fputs("pxsetup: nothing was written\n", run.messages);
        return settingsRefused;
    }
    // A file that already holds every value is left as it is, whatever
    // else its bytes hold: a change that changes no value writes nothing.
    if (found && sameRecord(run.changed, run.asRead)) return settingsDone;
    return saveSettings(run);
}

// ---- the listing ----

// One line of a listing, count bytes of text: its value for the field it
// names, or the reason it is refused. Empty lines are passed over.
void takeListingLine(SettingsRun& run, int line, const char* text, size_t count) {
    ListingLine read = readListingLine(text, count, line == 1);
    switch (read.kind) {
        case listingBlank: return;
        case listingNoColon: refuse(run, line, 0, "not a line of the listing: no colon after the field's name"); return;
        case listingUnknown: refuseName(run, line, read.name, read.nameCount); return;
        case listingNotQuoted:
            refuse(run, line, read.position, "not a line of the listing: the text must stand between double quotes");
            return;
        case listingValue: takeValue(run, line, read.position, read.value, read.valueCount); return;
    }
}

// Reads the listing line by line; false when it cannot be read. A line
// too long ends the reading: the rest may never end (/dev/zero).
bool readListing(SettingsRun& run, std::FILE* listing, const char* listingName) {
    ListingLines lines{};
    for (;;) {
        int c = std::getc(listing);
        if (c == EOF && std::ferror(listing)) {
            Failure why = failureOf(errno != 0 ? errno : EIO);
            std::fputs("pxsetup: cannot read ", run.messages);
            writeShownName(run.messages, listingName);
            std::fprintf(run.messages, ": %s\n", why.reason);
            return false;
        }
        switch (listingByte(lines, c == EOF ? listingEnd : c)) {
            case listingByteTaken: continue;
            case listingLineWhole: takeListingLine(run, lines.line, lines.text, lines.count); break;
            case listingLineTooLong:
                refuse(run, lines.line, 0, "not a line of the listing: longer than %zu bytes", listingLineCapacity);
                return true;
            case listingOver: return true;
        }
        if (c == EOF) return true;
    }
}

}  // namespace

int printSetting(const char* name, const char* path, std::FILE* out, std::FILE* errors) {
    SettingsRun run{};  // nothing asked for, nothing refused
    run.messages = errors;
    int position = findSetting(name);
    if (position == 0) {
        refuseName(run, 0, name, std::strlen(name));
        return settingsRefused;
    }
    findSettingsFile(path, run.file);
    if (hasFailed(readScriptSettings(run.file, run.changed, errors, ""))) return endRun(run, settingsFailed);
    writeSettingValue(out, run.changed, position);
    std::fputc('\n', out);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        int error = errno;
        tellNotWritten(errors, "pxsetup", "value", error);
        return endRun(run, settingsFailed);
    }
    return endRun(run, settingsDone);
}

int setSettings(const char* const* given, int count, const char* path, bool create, std::FILE* errors) {
    SettingsRun run{};  // nothing asked for, nothing refused
    run.messages = errors;
    for (int i = 0; i < count; i++) {
        const char* assignment = given[i];
        const char* equals = std::strchr(assignment, '=');
        if (equals == nullptr) {
            run.refusals++;
            std::fputs("pxsetup: \"", run.messages);
            writeShownName(run.messages, assignment);
            std::fputs("\" is not NAME=VALUE\n", run.messages);
            continue;
        }
        char name[80];
        size_t nameCount = static_cast<size_t>(equals - assignment);
        int position = 0;
        if (nameCount < sizeof name) {
            std::memcpy(name, assignment, nameCount);
            name[nameCount] = 0;
            position = findSetting(name);
        }
        if (position == 0) {
            refuseName(run, 0, assignment, nameCount);
            continue;
        }
        takeValue(run, 0, position, equals + 1, std::strlen(equals + 1));
    }
    return endRun(run, changeSettings(run, path, create));
}

int applyListing(std::FILE* listing, const char* listingName, const char* path, bool create, std::FILE* errors) {
    SettingsRun run{};  // nothing asked for, nothing refused
    run.messages = errors;
    if (!readListing(run, listing, listingName)) return settingsFailed;
    return endRun(run, changeSettings(run, path, create));
}

int applyListingFile(const char* listingPath, const char* path, bool create, std::FILE* errors) {
    if (std::strcmp(listingPath, "-") == 0) return applyListing(stdin, "standard input", path, create, errors);
    std::FILE* listing = std::fopen(listingPath, "re");
    if (listing == nullptr) {
        Failure why = failureOf(errno);
        std::fputs("pxsetup: cannot read ", errors);
        writeShownName(errors, listingPath);
        std::fprintf(errors, ": %s\n", why.reason);
        return settingsFailed;
    }
    int code = applyListing(listing, listingPath, path, create, errors);
    std::fclose(listing);
    return code;
}
