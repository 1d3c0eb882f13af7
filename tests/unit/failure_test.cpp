// The one record of failure: the system's text for an error number, as
// the system gives it, also for numbers it has no text for (made without
// the library's formatted output, for the rescue of a signal handler);
// the kind as it was asked for; nothing failed only for Failure{}.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/failure.h"

namespace {

TEST(Failure, TheSystemsTextForEveryErrorNumber) {
    const int errors[] = {ENOENT, EACCES, EISDIR, ENOSPC, EDQUOT,  ENAMETOOLONG, ELOOP, EIO,  0,
                          133,    134,    1000,   19999,  INT_MAX, INT_MIN,      -1,    -4096};
    for (int error : errors) {
        SCOPED_TRACE(error);
        Failure failure = failureOf(error);
        EXPECT_STREQ(failure.reason, std::strerror(error));
        EXPECT_EQ(failure.error, error);
        EXPECT_EQ(failure.kind, FailureKind::refused);
        EXPECT_TRUE(hasFailed(failure));
    }
}

TEST(Failure, TheKindIsTheOneAskedFor) {
    struct Case {
        const char* what;
        Failure failure;
        FailureKind kind;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"the system's text", failureOf(EISDIR, FailureKind::notOrdinaryFile), FailureKind::notOrdinaryFile, EISDIR,
         "Is a directory"},
        {"a reason of the program's own", failureBecause(EACCES, "the file is %s", "read-only"), FailureKind::refused,
         EACCES, "the file is read-only"},
        {"a reason of another kind", failureOfKind(FailureKind::linkNotFollowed, EACCES, "%s is a link", "x\ny"),
         FailureKind::linkNotFollowed, EACCES, "x?y is a link"},
        {"a FIFO at a file's name", notOrdinaryFailure(S_IFIFO | 0644, EACCES), FailureKind::notOrdinaryFile, EACCES,
         "it is not an ordinary file"},
        {"a device at a file's name", notOrdinaryFailure(S_IFCHR | 0666, EINVAL), FailureKind::notOrdinaryFile, EINVAL,
         "it is not an ordinary file"},
        {"a directory at a file's name", notOrdinaryFailure(S_IFDIR | 0755, EINVAL), FailureKind::notOrdinaryFile,
         EISDIR, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.failure.kind, c.kind);
        EXPECT_EQ(c.failure.error, c.error);
        EXPECT_STREQ(c.failure.reason, c.reason);
        EXPECT_TRUE(hasFailed(c.failure));
    }
    EXPECT_FALSE(hasFailed(Failure{}));
}

}  // namespace
