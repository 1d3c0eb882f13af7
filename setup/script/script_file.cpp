/*
 * Loads the settings file for the script commands, reports a failure in one line and hands the
 * result back for the caller to act on.
 */
#include "setup/script/script_file.h"

#include <cerrno>

#include "platform/text/shown_name.h"

void tellUnreadableConfig(std::FILE* messages, const SettingsFile& file, const LoadResult& load, const char* hint) {
    std::fputs("pxsetup: cannot read ", messages);
    writeShownName(messages, file.shown);
    // The reason may name the file (a link not followed) too.
    std::fputs(": ", messages);
    writeShownName(messages, load.reason);
    std::fprintf(messages, "%s\n", hint);
}

LoadResult readScriptSettings(SettingsFile& file, ConfigRecord& record, std::FILE* messages, const char* hint) {
    // Emptied first, so nothing the record held before survives a failed load.
    record = ConfigRecord{};
    LoadResult load = loadConfig(file, record);
    if (hasFailed(load) && messages != nullptr)
        tellUnreadableConfig(messages, file, load, load.error == ENOENT ? hint : "");
    return load;
}
