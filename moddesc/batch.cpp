// The run's batch of descriptions: each new description is written and
// named beside the old one, and a full batch (or one that the run ends
// early to keep within its limit on open files, or the end of the run)
// syncs each file system once, renames them all over the old ones and
// syncs once more; so a description costs no sync of its own, and after a
// crash each is still the old one or the new one, whole.
#include "common/replace_file.h"
#include "moddesc/moddesc.h"
#include "platform/system/signal_sets.h"

namespace {

// The descriptions staged and not yet renamed (each holds its directory
// open), the directory each was staged for, and the renames that failed
// since the run last asked: at most batchSize staged, fewer where the
// run's budget of open files ends the batch early.
constexpr int batchSize = 256;
struct DescriptionBatch {
    StagedFile staged[batchSize];
    DescriptionFailure stagedFor[batchSize];
    ReplaceResult finished[batchSize];
    int count;
    std::vector<DescriptionFailure> failures;
    bool holdsSignals;
    HeldSignals held;
};
DescriptionBatch batch;

// Renames the batch over the old descriptions; a rename that fails is that
// directory's failure.
void finishBatch() {
    finishReplacements(batch.staged, batch.count, batch.finished);
    for (int i = 0; i < batch.count; i++) {
        if (batch.finished[i].outcome != notReplaced) continue;
        DescriptionFailure failure = batch.stagedFor[i];
        failure.failure = runFailed(cannotWrite, batch.staged[i].name, batch.finished[i]);
        batch.failures.push_back(failure);
    }
    batch.count = 0;
    letSignalsThrough();
}

}  // namespace

bool batchHoldsSignals() { return batch.holdsSignals; }

void letSignalsThrough() {
    if (!batch.holdsSignals) return;
    batch.holdsSignals = false;
    releaseSignals(batch.held);
}

RunFailure stageDescription(int directory, const char* given, const std::string& below) {
    if (!batch.holdsSignals) {
        holdSignals(batch.held);
        batch.holdsSignals = true;
    }
    ReplaceResult written = replaceDescription(directory, true, true);
    if (written.outcome == notReplaced) return runFailed(cannotWrite, descriptionName.text, written);
    if (!written.renamePending) return runDone();
    batch.staged[batch.count] = written.staged;
    DescriptionFailure& of = batch.stagedFor[batch.count];
    of.current = given == nullptr;
    of.given = given != nullptr ? given : "";
    of.below = below;
    batch.count++;
    if (batch.count >= batchSize) finishBatch();
    return runDone();
}

int stagedDescriptions() { return batch.count; }

void finishStagedDescriptions() {
    if (batch.count > 0) finishBatch();
}

std::vector<DescriptionFailure> finishDescriptions() {
    if (batch.count > 0) finishBatch();
    std::vector<DescriptionFailure> told;
    told.swap(batch.failures);
    return told;
}
