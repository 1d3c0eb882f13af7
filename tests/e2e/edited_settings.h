// The settings file and the texts of the end-to-end tests of a session's
// edits: a PX.DAT whose SLMAIL path is edited on the path page, and the
// screens that the tests wait for.
#pragma once
#include <string>

#include "tests/support/px_dat.h"

inline const char* const menuItem6 = "[6] Exit DI-Zived";
inline const char* const saveQuestion = "<S>ave Changes or <A>bort";

// A PX.DAT whose first field, the SLMAIL path, is slmail; every other text
// empty, the integers 7 and 9.
inline std::string pxDatWithSlmail(const std::string& slmail) { return pxDatBytes({{"slmailPath", slmail}}, 7, 9); }
inline const std::string before = pxDatWithSlmail("C:\\SLMAIL");
// What the tests type on the path page: "x" at the end of the SLMAIL path,
// entered as a capital.
inline const std::string edited = pxDatWithSlmail("C:\\SLMAILX");
