// Writing the description: one line per module, "TYPE: "title"." and CR LF,
// each line cut at 80 characters before its CR LF. The description is made
// whole in memory and replaces the old one, under the old one's name,
// through the shared file engine: the old one stays as it was until the new
// one is complete, keeps its mode, owner, group and attributes, and a
// read-only one is kept. A link of that name is replaced, never followed:
// strangers fill upload directories.
#include "common/replace_file.h"
#include "moddesc/moddesc.h"

#include <cstring>

namespace {

// Ten lines of at most 80 characters and CR LF.
constexpr size_t descriptionCapacity = maxModules * 82;

unsigned char description[descriptionCapacity];
size_t descriptionLength = 0;

Str80 lineFor(int directory, const FileName& name) {
    Str80 quote = charText(34);
    Str80 line = typeOf(name);
    line = join(line, textOf(": "));
    line = join(line, quote);
    line = join(line, titleOf(directory, name));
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

RunFailure writeDescription(int directory) {
    descriptionLength = 0;
    for (int i = 1; i <= moduleCount; i++) addLine(lineFor(directory, moduleNames[i]));
    Replacement replacement{directory, descriptionName.text, description, descriptionLength, replaceLinks, nullptr};
    ReplaceResult written = replaceFile(replacement);
    if (written.outcome == notReplaced) return runFailed("cannot write", descriptionName.text, written);
    return runDone();
}
