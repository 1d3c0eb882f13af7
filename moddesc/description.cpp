// Writing the description: one line per module, "TYPE: "title"." and CR LF,
// each line cut at 80 characters before its CR LF. The description is made
// whole in memory and replaces the old one, under the old one's name,
// through the shared file engine: the old one stays as it was until the new
// one is complete, keeps its mode, owner, group and attributes, and a
// read-only one is kept. A link of that name is replaced, never followed:
// strangers fill upload directories.
//
// A run of many directories writes its descriptions in batches: each new
// description is written and named beside the old one, and a full batch
// (or one that the run ends early to keep within its limit on open files,
// or the end of the run) syncs each file system once, renames them all
// over the old ones and syncs once more; so a description costs no sync of
// its own, and after a crash each is still the old one or the new one,
// whole.
#include "common/replace_file.h"
#include "moddesc/description_text.h"
#include "moddesc/moddesc.h"

#include <cstdio>
#include <cstring>

namespace {

// The description being written, made by the same text maker as the dry
// run shows.
DescriptionText description;

// The descriptions staged and not yet renamed (each holds its directory
// open), and the directory each was staged for: at most batchSize, fewer
// where the run's budget of open files ends the batch early.
constexpr int batchSize = 256;
StagedFile staged[batchSize];
DescriptionFailure stagedFor[batchSize];
ReplaceResult finished[batchSize];
int stagedCount = 0;

std::vector<DescriptionFailure> failures;

ReplaceResult replaceDescription(int directory, bool deferred) {
    makeDescriptionText(directory, description);
    Replacement replacement{directory,          descriptionName.text, description.bytes,
                            description.length, replaceLinks,         nullptr};
    replacement.deferSync = deferred;
    replacement.listedNoLeftovers = !leftoversListed;
    return replaceFile(replacement);
}

// Renames the batch over the old descriptions; a rename that fails is that
// directory's failure.
void finishBatch() {
    finishReplacements(staged, stagedCount, finished);
    for (int i = 0; i < stagedCount; i++) {
        if (finished[i].outcome != notReplaced) continue;
        DescriptionFailure failure = stagedFor[i];
        failure.failure = runFailed(cannotWrite, staged[i].name, finished[i]);
        failures.push_back(failure);
    }
    stagedCount = 0;
}

}  // namespace

RunFailure writeDescription(int directory) {
    ReplaceResult written = replaceDescription(directory, false);
    if (written.outcome == notReplaced) return runFailed(cannotWrite, descriptionName.text, written);
    return runDone();
}

RunFailure stageDescription(int directory, const char* given, const std::string& below) {
    ReplaceResult written = replaceDescription(directory, true);
    if (written.outcome == notReplaced) return runFailed(cannotWrite, descriptionName.text, written);
    if (!written.renamePending) return runDone();
    staged[stagedCount] = written.staged;
    DescriptionFailure& of = stagedFor[stagedCount];
    of.current = given == nullptr;
    of.given = given != nullptr ? given : "";
    of.below = below;
    stagedCount++;
    if (stagedCount >= batchSize) finishBatch();
    return runDone();
}

int stagedDescriptions() { return stagedCount; }

void finishStagedDescriptions() {
    if (stagedCount > 0) finishBatch();
}

std::vector<DescriptionFailure> finishDescriptions() {
    if (stagedCount > 0) finishBatch();
    std::vector<DescriptionFailure> told;
    told.swap(failures);
    return told;
}
