// The bytes of a description as the writer puts them in FILE_ID.DIZ, made
// in memory from the bytes read of the modules, without reading or writing
// anything: for the dry run, which shows them, and for the writer, which
// is to write them.
#pragma once
#include <cstddef>

#include "moddesc/moddesc.h"

// Ten lines of at most 80 characters and CR LF.
constexpr size_t descriptionCapacity = maxModules * 82;

struct DescriptionText {
    unsigned char bytes[descriptionCapacity];
    size_t length;
};

// The description of count modules (names and first bytes in slots 1 to
// count, as moduleNames and moduleHeaders hold them): one line per module,
// "TYPE: "title"." cut at 80 characters, then CR LF.
void makeDescriptionText(const FileName names[], const ModuleHeader headers[], int count, DescriptionText& text);
