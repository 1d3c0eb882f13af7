// The settings of the upload processor as PX.DAT holds them, and the one
// record of them that pxsetup edits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/failure.h"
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

// The one record of the run: all texts empty and both integers 0 at start.
extern ConfigRecord config;

// The file's layout: configFields texts in the order of the record, each
// of at most textFieldCodes codes and ended by a NUL, then the two
// integers, 16 bits each, low byte first (integerBytes in all).
constexpr int configFields = 100;
constexpr int textFieldCodes = 80;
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

struct SettingsFile;  // settings_file.h: which file a run works on

// Reads the settings file into the record. The failure says why the file
// could not be opened, and the record is then untouched: the system's text
// (ENOENT: there is no such file), linkNotFollowed for a symbolic link that
// the rules of held_directory.h do not trust, notOrdinaryFile when the name
// holds no ordinary file (a FIFO, a device, a directory, a link to one).
// Failure{} whatever an ordinary file held: short files, over-long fields
// and trailing bytes are absorbed field by field. The file records what
// was read, for the save.
using LoadResult = Failure;
LoadResult loadConfig(SettingsFile& file, ConfigRecord& record);
// Why the file can be neither read nor saved, known before the run locks
// anything or takes the screen: a link of another user that is not
// followed (linkNotFollowed), or a name that holds no ordinary file (a
// FIFO, a device, a directory: notOrdinaryFile). Failure{} when there is
// no such reason.
LoadResult refusedBeforeLock(const SettingsFile& file);

bool sameRecord(const ConfigRecord& a, const ConfigRecord& b);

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

// The failure says why nothing was written (Failure{} when the file holds
// the record): the system's error number behind it (EACCES for a read-only
// file) and the reason; of kind changedSinceRead when the file is not what
// was read ("it was changed by another program since it was read").
struct SaveResult : Failure {
    // What messages say of the file after its name when it was saved but
    // there is more to know, nullptr otherwise: savedApart (messages.h)
    // when it had other hard links where a stranger may have made them,
    // so that the name got a file of its own and they keep the old settings.
    const char* remark;
};

// Replaces the settings file (under the name found, else "PX.DAT") with the
// whole record, keeping everything else the file had, and only when it is
// still the file that was read (unless overwriteChanges). The old file stays
// exactly as it was unless the new contents have been written completely.
SaveResult saveConfig(SettingsFile& file, const ConfigRecord& record, bool overwriteChanges = false);
