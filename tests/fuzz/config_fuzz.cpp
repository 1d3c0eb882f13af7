// libFuzzer target for loadConfig: any file named PX.DAT loads without a
// crash, gives texts of at most 80 characters, saves, and loads back as the
// same record; a well-formed file saves as the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"
#include "tests/support/temp_directory.h"

namespace {

// CONFIG_FUZZ_DIR names the directory to work in; without it, a new one.
bool enterScratchDirectory() {
    const char* given = getenv("CONFIG_FUZZ_DIR");
    if (given != nullptr && *given != 0) {
        if (chdir(given) != 0) {
            perror("config_fuzz: CONFIG_FUZZ_DIR");
            abort();
        }
        return true;
    }
    std::string scratch = makeTempDir(true);
    if (scratch.empty() || chdir(scratch.c_str()) != 0) {
        perror("config_fuzz: scratch directory");
        abort();
    }
    return true;
}

std::string readAll(const char* name) {
    std::string bytes;
    FILE* f = fopen(name, "rb");
    if (f == nullptr) abort();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// The bytes a well-formed file is made of: 100 texts of at most 80
// characters, each with its 0, and the two integers; empty otherwise.
std::string wellFormedPart(const uint8_t* data, size_t size) {
    size_t at = 0;
    if (size == 0) return std::string();
    for (int field = 1; field <= configFields; field++) {
        const void* end = memchr(data + at, 0, size - at < 81 ? size - at : 81);
        if (end == nullptr) return std::string();
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
    }
    if (size - at < 4) return std::string();
    return std::string(reinterpret_cast<const char*>(data), at + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enterScratchDirectory();
    (void)ready;
    FILE* f = fopen("PX.DAT", "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) abort();

    // The file of the scratch directory, found anew for every input, as at
    // the start of the program.
    static SettingsFile file{};
    findSettingsFile(nullptr, file);
    ConfigRecord loaded{};
    if (!loadConfig(file, loaded).read) abort();
    for (int p = 1; p <= configFields; p++)
        if (length(configField(loaded, p)) > 80) abort();

    if (saveConfig(file, loaded).outcome != saveDone) abort();
    std::string saved = readAll("PX.DAT");
    std::string expected = wellFormedPart(data, size);
    if (!expected.empty() && saved != expected) abort();

    ConfigRecord again{};
    findSettingsFile(nullptr, file);
    if (!loadConfig(file, again).read || !sameRecord(loaded, again)) abort();
    return 0;
}
