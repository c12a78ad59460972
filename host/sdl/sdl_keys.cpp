// The SDL host's keyboard: SDL's keys as the platform's virtual keys (the
// US layout), and typed characters of keys that layout lacks.
#include <SDL.h>

#include "contract/cp1252.h"
#include "contract/keyboard.h"
#include "host/sdl/sdl_host.h"

namespace host {

using platform::InputEvent;

namespace {

// SDL's key codes are what the key types (in the user's layout), or for a
// key that types nothing its scancode, a USB usage, with a mark.
uint16_t VkFromSdl(const SDL_Keysym& k) {
    if (k.sym & SDLK_SCANCODE_MASK) return platform::VkForUsbUsage(static_cast<uint32_t>(k.sym & ~SDLK_SCANCODE_MASK));
    return k.sym > 0 ? platform::VkForBaseChar(static_cast<uint32_t>(k.sym)) : platform::kVkTypedAsText;
}

}  // namespace

void SdlHost::TakeKey(const SDL_Event& e, bool after_translated_press) {
    InputEvent ev;
    if (e.type == SDL_TEXTINPUT) {
        // Only characters of keys the US layout lacks; the others come from
        // translating their keys, and SDL gives their text right after
        // their press. A text with no press before it is of a key SDL does
        // not know (one a typing tool maps for a moment), or one an input
        // method composed.
        if (!text_pending_ && after_translated_press) return;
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
    if (ev.vk == platform::kVkTypedAsText && e.type == SDL_KEYDOWN) text_pending_ = true;
    after_translated_press_ = e.type == SDL_KEYDOWN && ev.vk != platform::kVkTypedAsText;
    queue_.push_back(ev);
}

}  // namespace host
