// PX.DAT built from a table of field values, by the file's documented
// layout: the 100 texts in file order, each followed by one 0 byte, then
// the two integers, two bytes each, low byte first. The tests, the sample
// file, the benchmarks and tools/make_px_dat all build their files here;
// only tests of damaged files write bytes by hand.
#pragma once
#include <string>
#include <vector>

// The fields by position, 1 to 100 (slot 0 unused); an unset text is empty.
struct PxDat {
    std::string texts[101];
    int extraValue1 = 0;
    int extraValue2 = 0;
};

// A field value by the record's name for it: "slmailPath",
// "rejectExtensions[3]", "archiveExtension[8]"...
struct PxDatField {
    std::string name;
    std::string text;
};

// The position of a field by its name; 0 for a name the file has not.
int pxDatPosition(const std::string& name);
// The name of the field at a position 1 to 100.
std::string pxDatFieldName(int position);
// The text of the named field; a name the file has not fails loudly
// (std::invalid_argument), so that a misspelt field never goes unseen.
std::string& pxDatText(PxDat& dat, const std::string& name);

// The fields named, all others empty, and the two integers.
PxDat pxDatOf(const std::vector<PxDatField>& fields, int extraValue1 = 0, int extraValue2 = 0);
// The bytes of the file: of the fields named (all others empty) and the
// integers, or of a whole PX.DAT.
std::string pxDatBytes(const std::vector<PxDatField>& fields, int extraValue1 = 0, int extraValue2 = 0);
std::string pxDatBytesOf(const PxDat& dat);

// A table in a text file: one field a line, its name, a tab and its text
// ("name" alone for an empty one); "extraValue1" and "extraValue2" in hex;
// blank lines and lines starting with "#" are comments. The fields in the
// order the table lists them; false, with the reason in error, when the
// file cannot be read or names a field the file has not.
struct PxDatTable {
    std::vector<PxDatField> texts;
    int extraValue1 = 0;
    int extraValue2 = 0;
};
bool readPxDatTable(const std::string& path, PxDatTable& table, std::string& error);
std::string pxDatBytesOf(const PxDatTable& table);
