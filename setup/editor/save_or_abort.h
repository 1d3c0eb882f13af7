// The last screen: "<S>ave Changes or <A>bort". Ends the program either way.
#pragma once

// "A" or "a" ends without writing; any other key writes PX.DAT and ends the
// program. When PX.DAT was changed by another program since it was read,
// "<O>verwrite or <A>bort" asks first. A save that fails leaves PX.DAT as
// it was, says why and asks again, so that the cause can be mended and the
// save tried once more; "A" then ends with exit code 1 and the reason on
// standard error once the terminal is the user's again.
[[noreturn]] void runSaveOrAbort();
