// File operations on three numbered slots (1 to 3) that never stop the
// program. Every operation first sets fileStatus to 0, then to an error code
// when something goes wrong; callers test it for a value greater than 0.
#pragma once
#include <cstdint>

// Codes of the library itself; DOS error codes (2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 6 invalid handle)
// stand for the errors of the system.
constexpr uint8_t statusNotOpen = 0x5F;    // closeFile on a closed slot
constexpr uint8_t statusSlotInUse = 0xFE;  // open on an open slot
constexpr uint8_t statusFileNotFound = 2;
constexpr uint8_t statusPathNotFound = 3;
constexpr uint8_t statusTooManyOpen = 4;
constexpr uint8_t statusAccessDenied = 5;
constexpr uint8_t statusBadHandle = 6;
constexpr uint8_t statusOtherError = 31;  // any other failure of the system

extern uint8_t fileStatus;
// The system's own error number behind the last non-zero fileStatus that
// came from the system (0 otherwise); for messages that give the reason.
extern int fileSystemError;

constexpr int slotCount = 3;
enum SlotMode : uint8_t { slotClosed = 0, slotReading = 1 };

struct FileSlot {
    int handle;
    SlotMode mode;
};
extern FileSlot fileSlots[slotCount + 1];  // slot 0 is never used

// A directory entry's name, held whole up to the system's limit.
struct FileName {
    char text[256];
};
// The longest path the system takes, its NUL included: every buffer that
// holds a path is this long.
constexpr int pathCapacity = 4096;

// Opens name in the open directory (or a path for AT_FDCWD) for reading;
// the slot becomes slotReading. Refuses a symbolic link, and anything that
// is not an ordinary file, on the open file itself. Never blocks (a FIFO
// is refused).
void openReadOrdinary(int slot, int directory, const char* name);
void closeFile(int slot);

[[noreturn]] void endProgram();
[[noreturn]] void endProgram(int code);

// The status code for a system error number.
uint8_t statusForError(int error);
