// The key queue on its own: bytes as the terminal's reads bring them, and
// the clock, into PC keystrokes in the order typed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/key_queue.h"
#include "platform/text/pc_keys.h"
#include "tests/support/case_names.h"

namespace {

constexpr int escapeWait = 25;

// One read of the terminal: its bytes, and when it came.
struct Read {
    const char* bytes;
    long long atMs;
};

struct QueueCase {
    const char* what;
    std::vector<Read> reads;
    long long lastLookMs;  // when the keys are taken after the last read
    std::vector<KeyStroke> keys;
};

void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.what; }

const QueueCase queueCases[] = {
    {.what = "typed text in order",
     .reads = {{"ab", 0}, {"c", 5}},
     .lastLookMs = 5,
     .keys = {{'a', 0}, {'b', 0}, {'c', 0}}},
    {.what = "a cursor key with Ctrl whole in time",
     .reads = {{"\x1b[1;5", 0}, {"A", 20}},
     .lastLookMs = 20,
     .keys = {{0, pcScan("Ctrl+Up")}}},
    {.what = "a cursor key cut by a read is one key",
     .reads = {{"\x1b[", 0}, {"A", 3}},
     .lastLookMs = 3,
     .keys = {{0, pcScan("Up")}}},
    {.what = "a lone Esc waits for the escape wait", .reads = {{"\x1b", 0}}, .lastLookMs = escapeWait - 1, .keys = {}},
    {.what = "a lone Esc is the Esc key once the wait is over",
     .reads = {{"\x1b", 0}},
     .lastLookMs = escapeWait,
     .keys = {{0x1B, 0}}},
    {.what = "the rest of a sequence cut short is no text",
     .reads = {{"\x1b[1;5", 0}, {"", 30}, {"A", 100}},
     .lastLookMs = 100,
     .keys = {}},
    {.what = "text after a sequence cut short stays",
     .reads = {{"\x1b[", 0}, {"", 30}, {"Ax", 100}},
     .lastLookMs = 100,
     .keys = {{'x', 0}}},
};

class KeyQueueReads : public testing::TestWithParam<QueueCase> {};

TEST_P(KeyQueueReads, GiveTheKeysTyped) {
    const QueueCase& c = GetParam();
    static KeyQueue queue;
    startKeyQueue(queue, escapeWait);
    for (const Read& read : c.reads) {
        int n = static_cast<int>(std::strlen(read.bytes));
        ASSERT_LE(n, keyByteRoom(queue));
        std::memcpy(queue.bytes + queue.byteCount, read.bytes, static_cast<size_t>(n));
        keyBytesCame(queue, n);
        decodeKeyBytes(queue, read.atMs);
    }
    decodeKeyBytes(queue, c.lastLookMs);
    std::vector<KeyStroke> got;
    while (keyQueued(queue)) got.push_back(takeKey(queue));
    ASSERT_EQ(got.size(), c.keys.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].character, c.keys[i].character) << i;
        EXPECT_EQ(got[i].scanCode, c.keys[i].scanCode) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(KeyQueue, KeyQueueReads, testing::ValuesIn(queueCases), nameOfCase);

// The rest's timeout: what is left of the escape wait of the bytes waiting.
TEST(KeyQueue, SaysHowLongTheEscapeWaitLasts) {
    static KeyQueue queue;
    startKeyQueue(queue, escapeWait);
    EXPECT_EQ(msToEscapeWaitEnd(queue, 0), -1);
    queue.bytes[0] = 0x1B;
    keyBytesCame(queue, 1);
    decodeKeyBytes(queue, 100);
    EXPECT_EQ(msToEscapeWaitEnd(queue, 110), escapeWait - 10);
    EXPECT_EQ(msToEscapeWaitEnd(queue, 200), 0);
}

// A control sequence longer than the queue holds never becomes text, not
// even its rest that comes in the next read.
TEST(KeyQueue, DropsASequenceLongerThanItHolds) {
    static KeyQueue queue;
    startKeyQueue(queue, escapeWait);
    std::string sequence = "\x1b[" + std::string(KeyQueue::byteCapacity - 2, '1');
    std::memcpy(queue.bytes, sequence.data(), sequence.size());
    keyBytesCame(queue, static_cast<int>(sequence.size()));
    decodeKeyBytes(queue, 0);
    EXPECT_FALSE(keyQueued(queue));
    const char rest[] = "111;5Az";
    std::memcpy(queue.bytes + queue.byteCount, rest, sizeof rest - 1);
    keyBytesCame(queue, sizeof rest - 1);
    decodeKeyBytes(queue, 1);
    ASSERT_TRUE(keyQueued(queue));
    EXPECT_EQ(takeKey(queue).character, 'z');
    EXPECT_FALSE(keyQueued(queue));
}

TEST(KeyQueue, DroppingSaysWhetherAnyKeyWasQueued) {
    static KeyQueue queue;
    startKeyQueue(queue, escapeWait);
    EXPECT_FALSE(dropKeys(queue));
    queue.bytes[0] = 'q';
    keyBytesCame(queue, 1);
    decodeKeyBytes(queue, 0);
    EXPECT_TRUE(dropKeys(queue));
    EXPECT_FALSE(keyQueued(queue));
}

}  // namespace
