// The parts of a path as the programs take it apart: the directory that
// holds a file, and the file's own name in it.
#pragma once
#include <cstddef>

// The length of the directory part with its last slash: 5 for
// "node/PX.DAT", 1 for "/PX.DAT", 0 for a bare name.
size_t directoryLength(const char* path);
// The name after the directory part: "PX.DAT" for "node/PX.DAT".
const char* namePart(const char* path);
// The directory that holds path: "node" for "node/PX.DAT", "/" for
// "/PX.DAT", "." for a bare name. False when it does not fit in capacity.
bool directoryOf(const char* path, char* directory, size_t capacity);
