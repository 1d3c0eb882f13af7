// The options page: the text appended to FILE_ID.DIZ and the recompress,
// comment and delete settings.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/pages.h"

namespace {

// The rows of the page, in the order they are shown.
struct OptionRow {
    const char* label;
    Str80 ConfigRecord::*field;
    int16_t width;
};

const OptionRow optionRows[] = {
    {"Append to DIZ : ", &ConfigRecord::dizAppendText, lineWidth},
    {"Recompress : ", &ConfigRecord::recompressCommand, lineWidth},
    {"Extension : ", &ConfigRecord::recompressExtension, extensionWidth},
    {"Comment : ", &ConfigRecord::commentCommand, lineWidth},
    {"Delete : ", &ConfigRecord::deleteCommand, lineWidth},
};
constexpr int optionCount = sizeof optionRows / sizeof optionRows[0];

}  // namespace

void runOptionsPage() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Options Setup Page");
    setColor(15, 0);
    printPageLine("");
    printPageLine("Enter text to append to FILE_ID.DIZ and command lines as needed. ");

    form.count = optionCount;
    form.top = 10;
    for (int i = 1; i <= optionCount; i++) {
        form.label[i] = textOf(optionRows[i - 1].label);
        form.value[i] = config.*optionRows[i - 1].field;
        form.field[i] = &(config.*optionRows[i - 1].field);
        form.width[i] = optionRows[i - 1].width;
    }
    editForm();
    copyFormBack();
}
