// The command line of pxsetup: the editor on a PX.DAT, --print, --get,
// --set and --apply for scripts, --help and --version.
#pragma once

// Reads the command line and runs what it asks for but the editor: the
// exit code. runEditor: the editor is to run instead (on editFile, null
// for the PX.DAT of the current directory); the exit code is then 0.
int runCommandLine(int argc, char** argv, bool& runEditor, const char*& editFile);
