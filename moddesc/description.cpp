// Writing FILE_ID.DIZ: one line per module, "TYPE: "title"." and CR LF,
// each line cut at 80 characters before its CR LF. The description is made
// whole in memory and replaces the old FILE_ID.DIZ through the shared file
// engine: the old one stays as it was until the new one is complete, keeps
// its mode, owner, group and attributes, and a read-only one is kept. A
// link of that name is replaced, never followed: strangers fill upload
// directories.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/replace_file.h"
#include "moddesc.h"

namespace {

constexpr int moduleSlot = 2;
const char descriptionName[] = "FILE_ID.DIZ";
// Ten lines of at most 80 characters and CR LF.
constexpr size_t descriptionCapacity = maxModules * 82;

char descriptionPath[pathCapacity];
char modulePath[pathCapacity];
unsigned char description[descriptionCapacity];
size_t descriptionLength = 0;

Str80 quote;

// The first line of the module, read by readLine; empty when the module
// cannot be opened (or is no longer an ordinary file when opened).
Str80 titleOf(const FileName& name) {
    Str80 title = emptyText();
    if (!pathOf(modulePath, name.text)) return title;
    openReadOrdinary(moduleSlot, modulePath);
    readLine(moduleSlot, title);
    closeFile(moduleSlot);
    return title;
}

// The last three characters of the name, in capitals: MOD or S3M.
Str80 typeOf(const FileName& name) {
    size_t n = std::strlen(name.text);
    return toUpper(textOf(name.text + (n > 3 ? n - 3 : 0)));
}

Str80 lineFor(const FileName& name) {
    Str80 line = typeOf(name);
    line = join(line, textOf(": "));
    line = join(line, quote);
    line = join(line, titleOf(name));
    line = join(line, quote);
    line = join(line, textOf("."));
    return line;
}

void addLine(const Str80& line) {
    size_t n = static_cast<size_t>(length(line));
    std::memcpy(description + descriptionLength, line.text, n);
    descriptionLength += n;
    description[descriptionLength++] = 13;
    description[descriptionLength++] = 10;
}

}  // namespace

void writeDescription() {
    quote = charText(34);
    if (!pathOf(descriptionPath, descriptionName)) failRun("cannot write", shownDirectory, ENAMETOOLONG);
    descriptionLength = 0;
    for (int i = 1; i <= moduleCount; i++) addLine(lineFor(moduleNames[i]));
    Replacement replacement{AT_FDCWD, descriptionPath, description, descriptionLength, replaceLinks, nullptr};
    if (replaceFile(replacement) == notReplaced) failRun("cannot write", descriptionPath, replaceReason);
}
