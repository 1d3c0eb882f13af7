/*
 * Decodes UTF-8 without validating it: the lead byte fixes each sequence's length, and a sequence
 * cut off by the end of the text yields the bits read so far.
 */
#include "tests/support/code_points.h"

std::vector<uint32_t> codePointsOf(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: 0xE2 has length 3, and 0x7F >> 3 = 0x0F leaves
        // 2.
        uint32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); k++)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(length);
    }
    return out;
}
