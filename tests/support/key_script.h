// Keys for the scripted keyboard written as text: every character is typed
// as it stands, and a name in braces is an extended or special key, such as
// "abc{BS}{Down}{F2}{Esc}".
#pragma once
#include <string>

void pressScript(const std::string& script);
