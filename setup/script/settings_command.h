// pxsetup --get, --set and --apply: settings read and changed by name from
// a script, each value taking exactly what typing it on its page would give,
// and every change written through the editor's own save.
#pragma once
#include <cstdio>

// Exit codes of the three.
constexpr int settingsDone = 0;
constexpr int settingsFailed = 1;   // a file not read or not written
constexpr int settingsRefused = 2;  // a name, a value or a line refused

// --get NAME [FILE]: the value of the field named name, as the listing shows
// it (a text without its quotes), and a new line, on out. path null: the
// PX.DAT of the current directory.
int printSetting(const char* name, const char* path, std::FILE* out, std::FILE* messages);

// --set NAME=VALUE ... [FILE]: the count assignments, all of them or none.
// create: a missing file is made anew from the empty settings.
int setSettings(const char* const* assignments, int count, const char* path, bool create, std::FILE* messages);

// --apply LISTING [FILE]: every field that a listing in the format of --print
// names, read from listing (named listingName in messages).
int applyListing(std::FILE* listing, const char* listingName, const char* path, bool create, std::FILE* messages);
// The same with the listing read from the file at listingPath, "-" for
// standard input.
int applyListingFile(const char* listingPath, const char* path, bool create, std::FILE* messages);
