// Code page 1252, the platform's character set, and the conversions a host
// needs at its edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The capital of a code page 1252 small letter; every other byte unchanged.
uint8_t UpperCp1252(uint8_t c);
// Equal without regard to letter case, as lstrcmpi decides it.
bool EqualNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 like lstrcmpi.
int CompareNoCase(std::string_view a, std::string_view b);

// UTF-8 to code page 1252; characters that it lacks are dropped.
std::string Utf8ToCp1252(std::string_view utf8);
// One Unicode code point to code page 1252, or -1.
int UnicodeToCp1252(uint32_t cp);
uint32_t Cp1252ToUnicode(uint8_t c);

// What a user typed, for a one-line message: in single quotes, with each
// byte that a terminal would act on or that is not UTF-8 written as an
// escape (\n, \t, \r, \\, \', \xNN), so that the message stays one line
// and shows exactly what was typed.
std::string Echo(std::string_view typed);

}  // namespace platform
