#include "setup/settings/fields.h"

#include <cstdio>
#include <cstring>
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

const FieldGroup fieldGroups[] = {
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

char nameText[64];

// The group that holds a position, and the entry's number in it (from 1).
const FieldGroup* groupOf(int position, int& entry) {
    for (const FieldGroup& group : fieldGroups) {
        int offset = position - group.first;
        if (offset < 0 || offset % group.step != 0 || offset / group.step >= group.entries) continue;
        entry = offset / group.step + 1;
        return &group;
    }
    entry = 0;
    return nullptr;
}

}  // namespace

const char* settingName(int position) {
    int entry = 0;
    const FieldGroup* group = groupOf(position, entry);
    if (group == nullptr) {
        nameText[0] = 0;
    } else if (group->entries == single) {
        std::snprintf(nameText, sizeof nameText, "%s", group->prefix);
    } else {
        std::snprintf(nameText, sizeof nameText, "%s%d%s", group->prefix, entry, group->suffix);
    }
    return nameText;
}

// Every field's name as settingName gives it, and its length, made at the
// first look-up: a listing looks up a name on every line.
struct KnownName {
    char text[sizeof nameText];
    size_t length;
};
KnownName knownNames[settingCount + 1];
bool namesKnown = false;

int findSetting(const char* name) {
    if (!namesKnown) {
        for (int position = 1; position <= settingCount; position++) {
            KnownName& known = knownNames[position];
            std::snprintf(known.text, sizeof known.text, "%s", settingName(position));
            known.length = std::strlen(known.text);
        }
        namesKnown = true;
    }
    // Names that differ in length differ whatever the case of their letters.
    size_t length = std::strlen(name);
    for (int position = 1; position <= settingCount; position++)
        if (knownNames[position].length == length && strcasecmp(name, knownNames[position].text) == 0)
            return position;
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
