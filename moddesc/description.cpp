// Writing the description: one line per module, "TYPE: "title"." and CR LF,
// each line cut at 80 characters before its CR LF. The description is made
// whole in memory and replaces the old one, under the old one's name,
// through the shared file engine: the old one stays as it was until the new
// one is complete, keeps its mode, owner, group and attributes, and a
// read-only one is kept. A link of that name is replaced, never followed:
// strangers fill upload directories.
#include "common/replace_file.h"
#include "moddesc/description_text.h"
#include "moddesc/moddesc.h"

namespace {

// The description being written, made by the same text maker as the dry
// run shows.
DescriptionText description;

}  // namespace

ReplaceResult replaceDescription(int directory, bool deferred, bool signalsHeld) {
    makeDescriptionText(moduleNames, moduleHeaders, moduleCount, description);
    Replacement replacement{directory,          descriptionName.text, description.bytes,
                            description.length, replaceLinks,         nullptr};
    replacement.deferSync = deferred;
    replacement.listedNoLeftovers = !leftoversListed;
    replacement.signalsHeld = signalsHeld;
    return replaceFile(replacement);
}

RunFailure writeDescription(int directory) {
    ReplaceResult written = replaceDescription(directory, false);
    if (written.outcome == notReplaced) return runFailed(cannotWrite, descriptionName.text, written);
    return runDone();
}
