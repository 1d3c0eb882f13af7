// The run over the directories of the command line, each described in
// turn as if moddesc had been run once for it: opened once, its modules
// found, its description staged in the run's batch (or shown, with
// --dry-run), what was done told, and with --recursive the walk below it.
// A directory that fails gets its line on standard error and the others
// are still done. An empty argument is a directory that fails (an unset
// variable in a cron line must not mean the current directory).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/held_directory.h"
#include "moddesc/run_record.h"

void (*runStepHook)(int step) = nullptr;

void step(int number) {
    if (runStepHook != nullptr) runStepHook(number);
}

RunFailure runDone() { return RunFailure{Failure{}, "", {0}}; }

RunFailure runFailed(const char* what, const char* name, const Failure& why) {
    RunFailure failure{Failure{}, what, {0}};
    std::snprintf(failure.name, sizeof failure.name, "%s", name);
    passOn(failure, why);
    // The step failed, whatever the record passed on says.
    if (!hasFailed(failure)) failure.kind = FailureKind::refused;
    return failure;
}

namespace {

// The modules are found: their description, unless there is none.
RunFailure describeModules(ModdescRun& run, int directory) {
    // No module: no file is written and an old description stays as it is.
    if (moduleCount == 0) return runDone();
    step(stepModulesListed);
    if (run.options.dryRun) {
        showDescription(run);
        return runDone();
    }
    RunFailure written = stageDescription(directory, run.given, run.below);
    if (!hasFailed(written)) tellOtherDescriptions(run);
    return written;
}

// The modules of the open directory and its description; read: whether
// the directory could be read.
RunFailure describeOnce(ModdescRun& run, int directory, const struct stat& info, bool& read) {
    RunFailure failure = collectModules(directory, info, run.options.recursive ? &run.listed : nullptr);
    read = !hasFailed(failure);
    if (read) failure = describeModules(run, directory);
    return failure;
}

// Describes one directory as given (null: the current one), and with
// --recursive every directory below it. Returns 0 or 1.
int describeDirectory(ModdescRun& run, const char* given) {
    if (stopping()) return 0;
    // Opened once, by a walk that follows a link of another user only to
    // a directory of theirs; from here on every name is looked up in this
    // directory. An empty name is no directory at all.
    run.given = given;
    run.below.clear();
    makeRoom(run);
    HeldDirectory held = holdGiven(run, given);
    if (held.handle < 0 && outOfDescriptors(held.error) && freeDescriptors(run)) held = holdGiven(run, given);
    int directory = held.handle;
    if (directory < 0) {
        tellUnread(run, runFailed(cannotReadDirectory, "", held));
        return 1;
    }
    // The walk looked at the directory itself as the last part of its way.
    bool read = false;
    int code = describeHeld(run, directory, held.nameInfo, read);
    if (!run.options.recursive || !read || stopping()) {
        close(directory);
        return code;
    }
    return std::max(code, describeBelow(run, directory, held.nameInfo));
}

// The end of the run: the last descriptions renamed; each that failed is
// told, named as the directory it was staged for, and the run fails.
int endRun(ModdescRun& run, int worst) {
    for (const DescriptionFailure& failed : finishDescriptions()) {
        run.given = failed.current ? nullptr : failed.given.c_str();
        run.below = failed.below;
        tellFailure(run, failed.failure);
        worst = std::max(worst, 1);
    }
    return worst;
}

}  // namespace

// Tried once more when a step found no descriptor and some could be freed.
// A walk does not go on below a directory that could not be read: it is
// told once.
int describeHeld(ModdescRun& run, int directory, const struct stat& info, bool& read) {
    step(stepDirectoryOpened);
    RunFailure failure = describeOnce(run, directory, info, read);
    if (hasFailed(failure) && outOfDescriptors(failure.error) && freeDescriptors(run))
        failure = describeOnce(run, directory, info, read);
    if (!hasFailed(failure)) {
        tellDone(run);
        return 0;
    }
    if (read)
        tellFailure(run, failure);
    else
        tellUnread(run, failure);
    return 1;
}

int runModdesc(int argc, char** argv) {
    // The whole command line is read first: a usage error or an answer to
    // --help or --version does no directory at all.
    ModdescRun run{};
    int directories = 0;
    int answer = readOptions(argc, argv, run.options, directories);
    if (answer != -1) return answer;
    shareDescriptors(run);
    catchEndingSignals();
    int worst =
        directories == 0 ? describeDirectory(run, nullptr) : forEachDirectory(argc, argv, run, describeDirectory);
    // The descriptions still staged are named, then the report is known
    // to have reached its reader or not.
    closeGivenParent(run);
    worst = endRun(run, worst);
    worst = std::max(worst, reportReached(run));
    int heard = endingSignalHeard();
    releaseEndingSignals();
    if (heard != 0) endBySignal(heard);
    return worst;
}
