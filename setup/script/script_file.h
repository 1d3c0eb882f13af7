// The settings file of --print, --get, --set and --apply: found and read
// once, and the message when it cannot be read.
#pragma once
#include <cstdio>

#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"

// The file found (findSettingsFile) read into record. False, with "pxsetup: cannot read
// FILE: reason" and hint on messages, when it cannot be read; missing then
// tells whether there was no file at all (--create makes one).
bool readScriptSettings(SettingsFile& file, ConfigRecord& record, std::FILE* messages, const char* hint, bool& missing);
// The same message for a load that failed.
void tellUnreadableConfig(std::FILE* messages, const SettingsFile& file, const LoadResult& load, const char* hint = "");
