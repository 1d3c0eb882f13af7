// The last screen: "<S>ave Changes or <A>bort". Ends the program either way.
#pragma once

// "A" or "a" ends without writing; any other key writes PX.DAT. A save that
// fails leaves PX.DAT as it was, says why once the terminal is the user's
// again, and ends with exit code 1.
[[noreturn]] void runSaveOrAbort();
