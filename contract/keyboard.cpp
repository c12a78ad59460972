/*
 * Translates between characters, the platform's virtual keys and the key names of X, USB and
 * browsers, using constant tables and no changing state. Letters and digits are their own key
 * codes, so they are computed; punctuation and the keys without a character are looked up in
 * kPunct and kNamed. KeyForChar and CharForKey read the same US layout in opposite directions, and
 * VkForKeysym falls back on VkForBaseChar, which in turn asks KeyForChar. The last two functions
 * build fixed sequences of key events.
 */
#include "contract/keyboard.h"

#include <charconv>
#include <utility>

namespace platform {

namespace {
// A punctuation key with what it types without and with Shift; KeyForChar searches by character,
// CharForKey by key.
struct Punct {
    uint16_t vk;
    char plain, shifted;
};
constexpr Punct kPunct[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
    {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};
// Indexed by the digit, so it starts with the ')' of key 0: index 2 is '@', typed by Shift+2.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The keys that type no character, by the names the hosts' libraries give
// them: X keysym, USB HID usage, the browser's KeyboardEvent.key (0 or
// none: no key of that naming).
struct NamedKey {
    uint16_t vk;
    uint32_t keysym, usb;
    const char* dom;
};
// Several rows may share a virtual key, such as the left and right Shift, but a keysym, a nonzero
// usage or a browser name stands in one row only. The order of rows therefore doesn't affect a
// lookup.
constexpr NamedKey kNamed[] = {
    {VK_RETURN, 0xFF0D, 0x28, "Enter"},      // Return
    {VK_RETURN, 0xFF8D, 0x58, nullptr},      // KP_Enter
    {VK_ESCAPE, 0xFF1B, 0x29, "Escape"},     // Escape
    {VK_BACK, 0xFF08, 0x2A, "Backspace"},    // BackSpace
    {VK_TAB, 0xFF09, 0x2B, "Tab"},           // Tab
    {VK_TAB, 0xFE20, 0, nullptr},            // ISO_Left_Tab (Shift+Tab)
    {VK_SPACE, 0x0020, 0x2C, " "},           // space
    {VK_DELETE, 0xFFFF, 0x4C, "Delete"},     // Delete
    {VK_INSERT, 0xFF63, 0x49, "Insert"},     // Insert
    {VK_HOME, 0xFF50, 0x4A, "Home"},         // Home
    {VK_END, 0xFF57, 0x4D, "End"},           // End
    {VK_PRIOR, 0xFF55, 0x4B, "PageUp"},      // Prior (Page Up)
    {VK_NEXT, 0xFF56, 0x4E, "PageDown"},     // Next (Page Down)
    {VK_LEFT, 0xFF51, 0x50, "ArrowLeft"},    // Left
    {VK_UP, 0xFF52, 0x52, "ArrowUp"},        // Up
    {VK_RIGHT, 0xFF53, 0x4F, "ArrowRight"},  // Right
    {VK_DOWN, 0xFF54, 0x51, "ArrowDown"},    // Down
    {VK_SHIFT, 0xFFE1, 0xE1, "Shift"},       // Shift_L
    {VK_SHIFT, 0xFFE2, 0xE5, nullptr},       // Shift_R
    {VK_CONTROL, 0xFFE3, 0xE0, "Control"},   // Control_L
    {VK_CONTROL, 0xFFE4, 0xE4, nullptr},     // Control_R
    {VK_MENU, 0xFFE9, 0xE2, "Alt"},          // Alt_L
    {VK_MENU, 0xFFEA, 0xE6, nullptr},        // Alt_R
    {VK_MENU, 0xFFE7, 0, nullptr},           // Meta_L (the browser's "Meta" is the Windows key: its own)
    {VK_MENU, 0xFFE8, 0, nullptr},           // Meta_R
};
// F1-F12 run on in both namings.
constexpr uint32_t kKeysymF1 = 0xFFBE, kUsbF1 = 0x3A;
}  // namespace

std::optional<KeyStroke> KeyForChar(uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') return KeyStroke{static_cast<uint16_t>(ch - 'a' + 'A'), false};
    if (ch >= 'A' && ch <= 'Z') return KeyStroke{ch, true};
    if (ch >= '0' && ch <= '9') return KeyStroke{ch, false};
    // The bound of 10 leaves out the string's closing NUL, so character 0 matches no key.
    for (int d = 0; d < 10; ++d)
        if (kShiftedDigits[d] == ch) return KeyStroke{static_cast<uint16_t>('0' + d), true};
    for (const Punct& p : kPunct) {
        if (p.plain == ch) return KeyStroke{p.vk, false};
        if (p.shifted == ch) return KeyStroke{p.vk, true};
    }
    switch (ch) {
        case ' ': return KeyStroke{VK_SPACE, false};
        case '\t': return KeyStroke{VK_TAB, false};
        // Both line ends map to Enter, but CharForKey gives back only '\r'.
        case '\r':
        case '\n': return KeyStroke{VK_RETURN, false};
        default: return std::nullopt;
    }
}

namespace {

// The characters of the keys that type one whatever the layout.
std::optional<uint8_t> CharOfFixedKey(uint16_t vk) {
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return '\r';
        case VK_BACK: return 0x08;
        case VK_TAB: return '\t';
        case VK_ESCAPE: return 0x1B;
        default: return std::nullopt;
    }
}

}  // namespace

uint8_t CharForKey(uint16_t vk, bool shift, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        // Shift makes no difference with Ctrl held: Ctrl+C is 'C' - 'A' + 1 = 3 either way.
        if (ctrl) return static_cast<uint8_t>(vk - 'A' + 1);
        return static_cast<uint8_t>(shift ? vk : vk - 'A' + 'a');
    }
    // Must come before the digits and punctuation, which would otherwise type their plain
    // characters with Ctrl held.
    if (ctrl) return vk == VK_BACK ? 0x7F : 0;
    if (vk >= '0' && vk <= '9') return static_cast<uint8_t>(shift ? kShiftedDigits[vk - '0'] : vk);
    for (const Punct& p : kPunct)
        if (p.vk == vk) return static_cast<uint8_t>(shift ? p.shifted : p.plain);
    // These keys ignore Shift: Shift+Tab still types a tab.
    return CharOfFixedKey(vk).value_or(0);
}

// The result has two kinds of nothing: 0 says that the key types no character, none says that the
// layout has to decide. With Ctrl held there is always a value, so a digit gives 0 then, but none
// without Ctrl.
std::optional<uint8_t> FixedCharForKey(uint16_t vk, bool ctrl) {
    if (ctrl) return CharForKey(vk, false, true);
    if (auto ch = CharOfFixedKey(vk)) return ch;
    if (vk >= VK_F1 && vk < VK_F1 + 12) return 0;
    // Space, Enter and the like have returned their characters above, so a match here is a key
    // such as Delete or Shift.
    for (const NamedKey& k : kNamed)
        if (k.vk == vk) return 0;
    return std::nullopt;
}

uint16_t VkForBaseChar(uint32_t ch) {
    if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>('A' + (ch - 'a'));
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<uint16_t>(ch);
    // KeyForChar has no entry for Escape, Backspace or Delete, so the control characters are
    // settled here.
    switch (ch) {
        case '\r': return VK_RETURN;
        case 0x1B: return VK_ESCAPE;
        case 0x08: return VK_BACK;
        case '\t': return VK_TAB;
        case ' ': return VK_SPACE;
        case 0x7F: return VK_DELETE;
        default: break;
    }
    if (ch > 0x20 && ch < 0x7F) {
        // Only an unshifted match names the key: ';' gives 0xBA, but '!' needs Shift on the US
        // layout and ends as kVkTypedAsText. The range check above keeps the cast from cutting a
        // larger code point down to an ASCII one.
        auto stroke = KeyForChar(static_cast<uint8_t>(ch));
        if (stroke && !stroke->shift) return stroke->vk;
    }
    return kVkTypedAsText;
}

// F1 to F12 are computed, as kNamed has no rows for them: 0xFFC2 is 4 past kKeysymF1 and gives F5.
// An AltGr keysym ends as kVkTypedAsText, like an unknown one, so only IsAltGrKeysym can tell it
// apart.
uint16_t VkForKeysym(uint32_t keysym) {
    if (keysym >= kKeysymF1 && keysym < kKeysymF1 + 12) return static_cast<uint16_t>(VK_F1 + (keysym - kKeysymF1));
    for (const NamedKey& k : kNamed)
        if (k.keysym == keysym) return k.vk;
    // Latin-1's keysyms are its characters.
    return keysym < 0x100 ? VkForBaseChar(keysym) : kVkTypedAsText;
}

bool IsAltGrKeysym(uint32_t keysym) { return keysym == 0xFE03 || keysym == 0xFF7E; }  // ISO_Level3_Shift, Mode_switch

uint16_t VkForUsbUsage(uint32_t usage) {
    if (usage >= kUsbF1 && usage < kUsbF1 + 12) return static_cast<uint16_t>(VK_F1 + (usage - kUsbF1));
    // Usage 0 marks rows without a USB key; without the test for it, a usage of 0 would match the
    // ISO_Left_Tab row and come back as Tab.
    for (const NamedKey& k : kNamed)
        if (k.usb != 0 && k.usb == usage) return k.vk;
    return kVkTypedAsText;
}

uint16_t VkForKeyName(std::string_view name) {
    if (name.size() > 1 && name[0] == 'F') {
        const char* end = name.data() + name.size();
        int n = 0;
        auto [at, error] = std::from_chars(name.data() + 1, end, n);
        // The number must fill the rest of the name and lie in range: "F5" gives F5, while "F13"
        // and "F1x" go on to the table, match nothing and give 0.
        if (error == std::errc() && at == end && n >= 1 && n <= 12) return static_cast<uint16_t>(VK_F1 + (n - 1));
    }
    // Rows without a browser name hold a null pointer, which must not reach the comparison. Case
    // counts: "enter" is not "Enter".
    for (const NamedKey& k : kNamed)
        if (k.dom && name == k.dom) return k.vk;
    return 0;
}

std::array<InputEvent, 4> CloseKeystrokes() {
    std::array<InputEvent, 4> keys{};
    const std::pair<InputEvent::Kind, uint16_t> strokes[] = {{InputEvent::Kind::KeyDown, VK_MENU},
                                                             {InputEvent::Kind::KeyDown, VK_F4},
                                                             {InputEvent::Kind::KeyUp, VK_F4},
                                                             {InputEvent::Kind::KeyUp, VK_MENU}};
    // The other fields keep their defaults, so ch is 0 and the F4 press carries no character.
    for (size_t i = 0; i < keys.size(); ++i) keys[i].kind = strokes[i].first, keys[i].vk = strokes[i].second;
    return keys;
}

std::array<InputEvent, 2> AltGrKeystrokes(bool down) {
    std::array<InputEvent, 2> keys{};
    const InputEvent::Kind kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    keys[0].kind = keys[1].kind = kind;
    // The release mirrors the press: Ctrl goes down first and comes up last, so Alt is never down
    // without it.
    keys[0].vk = down ? VK_CONTROL : VK_MENU;
    keys[1].vk = down ? VK_MENU : VK_CONTROL;
    return keys;
}

}  // namespace platform
