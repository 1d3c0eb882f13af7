// Finding the modules and the old description: one pass over the open
// directory. It keeps the first ten names of each chosen format's
// extension in the order the directory holds them; the list takes them
// format by format in the chosen order until it holds ten: the same list
// as one search per extension, in one reading. On the way it notes every
// spelling of FILE_ID.DIZ, so that an old description in any case is the
// one replaced.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "moddesc/moddesc.h"
#include "common/directory_entries.h"

FileName moduleNames[maxModules + 1];
int moduleCount = 0;
DescriptionName descriptionNames[maxDescriptionSpellings + 1];
int descriptionCount = 0;
DescriptionName descriptionName;
bool leftoversListed = true;  // until a listing tells

namespace {

const char standardDescriptionName[] = "FILE_ID.DIZ";

// The names found of each format; slot 0 is never used.
struct FoundNames {
    FileName names[maxModules + 1];
    int count;
};
FoundNames found[formatCount + 1];

// The directory being read, as the system describes it: its owner.
struct stat directoryInfo;

// The type of the entry, from the entry itself or, where it does not tell,
// from the name in the directory (never through a link).
unsigned char entryType(int directory, const ListedEntry& entry) {
    if (entry.type != DT_UNKNOWN) return entry.type;
    struct stat info;
    if (fstatat(directory, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISREG(info.st_mode)) return DT_REG;
    return S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
}

// The chosen format whose extension the name has and that still has room,
// or 0.
int formatFor(const char* name) {
    int format = formatOfName(name);
    if (format == 0 || found[format].count == maxModules) return 0;
    for (int c = 1; c <= chosenCount; c++)
        if (chosenFormats[c] == format) return format;
    return 0;
}

void keepModule(FoundNames& names, const char* name) {
    size_t n = std::strlen(name);
    if (n >= sizeof names.names[0].text) return;
    names.count++;
    std::memcpy(names.names[names.count].text, name, n + 1);
}

// Modules are ordinary files only (no directories, links, FIFOs, devices
// or sockets), and none that a stranger may have linked in. The name is
// matched first, so only the few matching entries of a large directory
// ever cost a stat, and only those the listing does not show to be
// something else.
void takeModule(int directory, const ListedEntry& entry) {
    int format = formatFor(entry.name);
    if (format == 0) return;
    if (entry.type != DT_UNKNOWN && entry.type != DT_REG) return;
    struct stat info;
    if (fstatat(directory, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(info.st_mode) || linkedByStranger(info, directoryInfo)) return;
    keepModule(found[format], entry.name);
}

// A description is an ordinary file, or a link, which is replaced and
// never followed. The names stay in name order.
void takeDescription(int directory, const ListedEntry& entry) {
    if (std::strlen(entry.name) != sizeof standardDescriptionName - 1) return;
    if (fnmatch(standardDescriptionName, entry.name, FNM_CASEFOLD) != 0) return;
    unsigned char type = entryType(directory, entry);
    if (type != DT_REG && type != DT_LNK) return;
    if (descriptionCount == maxDescriptionSpellings) return;
    int at = ++descriptionCount;
    while (at > 1 && std::strcmp(descriptionNames[at - 1].text, entry.name) > 0) {
        descriptionNames[at] = descriptionNames[at - 1];
        at--;
    }
    std::memcpy(descriptionNames[at].text, entry.name, sizeof descriptionNames[at].text);
}

// A name a killed run's replacement of a description may have left:
// ".FILE_ID.DIZ." in any case, then its own part.
void noteLeftover(const char* name) {
    constexpr size_t n = sizeof standardDescriptionName - 1;
    if (std::strlen(name) > n + 2 && strncasecmp(name + 1, standardDescriptionName, n) == 0 && name[n + 1] == '.')
        leftoversListed = true;
}

void listModules() {
    moduleCount = 0;
    for (int c = 1; c <= chosenCount; c++) {
        const FoundNames& names = found[chosenFormats[c]];
        for (int i = 1; i <= names.count && moduleCount < maxModules; i++) moduleNames[++moduleCount] = names.names[i];
    }
}

void chooseDescription() {
    std::strcpy(descriptionName.text, standardDescriptionName);
    if (descriptionCount == 0) return;
    for (int i = 1; i <= descriptionCount; i++)
        if (std::strcmp(descriptionNames[i].text, standardDescriptionName) == 0) return;
    descriptionName = descriptionNames[1];
}

}  // namespace

bool linkedByStranger(const struct stat& file, const struct stat& directory) {
    if (file.st_nlink <= 1) return false;
    return file.st_uid != directory.st_uid || (file.st_mode & S_IROTH) == 0;
}

RunFailure collectModules(int directory) {
    struct stat info;
    if (fstat(directory, &info) != 0) return runFailed(cannotReadDirectory, "", failureOf(errno));
    return collectModules(directory, info);
}

RunFailure collectModules(int directory, const struct stat& known) {
    for (int f = 1; f <= formatCount; f++) found[f].count = 0;
    moduleCount = 0;
    descriptionCount = 0;
    leftoversListed = false;
    std::strcpy(descriptionName.text, standardDescriptionName);
    directoryInfo = known;
    static Listing listing;
    if (!startListing(listing, directory)) return runFailed(cannotReadDirectory, "", failureOf(errno));
    ListedEntry entry{};
    int error = 0;
    while (nextEntry(listing, entry, error)) {
        // Hidden names (and . and ..) are neither modules nor descriptions.
        if (entry.name[0] == '.') {
            noteLeftover(entry.name);
            continue;
        }
        takeModule(directory, entry);
        takeDescription(directory, entry);
    }
    if (error != 0) return runFailed(cannotReadDirectory, "", failureOf(error));
    listModules();
    chooseDescription();
    return runDone();
}
