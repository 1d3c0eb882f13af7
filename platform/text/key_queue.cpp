#include "platform/text/key_queue.h"

#include <cstring>

#include "platform/text/terminal_keys.h"

namespace {

void dropBytes(KeyQueue& q, int count) {
    q.byteCount -= count;
    std::memmove(q.bytes, q.bytes + count, static_cast<size_t>(q.byteCount));
}

// Drops the parameter and intermediate bytes of the sequence being skipped
// and its final byte. Any other byte ends it and stays.
void skipRestOfSequence(KeyQueue& q) {
    int used = 0;
    while (q.skippingSequence && used < q.byteCount) {
        uint8_t b = q.bytes[used];
        if (b >= 0x20 && b <= 0x3F) {
            used++;
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) used++;
        q.skippingSequence = false;
    }
    dropBytes(q, used);
}

// A cursor or function key sequence whose rest did not come in time, taken
// as no key: the rest, when it comes, is no text either.
bool cutShortSequence(const KeyQueue& q, const DecodedKey& decoded) {
    if (decoded.isKey || decoded.used != q.byteCount || q.byteCount < 2) return false;
    if (q.bytes[0] != 0x1B || (q.bytes[1] != '[' && q.bytes[1] != 'O')) return false;
    return decodeKey(q.bytes, q.byteCount, false).used == 0;
}

}  // namespace

void startKeyQueue(KeyQueue& queue, int escapeWaitMs) {
    queue.byteCount = 0;
    queue.bytesSinceMs = -1;
    queue.keyHead = 0;
    queue.keyCount = 0;
    queue.escapeWaitMs = escapeWaitMs;
    queue.skippingSequence = false;
}

int keyByteRoom(const KeyQueue& queue) { return KeyQueue::byteCapacity - queue.byteCount; }

void keyBytesCame(KeyQueue& queue, int count) { queue.byteCount += count; }

void decodeKeyBytes(KeyQueue& q, long long nowMs) {
    while (q.byteCount > 0 && q.keyCount < KeyQueue::keyCapacity) {
        if (q.skippingSequence) {
            skipRestOfSequence(q);
            continue;
        }
        bool waitedEnough = q.bytesSinceMs >= 0 && nowMs - q.bytesSinceMs >= q.escapeWaitMs;
        DecodedKey decoded = decodeKey(q.bytes, q.byteCount, waitedEnough);
        if (decoded.used == 0 && q.byteCount == KeyQueue::byteCapacity) {
            // Longer than any key: none of it may become typed text.
            q.skippingSequence = true;
            q.bytesSinceMs = -1;
            q.byteCount = 0;
            continue;
        }
        if (decoded.used == 0) {
            if (q.bytesSinceMs < 0) q.bytesSinceMs = nowMs;
            return;
        }
        q.bytesSinceMs = -1;
        if (waitedEnough && cutShortSequence(q, decoded)) q.skippingSequence = true;
        if (decoded.isKey) {
            q.keys[(q.keyHead + q.keyCount) % KeyQueue::keyCapacity] = decoded.key;
            q.keyCount++;
        }
        dropBytes(q, decoded.used);
    }
}

long long msToEscapeWaitEnd(const KeyQueue& queue, long long nowMs) {
    if (queue.bytesSinceMs < 0) return -1;
    long long left = queue.escapeWaitMs - (nowMs - queue.bytesSinceMs);
    return left > 0 ? left : 0;
}

bool keyQueued(const KeyQueue& queue) { return queue.keyCount > 0; }

KeyStroke takeKey(KeyQueue& queue) {
    if (queue.keyCount == 0) return KeyStroke{0, 0};
    KeyStroke key = queue.keys[queue.keyHead];
    queue.keyHead = (queue.keyHead + 1) % KeyQueue::keyCapacity;
    queue.keyCount--;
    return key;
}

bool dropKeys(KeyQueue& queue) {
    bool any = queue.keyCount > 0;
    queue.keyCount = 0;
    return any;
}
