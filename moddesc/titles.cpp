// The title of a module. One read of the file's first bytes tells its
// format and holds its title: a file whose bytes prove a known format has
// its title in that format's field of fixed length, read up to a NUL and
// without the blanks that pad it, never the bytes after it. Any other file
// is read as a line from its first byte, at most 80 characters. The title
// goes into a public description that the BBS sends to every caller: no
// control code gets through, every one becomes a blank.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text_scan.h"
#include "platform/system/whole_buffer.h"
#include "moddesc/moddesc.h"

namespace {

// The format's title field, as much of it as the file holds: up to a NUL,
// without the blanks at its end.
Str80 fieldTitle(const unsigned char* header, int length, const ModuleFormat& format) {
    int start = format.titleOffset;
    int end = start + format.titleBytes < length ? start + format.titleBytes : length;
    int stop = start;
    while (stop < end && header[stop] != 0) stop++;
    while (stop > start && header[stop - 1] == ' ') stop--;
    Str80 title = emptyText();
    if (stop > start) std::memcpy(title.text, header + start, static_cast<size_t>(stop - start));
    title.text[stop > start ? stop - start : 0] = 0;
    return title;
}

// The first line: the bytes up to the first CR or NUL, every LF left out,
// read by the line rule of every text read from a file (at most 80 bytes
// but for LFs).
Str80 firstLine(const unsigned char* header, int length) {
    Str80 title;
    TextScan scan = startScan(title);
    for (int i = 0; i < length && scanLineByte(scan, title, header[i]) == scanGoesOn; i++) {}
    return title;
}

void blankControlCodes(Str80& title) {
    for (int i = 0; title.text[i] != 0; i++)
        if (title.text[i] < 32 || title.text[i] == 127) title.text[i] = ' ';
}

// Opens the module to be read: never through a link, never waiting for a
// FIFO or a device (O_NONBLOCK stays on: an ordinary file is only read at
// an offset, which it does not change), and without marking it read where
// the system lets the running user ask that (the owner, root), so that a
// dry run changes no time of the tree.
int openModule(int directory, const char* name) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int handle = openat(directory, name, flags | O_NOATIME);
    if (handle < 0 && errno == EPERM) handle = openat(directory, name, flags);
    return handle;
}

// Reads the first bytes of the open file of size bytes: one read for a
// file that holds them all, and no read past the end that the size tells.
int readHeader(int handle, off_t size, ModuleHeader& header) {
    ssize_t got = pread(handle, header.bytes, headerBytes, 0);
    if (got > 0 && got < headerBytes && got < size) {
        ssize_t more = readWholeAt(handle, header.bytes + got, static_cast<size_t>(headerBytes - got), got);
        if (more > 0) got += more;
    }
    // A file that cannot be read is read as an empty one.
    return got > 0 ? static_cast<int>(got) : 0;
}

}  // namespace

Str80 typeOf(const FileName& name) {
    const char* dot = std::strrchr(name.text, '.');
    return toUpper(textOf(dot != nullptr ? dot + 1 : name.text));
}

Str80 titleOfHeader(const unsigned char* header, int length, int named) {
    int format = provenFormat(header, length, named);
    Str80 title = format != 0 ? fieldTitle(header, length, moduleFormats[format]) : firstLine(header, length);
    blankControlCodes(title);
    return title;
}

ModuleLook readModule(int directory, const struct stat& owner, const char* name, ModuleHeader& header, int& handle) {
    header.length = 0;
    handle = openModule(directory, name);
    struct stat file;
    if (handle < 0) {
        // Gone, or no ordinary file any more (a link, a socket): no module.
        int error = errno;
        if (error == ENOENT || error == ELOOP || error == ENXIO) return notModule;
        // A file that cannot be opened is a module with an empty title,
        // unless what stands at the name is no module at all.
        bool module = fstatat(directory, name, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
                      !linkedByStranger(file, owner);
        errno = error;
        return module ? moduleUnopened : notModule;
    }
    if (fstat(handle, &file) != 0 || !S_ISREG(file.st_mode) || linkedByStranger(file, owner)) return notModule;
    header.length = readHeader(handle, file.st_size, header);
    return moduleRead;
}

Str80 titleOf(int directory, const FileName& name) {
    struct stat owner;
    if (fstat(directory, &owner) != 0) return emptyText();
    ModuleHeader header;
    int handle = -1;
    ModuleLook look = readModule(directory, owner, name.text, header, handle);
    if (handle >= 0) close(handle);
    return look == notModule ? emptyText() : titleOfHeader(header.bytes, header.length, formatOfName(name.text));
}
