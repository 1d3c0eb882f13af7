// The settings of the upload processor as PX.DAT holds them, and the one
// record of them that pxsetup edits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/str80.h"

constexpr int listEntries = 22;   // entries of each name list
constexpr int archiveTypes = 8;   // entries of the archive-type table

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

// Text fields a record holds; the file holds them in this order, then the
// two integers.
constexpr int configFields = 100;

// The text field at a position of the file, 1 to 100 (see the table in
// config.cpp); the two integers follow the texts.
Str80& configField(ConfigRecord& record, int position);
const Str80& configField(const ConfigRecord& record, int position);

// The name under which PX.DAT was found in the current directory: "PX.DAT"
// itself, else the first name that matches it without regard to case
// ("px.dat"). Empty until loadConfig has looked, and when nothing was found.
extern char configFileName[256];
// Looks for it again: configFileName is then the name found, or empty.
void findConfigName();

// Reads PX.DAT into the record. False when the file cannot be opened (the
// record is then untouched); otherwise true, whatever the file held: short
// files, over-long fields and trailing bytes are absorbed field by field.
bool loadConfig(ConfigRecord& record);
// The same for the settings file at path, whatever its name.
bool loadConfigFrom(const char* path, ConfigRecord& record);

// The record as PX.DAT holds it since it was loaded or last saved (the
// empty record when there was none): what differs from it is not saved yet.
extern ConfigRecord savedConfig;
bool sameRecord(const ConfigRecord& a, const ConfigRecord& b);

// PX.DAT's bytes for the record: 104 to 8,104 of them.
constexpr size_t configFileCapacity = configFields * 81 + 4;
size_t configBytes(const ConfigRecord& record, unsigned char* bytes);

enum SaveOutcome : uint8_t {
    saveFailed,            // nothing written; saveReason says why
    saveDone,              // PX.DAT holds the record
    saveChangedElsewhere,  // PX.DAT is not what was read: nothing written
};

// Replaces PX.DAT (under the name loadConfig found, else "PX.DAT") with the
// whole record, keeping everything else the file had, and only when it is
// still the file that was read (unless overwriteChanges). The old file stays
// exactly as it was unless the new contents have been written completely.
// On saveFailed, saveReason holds the reason and saveError the system's
// error number behind it (0 for a refusal such as a read-only file).
SaveOutcome saveConfig(const ConfigRecord& record, bool overwriteChanges = false);
// The same for the settings file at path, whatever its name: the file that
// loadConfigFrom read, or a new one when there was none.
SaveOutcome saveConfigTo(const char* path, const ConfigRecord& record, bool overwriteChanges = false);
extern int saveError;
extern char saveReason[256];

// Forgets which file was read, as at the start of the program.
void forgetConfigFile();

// True when the file as it was last read or saved holds exactly the bytes
// that saving the record would write: a save would change nothing.
bool configFileHolds(const ConfigRecord& record);
