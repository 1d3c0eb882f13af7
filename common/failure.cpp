#include "common/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text/shown_name.h"

namespace {

Failure failureMade(FailureKind kind, int error, const char* format, va_list arguments) {
    Failure failure{kind, error, {0}};
    char made[sizeof failure.reason];
    int n = std::vsnprintf(made, sizeof made, format, arguments);
    if (n < 0) n = 0;
    size_t length = static_cast<size_t>(n) < sizeof made ? static_cast<size_t>(n) : sizeof made - 1;
    // A name in the reason (a link's, a file's) is a stranger's choice: it
    // is made inert here, where it enters the message, so that no reason
    // carries a control code to the terminal, whoever shows it.
    copyShownText(failure.reason, sizeof failure.reason, made, length);
    return failure;
}

}  // namespace

Failure failureOf(int error) { return failureBecause(error, "%s", std::strerror(error)); }

Failure failureBecause(int error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Failure failure = failureMade(FailureKind::refused, error, format, arguments);
    va_end(arguments);
    return failure;
}

Failure failureOfKind(FailureKind kind, int error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Failure failure = failureMade(kind, error, format, arguments);
    va_end(arguments);
    return failure;
}

void passOn(Failure& to, const Failure& failure) { to = failure; }
