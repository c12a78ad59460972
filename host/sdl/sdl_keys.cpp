// The SDL host's keyboard: SDL's keys as the platform's virtual keys (the
// US layout), and typed characters of keys that layout lacks.
#include <SDL.h>

#include "contract/cp1252.h"
#include "contract/keyboard.h"
#include "host/sdl/sdl_host.h"

namespace host {

using platform::InputEvent;

namespace {

constexpr uint16_t kNoUsKey = 0xE5;  // a key whose character comes as text, not by translation

uint16_t VkFromSdl(const SDL_Keysym& k) {
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z) return static_cast<uint16_t>('A' + (c - SDLK_a));
    if (c >= SDLK_0 && c <= SDLK_9) return static_cast<uint16_t>('0' + (c - SDLK_0));
    if (c >= SDLK_F1 && c <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (c - SDLK_F1));
    switch (c) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_HOME: return VK_HOME;
        case SDLK_END: return VK_END;
        case SDLK_PAGEUP: return 0x21;
        case SDLK_PAGEDOWN: return 0x22;
        case SDLK_INSERT: return 0x2D;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: break;
    }
    if (c > 0 && c < 0x7F) {
        auto stroke = platform::KeyForChar(static_cast<uint8_t>(c));
        if (stroke && !stroke->shift) return stroke->vk;
    }
    return kNoUsKey;
}

}  // namespace

void SdlHost::TakeKey(const SDL_Event& e) {
    InputEvent ev;
    if (e.type == SDL_TEXTINPUT) {
        // Only characters of keys the US layout lacks; the others come from
        // translating their keys.
        if (!text_pending_) return;
        text_pending_ = false;
        for (char c : platform::Utf8ToCp1252(e.text.text)) {
            ev.kind = InputEvent::Kind::Char;
            ev.ch = static_cast<uint8_t>(c);
            queue_.push_back(ev);
        }
        return;
    }
    ev.kind = e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    ev.vk = VkFromSdl(e.key.keysym);
    if (ev.vk == kNoUsKey && e.type == SDL_KEYDOWN) text_pending_ = true;
    queue_.push_back(ev);
}

}  // namespace host
