// moddesc whose description of one directory cannot take the old one's
// name when its batch ends, for the end-to-end tests: when the Nth new
// description has been written (MODDESC_FREEZE_AT, counting every
// description of the run), the file MODDESC_FREEZE_FILE is made immutable,
// so that the rename over it at the end of the batch is refused, as a
// directory's owner or a full file system may refuse it at that moment.
// Root only (the immutable flag). Otherwise it is moddesc itself.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/replace_file.h"
#include "moddesc/moddesc.h"

namespace {

constexpr int stepWritten = 4;  // the replacement's step: the new file written whole
const char* frozen = nullptr;
int writesLeft = 0;

void freezeAtWrite(int step) {
    if (step != stepWritten || --writesLeft != 0) return;
    int handle = open(frozen, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (handle < 0 || ioctl(handle, FS_IOC_GETFLAGS, &flags) != 0) _exit(98);
    flags |= FS_IMMUTABLE_FL;
    if (ioctl(handle, FS_IOC_SETFLAGS, &flags) != 0) _exit(98);
    close(handle);
}

}  // namespace

int main(int argc, char** argv) {
    frozen = std::getenv("MODDESC_FREEZE_FILE");
    const char* at = std::getenv("MODDESC_FREEZE_AT");
    if (frozen == nullptr || at == nullptr) {
        std::fputs("moddesc_frozen: MODDESC_FREEZE_FILE and MODDESC_FREEZE_AT must be set\n", stderr);
        return 127;
    }
    writesLeft = std::atoi(at);
    replaceStepHook = freezeAtWrite;
    endProgram(runModdesc(argc, argv));
}
