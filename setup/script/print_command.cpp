#include "setup/script/print_command.h"

#include <cerrno>

#include "common/program_answer.h"

#include "setup/script/script_file.h"
#include "setup/format/listing.h"

namespace {

// One --print: the file listed and its record, made by the command; the
// editor's own record is never touched.
struct PrintRun {
    SettingsFile file;
    ConfigRecord listed;
};

// The listing of the file read, on out: 0, or 1 when it cannot be read or
// written (the message then says why).
int listFile(PrintRun& run, const char* path, std::FILE* out, std::FILE* messages) {
    findSettingsFile(path, run.file);
    if (hasFailed(readScriptSettings(run.file, run.listed, messages, ""))) return 1;
    writeListing(out, run.listed);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        tellNotWritten(messages, "pxsetup", "listing", errno);
        return 1;
    }
    return 0;
}

}  // namespace

int printListingTo(const char* path, std::FILE* out, std::FILE* messages) {
    PrintRun run{};
    int code = listFile(run, path, out, messages);
    closeSettingsFile(run.file);
    return code;
}

int printListing(const char* path) { return printListingTo(path, stdout, stderr); }
