#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/common/signals.h"
#include "host/sdl/displays.h"
#include "host/sdl/sdl_window.h"
#include "host/x11/x11_capture.h"
#include "host/x11/x11_image.h"

// The SDL host, by concern: opening the display and the window, events and
// the cursor here; keys in sdl_keys.cpp, focus and grab in sdl_focus.cpp,
// the lent window pixels and presenting in sdl_present.cpp.

namespace host {

using platform::InputEvent;

SdlHost::SdlHost(int64_t clock_start) : LiveHost(clock_start), impl_(std::make_unique<Impl>()) {}

SdlHost::~SdlHost() {
    // Ended by a signal, the process ends right after, and the system is
    // often shutting down. The server destroys every resource of a client
    // whose connection closes (the window, the grabs, its hold on the
    // shared pixels, whose last detach then frees them): nothing is sent.
    // A request written now would wake the server on this core, to draw
    // the desktop again where the window was, before the process could end.
    if (EndSignalled() && impl_->x11 && impl_->xwindow) {
        // Nor is anything of ours taken apart: kept as it is until the
        // process ends.
        [[maybe_unused]] static Impl* const left_to_the_server = impl_.release();
        return;
    }
    if (impl_->x11 && keyboard_grabbed_) XUngrabKeyboard(impl_->x11, CurrentTime);
    if (impl_->x11 && pointer_grabbed_) XUngrabPointer(impl_->x11, CurrentTime);
    impl_->image = WindowImage();  // while the connection lasts
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
}

namespace {

bool InitVideo(const std::optional<XScreenLayout>& layout, std::string& error) {
    // On Wayland through XWayland, whatever SDL_VIDEODRIVER says: this host
    // shows through X11 alone (the Wayland host is our own).
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // On a display of several X screens SDL lists the outputs of all of
    // them, each screen's at its own 0,0, and puts a window on the screen of
    // the first output its place falls on. Without XRandR it knows the one
    // screen DISPLAY names and nothing else; that screen's monitors come
    // from our own query.
    if (layout && layout->screens > 1) SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_XRANDR, "0", SDL_HINT_OVERRIDE);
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
    const std::optional<XScreenLayout> layout = DefaultScreenLayout();
    if (!InitVideo(layout, error)) return nullptr;
    std::unique_ptr<SdlHost> h(new SdlHost(clock_start));
    if (layout && layout->screens > 1) {
        h->physical_ = UnionOfDisplays(layout->monitors).Intersect(layout->whole);
        if (h->physical_.Empty()) h->physical_ = layout->whole;
    } else {
        std::vector<platform::Rect> displays;
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_Rect b;
            if (SDL_GetDisplayBounds(i, &b) == 0) displays.push_back({b.x, b.y, b.x + b.w, b.y + b.h});
        }
        h->physical_ = UnionOfDisplays(displays);
    }
    if (h->physical_.Empty()) {
        error = "the X11 display reports no screen";
        return nullptr;
    }
    h->scale_ = std::max(1, std::min({DesktopScale(scale), h->physical_.Width(), h->physical_.Height()}));
    h->screen_ = {0, 0, h->physical_.Width() / h->scale_, h->physical_.Height() / h->scale_};
    if (auto p = QueryPointer())
        h->pointer_start_ = h->reported_ =
            std::make_pair((p->first - h->physical_.left) / h->scale_, (p->second - h->physical_.top) / h->scale_);
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    h->wayland_session_ = wayland && *wayland;
    InstallEndSignals();
    EndWithin(kEndWithinMs);
    return h;
}

std::unique_ptr<SdlHost> SdlHost::OpenWindowed(int64_t clock_start, int desk_w, int desk_h, std::optional<int> scale,
                                               std::string& error) {
    if (!InitVideo(DefaultScreenLayout(), error)) return nullptr;
    std::unique_ptr<SdlHost> h(new SdlHost(clock_start));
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
    EndWithin(kEndWithinMs);
    return h;
}

std::optional<platform::Surface> SdlHost::CaptureDesktop() {
    // Straight into the pixels of the window, made but not yet shown: the
    // server fills them once, and the platform's screen starts there (or,
    // scaled, from every k-th of them).
    if ((impl_->window || OpenWindow(true)) && MakeImage() && impl_->image.Width() == physical_.Width() &&
        impl_->image.Height() == physical_.Height())
        if (auto shot = impl_->image.CaptureRoot(physical_.left, physical_.top))
            return scale_ > 1 ? Shrink(*shot, scale_) : std::move(shot);
    std::optional<platform::Surface> shot = CaptureRoot(physical_);
    if (shot && scale_ > 1) shot = Shrink(*shot, scale_);
    return shot;
}

void SdlHost::Pump() {
    if (EndSignalled()) {
        // Nothing that comes from the display counts any more.
        if (!ended_) {
            ended_ = true;
            InputEvent ev;
            ev.kind = InputEvent::Kind::EndSession;
            queue_.push_front(ev);
        }
        return;
    }
    if (!impl_->window) return;
    // A bounded batch, the signal looked at before each event: a flood
    // (two programs fighting over the focus) never keeps the run from
    // hearing it. The rest waits for the next call, which comes at once.
    SDL_Event e;
    int taken = 0;
    while (!(more_events_ = taken == kEventsPerPump) && !EndSignalled() && SDL_PollEvent(&e)) {
        TakeEvent(e);
        ++taken;
    }
    if (exposed_ && shown_) {
        // What another window covered: shown again from the window's pixels.
        exposed_ = false;
        ShowAgain();
    }
    TakeFocusChanges();
    TryGrab();
}

void SdlHost::TakeEvent(const SDL_Event& e) {
    InputEvent ev;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
            TakeKey(e);
            break;
        case SDL_MOUSEMOTION:
            TakeMotion(PointerAt(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // The platform presses a button where its cursor stands: moved
            // first only when the pointer is elsewhere, as a press makes no
            // movement of its own.
            if (std::pair<int, int> at = PointerAt(e.button.x, e.button.y); at != reported_) PushMove(at);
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

std::pair<int, int> SdlHost::PointerAt(int window_x, int window_y) const {
    // Over the saver, the server's word: SDL knows no position before the
    // first motion on its window (a click then reads as one at 0,0), and the
    // motion that mapping the window produces can carry a stale one.
    if (impl_->x11 && !windowed_) {
        ::Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (XQueryPointer(impl_->x11, DefaultRootWindow(impl_->x11), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return {(rx - physical_.left) / scale_, (ry - physical_.top) / scale_};
    }
    return {window_x / scale_, window_y / scale_};
}

void SdlHost::TakeMotion(std::pair<int, int> at) {
    if (warped_to_ == at) {
        warped_to_.reset();  // the echo of our own warp
        return;
    }
    PushMove(at);
}

void SdlHost::PushMove(std::pair<int, int> at) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::MouseMove;
    ev.x = at.first;
    ev.y = at.second;
    queue_.push_back(ev);
    reported_ = at;
}

std::optional<InputEvent> SdlHost::Poll() {
    Pump();
    if (queue_.empty()) return std::nullopt;
    InputEvent ev = queue_.front();
    queue_.pop_front();
    return ev;
}

int SdlHost::FlushConnection() {
    if (impl_->x11) XFlush(impl_->x11);
    return impl_->x11_fd;
}

// Until the grab takes, the wait wakes to try it again; then to make it again.
std::optional<int> SdlHost::RetryMs() {
    if (more_events_ || EndSignalled()) return 0;
    std::optional<int> retry;
    auto soon = [&](uint32_t at) {
        const uint32_t now = Now();
        const int ms = at > now ? static_cast<int>(at - now) : 0;
        retry = retry ? std::min(*retry, ms) : ms;
    };
    if (impl_->window && !windowed_ && shown_ && (KeyboardWanted() || exclusive_)) soon(next_grab_try_);
    if (top_wanted_) soon(next_top_);
    return retry;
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
        EndWhenTheServerGoes();
        impl_->xwindow = info.info.x11.window;
        impl_->x11_fd = ConnectionNumber(impl_->x11);
        // Visibility changes tell when something covers the saver.
        XWindowAttributes attrs;
        if (XGetWindowAttributes(impl_->x11, impl_->xwindow, &attrs))
            XSelectInput(impl_->x11, impl_->xwindow, attrs.your_event_mask | VisibilityChangeMask);
        if (!windowed_) WithholdFocusEvents();
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

void SdlHost::WarpCursor(int x, int y) {
    if (!impl_->window) return;
    warped_to_ = reported_ = std::make_pair(x, y);
    SDL_WarpMouseInWindow(impl_->window, x * scale_ + scale_ / 2, y * scale_ + scale_ / 2);
}

void SdlHost::ShowCursor(bool visible) {
    cursor_visible_ = visible;
    if (impl_->window) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace host
