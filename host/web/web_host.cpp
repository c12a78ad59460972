#include "host/web/web_host.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contract/cp1252.h"
#include "contract/keyboard.h"

// The page's side (library_web.js).
extern "C" {
void lumo5_canvas(int width, int height);
void lumo5_put(const uint32_t* rgba, int x, int y, int width, int height);
void lumo5_cursor(int visible);
// Returns at the next frame (frame != 0), after `ms` (>= 0), or at input.
void lumo5_sleep(int ms, int frame);
void lumo5_wake();
void lumo5_idle(int idle);
}

namespace host {

namespace {

using platform::InputEvent;

constexpr double kFrameMs = 1000.0 / 60;
constexpr const char* kCanvas = "#screen";

// The one code point a key's name spells, or 0 when it is a name ("Enter").
uint32_t SingleCodePoint(const char* s) {
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    uint32_t cp;
    int n;
    if (u[0] < 0x80) cp = u[0], n = 1;
    else if ((u[0] & 0xE0) == 0xC0) cp = u[0] & 0x1F, n = 2;
    else if ((u[0] & 0xF0) == 0xE0) cp = u[0] & 0x0F, n = 3;
    else if ((u[0] & 0xF8) == 0xF0) cp = u[0] & 0x07, n = 4;
    else return 0;
    for (int i = 1; i < n; ++i) {
        if ((u[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (u[i] & 0x3F);
    }
    return u[n] == 0 ? cp : 0;
}

// The platform's key for a browser key, and the character it types in
// the user's layout: KeyboardEvent.key is that already ("Dead" for a dead
// key, whose own press types nothing).
struct Key {
    uint16_t vk = 0;  // 0: a key the platform does not know (Meta, CapsLock)
    uint8_t ch = 0;
};

Key KeyOf(const EmscriptenKeyboardEvent& e) {
    const bool ctrl = e.ctrlKey && !e.altKey;
    auto typing = [&](uint16_t vk, uint8_t ch) { return Key{vk, platform::FixedCharForKey(vk, ctrl).value_or(ch)}; };
    if (uint16_t vk = platform::VkForKeyName(e.key)) return typing(vk, 0);
    if (std::strcmp(e.key, "Dead") == 0) return {platform::kVkTypedAsText};
    uint32_t cp = SingleCodePoint(e.key);
    if (cp == 0) return {};
    const int c = platform::UnicodeToCp1252(cp);
    // Letters and digits are their keys whatever the modifiers (Alt+K,
    // Ctrl+C, Caps Lock).
    if (cp >= 'a' && cp <= 'z') return typing(static_cast<uint16_t>('A' + (cp - 'a')), static_cast<uint8_t>(c));
    if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) return typing(static_cast<uint16_t>(cp), static_cast<uint8_t>(c));
    if (c < 0) return {};
    // A character whose US key, with the Shift as it is held, types it.
    auto stroke = platform::KeyForChar(static_cast<uint8_t>(c));
    const uint16_t vk = stroke && stroke->shift == static_cast<bool>(e.shiftKey) ? stroke->vk : platform::kVkTypedAsText;
    return typing(vk, static_cast<uint8_t>(c));
}

}  // namespace

WebHost::WebHost(int64_t clock_start, int width, int height)
    : clock_start_(clock_start), start_ms_(emscripten_get_now()), width_(width), height_(height),
      mouse_x_(width / 2), mouse_y_(height / 2) {
    frame_end_ = kFrameMs;
    lumo5_canvas(width, height);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnKey);
    emscripten_set_mousedown_callback(kCanvas, this, true, OnMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnMouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnMouse);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnFocus);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnFocus);
}

WebHost::~WebHost() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_mousedown_callback(kCanvas, nullptr, true, nullptr);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    lumo5_cursor(1);
}

double WebHost::Elapsed() const { return emscripten_get_now() - start_ms_; }

uint32_t WebHost::Now() { return std::max(now_, static_cast<uint32_t>(Elapsed())); }

void WebHost::Take(const InputEvent& ev) {
    queue_.push_back(ev);
    lumo5_wake();
}

EM_BOOL WebHost::OnKey(int type, const EmscriptenKeyboardEvent* e, void* self) {
    auto* host = static_cast<WebHost*>(self);
    // The browser keeps its own reload, tabs, full screen and tools.
    const bool browsers = std::strcmp(e->key, "F5") == 0 || std::strcmp(e->key, "F11") == 0 ||
                          std::strcmp(e->key, "F12") == 0 || e->metaKey ||
                          (e->ctrlKey && !e->altKey && SingleCodePoint(e->key) > ' ');
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (std::strcmp(e->key, "AltGraph") == 0) {
        for (const InputEvent& k : platform::AltGrKeystrokes(down)) host->Take(k);
        return true;
    }
    Key k = KeyOf(*e);
    if (!k.vk) return false;
    InputEvent ev;
    ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    ev.vk = k.vk;
    if (down) ev.ch = k.ch;
    host->Take(ev);
    // A dead key's default is the browser's: the next key's character made with it.
    return !browsers && std::strcmp(e->key, "Dead") != 0;
}

EM_BOOL WebHost::OnMouse(int type, const EmscriptenMouseEvent* e, void* self) {
    auto* host = static_cast<WebHost*>(self);
    // The canvas is scaled by the page's style only: its CSS size to its
    // pixels. Relative to the canvas whatever element the event came to.
    double css_w = 0, css_h = 0;
    emscripten_get_element_css_size(kCanvas, &css_w, &css_h);
    if (css_w <= 0 || css_h <= 0) return false;
    double left = EM_ASM_DOUBLE({ return document.getElementById('screen').getBoundingClientRect().left; });
    double top = EM_ASM_DOUBLE({ return document.getElementById('screen').getBoundingClientRect().top; });
    int x = static_cast<int>(std::floor((e->clientX - left) * host->width_ / css_w));
    int y = static_cast<int>(std::floor((e->clientY - top) * host->height_ / css_h));
    x = std::clamp(x, 0, host->width_ - 1);
    y = std::clamp(y, 0, host->height_ - 1);
    if (x != host->mouse_x_ || y != host->mouse_y_) {
        host->mouse_x_ = x, host->mouse_y_ = y;
        InputEvent move;
        move.kind = InputEvent::Kind::MouseMove;
        move.x = x, move.y = y;
        host->Take(move);
    }
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) return false;
    InputEvent ev;
    ev.kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    ev.button = e->button == 2 ? InputEvent::Button::Right
                : e->button == 1 ? InputEvent::Button::Middle
                                 : InputEvent::Button::Left;
    host->Take(ev);
    return type == EMSCRIPTEN_EVENT_MOUSEDOWN;
}

EM_BOOL WebHost::OnFocus(int type, const EmscriptenFocusEvent*, void* self) {
    InputEvent ev;
    ev.kind = type == EMSCRIPTEN_EVENT_BLUR ? InputEvent::Kind::FocusLost : InputEvent::Kind::FocusGained;
    static_cast<WebHost*>(self)->Take(ev);
    return false;
}

std::optional<InputEvent> WebHost::Poll() {
    if (queue_.empty()) return std::nullopt;
    InputEvent ev = queue_.front();
    queue_.pop_front();
    return ev;
}

std::optional<InputEvent> WebHost::Wait(std::optional<uint32_t> deadline) {
    for (;;) {
        if (auto ev = Poll()) return ev;
        const double elapsed = Elapsed();
        if (deadline && *deadline <= std::max(frame_end_, elapsed)) {
            now_ = std::max(now_, *deadline);
            return std::nullopt;
        }
        Show();
        lumo5_idle(!deadline);
        const double ms = deadline ? std::ceil(*deadline - elapsed) : -1;
        lumo5_sleep(static_cast<int>(ms), deadline && ms <= kFrameMs);
        lumo5_idle(0);
        frame_end_ = Elapsed() + kFrameMs;
    }
}

void WebHost::Present(const platform::Surface& screen, std::span<const platform::Rect> changed) {
    if (frozen_) return;
    // The first picture is the whole screen; after it, what changed.
    if (!screen_) pending_.Union(screen.Bounds());
    screen_ = &screen;
    for (const platform::Rect& r : changed) pending_.Union(r);
}

void WebHost::Show() {
    if (!screen_ || frozen_) return;
    for (const platform::Rect& r : pending_.Rects()) {
        const int w = r.Width(), h = r.Height();
        rgba_.resize(static_cast<size_t>(w) * h);
        uint32_t* out = rgba_.data();
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* row = screen_->Row(y) + r.left;
            // 0x00RRGGBB to the canvas's bytes R, G, B, A.
            for (int x = 0; x < w; ++x, ++out) {
                const uint32_t p = row[x];
                *out = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
            }
        }
        lumo5_put(rgba_.data(), r.left, r.top, w, h);
    }
    pending_.Clear();
}

void WebHost::WarpCursor(int x, int y) {
    // The browser cannot move the pointer: the next real move tells where it is.
    mouse_x_ = x, mouse_y_ = y;
}

void WebHost::ShowCursor(bool visible) { lumo5_cursor(visible); }

}  // namespace host
