/*
 * Makes test names of letters, digits and single underscores; spelledText puts into words what
 * caseNameOf would drop, so "-5" ends as "minus_5" and not as "5".
 */
#include "tests/support/case_names.h"

#include <cstdio>

namespace {

bool letterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

struct SpelledCharacter {
    char c;
    const char* word;
};
const SpelledCharacter spelledCharacters[] = {
    {' ', "blank"}, {'-', "minus"}, {'+', "plus"}, {'.', "dot"}, {'\t', "tab"}};

std::string spelledCharacter(char c) {
    if (letterOrDigit(c)) return std::string(1, c);
    for (const SpelledCharacter& s : spelledCharacters)
        if (s.c == c) return s.word;
    char hex[8];
    // Without the cast, a signed char of 0x81 would widen to FFFFFF81 and be cut short by the
    // buffer.
    std::snprintf(hex, sizeof hex, "hex %02X", static_cast<unsigned char>(c));
    return hex;
}

}  // namespace

std::string caseNameOf(const std::string& words) {
    std::string name;
    bool gap = false;
    for (char c : words) {
        if (!letterOrDigit(c)) {
            // Only noted here: a run at the start or end leaves no "_", so " a--b " gives "a_b".
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        name += c;
        gap = false;
    }
    return name.empty() ? "empty" : name;
}

std::string spelledText(const std::string& text) {
    if (text.empty()) return "empty";
    // "zzz" stays as it is, "zzzz" becomes "4 times z".
    if (text.size() > 3 && text.find_first_not_of(text[0]) == std::string::npos)
        return std::to_string(text.size()) + " times " + spelledCharacter(text[0]);
    std::string words;
    for (size_t i = 0; i < text.size(); i++) {
        std::string word = spelledCharacter(text[i]);
        // Only a letter or digit is spelled as one character, so "ab-c" becomes "ab minus c".
        bool joined = word.size() == 1 && i > 0 && letterOrDigit(text[i - 1]);
        if (!words.empty() && !joined) words += ' ';
        words += word;
    }
    return words;
}
