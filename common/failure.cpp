/*
 * Builds failure records by value, both kinds through one bounded vsnprintf, which cuts a reason
 * past 255 characters and still ends it with a NUL.
 */
#include "common/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

Failure failureOf(int error) { return failureBecause(error, "%s", std::strerror(error)); }

Failure failureBecause(int error, const char* format, ...) {
    Failure failure{error, {0}};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(failure.reason, sizeof failure.reason, format, arguments);
    va_end(arguments);
    return failure;
}

void passOn(Failure& to, const Failure& failure) { to = failure; }
