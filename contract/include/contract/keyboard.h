// The US keyboard layout: which key types a character, and which character
// a key types.
#pragma once

#include <cstdint>
#include <optional>

#include "win16/vkeys.h"

namespace platform {

struct KeyStroke {
    uint16_t vk;
    bool shift;
};

// The key (and Shift) that types a code page 1252 character, if any.
std::optional<KeyStroke> KeyForChar(uint8_t ch);
// The character a key types with the given modifiers, or 0.
uint8_t CharForKey(uint16_t vk, bool shift, bool ctrl);

}  // namespace platform
