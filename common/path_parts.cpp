/*
 * Splits a path at its last slash, by its text alone: directoryLength finds the cut and the others
 * build on it.
 */
#include "common/path_parts.h"

#include <cstring>

size_t directoryLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
}

const char* namePart(const char* path) { return path + directoryLength(path); }

bool directoryOf(const char* path, char* directory, size_t capacity) {
    size_t keep = directoryLength(path);
    // The slash stays only where it is all there is: the root.
    if (keep > 1) keep--;
    const char* from = keep == 0 ? "." : path;
    size_t count = keep == 0 ? 1 : keep;
    // The closing 0 needs room too: "node" (count 4) needs capacity 5.
    if (count >= capacity) return false;
    std::memcpy(directory, from, count);
    directory[count] = 0;
    return true;
}
