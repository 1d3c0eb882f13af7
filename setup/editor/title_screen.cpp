/*
 * Holds a fixed picture of 1517 cells as a table of coloured runs and prints it run after run. A
 * run carries no position: where it lands follows from the lengths of the runs before it, so the
 * table's order is the layout, and one cell too many or too few shifts all that comes after.
 * printRun turns one run into a colour change and text, and drawTitleScreen feeds it the table
 * from first to last. The same lengths are added up at compile time, so a table with a wrong total
 * does not build. Nothing here clears the screen or places the cursor first.
 */
#include "setup/editor/title_screen.h"

#include "common/screen.h"
#include "platform/video.h"

namespace {

// The characters of the art, in code page 437.
#define UPPER_HALF "\xDF"
// These are macros and not constants because the table joins them as neighbouring string literals:
// LOWER_HALF VERTICAL becomes one string of two characters. An escape is turned into its byte
// before the literals are joined, so a hexadecimal digit at the start of the next literal cannot
// be taken for a part of it.
#define LOWER_HALF "\xDC"
// Covers the whole cell with the foreground, so the run's background shows only in the blanks
// beside it. {8, 7, FULL_BLOCK, 41, " ", ""} is one dark grey cell and then 41 light grey ones,
// columns 32 to 73.
#define FULL_BLOCK "\xDB"
// The left half of the cell takes the foreground and the right half the background. With 8 on 0 at
// column 76 this ends the window in a dark edge half a cell wide, with black beyond it.
#define LEFT_HALF "\xDD"
// The mirror of LEFT_HALF: 15 on 0 at column 5 leaves the left half black and starts the window's
// white edge in the middle of the cell. At column 57 the colours 8 on 1 finish the blue box with a
// dark grey edge instead.
#define RIGHT_HALF "\xDE"
// Joins the corners of the window's frame. In row 17 the run is a blank at column 6, the corner at
// 7, 66 of these at 8 to 73, the other corner at 74 and a blank at 75: 2 + 66 + 2 = 70 cells.
#define HORIZONTAL "\xC4"
// The right side of the window's frame stands in column 74 of rows 3 to 16, under the corner of
// row 2 and above that of row 17. The runs before it in a row must therefore add up to exactly 74
// cells, or the line breaks there.
#define VERTICAL "\xB3"
// In row 2 this corner is black and the one at the other end white, which is why that line takes
// two runs: a run has a single pair of colours.
#define TOP_LEFT "\xDA"
#define TOP_RIGHT "\xBF"
#define BOTTOM_LEFT "\xC0"
#define BOTTOM_RIGHT "\xD9"

// A coloured run: head, then count copies of repeated, then tail, all in
// foreground on background.
struct TitleRun {
    // Goes to the strokes and filled parts of the characters. The bright colours of the table (8,
    // 9, 12 and 15) are found only here, so an area that is to be bright is drawn with block
    // characters and not with blanks.
    int fg;
    // Fills what a character leaves open, and the whole cell of a blank. The table keeps to 0, 1,
    // 3, 4 and 7. With half blocks it acts as a second colour in the cell: 7 on 0 with UPPER_HALF
    // at column 58 of row 5 is window grey above and black below, so the shadow of the box starts
    // half a row lower than the box.
    int bg;
    // Printed once, whatever count is, so a single cell or a fixed text is a head with count 0.
    // The title text of row 3 is such a head: its 36 characters, the four blanks at its end among
    // them, fill columns 38 to 73. A shorter title needs as many more blanks.
    const char* head;
    // How often repeated is printed; 0 leaves it out, both on the screen and in the sum of
    // lengths.
    int count;
    // One character or empty in the table as it stands, so count is also the number of cells this
    // part covers. A longer string would be counted properly too, as its length is multiplied by
    // count.
    const char* repeated;
    // Ends the run in the same colours and so saves a run of its own. The shadow under a menu band
    // is 24 half blocks and a blank as tail, columns 7 to 31: it lies one column to the right of
    // the band at 6 to 29. Like head and repeated it may be empty but not null, because textLength
    // reads it up to its terminator.
    const char* tail;
};

// The cells between the art's pieces are blanks on black, as the clear
// leaves them.
constexpr int gapFg = 7;
// The gaps are printed and not skipped, since only printing moves the cursor on. A gap run crosses
// the end of a row: 7 blanks are columns 77 to 79 and then 0 to 3 of the next row. The same pair
// of colours serves for the black shadow cells at columns 58 and 63.
constexpr int gapBg = 0;

// The art in screen order, row by row; each row's columns in the comment.
// clang-format off
constexpr TitleRun titleRuns[] = {
    {gapFg, gapBg, "", screenColumns, " ", ""},                  // row 0: blank
    {gapFg, gapBg, "", 5, " ", ""},                              // row 1: 0-4
    {15, 0, RIGHT_HALF, 0, "", ""},                              //   5
    {15, 7, "", 70, UPPER_HALF, ""},                             //   6-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 8, " ", ""},                              //   77-79, row 2: 0-4
    {15, 0, RIGHT_HALF, 0, "", ""},                              //   5
    {7, 0, FULL_BLOCK, 0, "", ""},                               //   6
    {0, 7, TOP_LEFT, 66, HORIZONTAL, ""},                        //   7-73
    {15, 7, TOP_RIGHT " ", 0, "", ""},                           //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 3: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, "", 27, UPPER_HALF, ""},                              //   5-31
    {8, 7, FULL_BLOCK, 5, " ", ""},                              //   32-37
    {0, 7, "PX - Marquenvilder Setup Program    ", 0, "", ""},   //   38-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 4: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 1
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 41, " ", ""},                             //   32-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 5: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, "", 2, " ", ""},                                      //   5-6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF, 0, "", ""},                                //   41
    {0, 1, LOWER_HALF VERTICAL, 11, " ", ""},                    //   42-54
    {9, 1, VERTICAL, 0, "", ""},                                 //   55
    {0, 1, LOWER_HALF, 0, "", ""},                               //   56
    {8, 1, RIGHT_HALF, 0, "", ""},                               //   57
    {7, 0, UPPER_HALF, 0, "", ""},                               //   58
    {7, 7, "", 15, " ", ""},                                     //   59-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 6: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 2
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF " ", 0, "", ""},                            //   41-42
    {0, 1, VERTICAL, 11, " ", ""},                               //   43-54
    {9, 1, VERTICAL " ", 0, "", ""},                             //   55-56
    {8, 1, RIGHT_HALF, 0, "", ""},                               //   57
    {gapFg, gapBg, " ", 0, "", ""},                              //   58 shadow
    {8, 7, "", 15, " ", ""},                                     //   59-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 7: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, "", 2, " ", ""},                                      //   5-6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF " ", 0, "", ""},                            //   41-42
    {0, 1, VERTICAL, 2, " ", ""},                                //   43-45
    {12, 4, LEFT_HALF, 0, "", ""},                               //   46
    {0, 4, LOWER_HALF VERTICAL, 11, " ", ""},                    //   47-59
    {12, 4, VERTICAL, 0, "", ""},                                //   60
    {0, 4, LOWER_HALF, 0, "", ""},                               //   61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {7, 0, UPPER_HALF, 0, "", ""},                               //   63
    {7, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 8: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 3
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF " ", 0, "", ""},                            //   41-42
    {0, 1, BOTTOM_LEFT, 0, "", ""},                              //   43
    {9, 1, "", 2, HORIZONTAL, ""},                               //   44-45
    {12, 4, LEFT_HALF " ", 0, "", ""},                           //   46-47
    {0, 4, VERTICAL, 11, " ", ""},                               //   48-59
    {12, 4, VERTICAL " ", 0, "", ""},                            //   60-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 9: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {3, 0, FULL_BLOCK, 0, "", ""},                               //   5
    {3, 3, " ", 0, "", ""},                                      //   6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF, 2, " ", ""},                               //   41-43
    {0, 1, TOP_LEFT, 0, "", ""},                                 //   44
    {7, 1, LOWER_HALF, 0, "", ""},                               //   45
    {12, 4, LEFT_HALF " ", 0, "", ""},                           //   46-47
    {0, 4, VERTICAL, 11, " ", ""},                               //   48-59
    {12, 4, VERTICAL " ", 0, "", ""},                            //   60-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 10: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 4
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF, 2, " ", ""},                               //   41-43
    {0, 1, VERTICAL, 0, "", ""},                                 //   44
    {7, 1, FULL_BLOCK, 0, "", ""},                               //   45
    {12, 4, LEFT_HALF " ", 0, "", ""},                           //   46-47
    {0, 4, BOTTOM_LEFT, 0, "", ""},                              //   48
    {12, 4, "", 11, HORIZONTAL, BOTTOM_RIGHT " "},               //   49-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 11: 0-3
    {8, 0, FULL_BLOCK, 0, "", ""},                               //   4
    {3, 0, FULL_BLOCK, 0, "", ""},                               //   5
    {3, 3, " ", 0, "", ""},                                      //   6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 8, " ", ""},                              //   32-40
    {9, 1, LEFT_HALF, 2, " ", ""},                               //   41-43
    {0, 1, VERTICAL, 0, "", ""},                                 //   44
    {7, 1, FULL_BLOCK, 0, "", ""},                               //   45
    {12, 4, LEFT_HALF, 2, " ", ""},                              //   46-48
    {0, 4, TOP_LEFT, 0, "", ""},                                 //   49
    {7, 4, "", 8, LOWER_HALF, ""},                               //   50-57
    {0, 4, "", 2, HORIZONTAL, ""},                               //   58-59
    {12, 4, TOP_RIGHT " ", 0, "", ""},                           //   60-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 12: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 5
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 9, " ", ""},                              //   32-41
    {0, 7, "", 4, UPPER_HALF, ""},                               //   42-45
    {12, 4, LEFT_HALF, 2, " ", ""},                              //   46-48
    {0, 4, VERTICAL, 0, "", ""},                                 //   49
    {7, 4, FULL_BLOCK "  ", 5, FULL_BLOCK, "  "},                //   50-59
    {12, 4, VERTICAL " ", 0, "", ""},                            //   60-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 13: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, "", 2, " ", ""},                                      //   5-6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 13, " ", ""},                             //   32-45
    {12, 4, LEFT_HALF, 2, " ", ""},                              //   46-48
    {0, 4, VERTICAL, 0, "", ""},                                 //   49
    {7, 4, FULL_BLOCK LOWER_HALF LOWER_HALF, 5, FULL_BLOCK, "  "},  // 50-59
    {12, 4, VERTICAL " ", 0, "", ""},                            //   60-61
    {8, 4, RIGHT_HALF, 0, "", ""},                               //   62
    {gapFg, gapBg, " ", 0, "", ""},                              //   63 shadow
    {8, 7, "", 10, " ", ""},                                     //   64-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 14: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, " ", 0, "", ""},                                      //   5
    {8, 1, "", 24, " ", ""},                                     //   6-29 band of item 6
    {0, 3, LOWER_HALF " ", 0, "", ""},                           //   30-31
    {8, 7, FULL_BLOCK, 14, " ", ""},                             //   32-46
    {0, 7, "", 17, UPPER_HALF, "          "},                    //   47-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 15: 0-3
    {8, 7, FULL_BLOCK, 0, "", ""},                               //   4
    {8, 3, "", 2, " ", ""},                                      //   5-6
    {0, 3, "", 24, UPPER_HALF, " "},                             //   7-31
    {8, 7, FULL_BLOCK, 41, " ", ""},                             //   32-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 7, " ", ""},                              //   77-79, row 16: 0-3
    {8, 3, FULL_BLOCK, 27, LOWER_HALF, ""},                      //   4-31
    {8, 7, FULL_BLOCK, 41, " ", ""},                             //   32-73
    {15, 7, VERTICAL " ", 0, "", ""},                            //   74-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 8, " ", ""},                              //   77-79, row 17: 0-4
    {15, 0, RIGHT_HALF, 0, "", ""},                              //   5
    {15, 7, " " BOTTOM_LEFT, 66, HORIZONTAL, BOTTOM_RIGHT " "},  //   6-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76
    {gapFg, gapBg, "", 8, " ", ""},                              //   77-79, row 18: 0-4
    {15, 0, RIGHT_HALF, 0, "", ""},                              //   5
    {8, 7, "", 70, LOWER_HALF, ""},                              //   6-75
    {8, 0, LEFT_HALF, 0, "", ""},                                //   76, the last cell
};
// clang-format on

#undef UPPER_HALF
#undef LOWER_HALF
#undef FULL_BLOCK
#undef LEFT_HALF
#undef RIGHT_HALF
#undef HORIZONTAL
#undef VERTICAL
#undef TOP_LEFT
#undef TOP_RIGHT
#undef BOTTOM_LEFT
#undef BOTTOM_RIGHT

// Counts the bytes before the terminator, which are the cells the text covers, as a character of
// code page 437 is one byte. It is written out because std::strlen is not constexpr and the sum is
// needed while compiling.
constexpr int textLength(const char* text) {
    // An empty text gives 0, so the unused parts of a run add nothing.
    int n = 0;
    while (text[n] != 0) n++;
    return n;
}

// The number of cells the whole table prints, for the check below. The check sees only the total:
// a cell too many in one row and one too few in another cancel out and still build, so the column
// comments in the table have to be kept right along with the runs.
constexpr int streamLength() {
    int total = 0;
    // Must follow printRun part by part, or the check no longer measures what is printed. For the
    // run at columns 50 to 59 of row 13 it adds 3 + 5 * 1 + 2 = 10.
    for (const TitleRun& run : titleRuns)
        total += textLength(run.head) + run.count * textLength(run.repeated) + textLength(run.tail);
    return total;
}

// Rows 0 to 17 whole and row 18 up to column 76.
static_assert(streamLength() == 18 * screenColumns + 77, "the art covers 1517 cells");

// Prints one run from wherever the run before it left the cursor. It sets no position, so it can
// only be used in the table's order.
void printRun(const TitleRun& run) {
    // Set anew for each run and before its first character, so that no run depends on the colour
    // left by another. All three parts are printed in it.
    setColor(run.fg, run.bg);
    printText(textOf(run.head));
    // Converted once, ahead of the loop, since the same text goes out up to 70 times.
    Str80 repeated = textOf(run.repeated);
    // Starts at 1, so count passes are made and none when count is 0. A run may pass the end of a
    // row in here: of the 8 blanks after column 76, three finish the row and five begin the next,
    // by the wrap alone.
    for (int i = 1; i <= run.count; i++) printText(repeated);
    printText(textOf(run.tail));
}

}  // namespace

// Sets neither the cursor nor the screen itself: called with the cursor anywhere but at the top
// left, it would paint the whole picture shifted. The last run, 8 on 0 at column 76 of row 18,
// decides the colour and the cursor position that remain.
void drawTitleScreen() {
    // The order matters, since each run starts where the last one stopped. Moving a run within the
    // table moves the cells on the screen.
    for (const TitleRun& run : titleRuns) printRun(run);
}
