/*
 * Turns the table of settings into the rows of the shared form, each keeping a pointer to its
 * field in config so that edits can go back there.
 */
#include "setup/editor/page_form.h"

#include "setup/editor/form.h"
#include "setup/settings/config.h"

void fillPageForm(SettingsPage page, int entry) {
    form.count = 0;
    form.upperCase = 0;
    for (int position = 1; position <= configFields; position++) {
        SettingPlace place = settingPlace(position);
        if (place.page != page || place.entry != entry || place.row < 1 || place.row > formCapacity) continue;
        int row = place.row;
        Str80& field = configField(config, position);
        form.label[row] = place.label != nullptr ? textOf(place.label) : numberText(static_cast<int16_t>(row));
        form.value[row] = field;
        form.field[row] = &field;
        form.width[row] = settingWidth(position);
        // The rows of a page share one rule for letters.
        if (settingCapitals(position)) form.upperCase = 1;
        // The count is the highest row, not the number of fields: rows 1 and 3 give 3.
        if (row > form.count) form.count = static_cast<int16_t>(row);
    }
}
