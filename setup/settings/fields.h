// The fields of PX.DAT in one table: the names that --print writes and the
// command line takes, the page and row where the operator edits each, its
// label there, and what typing on that row gives (its width, and whether
// letters become capitals). The pages build their forms from here, so the
// command line's limits are the pages' own.
#pragma once
#include <cstdint>

#include "setup/format/px_dat_format.h"

// Characters that typing may fill in a row of a page.
constexpr int16_t lineWidth = 55;      // command lines, the two paths, the DIZ text
constexpr int16_t extensionWidth = 3;  // archive, recompress and list extensions
constexpr int16_t fileNameWidth = 13;  // rejected file names
// The texts that no page edits take what the file holds.
constexpr int16_t preservedWidth = textFieldCodes;

// Positions 1 to 100 are the texts of the file, in file order; 101 and 102
// are the two integers after them.
constexpr int firstNumberPosition = configFields + 1;
constexpr int settingCount = configFields + 2;

// The field's name as the pages name it ("Path to SLMAIL", "Rejected file
// name 7", "Archive type 3 integrity command line", "Preserved value 1");
// empty for no field. Every name is a constant of the program: the text
// stays as it is for the whole run, whatever is asked next.
const char* settingName(int position);
// The position of the field of that name, whatever the case of its letters;
// 0 when no field has it.
int findSetting(const char* name);

// The pages that edit fields. A list page shows its 22 entries labelled
// by number; the installation page the three fields of one archive type.
enum SettingsPage : uint8_t {
    noPage,  // the preserved texts and values: no page edits them
    virusScanPage,
    pathPage,
    optionsPage,
    installationPage,
    rejectedNamesPage,
    rejectedExtensionsPage,
    acceptedExtensionsPage,
};
struct SettingPlace {
    SettingsPage page;
    int entry;          // the archive type of an installation page, else 0
    int row;            // 1 up
    const char* label;  // nullptr on a list page: the row's number is its label
};
SettingPlace settingPlace(int position);

bool isNumberSetting(int position);
// True for the texts that no page edits: any text of up to 80 characters.
bool isPreservedSetting(int position);
// How many characters typing may fill, and whether the page enters typed
// letters as capitals.
int16_t settingWidth(int position);
bool settingCapitals(int position);
