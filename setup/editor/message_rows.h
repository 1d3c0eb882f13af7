// A message about a file on the text screen, whole: the file's name as the
// screen shows names, then what is said of it (" was not saved: " and the
// reason). What is said is never cut; the name gives way.
//
// The rows are code page 437, as the cells hold it: each character of the
// name and the text as the code whose glyph it is, '?' for one that shows
// as '?' in any message (a control code, a byte that is not UTF-8) or that
// code page 437 lacks.
//
// The name is shortened only when the message does not fit a row of 80
// columns: "..." and the name's end, so that the file name stays. The end
// kept starts at a "/" where one lets it (".../node1/PX.DAT": whole names
// of directories), else it is the file name's last characters. Three full
// stops, because the screen has no ellipsis: code page 437 lacks U+2026,
// and a cell shows only its glyphs.
//
// One row when what is said leaves the name at least 16 columns (".../"
// and a DOS file name of 8.3 whole): the name takes the room left. Else
// the name is cut to those 16 and the message goes on over rows of their
// own, broken at a space past the middle of the row where there is one.
#pragma once

#include "common/str80.h"

// The most rows a message takes: the longest reason after the shortest
// name, broken no earlier than at the middle of each row.
constexpr int messageRowsMost = 8;

struct MessageRows {
    int count;
    Str80 rows[messageRowsMost];
};

// name and said: NUL-terminated UTF-8, said of at most 300 bytes (a
// failure's reason and the words before it).
MessageRows messageRows(const char* name, const char* said);
