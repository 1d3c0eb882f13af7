// pxsetup --print: a readable listing of a PX.DAT on standard output, one
// line a field, so that a sysop can read a configuration or diff two.
#pragma once
#include <cstdint>
#include <cstdio>

#include "setup/settings/config.h"

// Lists the settings file at path, or the PX.DAT of the current directory
// (found as the editor finds it) when path is null, on standard output.
// Touches no file. Returns the exit code: 0 when listed, 1 when the file
// cannot be read or the listing cannot be written; a line on standard
// error then says why.
int printListing(const char* path);

// The same, writing the listing to out and the message to messages.
int printListingTo(const char* path, std::FILE* out, std::FILE* messages);

// The value of a field (position 1 to 102, see fields.h) as its line of the
// listing shows it, without the quotes around a text: each code of a text
// as the character that stands for it, a number as "513 (0x0201)".
void writeSettingValue(std::FILE* out, const ConfigRecord& record, int position);


// "pxsetup: cannot read FILE: reason" and the hint, on messages, for the
// settings file at path (null: the PX.DAT of the current directory) that
// the load could not open.
void tellUnreadableConfig(std::FILE* messages, const char* path, const char* hint = "");

// True when the settings file at path (null: the PX.DAT of the current
// directory, found as the load finds it) is an ordinary file, or is not
// there at all, or is a directory: the load then says what is wrong. A
// FIFO, a device or a link to one is refused with "pxsetup: cannot read
// FILE: it is not an ordinary file" on messages. Never waits on the file.
bool isOrdinarySettingsFile(const char* path, std::FILE* messages);
