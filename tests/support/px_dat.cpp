/*
 * Maps field names to positions in PX.DAT and writes the texts out in that order. pxDatFieldName
 * holds the mapping and pxDatPosition inverts it by searching, so the two directions cannot
 * disagree. A table read from a text file goes through pxDatBytes to pxDatOf, which places each
 * text by its name, and then to the pxDatBytesOf that takes a PxDat and lays out the bytes.
 */
#include "tests/support/px_dat.h"

#include <fstream>
#include <stdexcept>

namespace {

constexpr int fieldCount = 100;
constexpr int listEntries = 22;
constexpr int archiveTypes = 8;

// The single texts and where each stands; the lists and the archive table
// fill the positions between them.
struct SingleField {
    int position;
    const char* name;
};
const SingleField singleFields[] = {
    {1, "slmailPath"},     {2, "dizAppendText"},         {3, "rejectsPath"},        {4, "virusScanCommand"},
    {5, "preservedText1"}, {6, "preservedText2"},        {97, "recompressCommand"}, {98, "commentCommand"},
    {99, "deleteCommand"}, {100, "recompressExtension"},
};

// The three lists of 22, one after another from position 7.
const char* const lists[] = {"rejectExtensions", "rejectNames", "acceptExtensions"};
// Three lists of 22 take positions 7 to 72, which is why the archive table starts at 73.
constexpr int firstListPosition = 7;
// The archive types from position 73, three fields each in this order.
const char* const archiveFields[] = {"archiveExtension", "integrityCommand", "decompressCommand"};
// Eight types of three fields take positions 73 to 96; the single texts resume at 97.
constexpr int firstArchivePosition = 73;

std::string entryName(const char* list, int entry) { return std::string(list) + "[" + std::to_string(entry) + "]"; }

// Low byte first: 0x1234 is appended as 0x34, 0x12. Bits above the lowest sixteen are dropped.
void putWord(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string pxDatFieldName(int position) {
    for (const SingleField& field : singleFields)
        if (field.position == position) return field.name;
    if (position >= firstListPosition && position < firstArchivePosition) {
        int index = position - firstListPosition;
        // Entries count from 1: position 30 has index 23, so 23 / 22 = 1 picks rejectNames and 23
        // % 22 + 1 = 2 gives "rejectNames[2]".
        return entryName(lists[index / listEntries], index % listEntries + 1);
    }
    if (position >= firstArchivePosition && position < firstArchivePosition + 3 * archiveTypes) {
        int index = position - firstArchivePosition;
        // The fields of one type lie together, so here the remainder picks the field and the
        // quotient the type: position 77 has index 4, which gives "integrityCommand[2]".
        return entryName(archiveFields[index % 3], index / 3 + 1);
    }
    return "";
}

int pxDatPosition(const std::string& name) {
    for (int position = 1; position <= fieldCount; position++)
        if (pxDatFieldName(position) == name) return position;
    return 0;
}

// The reference is into dat itself, so assigning to the result sets the field.
std::string& pxDatText(PxDat& dat, const std::string& name) {
    int position = pxDatPosition(name);
    if (position == 0) throw std::invalid_argument("PX.DAT has no field named " + name);
    return dat.texts[position];
}

PxDat pxDatOf(const std::vector<PxDatField>& fields, int extraValue1, int extraValue2) {
    PxDat dat;
    // Set in the order given, so a field named twice keeps its last text.
    for (const PxDatField& field : fields) pxDatText(dat, field.name) = field.text;
    dat.extraValue1 = extraValue1;
    dat.extraValue2 = extraValue2;
    return dat;
}

std::string pxDatBytesOf(const PxDat& dat) {
    std::string bytes;
    for (int position = 1; position <= fieldCount; position++) {
        bytes += dat.texts[position];
        // Appended as a single char; the string literal "\0" would count as empty and add nothing.
        bytes += '\0';
    }
    putWord(bytes, dat.extraValue1);
    putWord(bytes, dat.extraValue2);
    return bytes;
}

std::string pxDatBytes(const std::vector<PxDatField>& fields, int extraValue1, int extraValue2) {
    return pxDatBytesOf(pxDatOf(fields, extraValue1, extraValue2));
}

bool readPxDatTable(const std::string& path, PxDatTable& table, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // Cleared only once the file is open: a failed open leaves the caller's table as it was, while
    // an unknown name leaves the fields read before it.
    table = PxDatTable{};
    std::string line;
    // Comments and blank lines are counted too, so the number in an error is the line's place in
    // the file.
    for (int number = 1; std::getline(in, line); number++) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        // Without a tab, npos makes the whole line the name and the text is empty.
        std::string name = line.substr(0, tab);
        std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (name == "extraValue1" || name == "extraValue2") {
            (name == "extraValue1" ? table.extraValue1 : table.extraValue2) =
                static_cast<int>(std::stoul(text, nullptr, 16));
        } else if (pxDatPosition(name) != 0) {
            table.texts.push_back({name, text});
        } else {
            error = path + ":" + std::to_string(number) + ": PX.DAT has no field named " + name;
            return false;
        }
    }
    return true;
}

std::string pxDatBytesOf(const PxDatTable& table) {
    return pxDatBytes(table.texts, table.extraValue1, table.extraValue2);
}
