// The options page: the text appended to FILE_ID.DIZ and the recompress,
// comment and delete settings.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/page_form.h"
#include "setup/editor/pages.h"

void runOptionsPage() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Options Setup Page");
    setColor(15, 0);
    printPageLine("");
    printPageLine("Enter text to append to FILE_ID.DIZ and command lines as needed. ");

    form.top = 10;
    fillPageForm(optionsPage);
    editForm();
    copyFormBack();
}
