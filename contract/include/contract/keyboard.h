// The US keyboard layout: which key types a character, and which character
// a key types; and the platform's virtual keys for what the hosts' input
// libraries report, in one table for them all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/host.h"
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

// What a key types whatever the layout, given whether Ctrl (without Alt)
// is held: with Ctrl a letter its control character, Backspace 0x7F, any
// other key nothing; without it Space, Enter, Escape, Backspace and Tab
// their characters and the other keys that type none (F1, Shift) nothing.
// None: what the layout types (a host's press of a character key).
std::optional<uint8_t> FixedCharForKey(uint16_t vk, bool ctrl);

// The key a host reports for a key that types a character the US layout
// has no key for (or none: a dead key).
constexpr uint16_t kVkTypedAsText = 0xE5;

// The virtual key of a key by what it types unshifted in the user's layout
// (a Unicode character: the US key that types it, letters in either case),
// as the platform's own layout names it; kVkTypedAsText for a character
// the US layout lacks. The control
// characters of Enter, Escape, Backspace, Tab and Delete are their keys.
uint16_t VkForBaseChar(uint32_t ch);
// The virtual key of a key by its X keysym (libxkbcommon, Xlib): the keys
// that type no character by name, the others by their character. AltGr
// (ISO_Level3_Shift, Mode_switch) has none: see IsAltGrKeysym.
uint16_t VkForKeysym(uint32_t keysym);
// Whether a keysym is AltGr, the key that picks a layout's third level.
bool IsAltGrKeysym(uint32_t keysym);
// The virtual key of a key that types no character by its USB HID usage
// (SDL's scancodes, which its key codes of those keys carry); any other
// key is kVkTypedAsText, as an unknown keysym is.
uint16_t VkForUsbUsage(uint32_t usage);
// The virtual key of a key by the name a browser gives it
// (KeyboardEvent.key: what the key means in the user's layout, as a keysym
// does): Space and the keys that type no character, F1-F12 among them; 0
// for any other character and for keys the platform lacks (Meta, CapsLock).
uint16_t VkForKeyName(std::string_view name);

// What a window manager's close button stands for: Alt+F4, pressed and let go.
std::array<InputEvent, 4> CloseKeystrokes();
// AltGr as the platform knows it, Ctrl and Alt held together: its press is
// both keys going down (Ctrl first), its release both going up (Alt
// first, so that no menu mode starts). It types with them held, fires no
// mnemonic.
std::array<InputEvent, 2> AltGrKeystrokes(bool down);

}  // namespace platform
