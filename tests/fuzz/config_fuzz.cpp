// libFuzzer target of PX.DAT's reader and writer, in memory: any bytes
// read as the load reads them give a record of texts of at most 80
// characters, whatever the record held before; the record's own bytes
// read back as the same record and write as the same bytes again; and a
// well-formed file's bytes come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setup/format/px_dat_format.h"

namespace {

// How long the well-formed part of the bytes is: 100 texts of at most 80
// characters, each with its 0, and the two integers; 0 when they are not
// well formed.
size_t wellFormedLength(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int field = 1; field <= configFields; field++) {
        size_t left = size - at;
        const void* end = std::memchr(data + at, 0, left < 81 ? left : 81);
        if (end == nullptr) return 0;
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
    }
    return size - at >= 4 ? at + 4 : 0;
}

// A record whose every field holds a text and whose integers are not 0.
ConfigRecord staleRecord() {
    ConfigRecord stale{};
    for (int p = 1; p <= configFields; p++) configField(stale, p) = textOf("stale text");
    stale.extraValue1 = stale.extraValue2 = 99;
    return stale;
}

void check(bool holds) {
    if (!holds) std::abort();
}

unsigned char bytes[configFileCapacity];
unsigned char again[configFileCapacity];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigRecord read{};
    recordFromBytes(data, size, read);
    for (int p = 1; p <= configFields; p++) check(length(configField(read, p)) <= 80);

    // Every field is read anew: a record full of other texts comes out the same.
    static const ConfigRecord full = staleRecord();
    ConfigRecord stale = full;
    recordFromBytes(data, size, stale);
    check(sameRecord(read, stale));

    // bytes -> record -> bytes -> record: the same record, the same bytes.
    size_t count = configBytes(read, bytes);
    check(count >= 104 && count <= configFileCapacity);
    ConfigRecord back{};
    recordFromBytes(bytes, count, back);
    check(sameRecord(read, back));
    check(configBytes(back, again) == count && std::memcmp(bytes, again, count) == 0);

    // A well-formed file is what the record writes, byte for byte.
    size_t formed = wellFormedLength(data, size);
    if (formed > 0) check(formed == count && std::memcmp(data, bytes, count) == 0);
    return 0;
}
