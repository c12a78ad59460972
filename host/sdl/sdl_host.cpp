#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/common/signals.h"
#include "host/sdl/displays.h"
#include "host/x11/x11_capture.h"
#include "contract/cp1252.h"
#include "contract/keyboard.h"

namespace host {

namespace {

using platform::InputEvent;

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

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    Display* x11 = nullptr;
    ::Window xwindow = 0;
    int x11_fd = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

SdlHost::SdlHost() : impl_(std::make_unique<Impl>()) {}

SdlHost::~SdlHost() {
    if (impl_->x11 && grabbed_) {
        XUngrabKeyboard(impl_->x11, CurrentTime);
        XUngrabPointer(impl_->x11, CurrentTime);
    }
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
}

namespace {

bool InitVideo(std::string& error) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");  // on Wayland through XWayland
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    const char* display = std::getenv("DISPLAY");
    error = !display || !*display ? std::string("no X11 display (DISPLAY is not set; on Wayland it takes XWayland)")
                                  : std::string("cannot open the X11 display ") + display + " (" + SDL_GetError() + ")";
    SDL_Quit();
    return false;
}

}  // namespace

namespace {

int DesktopScale(std::optional<int> asked) {
    if (asked) return *asked;
    float hdpi = 0;
    std::optional<double> physical;
    if (SDL_GetDisplayDPI(0, nullptr, &hdpi, nullptr) == 0 && hdpi > 0) physical = hdpi;
    return ScaleFor(XftDpiFrom(DesktopResources()), physical);
}

}  // namespace

std::unique_ptr<SdlHost> SdlHost::OpenSaver(int64_t clock_start, std::optional<int> scale, std::string& error) {
    if (!InitVideo(error)) return nullptr;
    std::unique_ptr<SdlHost> h(new SdlHost());
    h->clock_start_ = clock_start;
    std::vector<platform::Rect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0) displays.push_back({b.x, b.y, b.x + b.w, b.y + b.h});
    }
    h->physical_ = UnionOfDisplays(displays);
    if (h->physical_.Empty()) {
        error = "the X11 display reports no screen";
        return nullptr;
    }
    h->scale_ = std::max(1, std::min({DesktopScale(scale), h->physical_.Width(), h->physical_.Height()}));
    h->screen_ = {0, 0, h->physical_.Width() / h->scale_, h->physical_.Height() / h->scale_};
    if (auto p = QueryPointer())
        h->pointer_start_ = std::make_pair((p->first - h->physical_.left) / h->scale_, (p->second - h->physical_.top) / h->scale_);
    InstallEndSignals();
    return h;
}

std::unique_ptr<SdlHost> SdlHost::OpenWindowed(int64_t clock_start, int desk_w, int desk_h, std::optional<int> scale,
                                               std::string& error) {
    if (!InitVideo(error)) return nullptr;
    std::unique_ptr<SdlHost> h(new SdlHost());
    h->clock_start_ = clock_start;
    h->windowed_ = true;
    h->screen_ = {0, 0, desk_w, desk_h};
    // Whole steps, so that every pixel stays sharp; no larger than the desktop
    // unless asked for.
    h->scale_ = DesktopScale(scale);
    SDL_Rect usable;
    if (!scale && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (h->scale_ > 1 && (desk_w * h->scale_ > usable.w || desk_h * h->scale_ > usable.h)) --h->scale_;
    h->physical_ = {0, 0, desk_w * h->scale_, desk_h * h->scale_};
    InstallEndSignals();
    return h;
}

std::optional<platform::Surface> SdlHost::CaptureDesktop() {
    // Straight into the pixels of the window, made but not yet shown: the
    // picture is copied once, and the platform's screen starts there.
    if (scale_ == 1 && (impl_->window || OpenWindow(true))) {
        SDL_Surface* surf = SDL_GetWindowSurface(impl_->window);
        if (surf && DrawsInWindow(surf, physical_.Width(), physical_.Height()))
            if (auto shot = CaptureRoot(physical_, {static_cast<uint32_t*>(surf->pixels), surf->pitch / 4}))
                return shot;
    }
    std::optional<platform::Surface> shot = CaptureRoot(physical_);
    if (shot && scale_ > 1) shot = Shrink(*shot, scale_);
    return shot;
}

uint32_t SdlHost::Now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - impl_->start).count());
}

int64_t SdlHost::CalendarSeconds() { return clock_start_ + Now() / 1000; }

void SdlHost::TryGrab() {
    if (!exclusive_ || grabbed_ || !impl_->x11 || Now() < next_grab_try_) return;
    // Screen lockers do the same: the grab only takes once the window has
    // the focus, and another program may hold it for a while.
    int k = XGrabKeyboard(impl_->x11, impl_->xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    int p = XGrabPointer(impl_->x11, impl_->xwindow, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, impl_->xwindow, None, CurrentTime);
    XFlush(impl_->x11);
    if (k == GrabSuccess && p == GrabSuccess) {
        grabbed_ = true;
        if (grab_reported_) std::fprintf(stderr, "lumo5: keyboard and pointer grabbed\n");
        return;
    }
    if (k == GrabSuccess) XUngrabKeyboard(impl_->x11, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(impl_->x11, CurrentTime);
    XFlush(impl_->x11);
    if (!grab_reported_ && Now() > 1000) {
        grab_reported_ = true;
        std::fprintf(stderr, "lumo5: another program holds the keyboard or pointer; still trying to grab them\n");
    }
    next_grab_try_ = Now() + 100;
}

void SdlHost::Pump() {
    if (EndSignalled() && !ended_) {
        ended_ = true;
        InputEvent ev;
        ev.kind = InputEvent::Kind::EndSession;
        queue_.push_back(ev);
    }
    if (!impl_->window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) TakeEvent(e);
    if (exposed_ && shown_) {
        // What another window covered: shown again from the window's pixels.
        exposed_ = false;
        SDL_UpdateWindowSurface(impl_->window);
    }
    TryGrab();
}

void SdlHost::TakeEvent(const SDL_Event& e) {
    InputEvent ev;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            ev.kind = e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            ev.vk = VkFromSdl(e.key.keysym);
            if (ev.vk == kNoUsKey && e.type == SDL_KEYDOWN) text_pending_ = true;
            queue_.push_back(ev);
            break;
        case SDL_TEXTINPUT:
            // Only characters of keys the US layout lacks; the others
            // come from translating their keys.
            if (!text_pending_) break;
            text_pending_ = false;
            for (char c : platform::Utf8ToCp1252(e.text.text)) {
                ev.kind = InputEvent::Kind::Char;
                ev.ch = static_cast<uint8_t>(c);
                queue_.push_back(ev);
            }
            break;
        case SDL_MOUSEMOTION:
            TakeMotion(e.motion.x / scale_, e.motion.y / scale_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ev.kind = InputEvent::Kind::MouseMove;
            ev.x = e.button.x / scale_;
            ev.y = e.button.y / scale_;
            queue_.push_back(ev);
            ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
            ev.button = e.button.button == SDL_BUTTON_RIGHT    ? InputEvent::Button::Right
                        : e.button.button == SDL_BUTTON_MIDDLE ? InputEvent::Button::Middle
                                                               : InputEvent::Button::Left;
            queue_.push_back(ev);
            break;
        case SDL_MOUSEWHEEL:
            // The platform has no wheel; on the saver a turn of it is what
            // any button is: the middle one pressed and released.
            if (windowed_) break;
            ev.kind = InputEvent::Kind::ButtonDown;
            ev.button = InputEvent::Button::Middle;
            queue_.push_back(ev);
            ev.kind = InputEvent::Kind::ButtonUp;
            queue_.push_back(ev);
            break;
        case SDL_WINDOWEVENT:
            TakeWindowEvent(e.window.event);
            break;
        case SDL_SYSWMEVENT:
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) TakeXEvent(&e.syswm.msg->msg.x11.event);
            break;
        default: break;
    }
}

// The saver's window is not managed: when anything comes above it, it goes
// on top again.
void SdlHost::TakeXEvent(const void* xevent) {
    const XEvent& x = *static_cast<const XEvent*>(xevent);
    if (!windowed_ && x.type == VisibilityNotify && x.xvisibility.window == impl_->xwindow &&
        x.xvisibility.state != VisibilityUnobscured)
        KeepOnTop();
}

// On top of every window, with the keyboard focus: keys never go to a
// window hidden under the saver.
void SdlHost::KeepOnTop() {
    if (!impl_->x11 || windowed_) return;
    // The focus may be refused (the window not viewable yet): that is no
    // reason to end, as Xlib's own handler would.
    XSync(impl_->x11, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XRaiseWindow(impl_->x11, impl_->xwindow);
    XSetInputFocus(impl_->x11, impl_->xwindow, RevertToParent, CurrentTime);
    XSync(impl_->x11, False);
    XSetErrorHandler(previous);
}

void SdlHost::TakeMotion(int x, int y) {
    // The motion that mapping the window produces can carry a stale
    // position: ask the server where the pointer is.
    if (impl_->x11 && !windowed_) {
        ::Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (XQueryPointer(impl_->x11, DefaultRootWindow(impl_->x11), &root, &child, &rx, &ry, &wx, &wy, &mask))
            x = (rx - physical_.left) / scale_, y = (ry - physical_.top) / scale_;
    }
    if (warped_to_ && warped_to_->first == x && warped_to_->second == y) {
        warped_to_.reset();  // the echo of our own warp
        return;
    }
    InputEvent ev;
    ev.kind = InputEvent::Kind::MouseMove;
    ev.x = x;
    ev.y = y;
    queue_.push_back(ev);
}

void SdlHost::TakeWindowEvent(int event) {
    InputEvent ev;
    if (event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        surface_stale_ = true;
    } else if (event == SDL_WINDOWEVENT_EXPOSED) {
        exposed_ = true;
    } else if (event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        ev.kind = InputEvent::Kind::FocusGained;
        queue_.push_back(ev);
    } else if (event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Another program took the activation: the module hears of it as on
        // its platform; the saver, if it runs on, takes the focus back.
        ev.kind = InputEvent::Kind::FocusLost;
        queue_.push_back(ev);
        grabbed_ = false;
        KeepOnTop();
    } else if (event == SDL_WINDOWEVENT_CLOSE) {
        // The window manager's close button: what Alt+F4 does.
        for (auto [kind, vk] : {std::pair{InputEvent::Kind::KeyDown, uint16_t(VK_MENU)},
                                std::pair{InputEvent::Kind::KeyDown, uint16_t(VK_F4)},
                                std::pair{InputEvent::Kind::KeyUp, uint16_t(VK_F4)},
                                std::pair{InputEvent::Kind::KeyUp, uint16_t(VK_MENU)}}) {
            ev.kind = kind;
            ev.vk = vk;
            queue_.push_back(ev);
        }
    }
}

std::optional<InputEvent> SdlHost::Poll() {
    Pump();
    if (queue_.empty()) return std::nullopt;
    InputEvent ev = queue_.front();
    queue_.pop_front();
    return ev;
}

std::optional<InputEvent> SdlHost::Wait(std::optional<uint32_t> deadline) {
    for (;;) {
        if (auto ev = Poll()) return ev;
        uint32_t now = Now();
        if (deadline && now >= *deadline) return std::nullopt;
        int timeout = deadline ? static_cast<int>(*deadline - now) : -1;
        if (exclusive_ && !grabbed_ && impl_->window) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        // Block until the X server or a signal has something, or the deadline.
        pollfd fds[2] = {{InstallEndSignals(), POLLIN, 0}, {impl_->x11_fd, POLLIN, 0}};
        if (impl_->x11) XFlush(impl_->x11);
        int n = poll(fds, impl_->x11_fd >= 0 ? 2 : 1, timeout);
        if (n > 0 && (fds[0].revents & POLLIN)) DrainEndSignals();
    }
}

bool SdlHost::OpenWindow(bool hidden) {
    Uint32 flags = hidden ? SDL_WINDOW_HIDDEN : 0;
    if (windowed_) {
        impl_->window = SDL_CreateWindow("Telvora: Lumo 5", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         screen_.Width() * scale_, screen_.Height() * scale_, flags);
    } else {
        // Not managed, so that no window manager puts it on one monitor
        // of several, or under a new window.
        SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
        impl_->window = SDL_CreateWindow("Telvora: Lumo 5", physical_.left, physical_.top, physical_.Width(),
                                         physical_.Height(), flags);
    }
    if (!impl_->window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(impl_->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        impl_->x11 = info.info.x11.display;
        impl_->xwindow = info.info.x11.window;
        impl_->x11_fd = ConnectionNumber(impl_->x11);
        // Visibility changes tell when something covers the saver.
        XWindowAttributes attrs;
        if (XGetWindowAttributes(impl_->x11, impl_->xwindow, &attrs))
            XSelectInput(impl_->x11, impl_->xwindow, attrs.your_event_mask | VisibilityChangeMask);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

// The platform draws straight into the window's pixels when they have its
// layout; then presenting is telling the server what changed.
bool SdlHost::DrawsInWindow(const SDL_Surface* surf, int width, int height) const {
    return scale_ == 1 && surf->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surf) && surf->w == width &&
           surf->h == height && surf->pitch % 4 == 0;
}

std::optional<platform::Framebuffer> SdlHost::LendScreen(int width, int height) {
    if (scale_ != 1 || (!impl_->window && !OpenWindow(true))) return std::nullopt;
    SDL_Surface* surf = SDL_GetWindowSurface(impl_->window);
    if (!surf || !DrawsInWindow(surf, width, height)) return std::nullopt;
    lent_ = true;
    return platform::Framebuffer{static_cast<uint32_t*>(surf->pixels), surf->pitch / 4};
}

void SdlHost::Present(const platform::Surface& screen, std::span<const platform::Rect> changed) {
    if (!impl_->window && !OpenWindow(false)) {
        std::fprintf(stderr, "lumo5: cannot open the saver's window: %s\n", SDL_GetError());
        throw platform::RunStopped(2);
    }
    if (!shown_ && (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(impl_->window);
    if (!shown_) {
        SDL_ShowCursor(cursor_visible_ ? SDL_ENABLE : SDL_DISABLE);
        SDL_RaiseWindow(impl_->window);
        KeepOnTop();
    }
    if (surface_stale_ && lent_) {
        // The old pixels go with the old size: taken back while they last.
        Relend(std::nullopt);
        lent_ = false;
    }
    SDL_Surface* surf = SDL_GetWindowSurface(impl_->window);
    if (!surf) return;
    const platform::Rect whole = screen.Bounds();
    if (!shown_ || surface_stale_) {
        if (!shown_ && impl_->x11) {
            // The exposure that mapping brings is answered by this first
            // whole picture, not by a second one.
            XSync(impl_->x11, False);
            Pump();
            exposed_ = false;
        }
        shown_ = true;
        surface_stale_ = false;
        if (!lent_ && DrawsInWindow(surf, screen.Width(), screen.Height())) {
            Relend(platform::Framebuffer{static_cast<uint32_t*>(surf->pixels), surf->pitch / 4});
            lent_ = true;
        }
        changed = std::span<const platform::Rect>(&whole, 1);
    }
    if (changed.empty()) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(changed.size());
    const bool lent = lent_;
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    const int k = scale_;
    std::vector<uint32_t> wide;
    for (platform::Rect r : changed) {
        r = r.Intersect({0, 0, std::min(surf->w / k, screen.Width()), std::min(surf->h / k, screen.Height())});
        if (r.Empty()) continue;
        for (int y = r.top; !lent && y < r.bottom; ++y) {
            const uint32_t* src = screen.Row(y) + r.left;
            if (k > 1) {
                // Each pixel k times across, each row k times down.
                wide.resize(static_cast<size_t>(r.Width()) * k);
                for (int x = 0; x < r.Width(); ++x) std::fill_n(wide.begin() + x * k, k, src[x]);
                src = wide.data();
            }
            for (int dy = 0; dy < k; ++dy) {
                uint8_t* row = static_cast<uint8_t*>(surf->pixels) + static_cast<ptrdiff_t>(y * k + dy) * surf->pitch;
                SDL_ConvertPixels(r.Width() * k, 1, SDL_PIXELFORMAT_RGB888, src, r.Width() * k * 4, surf->format->format,
                                  row + r.left * k * surf->format->BytesPerPixel, surf->pitch);
            }
        }
        rects.push_back({r.left * k, r.top * k, r.Width() * k, r.Height() * k});
    }
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(impl_->window, rects.data(), static_cast<int>(rects.size()));
}

void SdlHost::WarpCursor(int x, int y) {
    if (!impl_->window) return;
    warped_to_ = std::make_pair(x, y);
    SDL_WarpMouseInWindow(impl_->window, x * scale_ + scale_ / 2, y * scale_ + scale_ / 2);
}

void SdlHost::ShowCursor(bool visible) {
    cursor_visible_ = visible;
    if (impl_->window) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace host
