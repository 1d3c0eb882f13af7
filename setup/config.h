// The settings of the upload processor as PX.DAT holds them, and the one
// record of them that pxsetup edits.
#pragma once
#include <cstdint>

#include "../common/str80.h"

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
