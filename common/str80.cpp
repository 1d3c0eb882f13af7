/*
 * Builds, cuts, compares and converts short texts held by value. The functions that return a text
 * build it in a new Str80 and leave their arguments as they were; what does not fit in
 * textCapacity is dropped without a sign. Bytes after the NUL are not cleared, so readers must
 * stop there.
 */
#include "common/str80.h"

Str80 emptyText() {
    Str80 s;
    s.text[0] = 0;
    return s;
}

Str80 textOfBytes(const unsigned char* bytes, int count) {
    Str80 s;
    int n = 0;
    while (n < count && n < textCapacity && bytes[n] != 0) {
        s.text[n] = bytes[n];
        n++;
    }
    s.text[n] = 0;
    return s;
}

// The count is only an upper limit: reading stops at the NUL, so chars may be shorter.
Str80 textOf(const char* chars) { return textOfBytes(reinterpret_cast<const unsigned char*>(chars), textCapacity); }

Str80 charText(int code) {
    Str80 s;
    // Only the low 8 bits of code are kept; 0 gives the empty text.
    s.text[0] = static_cast<unsigned char>(code);
    s.text[1] = 0;
    return s;
}

int length(const Str80& s) {
    int n = 0;
    while (n < textCapacity && s.text[n] != 0) n++;
    return n;
}

Str80 join(const Str80& a, const Str80& b) {
    Str80 r;
    int n = 0;
    // The first text has precedence: of 50 and 40 characters, the second keeps its first 30.
    for (int i = 0; n < textCapacity && i < textCapacity && a.text[i] != 0; i++) r.text[n++] = a.text[i];
    for (int i = 0; n < textCapacity && i < textCapacity && b.text[i] != 0; i++) r.text[n++] = b.text[i];
    r.text[n] = 0;
    return r;
}

Str80 trimLeft(const Str80& s) {
    int start = 0;
    int n = length(s);
    while (start < n && s.text[start] == ' ') start++;
    return textOfBytes(s.text + start, n - start);
}

Str80 trimRight(const Str80& s) {
    Str80 r = s;
    int n = length(r);
    while (n > 0 && r.text[n - 1] == ' ') n--;
    r.text[n] = 0;
    return r;
}

Str80 toUpper(const Str80& s) {
    Str80 r = s;
    for (int i = 0; r.text[i] != 0; i++)
        if (r.text[i] >= 'a' && r.text[i] <= 'z') r.text[i] = static_cast<unsigned char>(r.text[i] - 32);
    return r;
}

// Positions count from 1: start 2 and count 3 of "ABCDE" give "BCD". A start below 1 acts as 1 and
// does not shorten count.
Str80 midText(const Str80& s, int start, int count) {
    Str80 r;
    int n = 0;
    int len = length(s);
    for (int pos = 1; pos <= len && count > 0; pos++) {
        if (pos < start) continue;
        r.text[n++] = s.text[pos - 1];
        count--;
    }
    r.text[n] = 0;
    return r;
}

Str80 rightText(const Str80& s, int n) {
    int len = length(s);
    // An n of 0 or less puts the start past the end, which gives the empty text.
    if (len >= n) return midText(s, len - n + 1, len);
    return midText(s, 1, len);
}

bool operator==(const Str80& a, const Str80& b) {
    for (int i = 0; i <= textCapacity; i++) {
        // Bytes behind the NUL may differ in equal texts, so comparing the whole arrays would not
        // do.
        if (a.text[i] != b.text[i]) return false;
        if (a.text[i] == 0) return true;
    }
    return true;
}

// The result 0 also stands for a refused text: empty, too long, with a blank or other non-digit,
// or beyond 32767 either way.
int16_t textToNumber(const Str80& s) {
    int len = length(s);
    if (len == 0 || len > 6) return 0;
    if (len == 6 && s.text[0] != '-') return 0;
    long sum = 0;
    long place = 1;
    bool negative = false;
    for (int i = len - 1; i >= 0; i--) {
        unsigned char c = s.text[i];
        if (c == '-' && i == 0) {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            long product = (c - '0') * place;
            if (product > 32767) return 0;
            // "32768" passes digit by digit and is refused here, at 2768 + 30000.
            sum += product;
            if (sum > 32767) return 0;
        } else {
            return 0;
        }
        place *= 10;
    }
    return static_cast<int16_t>(negative ? -sum : sum);
}

// The result has 6 characters, the sign right before the digits: -7 becomes four blanks and "-7".
// textToNumber refuses those blanks, so trim first.
Str80 numberText(int16_t value) {
    unsigned magnitude;
    char sign;
    if (value < 0) {
        sign = '-';
        // Negated as an int, where the 32768 of -32768 fits.
        magnitude = static_cast<uint16_t>(-static_cast<int>(value));
    } else {
        sign = ' ';
        magnitude = static_cast<unsigned>(value);
    }
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    Str80 r;
    int pos = 0;
    for (int pad = 6 - (n + 1); pad > 0; pad--) r.text[pos++] = ' ';
    r.text[pos++] = static_cast<unsigned char>(sign);
    while (n > 0) r.text[pos++] = static_cast<unsigned char>(digits[--n]);
    r.text[pos] = 0;
    return r;
}

Str80 blanks(int n) {
    Str80 r;
    if (n < 0) n = 0;
    if (n > textCapacity) n = textCapacity;
    for (int i = 0; i < n; i++) r.text[i] = ' ';
    r.text[n] = 0;
    return r;
}
