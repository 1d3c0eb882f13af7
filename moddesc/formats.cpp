// The module formats moddesc knows: which extension names each, what in a
// file proves it, and where its title field stands. Every proof and every
// title lies within the first headerBytes of a file, so one read of that
// much tells the format and the title of any module.
#include <cstdio>
#include <cstring>

#include "moddesc/moddesc.h"

namespace {

// Does the header hold the signature at offset, whole?
bool holds(const unsigned char* header, int length, int offset, const char* signature) {
    int n = static_cast<int>(std::strlen(signature));
    return offset + n <= length && std::memcmp(header + offset, signature, static_cast<size_t>(n)) == 0;
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The 31-instrument tags at 1080: the fixed ones, then the channel counts
// (a digit 1 to 9 and CHN, or 10 to 99 and CH).
const char* const modTags[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81",
                               "OKTA", "OCTA", "FEST", "TDZ1", "TDZ2", "TDZ3"};
constexpr int modTagCount = sizeof modTags / sizeof modTags[0];

bool provesMod(const unsigned char* header, int length) {
    if (length < 1084) return false;
    for (const char* tag : modTags)
        if (holds(header, length, 1080, tag)) return true;
    const unsigned char* tag = header + 1080;
    if (tag[0] >= '1' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) return true;
    return tag[0] >= '1' && tag[0] <= '9' && digit(tag[1]) && tag[2] == 'C' && tag[3] == 'H';
}

bool provesS3m(const unsigned char* header, int length) { return holds(header, length, 44, "SCRM"); }
bool provesXm(const unsigned char* header, int length) { return holds(header, length, 0, "Extended Module: "); }
bool provesIt(const unsigned char* header, int length) { return holds(header, length, 0, "IMPM"); }
bool provesMtm(const unsigned char* header, int length) { return holds(header, length, 0, "MTM"); }

bool provesStm(const unsigned char* header, int length) {
    return holds(header, length, 20, "!Scream!") || holds(header, length, 20, "BMOD2STM") ||
           holds(header, length, 20, "WUZAMOD!");
}

bool proves669(const unsigned char* header, int length) {
    return holds(header, length, 0, "if") || holds(header, length, 0, "JN");
}

bool provesPtm(const unsigned char* header, int length) { return holds(header, length, 44, "PTMF"); }
bool provesUlt(const unsigned char* header, int length) { return holds(header, length, 0, "MAS_UTrack_V00"); }
bool provesFar(const unsigned char* header, int length) { return holds(header, length, 0, "FAR\xfe"); }

bool provesAmf(const unsigned char* header, int length) {
    return holds(header, length, 0, "AMF") && length > 3 && header[3] >= 10 && header[3] <= 14;
}

unsigned char foldCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Are the count bytes at text the extension, without regard to case?
bool sameExtension(const char* text, size_t count, const char* extension) {
    if (count != std::strlen(extension)) return false;
    for (size_t i = 0; i < count; i++)
        if (foldCase(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(extension[i])) return false;
    return true;
}

// Adds the format to the choice unless it is there already.
void choose(int format) {
    for (int c = 1; c <= chosenCount; c++)
        if (chosenFormats[c] == format) return;
    chosenFormats[++chosenCount] = format;
}

}  // namespace

// The order of the table is the order of --formats all.
const ModuleFormat moduleFormats[formatCount + 1] = {
    {"", 0, 0, nullptr, "", nullptr, 0},
    {"MOD", 0, 20, provesMod, "a tag at 1080: 1CHN-9CHN, 10CH-99CH,", modTags, modTagCount},
    {"S3M", 0, 28, provesS3m, "SCRM at 44", nullptr, 0},
    {"XM", 17, 20, provesXm, "\"Extended Module: \" at 0", nullptr, 0},
    {"IT", 4, 26, provesIt, "IMPM at 0", nullptr, 0},
    {"MTM", 4, 20, provesMtm, "MTM at 0", nullptr, 0},
    {"STM", 0, 20, provesStm, "!Scream!, BMOD2STM or WUZAMOD! at 20", nullptr, 0},
    {"669", 2, 36, proves669, "if or JN at 0", nullptr, 0},  // the first line of the song's message
    {"PTM", 0, 28, provesPtm, "PTMF at 44", nullptr, 0},
    {"ULT", 15, 32, provesUlt, "MAS_UTrack_V00 at 0", nullptr, 0},
    {"FAR", 4, 40, provesFar, "FAR and 0xFE at 0", nullptr, 0},
    {"AMF", 4, 32, provesAmf, "AMF at 0, a version of 10 to 14 at 3", nullptr, 0},
};

int chosenFormats[formatCount + 1] = {0, defaultFormats[0], defaultFormats[1]};
int chosenCount = defaultFormatCount;

int formatOfName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return 0;
    size_t count = std::strlen(dot + 1);
    for (int f = 1; f <= formatCount; f++)
        if (sameExtension(dot + 1, count, moduleFormats[f].extension)) return f;
    return 0;
}

int provenFormat(const unsigned char* header, int length, int named) {
    if (named != 0 && moduleFormats[named].proves(header, length)) return named;
    for (int f = 1; f <= formatCount; f++)
        if (moduleFormats[f].proves(header, length)) return f;
    return 0;
}

void chooseDefaultFormats() {
    chosenCount = 0;
    for (int format : defaultFormats) choose(format);
}

bool chooseFormats(const char* list, char* unknown, size_t unknownSize) {
    chosenCount = 0;
    const char* name = list;
    for (;;) {
        const char* end = std::strchr(name, ',');
        size_t count = end != nullptr ? static_cast<size_t>(end - name) : std::strlen(name);
        int format = 0;
        for (int f = 1; f <= formatCount && format == 0; f++)
            if (sameExtension(name, count, moduleFormats[f].extension)) format = f;
        if (format != 0) {
            choose(format);
        } else if (sameExtension(name, count, "ALL")) {
            for (int f = 1; f <= formatCount; f++) choose(f);
        } else {
            std::snprintf(unknown, unknownSize, "%.*s", static_cast<int>(count), name);
            chooseDefaultFormats();
            return false;
        }
        if (end == nullptr) return true;
        name = end + 1;
    }
}
