// What moddesc tells: the report on standard output (--verbose,
// --dry-run) and the messages on standard error, each worded here. Every
// message names its directory as the user would write it, from the run's
// directory as given and the names the walk took below it. Nothing is
// told while the batch holds the signals (batch.cpp): a file-size limit
// met by what is told ends the program, as it would without moddesc.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "moddesc/description_text.h"
#include "moddesc/run_record.h"
#include "platform/text/shown_name.h"

const char cannotReadDirectory[] = "cannot read directory";
const char cannotWrite[] = "cannot write";

int usageError(const char* what, const char* argument) {
    std::fprintf(stderr, "moddesc: %s", what);
    writeShownName(stderr, argument);
    std::fputs(" (try 'moddesc --help')\n", stderr);
    return 2;
}

namespace {

void noteReportFailure(ModdescRun& run) {
    if (!hasFailed(run.report)) run.report = failureOf(errno != 0 ? errno : EIO);
}

}  // namespace

void noteReport(ModdescRun& run) {
    if (std::ferror(stdout)) noteReportFailure(run);
}

int reportReached(ModdescRun& run) {
    letSignalsThrough();
    errno = 0;
    if (std::fflush(stdout) != 0) noteReportFailure(run);
    noteReport(run);
    if (!hasFailed(run.report)) return 0;
    std::fprintf(stderr, "moddesc: the report could not be written: %s\n", run.report.reason);
    return 1;
}

namespace {

// One part of a path on out, after a '/' unless it is the first or the
// part before ends with one.
void printPart(std::FILE* out, const char* part, bool& first, bool& slashEnded) {
    if (part == nullptr || part[0] == 0) return;
    if (!first && !slashEnded) std::fputc('/', out);
    writeShownName(out, part);
    first = false;
    slashEnded = part[std::strlen(part) - 1] == '/';
}

// A path as the user would write it, on out: the directory as given ("."
// for the current one when nothing follows, '' for an empty argument),
// the names below it that the walk took, then the name in it; every
// control code shows as '?'.
void printPath(std::FILE* out, const ModdescRun& run, const char* name) {
    if (run.given != nullptr && run.given[0] == 0) {
        std::fputs("''", out);
        return;
    }
    bool first = true, slashEnded = false;
    printPart(out, run.given, first, slashEnded);
    printPart(out, run.below.c_str(), first, slashEnded);
    printPart(out, name, first, slashEnded);
    if (first) std::fputc('.', out);
}

}  // namespace

void tellFailure(const ModdescRun& run, const RunFailure& failure, const char* consequence) {
    letSignalsThrough();
    std::fprintf(stderr, "moddesc: %s ", failure.what);
    printPath(stderr, run, failure.name);
    // The reason may name a file too.
    std::fputs(": ", stderr);
    writeShownName(stderr, failure.reason);
    std::fprintf(stderr, "%s\n", consequence);
}

// Other spellings of the description beside the one written stay, and are
// named, so that the operator can remove them.
void tellOtherDescriptions(const ModdescRun& run) {
    if (descriptionCount < 2) return;
    letSignalsThrough();
    std::fputs("moddesc: wrote ", stderr);
    printPath(stderr, run, descriptionName.text);
    std::fputs("; other descriptions there, left as they are:", stderr);
    for (int i = 1; i <= descriptionCount; i++) {
        if (std::strcmp(descriptionNames[i].text, descriptionName.text) == 0) continue;
        std::fputc(' ', stderr);
        writeShownName(stderr, descriptionNames[i].text);
    }
    std::fputc('\n', stderr);
}

// With --verbose, what was done: "DIR/FILE_ID.DIZ: 3 modules (2 MOD, 1
// XM)" ("would write 3 modules" in a dry run), the types in the order of
// the lines, or "DIR: no module".
void tellDone(ModdescRun& run) {
    if (!run.options.verbose) return;
    letSignalsThrough();
    if (moduleCount == 0) {
        printPath(stdout, run, "");
        std::fputs(": no module\n", stdout);
        return;
    }
    // A dry run says what it would have written, never that it wrote.
    printPath(stdout, run, descriptionName.text);
    std::printf(": %s%d module%s (", run.options.dryRun ? "would write " : "", moduleCount,
                moduleCount == 1 ? "" : "s");
    bool first = true;
    for (int i = 1; i <= moduleCount; i++) {
        Str80 type = typeOf(moduleNames[i]);
        bool told = false;
        for (int j = 1; j < i && !told; j++) told = typeOf(moduleNames[j]) == type;
        if (told) continue;
        int count = 0;
        for (int j = i; j <= moduleCount; j++) count += typeOf(moduleNames[j]) == type ? 1 : 0;
        std::printf("%s%d %s", first ? "" : ", ", count, chars(type));
        first = false;
    }
    std::fputs(")\n", stdout);
    noteReport(run);
}

// With --dry-run, the description that would be written: a line naming
// it, then its lines without their CR LF, shown inert.
void showDescription(ModdescRun& run) {
    letSignalsThrough();
    static DescriptionText text;
    makeDescriptionText(moduleNames, moduleHeaders, moduleCount, text);
    printPath(stdout, run, descriptionName.text);
    std::fputs(":\n", stdout);
    size_t start = 0;
    for (size_t i = 0; i + 1 < text.length; i++) {
        if (text.bytes[i] != 13 || text.bytes[i + 1] != 10) continue;
        writeShownText(stdout, reinterpret_cast<const char*>(text.bytes + start), i - start);
        std::fputc('\n', stdout);
        start = i + 2;
    }
    noteReport(run);
}

void tellUnread(const ModdescRun& run, const RunFailure& failure) {
    // The directory itself may be described, but the walk goes no further
    // there.
    bool note = run.options.recursive && outOfDescriptors(failure.error);
    tellFailure(run, failure, note ? "; nothing below it is described" : "");
}

void tellClimbFailed(const ModdescRun& run, const Failure& why) {
    letSignalsThrough();
    if (hasFailed(why)) {
        std::fprintf(stderr, "moddesc: cannot go back up the tree: %s; the rest of ", why.reason);
    } else {
        std::fputs("moddesc: the tree changed during the walk; the rest of ", stderr);
    }
    printPath(stderr, run, "");
    std::fputs(" is not described\n", stderr);
}

void tellStopped(int number) {
    letSignalsThrough();
    std::fprintf(stderr, "moddesc: stopped by a signal (%s); the directories not yet reached are not described\n",
                 strsignal(number));
    std::fflush(stderr);
}
