#include "platform.h"

#include <cstdlib>
#include <ctime>

namespace {

bool noKeyWaiting() { return false; }
KeyStroke noKey() { return KeyStroke{0, 0}; }
void restNot() {}

TimeOfDay systemTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

void silentBell() {}
void plainExit(int code) { std::exit(code); }

}  // namespace

Platform plainPlatform() {
    return Platform{noKeyWaiting, noKey, restNot, systemTimeOfDay, silentBell, plainExit};
}

Platform platform = plainPlatform();
