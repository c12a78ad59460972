// The SDL host's hold on input: the keyboard (and with protection the
// pointer) grabbed for the saver alone, its window kept on top, the focus
// changes told to the platform, and the window's own events.
#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "contract/keyboard.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_window.h"
#include "host/x11/x11_image.h"

// Last, for its macros: XESetWireToEvent, to take the saver window's focus
// events before SDL sees them.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace host {

using platform::InputEvent;

namespace {

// SDL answers every focus change and pointer crossing of its window by
// releasing the keyboard and pointer grabs it did not make (ours), and a
// compositor that hands the focus back at once (XWayland's window manager
// does) makes that a loop. The saver window's focus and crossing events
// therefore never reach SDL: they are taken here, when Xlib reads them,
// and only what they tell is kept for the host.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
struct Withheld {
    ::Window window = 0;
    WireToEvent xlib[LASTEvent] = {};
    bool focus_changed = false;
    bool focused = false;
    bool grab_ended = false;
} g_withheld;

Bool Withhold(Display* dpy, XEvent* re, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    if (!g_withheld.xlib[type](dpy, re, wire)) return False;
    if (re->xany.window != g_withheld.window) return True;
    if (type == FocusIn || type == FocusOut) {
        const XFocusChangeEvent& f = re->xfocus;
        if (f.mode == NotifyUngrab && type == FocusOut) {
            g_withheld.grab_ended = true;  // our grab ended while another window has the focus
        } else if ((f.mode == NotifyNormal || f.mode == NotifyWhileGrabbed) && f.detail != NotifyInferior &&
                   f.detail != NotifyPointer) {
            g_withheld.focus_changed = true;
            g_withheld.focused = type == FocusIn;
        }
    }
    return False;
}

}  // namespace

void SdlHost::WithholdFocusEvents() {
    g_withheld.window = impl_->xwindow;
    for (int type : {FocusIn, FocusOut, EnterNotify, LeaveNotify})
        g_withheld.xlib[type] = XESetWireToEvent(impl_->x11, type, Withhold);
}

void SdlHost::TakeFocusChanges() {
    if (windowed_ || !impl_->x11) return;
    if (g_withheld.grab_ended) {
        g_withheld.grab_ended = false;
        keyboard_grabbed_ = false;
        next_grab_try_ = 0;
    }
    if (g_withheld.focus_changed) {
        g_withheld.focus_changed = false;
        focused_ = g_withheld.focused;
        if (!focused_ && !keyboard_grabbed_) top_wanted_ = true;
    }
    // The module hears of the activation as on its platform: the saver is
    // active while it has the focus or holds the keyboard (the keys come to
    // it either way).
    const bool active = focused_ || keyboard_grabbed_;
    if (active != told_active_) {
        told_active_ = active;
        InputEvent ev;
        ev.kind = active ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
        queue_.push_back(ev);
    }
    if (top_wanted_ && Now() >= next_top_) KeepOnTop();
}

// The keyboard with protection on; without it only in a Wayland session,
// where the compositor hands the focus back to the window it chose and
// the grab is the one way to keep keys from it (on X11 the focus is kept,
// and nothing grabbed, so that a screen locker can still take over).
bool SdlHost::KeyboardWanted() const { return exclusive_ || wayland_session_; }

void SdlHost::TryGrab() {
    if (windowed_ || !impl_->x11 || !shown_) return;
    const bool pointer_wanted = exclusive_;
    const bool keyboard_wanted = KeyboardWanted();
    if ((!keyboard_wanted && !pointer_wanted) || Now() < next_grab_try_) return;
    // Screen lockers do the same: another program may hold the keyboard or
    // pointer for a while (a menu that is open). The grabs held are made
    // again as well, which changes nothing while they last: the server ends
    // one without a word when the focus or the pointer is in the grab window
    // (the window taken off the screen and put back by another program,
    // X.Org's grab-breaking key XF86Ungrab).
    const bool had_keyboard = keyboard_grabbed_;
    if (keyboard_wanted)
        keyboard_grabbed_ =
            XGrabKeyboard(impl_->x11, impl_->xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (pointer_wanted)
        pointer_grabbed_ = XGrabPointer(impl_->x11, impl_->xwindow, True,
                                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                        GrabModeAsync, impl_->xwindow, None, CurrentTime) == GrabSuccess;
    const uint32_t now = Now();
    const bool all_held = (keyboard_grabbed_ || !keyboard_wanted) && (pointer_grabbed_ || !pointer_wanted);
    next_grab_try_ = now + (all_held ? kGrabCheckMs : kGrabRetryMs);
    if (keyboard_grabbed_ || !KeyboardWanted()) {
        if (keyboard_grabbed_ && !had_keyboard && grab_reported_) std::fprintf(stderr, "lumo5: the keyboard is the saver's again\n");
        keyboard_missing_since_.reset();
        return;
    }
    // No key may go to a window under the saver: without the keyboard it
    // ends as a key would end it.
    if (!keyboard_missing_since_) keyboard_missing_since_ = now;
    if (now - *keyboard_missing_since_ >= kGrabGiveUpMs) {
        std::fprintf(stderr,
                     "lumo5: another program holds the keyboard, and keys would go to the windows under the saver; "
                     "the saver ends\n");
        throw platform::RunStopped(0);
    }
    if (!grab_reported_ && now - *keyboard_missing_since_ >= kGrabGiveUpMs / 2) {
        grab_reported_ = true;
        std::fprintf(stderr, "lumo5: another program holds the keyboard; still trying to grab it\n");
    }
}

// The saver's window is not managed: when anything comes above it, it goes
// on top again.
void SdlHost::TakeXEvent(const void* xevent) {
    const XEvent& x = *static_cast<const XEvent*>(xevent);
    if (x.type == KeyPress || x.type == KeyRelease) TakeXKey(xevent);
    if (!windowed_ && x.type == VisibilityNotify && x.xvisibility.window == impl_->xwindow &&
        x.xvisibility.state != VisibilityUnobscured) {
        top_wanted_ = true;
        if (Now() >= next_top_) KeepOnTop();
    }
}

// On top of every window; with the focus too while the keyboard is not
// grabbed, so that keys never go to a window hidden under the saver. At
// most every kTopEveryMs: a window manager that takes the focus back at
// once (XWayland's) makes no loop of it.
void SdlHost::KeepOnTop() {
    top_wanted_ = false;
    if (!impl_->x11 || windowed_) return;
    next_top_ = Now() + kTopEveryMs;
    // The focus may be refused (the window not viewable yet): that is no
    // reason to end, as Xlib's own handler would.
    ErrorTrap trap(impl_->x11);
    XRaiseWindow(impl_->x11, impl_->xwindow);
    if (!keyboard_grabbed_) XSetInputFocus(impl_->x11, impl_->xwindow, RevertToParent, CurrentTime);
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
        // its platform (the saver's window hears of it in TakeFocusChanges).
        ev.kind = InputEvent::Kind::FocusLost;
        queue_.push_back(ev);
    } else if (event == SDL_WINDOWEVENT_CLOSE) {
        // The window manager's close button: what Alt+F4 does.
        for (const InputEvent& key : platform::CloseKeystrokes()) queue_.push_back(key);
    }
}

}  // namespace host
