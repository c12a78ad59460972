// The SDL host's hold on input: the saver window kept on top with the
// focus, the keyboard and pointer grab, and the window's own events.
#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "contract/keyboard.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_window.h"
#include "host/x11/x11_image.h"

namespace host {

using platform::InputEvent;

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
    ErrorTrap trap(impl_->x11);
    XRaiseWindow(impl_->x11, impl_->xwindow);
    XSetInputFocus(impl_->x11, impl_->xwindow, RevertToParent, CurrentTime);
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
        for (const InputEvent& key : platform::CloseKeystrokes()) queue_.push_back(key);
    }
}

}  // namespace host
