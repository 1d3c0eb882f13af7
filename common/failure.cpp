#include "common/failure.h"

#include <sys/stat.h>

#include <cerrno>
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

// "Unknown error N", as the system says it of a number it has no text for:
// built without the formatted output of the library.
void unknownError(char* to, size_t capacity, int error) {
    char text[32] = "Unknown error ";
    size_t n = std::strlen(text);
    unsigned magnitude = error < 0 ? 0u - static_cast<unsigned>(error) : static_cast<unsigned>(error);
    if (error < 0) text[n++] = '-';
    char digits[12];
    int count = 0;
    for (unsigned value = magnitude; value > 0 || count == 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) text[n++] = digits[--count];
    text[n] = 0;
    copyShownName(to, capacity, text);
}

}  // namespace

Failure failureOf(int error, FailureKind kind) {
    // The system's own table of texts, the one strerror gives in the
    // program's locale (its messages are never translated), read without
    // anything a signal handler may not call.
    Failure failure{kind, error, {0}};
    const char* text = strerrordesc_np(error);
    if (text != nullptr)
        copyShownName(failure.reason, sizeof failure.reason, text);
    else
        unknownError(failure.reason, sizeof failure.reason, error);
    return failure;
}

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

Failure notOrdinaryFailure(mode_t mode, int error) {
    if (S_ISDIR(mode)) return failureOf(EISDIR, FailureKind::notOrdinaryFile);
    return failureOfKind(FailureKind::notOrdinaryFile, error, "it is not an ordinary file");
}

void passOn(Failure& to, const Failure& failure) { to = failure; }
