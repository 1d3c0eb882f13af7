// Whole buffers to and from a file: the system may move fewer bytes than
// asked or be interrupted by a signal, and these go on until every byte is
// moved. Async-signal-safe: the rescue of a signal handler writes with them.
#pragma once
#include <sys/types.h>

#include <cstddef>

// Writes count bytes at the file's position; false with errno set when
// they do not all go (ENOSPC when the system takes no more).
bool writeWhole(int handle, const void* bytes, size_t count);
// The same at offset, without moving the file's position.
bool writeWholeAt(int handle, const void* bytes, size_t count, off_t offset);
// Reads from offset until capacity bytes are read or the file ends, without
// moving the file's position: the count read, or -1 with errno set.
ssize_t readWholeAt(int handle, void* bytes, size_t capacity, off_t offset);

// The shown form of a name (text/shown_name.h) on a file descriptor,
// with write(2): what a signal handler may say of a file it kept.
void writeShownNameTo(int handle, const char* name);
