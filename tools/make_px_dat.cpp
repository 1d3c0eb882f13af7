// make_px_dat TABLE OUTPUT: writes the PX.DAT that a table of field values
// describes (the table as tests/support/px_dat.h reads it: one field a
// line, its name, a tab and its text). The sample file and the benchmarks
// are made with it, by the same builder as the tests' files.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/px_dat.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_px_dat TABLE OUTPUT\n");
        return 2;
    }
    PxDatTable table;
    std::string error;
    if (!readPxDatTable(argv[1], table, error)) {
        std::fprintf(stderr, "make_px_dat: %s\n", error.c_str());
        return 1;
    }
    std::string bytes = pxDatBytesOf(table);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_px_dat: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
