// The virus scanner page: the command line that scans an upload.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/page_form.h"
#include "setup/editor/pages.h"

// Prints the text, then takes the shared form through fill, edit and copy back; the order matters,
// as the copy must follow the editing.
void runVirusScanPage() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Virus Scanner Setup Page");
    printPageLine("");
    printPageLine("");
    setColor(15, 0);
    printPageLine("Enter the command line you wish PX to use for scanning archives");
    printPageLine("for viruses. The parameter '%3' is the path to your temp");
    printPageLine("directory.");

    // Six lines are printed above; more text there means moving the form down.
    form.top = 7;
    fillPageForm(virusScanPage);
    editForm();
    copyFormBack();
}
