// The form of a page, filled from the table of fields (fields.h): the
// rows that the page edits, each with its label, width and the field of
// the record it goes back to.
#pragma once

#include "setup/settings/fields.h"

// Fills form with the fields of config that the page edits (entry: the
// archive type of an installation page), in the order of their rows.
void fillPageForm(SettingsPage page, int entry = 0);
