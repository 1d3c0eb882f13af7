// Names and texts that the user or a stranger chose, as messages show them:
// a file or directory name, a field's name, an argument. A control code in
// one must never reach the terminal, nor a new line start a line of its own
// in a message, so every such character shows as '?'.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The count bytes of text on out as they are, but for control characters
// (C0, DEL and C1) and bytes that are not UTF-8, each of which shows as '?'.
void writeShownText(std::FILE* out, const char* text, size_t count);
// The same for a NUL-terminated name.
void writeShownName(std::FILE* out, const char* name);
