// The text of a description, made from the modules found: one line per
// module, its type, ": ", its title in double quotes and ".", each line cut
// at 80 characters before its CR LF.
#include "moddesc/description_text.h"

#include <cstring>

namespace {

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

void addLine(DescriptionText& text, const Str80& line) {
    size_t n = static_cast<size_t>(length(line));
    std::memcpy(text.bytes + text.length, line.text, n);
    text.length += n;
    text.bytes[text.length++] = 13;
    text.bytes[text.length++] = 10;
}

}  // namespace

void makeDescriptionText(int directory, DescriptionText& text) {
    text.length = 0;
    for (int i = 1; i <= moduleCount; i++) addLine(text, lineFor(directory, moduleNames[i]));
}
