#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool noKeyWaiting() { return false; }
KeyStroke noKey() { return KeyStroke{0, 0}; }
void restNot() {}

TimeOfDay systemTimeOfDay() {
    // The same clock the rest waits on: time() reads a coarser one that can
    // still show the old second just after the wake-up.
    timespec precise{};
    clock_gettime(CLOCK_REALTIME, &precise);
    std::time_t now = precise.tv_sec;
    std::tm local{};
    localtime_r(&now, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

void silentBell() {}
void plainExit(int code) { std::exit(code); }
void keepNothing(int) {}
void sayNow(const char* line) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

}  // namespace

Platform plainPlatform() {
    return Platform{noKeyWaiting, noKey, restNot, systemTimeOfDay, silentBell, plainExit, keepNothing, sayNow, restNot};
}

Platform platform = plainPlatform();
void (*signalRescue)(int signalNumber) = nullptr;
