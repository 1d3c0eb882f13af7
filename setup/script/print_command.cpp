#include "setup/script/print_command.h"

#include <cerrno>
#include <cstring>

#include "setup/script/script_file.h"
#include "setup/settings/listing.h"

namespace {

// The file listed and its record; the editor's own record is never touched.
SettingsFile listedFile = {};
ConfigRecord listed;

}  // namespace

int printListingTo(const char* path, std::FILE* out, std::FILE* messages) {
    bool missing = false;
    findSettingsFile(path, listedFile);
    if (!readScriptSettings(listedFile, listed, messages, "", missing)) return 1;
    writeListing(out, listed);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        int error = errno;
        std::fprintf(messages, "pxsetup: the listing could not be written: %s\n",
                     error ? std::strerror(error) : "write error");
        return 1;
    }
    return 0;
}

int printListing(const char* path) { return printListingTo(path, stdout, stderr); }
