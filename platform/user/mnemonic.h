// The "&" marks of labels, buttons and menu items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A label's text without its "&" marks ("&&" is a plain "&"); `underline`
// gets the index of the mnemonic character in the result, or -1.
std::string StripMnemonic(std::string_view text, int& underline);
// The mnemonic character of a label, upper-cased, or 0 when it has none.
uint8_t MnemonicOf(std::string_view text);

}  // namespace platform
