#include "setup/settings/fields.h"

#include <strings.h>

namespace {

// The fields in groups: a single field, or a run of numbered entries
// (lists of 22, the eight archive types) whose positions are step apart.
// An entry's name is its prefix, its number and its suffix.
struct FieldGroup {
    const char* prefix;
    const char* suffix;
    int first;     // position of the first entry
    int entries;   // 1 for a single field
    int step;      // positions from one entry to the next
    int16_t width;  // 0 for the two numbers
    bool capitals;
    bool preserved;
    SettingsPage page;
    int row;            // on its page; 0: the entry's number (a list page)
    const char* label;  // on its page; nullptr: the row's number
};

constexpr int single = 1;

constexpr FieldGroup fieldGroups[] = {
    {"Path to SLMAIL", "", 1, single, 1, lineWidth, true, false, pathPage, 1, "Path to SLMAIL "},
    {"Append to DIZ", "", 2, single, 1, lineWidth, false, false, optionsPage, 1, "Append to DIZ : "},
    {"Path for Rejects", "", 3, single, 1, lineWidth, true, false, pathPage, 2, "Path for Rejects "},
    {"Virus scanner command line", "", 4, single, 1, lineWidth, false, false, virusScanPage, 1, "Command Line : "},
    {"Preserved text 1", "", 5, single, 1, preservedWidth, false, true, noPage, 0, nullptr},
    {"Preserved text 2", "", 6, single, 1, preservedWidth, false, true, noPage, 0, nullptr},
    {"Rejected extension ", "", 7, listEntries, 1, extensionWidth, true, false, rejectedExtensionsPage, 0, nullptr},
    {"Rejected file name ", "", 29, listEntries, 1, fileNameWidth, true, false, rejectedNamesPage, 0, nullptr},
    {"Accepted extension ", "", 51, listEntries, 1, extensionWidth, true, false, acceptedExtensionsPage, 0, nullptr},
    {"Archive type ", " extension", 73, archiveTypes, 3, extensionWidth, false, false, installationPage, 1,
     "Extension : "},
    {"Archive type ", " integrity command line", 74, archiveTypes, 3, lineWidth, false, false, installationPage, 2,
     "Integrity : "},
    {"Archive type ", " decompress command line", 75, archiveTypes, 3, lineWidth, false, false, installationPage, 3,
     "Decompress : "},
    {"Recompress command line", "", 97, single, 1, lineWidth, false, false, optionsPage, 2, "Recompress : "},
    {"Comment command line", "", 98, single, 1, lineWidth, false, false, optionsPage, 4, "Comment : "},
    {"Delete command line", "", 99, single, 1, lineWidth, false, false, optionsPage, 5, "Delete : "},
    {"Recompress extension", "", 100, single, 1, extensionWidth, false, false, optionsPage, 3, "Extension : "},
    {"Preserved value 1", "", 101, single, 1, 0, false, true, noPage, 0, nullptr},
    {"Preserved value 2", "", 102, single, 1, 0, false, true, noPage, 0, nullptr},
};

// The group that holds a position, and the entry's number in it (from 1).
constexpr const FieldGroup* groupOf(int position, int& entry) {
    for (const FieldGroup& group : fieldGroups) {
        int offset = position - group.first;
        if (offset < 0 || offset % group.step != 0 || offset / group.step >= group.entries) continue;
        entry = offset / group.step + 1;
        return &group;
    }
    entry = 0;
    return nullptr;
}

// A field's name: room for the longest, "Archive type 8 decompress
// command line".
struct FieldName {
    char text[48];
};

constexpr void append(FieldName& name, int& n, const char* text) {
    for (const char* c = text; *c != 0; c++) name.text[n++] = *c;
}

// The field's name: its group's prefix, and for an entry of a run its
// number (one or two digits) and the suffix; empty for no field.
constexpr FieldName nameOf(int position) {
    FieldName name{};
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    int n = 0;
    if (group == nullptr) return name;
    append(name, n, group->prefix);
    if (group->entries != single) {
        if (entry >= 10) name.text[n++] = static_cast<char>('0' + entry / 10);
        name.text[n++] = static_cast<char>('0' + entry % 10);
        append(name, n, group->suffix);
    }
    name.text[n] = 0;  // past the end (no room for the NUL) stops the build
    return name;
}

// Every field's name by position, made from the table when the program is
// built. Slot 0 is empty.
struct FieldNames {
    FieldName of[settingCount + 1];
};
constexpr FieldNames fieldNames = [] {
    FieldNames names{};
    for (int position = 1; position <= settingCount; position++) names.of[position] = nameOf(position);
    return names;
}();

}  // namespace

const char* settingName(int position) {
    if (position < 1 || position > settingCount) return fieldNames.of[0].text;
    return fieldNames.of[position].text;
}

int findSetting(const char* name) {
    for (int position = 1; position <= settingCount; position++)
        if (strcasecmp(name, settingName(position)) == 0) return position;
    return 0;
}

bool isNumberSetting(int position) { return position >= firstNumberPosition && position <= settingCount; }

bool isPreservedSetting(int position) {
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    return group != nullptr && group->preserved;
}

int16_t settingWidth(int position) {
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    return group != nullptr ? group->width : 0;
}

bool settingCapitals(int position) {
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    return group != nullptr && group->capitals;
}

SettingPlace settingPlace(int position) {
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    if (group == nullptr) return SettingPlace{noPage, 0, 0, nullptr};
    if (group->row == 0) return SettingPlace{group->page, 0, entry, nullptr};
    return SettingPlace{group->page, group->entries == single ? 0 : entry, group->row, group->label};
}
