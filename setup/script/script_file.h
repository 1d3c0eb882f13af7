// The settings file of --print, --get, --set and --apply: found and read
// once, and the message when it cannot be read.
#pragma once
#include <cstdio>

#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"

// The file found (findSettingsFile) read into record. The load's failure,
// with "pxsetup: cannot read FILE: reason" on messages (unless null) and
// hint when there was no file at all (ENOENT), when it cannot be read.
LoadResult readScriptSettings(SettingsFile& file, ConfigRecord& record, std::FILE* messages, const char* hint);
// The same message for a load that failed.
void tellUnreadableConfig(std::FILE* messages, const SettingsFile& file, const LoadResult& load, const char* hint = "");
