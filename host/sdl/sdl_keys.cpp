// The SDL host's keyboard: SDL's keys as the platform's virtual keys, each
// press with the character it types in the user's layout (SDL's text of
// it), AltGr as the platform's Ctrl and Alt.
#include <SDL.h>
#include <X11/XKBlib.h>

#include <string>
#include <utility>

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

// The text SDL queued right after a press, which is what the press typed
// (SDL sends both from the one X event): taken out of SDL's queue.
std::string TextOfPress() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return {};
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return platform::Utf8ToCp1252(next.text.text);
}

}  // namespace

// SDL names AltGr as right Alt: the X event it came from says which it is.
void SdlHost::TakeXKey(const void* xevent) {
    const XKeyEvent& k = static_cast<const XEvent*>(xevent)->xkey;
    const KeySym sym = XkbKeycodeToKeysym(k.display, static_cast<KeyCode>(k.keycode), XkbGroupForCoreState(k.state), 0);
    x_key_altgr_ = platform::IsAltGrKeysym(static_cast<uint32_t>(sym));
}

void SdlHost::TakeKey(const SDL_Event& e) {
    InputEvent ev;
    if (e.type == SDL_TEXTINPUT) {
        // Text with no press before it: of a key SDL does not know (one a
        // typing tool maps for a moment), or what an input method composed.
        for (char c : platform::Utf8ToCp1252(e.text.text)) {
            ev.kind = InputEvent::Kind::Char;
            ev.ch = static_cast<uint8_t>(c);
            queue_.push_back(ev);
        }
        return;
    }
    const bool down = e.type == SDL_KEYDOWN;
    if (e.key.keysym.scancode == SDL_SCANCODE_RALT && std::exchange(x_key_altgr_, false)) {
        for (const InputEvent& key : platform::AltGrKeystrokes(down)) queue_.push_back(key);
        return;
    }
    ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    ev.vk = VkFromSdl(e.key.keysym);
    std::string rest;
    if (down) {
        // SDL sends no text with Ctrl; none for a dead key's own press.
        rest = TextOfPress();
        const Uint16 mod = e.key.keysym.mod;
        const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
        if (auto fixed = platform::FixedCharForKey(ev.vk, ctrl && !alt)) {
            ev.ch = *fixed;
            rest.clear();
        } else if (!rest.empty()) {
            ev.ch = static_cast<uint8_t>(rest[0]);
            rest.erase(0, 1);
        } else if (alt) {
            // Alt and a letter: its mnemonic, should the text not come.
            ev.ch = platform::CharForKey(ev.vk, mod & KMOD_SHIFT, false);
        }
    }
    queue_.push_back(ev);
    // A dead key that combined with nothing: both its characters.
    for (char c : rest) {
        InputEvent ch;
        ch.kind = InputEvent::Kind::Char;
        ch.ch = static_cast<uint8_t>(c);
        queue_.push_back(ch);
    }
}

}  // namespace host
