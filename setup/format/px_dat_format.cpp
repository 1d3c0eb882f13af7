/*
 * Maps a record to the bytes of a settings file and back. configField ties each file position to
 * its member, and loading, writing and comparing walk positions 1 to configFields through it, so
 * the order of the file is decided there. The field and integer helpers share a cursor, at, which
 * each call moves past what it handled. Calls must therefore follow file order, the texts first
 * and the two integers last.
 */
#include "setup/format/px_dat_format.h"

#include <cstring>

#include "common/text_scan.h"

Str80& configField(ConfigRecord& record, int position) {
    switch (position) {
        case slmailPathField: return record.slmailPath;
        case dizAppendTextField: return record.dizAppendText;
        case rejectsPathField: return record.rejectsPath;
        case virusScanCommandField: return record.virusScanCommand;
        case preservedText1Field: return record.preservedText1;
        case preservedText2Field: return record.preservedText2;
        case recompressCommandField: return record.recompressCommand;
        case commentCommandField: return record.commentCommand;
        case deleteCommandField: return record.deleteCommand;
        case recompressExtensionField: return record.recompressExtension;
        default: break;
    }
    // Slot 0 is unused, hence the + 1: position 7 gives slot 1 and position 28 slot 22.
    if (position >= firstRejectExtension && position < firstRejectName)
        return record.rejectExtensions[position - firstRejectExtension + 1];
    if (position >= firstRejectName && position < firstAcceptExtension)
        return record.rejectNames[position - firstRejectName + 1];
    if (position >= firstAcceptExtension && position < firstArchiveType)
        return record.acceptExtensions[position - firstAcceptExtension + 1];
    // The three texts of one archive type lie together in the file but in separate arrays here.
    // Position 77 is offset 4: entry 4 / 3 + 1 = 2, remainder 1, so integrityCommand[2].
    if (position >= firstArchiveType && position < recompressCommandField) {
        int entry = (position - firstArchiveType) / archiveTypeFields + 1;
        switch ((position - firstArchiveType) % archiveTypeFields) {
            case 0: return record.archiveExtension[entry];
            case 1: return record.integrityCommand[entry];
            default: return record.decompressCommand[entry];
        }
    }
    // Not a position of the file: slot 0 of the first list, which nothing
    // reads or writes.
    return record.rejectExtensions[0];
}

const Str80& configField(const ConfigRecord& record, int position) {
    // The cast lets both overloads share one mapping; the other overload only picks a reference
    // and changes nothing in the record.
    return configField(const_cast<ConfigRecord&>(record), position);
}

bool sameRecord(const ConfigRecord& a, const ConfigRecord& b) {
    for (int position = 1; position <= configFields; position++)
        if (!(configField(a, position) == configField(b, position))) return false;
    return a.extraValue1 == b.extraValue1 && a.extraValue2 == b.extraValue2;
}

ReadEnd readField(const unsigned char* bytes, size_t count, size_t& at, Str80& target) {
    TextScan scan = startScan(target);
    while (at < count) {
        // The cursor moves before the byte is judged, so the byte that ends the field is consumed
        // too.
        ScanStep step = scanFieldByte(scan, target, bytes[at++]);
        if (step == scanEnded) return readWhole;
        if (step == scanTooLong) return readTooLong;
    }
    return readCutShort;
}

ReadEnd readWord(const unsigned char* bytes, size_t count, size_t& at, int16_t& target) {
    for (int which = 0; which < 2; which++) {
        if (at >= count) return readCutShort;
        // Bytes 01 02 give 0x0201, or 513.
        target = withWordByte(target, which, bytes[at++]);
    }
    return readWhole;
}

void writeField(unsigned char* bytes, size_t& at, const Str80& text) {
    size_t n = static_cast<size_t>(length(text));
    std::memcpy(bytes + at, text.text, n);
    at += n;
    bytes[at++] = 0;
}

void writeWord(unsigned char* bytes, size_t& at, int16_t value) {
    bytes[at++] = static_cast<unsigned char>(value & 0xFF);
    // A negative value goes out as its two's complement bytes: -2 is FE FF.
    bytes[at++] = static_cast<unsigned char>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

size_t configBytes(const ConfigRecord& record, unsigned char* bytes) {
    size_t at = 0;
    for (int position = 1; position <= configFields; position++) writeField(bytes, at, configField(record, position));
    writeWord(bytes, at, record.extraValue1);
    writeWord(bytes, at, record.extraValue2);
    return at;
}

// Every field whatever the one before it found: a short file leaves the
// rest empty, an over-long field shifts the rest.
void recordFromBytes(const unsigned char* bytes, size_t count, ConfigRecord& record) {
    size_t at = 0;
    // The result is dropped on purpose. A field of 85 codes keeps 80, loses the 81st, and its last
    // 4 become the next field.
    for (int position = 1; position <= configFields; position++)
        readField(bytes, count, at, configField(record, position));
    // A cut-short read may already have stored a low byte, so both values are reset.
    if (readWord(bytes, count, at, record.extraValue1) != readWhole) {
        // No integers in the file (or only part of the first).
        record.extraValue1 = 0;
        record.extraValue2 = 0;
    } else {
        // A single byte left becomes the low byte.
        record.extraValue2 = 0;
        // With no byte left the zero stands; a lone 05 gives 5.
        readWord(bytes, count, at, record.extraValue2);
    }
}

bool isWholeRecord(const unsigned char* bytes, size_t count) {
    size_t at = 0;
    Str80 field;
    for (int position = 1; position <= configFields; position++)
        if (readField(bytes, count, at, field) != readWhole) return false;
    int16_t value = 0;
    // The operands run left to right, so at is compared only after both integers have moved it.
    return readWord(bytes, count, at, value) == readWhole && readWord(bytes, count, at, value) == readWhole &&
           at == count;
}
