// The keys a terminal's keyboard sent, in the order typed: the bytes as
// they come, decoded into PC keystrokes (terminal_keys.h) as soon as they
// are whole or the escape wait is over, and queued. Pure work on a record
// and the clock given: the terminal's edge reads the bytes and the time.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct KeyQueue {
    static constexpr int byteCapacity = 512;
    static constexpr int keyCapacity = 256;
    uint8_t bytes[byteCapacity];  // sent, not yet decoded
    int byteCount;
    long long bytesSinceMs;  // when the bytes at the front began to wait; -1 none
    KeyStroke keys[keyCapacity];
    int keyHead;
    int keyCount;
    int escapeWaitMs;
    // The front of a control sequence longer than bytes holds has been
    // dropped; the rest of it is dropped as it comes, up to its final byte.
    bool skippingSequence;
};

// An empty queue whose lone Esc waits escapeWaitMs for the rest of a sequence.
void startKeyQueue(KeyQueue& queue, int escapeWaitMs);
// Room for bytes, at queue.bytes + queue.byteCount; the edge reads into it
// and says how many came.
int keyByteRoom(const KeyQueue& queue);
void keyBytesCame(KeyQueue& queue, int count);
// Decodes what it can of the bytes at nowMs (a clock that only goes
// forward): whole keys, and what waited the escape wait out as it stands.
void decodeKeyBytes(KeyQueue& queue, long long nowMs);
// How long after nowMs the bytes waiting would be decoded as they stand;
// -1 when none wait.
long long msToEscapeWaitEnd(const KeyQueue& queue, long long nowMs);
bool keyQueued(const KeyQueue& queue);
// The next key in the order typed; {0, 0} when none is queued.
KeyStroke takeKey(KeyQueue& queue);
// Drops the keys queued; true when there were any.
bool dropKeys(KeyQueue& queue);
