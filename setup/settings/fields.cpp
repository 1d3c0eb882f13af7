#include "setup/settings/fields.h"

#include <strings.h>

#include <algorithm>

namespace {

// The fields in groups: a single field, or a run of numbered entries
// (lists of 22, the eight archive types) whose positions are step apart.
// An entry's name is its prefix, its number and its suffix.
struct FieldGroup {
    const char* prefix;
    const char* suffix;
    int first;      // position of the first entry
    int entries;    // 1 for a single field
    int step;       // positions from one entry to the next
    int16_t width;  // 0 for the two numbers
    bool capitals;
    bool preserved;
    SettingsPage page;
    int row;            // on its page; 0: the entry's number (a list page)
    const char* label;  // on its page; nullptr: the row's number
};

constexpr int single = 1;

// The positions are the file's own (config.h).
constexpr FieldGroup fieldGroups[] = {
    {"Path to SLMAIL", "", slmailPathField, single, 1, lineWidth, true, false, pathPage, 1, "Path to SLMAIL "},
    {"Append to DIZ", "", dizAppendTextField, single, 1, lineWidth, false, false, optionsPage, 1, "Append to DIZ : "},
    {"Path for Rejects", "", rejectsPathField, single, 1, lineWidth, true, false, pathPage, 2, "Path for Rejects "},
    {"Virus scanner command line", "", virusScanCommandField, single, 1, lineWidth, false, false, virusScanPage, 1,
     "Command Line : "},
    {"Preserved text 1", "", preservedText1Field, single, 1, preservedWidth, false, true, noPage, 0, nullptr},
    {"Preserved text 2", "", preservedText2Field, single, 1, preservedWidth, false, true, noPage, 0, nullptr},
    {"Rejected extension ", "", firstRejectExtension, listEntries, 1, extensionWidth, true, false,
     rejectedExtensionsPage, 0, nullptr},
    {"Rejected file name ", "", firstRejectName, listEntries, 1, fileNameWidth, true, false, rejectedNamesPage, 0,
     nullptr},
    {"Accepted extension ", "", firstAcceptExtension, listEntries, 1, extensionWidth, true, false,
     acceptedExtensionsPage, 0, nullptr},
    {"Archive type ", " extension", firstArchiveType, archiveTypes, archiveTypeFields, extensionWidth, false, false,
     installationPage, 1, "Extension : "},
    {"Archive type ", " integrity command line", firstArchiveType + 1, archiveTypes, archiveTypeFields, lineWidth,
     false, false, installationPage, 2, "Integrity : "},
    {"Archive type ", " decompress command line", firstArchiveType + 2, archiveTypes, archiveTypeFields, lineWidth,
     false, false, installationPage, 3, "Decompress : "},
    {"Recompress command line", "", recompressCommandField, single, 1, lineWidth, false, false, optionsPage, 2,
     "Recompress : "},
    {"Comment command line", "", commentCommandField, single, 1, lineWidth, false, false, optionsPage, 4, "Comment : "},
    {"Delete command line", "", deleteCommandField, single, 1, lineWidth, false, false, optionsPage, 5, "Delete : "},
    {"Recompress extension", "", recompressExtensionField, single, 1, extensionWidth, false, false, optionsPage, 3,
     "Extension : "},
    {"Preserved value 1", "", firstNumberPosition, single, 1, 0, false, true, noPage, 0, nullptr},
    {"Preserved value 2", "", firstNumberPosition + 1, single, 1, 0, false, true, noPage, 0, nullptr},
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

// Every position of the file, and the two integers, is in exactly one
// group.
constexpr bool everyPositionOnce() {
    for (int position = 1; position <= settingCount; position++) {
        int groups = 0;
        for (const FieldGroup& group : fieldGroups) {
            int offset = position - group.first;
            if (offset >= 0 && offset % group.step == 0 && offset / group.step < group.entries) groups++;
        }
        if (groups != 1) return false;
    }
    return true;
}
static_assert(everyPositionOnce(), "a position of the file without a field, or with two");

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

namespace {

// The positions in the order of their names, in any case: a listing names
// every field, and each of its lines is looked up by halving this table.
struct NameOrder {
    int positions[settingCount];
};

NameOrder sortedByName() {
    NameOrder order{};
    for (int i = 0; i < settingCount; i++) order.positions[i] = i + 1;
    std::sort(order.positions, order.positions + settingCount,
              [](int a, int b) { return strcasecmp(settingName(a), settingName(b)) < 0; });
    return order;
}

}  // namespace

int findSetting(const char* name) {
    static const NameOrder order = sortedByName();
    const int* end = order.positions + settingCount;
    const int* found = std::lower_bound(order.positions, end, name, [](int position, const char* n) {
        return strcasecmp(settingName(position), n) < 0;
    });
    return found != end && strcasecmp(settingName(*found), name) == 0 ? *found : 0;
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
