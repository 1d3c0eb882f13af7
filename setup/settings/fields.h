// The fields of PX.DAT by name: the names that --print writes and the
// command line takes, and what each field's page lets the operator type.
// The pages take their widths from here, so the command line's limits are
// the pages' own.
#pragma once
#include <cstdint>

#include "setup/settings/config.h"

// Characters that typing may fill in a row of a page.
constexpr int16_t lineWidth = 55;      // command lines, the two paths, the DIZ text
constexpr int16_t extensionWidth = 3;  // archive, recompress and list extensions
constexpr int16_t fileNameWidth = 13;  // rejected file names
// The texts that no page edits take what the file holds.
constexpr int16_t preservedWidth = 80;

// Positions 1 to 100 are the texts of the file, in file order; 101 and 102
// are the two integers after them.
constexpr int firstNumberPosition = configFields + 1;
constexpr int settingCount = configFields + 2;

// The field's name as the pages name it ("Path to SLMAIL", "Rejected file
// name 7", "Archive type 3 integrity command line", "Preserved value 1").
// The text stays until the next call.
const char* settingName(int position);
// The position of the field of that name, whatever the case of its letters;
// 0 when no field has it.
int findSetting(const char* name);

bool isNumberSetting(int position);
// True for the texts that no page edits: any text of up to 80 characters.
bool isPreservedSetting(int position);
// How many characters typing may fill, and whether the page enters typed
// letters as capitals.
int16_t settingWidth(int position);
bool settingCapitals(int position);
