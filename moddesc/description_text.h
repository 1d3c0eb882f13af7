// The bytes of a description as the writer puts them in FILE_ID.DIZ, made
// in memory without writing anything: for the dry run, which shows them,
// and for the writer, which is to write them.
#pragma once
#include <cstddef>

#include "moddesc/moddesc.h"

// Ten lines of at most 80 characters and CR LF.
constexpr size_t descriptionCapacity = maxModules * 82;

struct DescriptionText {
    unsigned char bytes[descriptionCapacity];
    size_t length;
};

// The description of the modules found (moduleNames, moduleCount) in the
// open directory: one line per module, "TYPE: "title"." cut at 80
// characters, then CR LF. Only reads the modules.
void makeDescriptionText(int directory, DescriptionText& text);
