// PX.DAT's format, on bytes in memory: the record of the settings, the
// position of each of its texts in the file, and the bytes of a field and
// of an integer. The upload processor reads the same file, so the order and
// the encoding are fixed. Nothing here opens a file: the load and the save
// (setup/settings/config.h) read and write the bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/str80.h"

constexpr int listEntries = 22;  // entries of each name list
constexpr int archiveTypes = 8;  // entries of the archive-type table

// Fields in the order the file holds them; arrays are indexed from 1 and
// slot 0 is never used.
struct ConfigRecord {
    Str80 slmailPath;
    Str80 dizAppendText;
    Str80 rejectsPath;
    Str80 virusScanCommand;
    Str80 preservedText1;
    Str80 preservedText2;
    Str80 rejectExtensions[listEntries + 1];
    Str80 rejectNames[listEntries + 1];
    Str80 acceptExtensions[listEntries + 1];
    Str80 archiveExtension[archiveTypes + 1];
    Str80 integrityCommand[archiveTypes + 1];
    Str80 decompressCommand[archiveTypes + 1];
    Str80 recompressCommand;
    Str80 commentCommand;
    Str80 deleteCommand;
    Str80 recompressExtension;
    int16_t extraValue1;
    int16_t extraValue2;
};

// The file's layout: configFields texts in the order of the record, each
// of at most textFieldCodes codes and ended by a NUL, then the two
// integers, 16 bits each, low byte first (integerBytes in all).
constexpr int configFields = 100;
constexpr int textFieldCodes = textCapacity;
constexpr int integerBytes = 4;

// The position of each text field in the file, 1 to configFields: the
// single fields, and the first entry of each list and of the archive-type
// table (an entry of a list follows the one before it; each archive type
// has its extension, integrity and decompress command lines in a row).
constexpr int slmailPathField = 1;
constexpr int dizAppendTextField = 2;
constexpr int rejectsPathField = 3;
constexpr int virusScanCommandField = 4;
constexpr int preservedText1Field = 5;
constexpr int preservedText2Field = 6;
constexpr int firstRejectExtension = 7;                               // 7 to 28
constexpr int firstRejectName = firstRejectExtension + listEntries;   // 29 to 50
constexpr int firstAcceptExtension = firstRejectName + listEntries;   // 51 to 72
constexpr int firstArchiveType = firstAcceptExtension + listEntries;  // 73 to 96
constexpr int archiveTypeFields = 3;
constexpr int recompressCommandField = firstArchiveType + archiveTypes * archiveTypeFields;  // 97
constexpr int commentCommandField = recompressCommandField + 1;
constexpr int deleteCommandField = commentCommandField + 1;
constexpr int recompressExtensionField = deleteCommandField + 1;
static_assert(recompressExtensionField == configFields, "the last text is the last field of the file");

// The text field at a position of the file, 1 to configFields; the two
// integers follow the texts.
Str80& configField(ConfigRecord& record, int position);
const Str80& configField(const ConfigRecord& record, int position);

bool sameRecord(const ConfigRecord& a, const ConfigRecord& b);

// ---- a field and an integer in bytes ----
//
// The readers take the count bytes from at on and leave at directly after
// the last byte they consumed, where the next field begins.

// How a read ended.
enum ReadEnd : uint8_t {
    readWhole,     // a field's NUL (consumed), or both bytes of an integer
    readTooLong,   // a field's 81st byte, not a NUL: consumed and dropped
    readCutShort,  // the bytes ended first
};
// A text field up to its NUL: the first 80 codes of a longer one, whose
// 81st byte starts nothing (the byte after it starts the next field);
// what there was of one that the bytes cut short.
ReadEnd readField(const unsigned char* bytes, size_t count, size_t& at, Str80& target);
// A 16-bit integer, low byte first. A lone byte left becomes the target's
// low byte and its high byte stays as it was; no byte left, no change.
ReadEnd readWord(const unsigned char* bytes, size_t count, size_t& at, int16_t& target);
// The text's codes and its NUL (length + 1 bytes); the integer's two bytes,
// low byte first. The bytes must have room from at on.
void writeField(unsigned char* bytes, size_t& at, const Str80& text);
void writeWord(unsigned char* bytes, size_t& at, int16_t value);

// ---- the whole file ----

// PX.DAT's bytes for the record: 104 to 8,104 of them. A file read takes
// no more than that either: a field ends at its 81st byte at the latest.
constexpr size_t configFileCapacity = configFields * (textFieldCodes + 1) + integerBytes;
size_t configBytes(const ConfigRecord& record, unsigned char* bytes);
// The record that count bytes of a file give, as loadConfig reads them:
// every field in turn up to its NUL, the 81st byte of a longer one
// dropped and the rest read as the next field; the fields past the end of
// the bytes empty; the integers low byte first, 0 when the first is not
// whole, a lone byte of the second its low byte; bytes past the integers
// not read.
void recordFromBytes(const unsigned char* bytes, size_t count, ConfigRecord& record);
// Are the count bytes exactly a whole record, as configBytes writes one:
// configFields texts of at most textFieldCodes codes, each ended by its
// NUL, the two integers, and nothing after them?
bool isWholeRecord(const unsigned char* bytes, size_t count);
