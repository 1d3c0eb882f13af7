// Finding the modules and the old description: one pass over the open
// directory. It keeps the first ten modules of each chosen format's
// extension in the order the directory holds them; the list takes them
// format by format in the chosen order until it holds ten: the same list
// as one search per extension, in one reading. Each name that may be a
// module is opened as it is listed, judged on what is open and its first
// bytes read at once, so the file judged is the file read, and nothing
// else is looked up by name. On the way it notes every spelling of
// FILE_ID.DIZ, so that an old description in any case is the one replaced.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/directory_entries.h"
#include "moddesc/moddesc.h"

FileName moduleNames[maxModules + 1];
ModuleHeader moduleHeaders[maxModules + 1];
int moduleCount = 0;
DescriptionName descriptionNames[maxDescriptionSpellings + 1];
int descriptionCount = 0;
DescriptionName descriptionName;
bool leftoversListed = true;  // until a listing tells

namespace {

const char standardDescriptionName[] = "FILE_ID.DIZ";

// The modules found of each format, their names and first bytes; slot 0
// is never used.
struct FoundNames {
    FileName names[maxModules + 1];
    ModuleHeader headers[maxModules + 1];
    int count;
};
FoundNames found[formatCount + 1];

// The directory being read, as the system describes it: its owner.
struct stat directoryInfo;

// The chosen format whose extension the name has and that still has room,
// or 0.
int formatFor(const char* name) {
    int format = formatOfName(name);
    if (format == 0 || found[format].count == maxModules) return 0;
    for (int c = 1; c <= chosenCount; c++)
        if (chosenFormats[c] == format) return format;
    return 0;
}

// The modules read and not yet closed: closed together, a run of
// consecutive descriptors at a time, when maxModules are held and when the
// listing ends.
struct HeldModules {
    int handles[maxModules];
    int count;
};
HeldModules held;

void closeHeldModules() {
    std::sort(held.handles, held.handles + held.count);
    for (int i = 0; i < held.count;) {
        int last = i;
        while (last + 1 < held.count && held.handles[last + 1] == held.handles[last] + 1) last++;
        auto first = static_cast<unsigned>(held.handles[i]);
        if (close_range(first, static_cast<unsigned>(held.handles[last]), 0) != 0)
            for (int j = i; j <= last; j++) close(held.handles[j]);
        i = last + 1;
    }
    held.count = 0;
}

void holdModule(int handle) {
    if (handle < 0) return;
    if (held.count == maxModules) closeHeldModules();
    held.handles[held.count++] = handle;
}

// Modules are ordinary files only (no directories, links, FIFOs, devices
// or sockets), and none that a stranger may have linked in. The name is
// matched first, so only the few matching entries of a large directory
// are ever opened, and only those the listing does not show to be
// something else; where it does not tell, a look at the name first keeps
// a FIFO or a device from being opened at all.
void takeModule(int directory, const ListedEntry& entry) {
    int format = formatFor(entry.name);
    if (format == 0) return;
    if (std::strlen(entry.name) >= sizeof found[format].names[0].text) return;
    if (!mayBeModule(directory, directoryInfo, entry.type, entry.name)) return;
    FoundNames& names = found[format];
    int handle = -1;
    ModuleHeader& header = names.headers[names.count + 1];
    ModuleLook look = readModule(directory, directoryInfo, entry.name, header, handle);
    if (look == moduleUnopened && outOfDescriptors(errno) && held.count > 0) {
        closeHeldModules();
        look = readModule(directory, directoryInfo, entry.name, header, handle);
    }
    holdModule(handle);
    if (look == notModule) return;
    names.count++;
    std::strcpy(names.names[names.count].text, entry.name);
}

// A description is an ordinary file, or a link, which is replaced and
// never followed. The names stay in name order.
void takeDescription(int directory, const ListedEntry& entry) {
    if (std::strlen(entry.name) != sizeof standardDescriptionName - 1) return;
    if (fnmatch(standardDescriptionName, entry.name, FNM_CASEFOLD) != 0) return;
    if (!mayBeDescription(directory, entry.type, entry.name)) return;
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
        for (int i = 1; i <= names.count && moduleCount < maxModules; i++) {
            moduleCount++;
            moduleNames[moduleCount] = names.names[i];
            moduleHeaders[moduleCount] = names.headers[i];
        }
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

bool mayBeDescription(int directory, unsigned char type, const char* name) {
    if (type != DT_UNKNOWN) return type == DT_REG || type == DT_LNK;
    struct stat info;
    return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

bool mayBeModule(int directory, const struct stat& owner, unsigned char type, const char* name) {
    if (type != DT_UNKNOWN) return type == DT_REG;
    struct stat info;
    return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           !linkedByStranger(info, owner);
}

RunFailure collectModules(int directory) {
    struct stat info;
    if (fstat(directory, &info) != 0) return runFailed(cannotReadDirectory, "", failureOf(errno));
    return collectModules(directory, info);
}

RunFailure collectModules(int directory, const struct stat& known, std::vector<std::string>* subdirectories) {
    if (subdirectories != nullptr) subdirectories->clear();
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
        // Hidden names (and . and ..) are neither modules nor descriptions,
        // and no directory the walk enters.
        if (entry.name[0] == '.') {
            noteLeftover(entry.name);
            continue;
        }
        takeModule(directory, entry);
        takeDescription(directory, entry);
        if (subdirectories != nullptr && isSubdirectory(directory, entry.type, entry.name))
            subdirectories->emplace_back(entry.name);
    }
    closeHeldModules();
    if (error != 0) return runFailed(cannotReadDirectory, "", failureOf(error));
    if (subdirectories != nullptr) sortByName(*subdirectories);
    listModules();
    chooseDescription();
    return runDone();
}
