// libFuzzer target of moddesc's reading of a module, in memory: the format
// that a file's first bytes prove and the title they give, under every
// name's format. Checked: the format found is one that the bytes prove,
// the named one whenever they prove it, none only when they prove none;
// the title holds no control code and no more bytes than its field (the
// format's title field, or 80 for a first line); a format's title is its
// field from the start, control codes as blanks, before any NUL, without
// the blanks that pad it.
#include <cstdint>
#include <cstdlib>

#include "moddesc/moddesc.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool controlCode(unsigned char c) { return c < 32 || c == 127; }

bool provenByAny(const unsigned char* header, int length) {
    for (int f = 1; f <= formatCount; f++)
        if (moduleFormats[f].proves(header, length)) return true;
    return false;
}

void checkFormatTitle(const unsigned char* header, int length, const ModuleFormat& format, const Str80& title) {
    int n = ::length(title);
    for (int i = 0; i < n; i++) {
        int at = format.titleOffset + i;
        check(at < length && header[at] != 0);
        check(title.text[i] == (controlCode(header[at]) ? ' ' : header[at]));
    }
    if (n > 0) check(header[format.titleOffset + n - 1] != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // titleOf reads no more than this of a file.
    int length = size > static_cast<size_t>(headerBytes) ? headerBytes : static_cast<int>(size);
    bool proven = provenByAny(data, length);
    for (int named = 0; named <= formatCount; named++) {
        int format = provenFormat(data, length, named);
        check(format >= 0 && format <= formatCount);
        check((format != 0) == proven);
        if (format != 0) check(moduleFormats[format].proves(data, length));
        if (named != 0 && moduleFormats[named].proves(data, length)) check(format == named);

        Str80 title = titleOfHeader(data, length, named);
        int n = ::length(title);
        check(n <= (format != 0 ? moduleFormats[format].titleBytes : 80));
        for (int i = 0; i < n; i++) check(!controlCode(title.text[i]));
        if (format != 0) checkFormatTitle(data, length, moduleFormats[format], title);
    }
    return 0;
}
