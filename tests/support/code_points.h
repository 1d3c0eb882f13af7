// The code points of a UTF-8 text, for tests that read what a program
// wrote for a terminal or a listing: one a character, in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint32_t> codePointsOf(const std::string& utf8);
