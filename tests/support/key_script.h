// Keys for the scripted keyboard written as text: every character is typed
// as it stands, and a name in braces is a special key: {Esc}, {Enter},
// {Tab}, {BS}, {Ctrl+A} to {Ctrl+Z}, an extended key by its name in the
// PC's table (platform/text/pc_keys.h: {Down}, {F2}, {Shift+Tab}, {Alt+N}...),
// or {ExtN} for the extended key of scan code N. For example
// "abc{BS}{Down}{F2}{Esc}".
#pragma once
#include <string>

void pressScript(const std::string& script);
