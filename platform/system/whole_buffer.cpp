/*
 * Repeats write, pwrite or pread until the whole count is moved, a call fails or, when reading,
 * the file ends. Both writers share one loop, where a negative offset selects the file's own
 * position. Names go through it in pieces built on the stack.
 */
#include "platform/system/whole_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/shown_name.h"

namespace {

// One write at the position (offset < 0) or at offset + done.
ssize_t writeSome(int handle, const unsigned char* bytes, size_t count, off_t offset, size_t done) {
    if (offset < 0) return write(handle, bytes + done, count - done);
    // pwrite leaves the file's position alone, so progress is added here: offset 100 with 30 done
    // goes on at 130.
    return pwrite(handle, bytes + done, count - done, offset + static_cast<off_t>(done));
}

bool writeFrom(int handle, const void* bytes, size_t count, off_t offset) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = writeSome(handle, from, count, offset, done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so the caller would see a stale one.
        if (put == 0) errno = ENOSPC;
        return false;
    }
    return true;
}

}  // namespace

bool writeWhole(int handle, const void* bytes, size_t count) { return writeFrom(handle, bytes, count, -1); }

bool writeWholeAt(int handle, const void* bytes, size_t count, off_t offset) {
    // A negative offset would make writeFrom use the file's position, so it becomes 0.
    return writeFrom(handle, bytes, count, offset < 0 ? 0 : offset);
}

ssize_t readWholeAt(int handle, void* bytes, size_t capacity, off_t offset) {
    auto* into = static_cast<unsigned char*>(bytes);
    size_t done = 0;
    while (done < capacity) {
        ssize_t got = pread(handle, into + done, capacity - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // An error after a partial read also gives -1, without the count so far.
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

void writeShownNameTo(int handle, const char* name) {
    // A piece at a time: a character takes at most 4 bytes, so every piece
    // takes at least one.
    char piece[256];
    size_t rest = std::strlen(name);
    while (rest > 0) {
        size_t taken = copyShownText(piece, sizeof piece, name, rest);
        if (!writeWhole(handle, piece, std::strlen(piece))) return;
        name += taken;
        rest -= taken;
    }
}
