#include "contract/keyboard.h"

namespace platform {

namespace {
struct Punct {
    uint16_t vk;
    char plain, shifted;
};
constexpr Punct kPunct[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
    {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";
}  // namespace

std::optional<KeyStroke> KeyForChar(uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') return KeyStroke{static_cast<uint16_t>(ch - 'a' + 'A'), false};
    if (ch >= 'A' && ch <= 'Z') return KeyStroke{ch, true};
    if (ch >= '0' && ch <= '9') return KeyStroke{ch, false};
    for (int d = 0; d < 10; ++d)
        if (kShiftedDigits[d] == ch) return KeyStroke{static_cast<uint16_t>('0' + d), true};
    for (const Punct& p : kPunct) {
        if (p.plain == ch) return KeyStroke{p.vk, false};
        if (p.shifted == ch) return KeyStroke{p.vk, true};
    }
    switch (ch) {
        case ' ': return KeyStroke{VK_SPACE, false};
        case '\t': return KeyStroke{VK_TAB, false};
        case '\r':
        case '\n': return KeyStroke{VK_RETURN, false};
        default: return std::nullopt;
    }
}

uint8_t CharForKey(uint16_t vk, bool shift, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<uint8_t>(vk - 'A' + 1);
        return static_cast<uint8_t>(shift ? vk : vk - 'A' + 'a');
    }
    if (ctrl) return vk == VK_BACK ? 0x7F : 0;
    if (vk >= '0' && vk <= '9') return static_cast<uint8_t>(shift ? kShiftedDigits[vk - '0'] : vk);
    for (const Punct& p : kPunct)
        if (p.vk == vk) return static_cast<uint8_t>(shift ? p.shifted : p.plain);
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return '\r';
        case VK_BACK: return 0x08;
        case VK_TAB: return '\t';
        case VK_ESCAPE: return 0x1B;
        default: return 0;
    }
}

}  // namespace platform
