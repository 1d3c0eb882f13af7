// The path page: the SLMAIL directory and the directory for rejects.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/page_form.h"
#include "setup/editor/pages.h"

void runPathPage() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Path Setup Page");
    printPageLine("");
    printPageLine("");
    setColor(15, 0);
    printPageLine("Enter the needed paths to specific programs. DO NOT include");
    printPageLine("trailing slashes.");
    printPageLine("");
    printPageLine("");

    // The seven lines printed above take screen rows 0 to 6, so a line more or less there calls
    // for another top.
    form.top = 7;
    fillPageForm(pathPage);
    editForm();
    // Copied after the editing ends, when form holds the final texts.
    copyFormBack();
}
