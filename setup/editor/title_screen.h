// The title art under the main menu: the framed window with the title line,
// the cyan panel with the six blue bands that the menu items cover, and the
// drawing of two overlapping boxes.
#pragma once

// Paints the art from row 0, column 0 of a cleared screen as one stream of
// coloured runs, going from row to row only by the wrap at column 80. Leaves
// the cursor at row 18, column 77 and the colour at dark grey on black.
void drawTitleScreen();
