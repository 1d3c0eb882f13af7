// The path page: the SLMAIL directory and the directory for rejects.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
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

    form.count = 2;
    form.top = 7;
    form.value[1] = config.slmailPath;
    form.field[1] = &config.slmailPath;
    form.width[1] = lineWidth;
    form.label[1] = textOf("Path to SLMAIL ");
    form.value[2] = config.rejectsPath;
    form.field[2] = &config.rejectsPath;
    form.width[2] = lineWidth;
    form.label[2] = textOf("Path for Rejects ");
    form.upperCase = 1;
    editForm();
    copyFormBack();
}
