// The text of a description, made from the modules found and the first
// bytes read of each: one line per module, its type, ": ", its title in
// double quotes and ".", each line cut at 80 characters before its CR LF.
// Nothing here reads a file.
#include "moddesc/description_text.h"

#include <cstring>

namespace {

Str80 lineFor(const FileName& name, const ModuleHeader& header) {
    Str80 quote = charText(34);
    Str80 line = typeOf(name);
    line = join(line, textOf(": "));
    line = join(line, quote);
    line = join(line, titleOfHeader(header.bytes, header.length, formatOfName(name.text)));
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

void makeDescriptionText(const FileName names[], const ModuleHeader headers[], int count, DescriptionText& text) {
    text.length = 0;
    for (int i = 1; i <= count && i <= maxModules; i++) addLine(text, lineFor(names[i], headers[i]));
}
