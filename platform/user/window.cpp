// Window classes, windows, z-order, activation, focus and the default
// window procedure.
#include <algorithm>
#include <cstring>

#include "platform/system.h"
#include "platform/user/look.h"
#include "contract/cp1252.h"

using platform::Rect;
using platform::Region;
using platform::System;
using platform::WindowRec;

namespace platform {

namespace {

using look::kCaption;
using look::kFrame;

bool IsTopLevel(const WindowRec& w) { return !(w.style & WS_CHILD); }

// How far the client area lies inside the window's rectangle on each side.
struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Works out the border from the styles: a dialog or sizing frame takes precedence over the
// one-pixel border, and a window with neither has none. The caption adds to the top alone.
Insets NonClient(const WindowRec& w) {
    Insets in;
    int border = 0;
    if ((w.style & (WS_DLGFRAME | WS_THICKFRAME)) || (w.exstyle & WS_EX_DLGMODALFRAME))
        border = kFrame;
    else if (w.style & WS_BORDER)
        border = 1;
    in.left = in.right = in.top = in.bottom = border;
    // WS_CAPTION is made of the bits WS_BORDER and WS_DLGFRAME, so both have to be set. A plain
    // test for any of them would give every bordered window a caption.
    if ((w.style & WS_CAPTION) == WS_CAPTION) in.top += kCaption;
    return in;
}

}  // namespace

// A top-level window's rectangle is kept in screen coordinates, a child's relative to its parent's
// client area. This function and ClientScreenRect call each other up the chain: a child at (10,
// 10) in a parent whose client area begins at (104, 124) lies at (114, 134).
Rect System::WindowScreenRect(const WindowRec& w) const {
    if (IsTopLevel(w)) return w.rect;
    const WindowRec* p = Window(w.parent);
    if (!p) return w.rect;
    Rect pc = ClientScreenRect(*p);
    return w.rect.Offset(pc.left, pc.top);
}

Rect System::ClientScreenRect(const WindowRec& w) const {
    Rect r = WindowScreenRect(w);
    Insets in = NonClient(w);
    // A window smaller than its own frame gets an empty client area instead of one with negative
    // size: with a border of 1, a window 1 pixel wide has a client width of 0.
    return {r.left + in.left, r.top + in.top, std::max(r.left + in.left, r.right - in.right),
            std::max(r.top + in.top, r.bottom - in.bottom)};
}

// Climbs the parents until a window without WS_CHILD is reached; a top-level window is its own
// answer. An unknown handle or a broken chain gives 0.
HWND System::TopLevelOf(HWND hwnd) const {
    const WindowRec* w = Window(hwnd);
    while (w && !IsTopLevel(*w)) {
        hwnd = w->parent;
        w = Window(hwnd);
    }
    return w ? hwnd : 0;
}

// The z-order list runs from front to back and holds top-level windows alone. Whatever visible
// windows in front of `top` cover is taken out of `r`, and the walk stops at `top`, so that
// neither it nor anything behind it counts. All of it is in screen coordinates.
Region System::UncoveredBy(HWND top, Region r) const {
    for (HWND h : wm.zorder) {
        if (h == top) break;
        const WindowRec* o = Window(h);
        if (o && (o->style & WS_VISIBLE)) r.Subtract(WindowScreenRect(*o));
    }
    r.Intersect(screen_.Bounds());
    return r;
}

Region System::VisibleClient(HWND hwnd) const {
    Region r;
    VisibleClient(hwnd, r);
    return r;
}

void System::VisibleClient(HWND hwnd, Region& r) const {
    const WindowRec* w = Window(hwnd);
    if (!w) return r.Clear();
    r.Set(ClientScreenRect(*w));
    // Each ancestor up to the top-level window cuts the region to its own client area, and a
    // hidden one anywhere in the chain leaves nothing to see.
    for (const WindowRec* p = w; p; p = IsTopLevel(*p) ? nullptr : Window(p->parent)) {
        if (!(p->style & WS_VISIBLE)) return r.Clear();
        if (p != w) r.Intersect(ClientScreenRect(*p));
    }
    // The region is moved through the call, not copied. The top-level window is passed because
    // children have no place of their own in the z-order.
    r = UncoveredBy(TopLevelOf(hwnd), std::move(r));
}

// A disabled ancestor blocks its children too, up to the top-level window; owners are not asked.
// An unknown handle counts as not enabled.
bool System::IsEnabledForInput(HWND hwnd) const {
    for (const WindowRec* w = Window(hwnd); w; w = IsTopLevel(*w) ? nullptr : Window(w->parent))
        if (w->style & WS_DISABLED) return false;
    return Window(hwnd) != nullptr;
}

HWND System::WindowFromPoint(int x, int y) const {
    for (HWND h : wm.zorder) {
        const WindowRec* w = Window(h);
        if (!w || !(w->style & WS_VISIBLE) || !WindowScreenRect(*w).Contains(x, y)) continue;
        // The deepest visible child under the point.
        HWND found = h;
        // Each round goes one level down, to the first child that contains the point, and the
        // search ends at a level where none does. Disabled windows are found like others.
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (HWND c : Window(found)->children) {
                const WindowRec* cw = Window(c);
                // A group box is drawn around controls that are its siblings. If it were not
                // skipped, it could take the clicks meant for them. The button's kind is in the
                // low four bits of its style.
                bool transparent = cw && wm.classes[cw->cls].name == "BUTTON" && (cw->style & 0x0F) == BS_GROUPBOX;
                if (cw && !transparent && (cw->style & WS_VISIBLE) && WindowScreenRect(*cw).Contains(x, y)) {
                    found = c;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return 0;
}

// Adds an area in client coordinates to what the window has to repaint. No message is sent from
// here, so callers may keep their window pointers.
void System::Invalidate(HWND hwnd, const Region& area, bool erase) {
    WindowRec* w = Window(hwnd);
    if (!w) return;
    Rect c = ClientScreenRect(*w);
    Region a = area;
    a.Intersect(Rect{0, 0, c.Width(), c.Height()});
    if (a.Empty()) return;
    w->update.Union(a);
    // Once asked for, erasing stays due until BeginPaint or a complete validation clears it; a
    // later request without erasing does not cancel it.
    w->erase = w->erase || erase;
}

// Marks the window and all its descendants, frames included, with a list of handles in place of
// recursion. Hidden children are marked as well.
void System::InvalidateTree(HWND hwnd) {
    std::vector<HWND> todo{hwnd};
    while (!todo.empty()) {
        HWND cur = todo.back();
        todo.pop_back();
        WindowRec* w = Window(cur);
        if (!w) continue;
        Rect c = ClientScreenRect(*w);
        Invalidate(cur, Region(Rect{0, 0, c.Width(), c.Height()}), true);
        w->nc_dirty = true;
        for (HWND k : w->children) todo.push_back(k);
    }
}

// The visible part of the whole window, frame and caption included, in screen coordinates;
// VisibleClient leaves those out.
Region System::VisibleWindow(HWND hwnd) const {
    const WindowRec* w = Window(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return {};
    Region r(WindowScreenRect(*w));
    return UncoveredBy(TopLevelOf(hwnd), std::move(r));
}

// Shares out an area that `hwnd` no longer covers among the windows behind it. `screen_area`
// should already lack what windows in front cover, which callers get from UncoveredBy. `left`
// shrinks from window to window, and what nobody takes goes to the desktop.
void System::ExposeBelow(HWND hwnd, const Region& screen_area) {
    Region left = screen_area;
    bool below = false;
    for (HWND h : wm.zorder) {
        if (left.Empty()) break;
        if (h == hwnd) {
            below = true;
            continue;
        }
        const WindowRec* w = Window(h);
        if (!below || !w || !(w->style & WS_VISIBLE)) continue;
        // The window and its children, each in its own client coordinates.
        std::vector<HWND> todo{h};
        while (!todo.empty()) {
            HWND cur = todo.back();
            todo.pop_back();
            const WindowRec* cw = Window(cur);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            Rect cr = ClientScreenRect(*cw);
            // The exposed part is cut to this client area and then moved into client coordinates,
            // because Invalidate expects those.
            Region part = left;
            part.Intersect(cr);
            part.Offset(-cr.left, -cr.top);
            Invalidate(cur, part, true);
            // What was exposed outside the client area is frame. It has no region of its own, just
            // a flag, which BeginPaint answers with WM_NCPAINT.
            Region frame = left;
            frame.Intersect(WindowScreenRect(*cw));
            frame.Subtract(cr);
            if (!frame.Empty()) Window(cur)->nc_dirty = true;
            for (HWND c : cw->children) todo.push_back(c);
        }
        // Windows further back cannot be seen through this one, so its whole rectangle is settled.
        left.Subtract(WindowScreenRect(*w));
    }
    PaintDesktop(left);
}

void System::PaintDesktop(const Region& area) {
    // Without a picture of the screen's size (a saver covered it all) the
    // pixels stay as the last window left them.
    if (desktop_.Width() != screen_.Width() || desktop_.Height() != screen_.Height()) return;
    Draw().Show(desktop_, area);
}

// Makes the top-level window of `hwnd` the active one: the old one is told first, then the new one
// is raised and told. A handle of 0 leaves no window active.
void System::Activate(HWND hwnd) {
    hwnd = TopLevelOf(hwnd);
    if (hwnd == wm.active) return;
    HWND prev = wm.active;
    if (prev && Window(prev)) {
        Send(prev, WM_NCACTIVATE, FALSE, 0);
        Send(prev, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(hwnd, 0));
    }
    // Set before the new window hears of it. The default WM_ACTIVATE handler calls SetFocus, which
    // would otherwise find another window active and call Activate again.
    wm.active = hwnd;
    if (!hwnd) return;
    if (!wm.app_active) {
        wm.app_active = true;
        // A copy, since the handlers may create or destroy windows and so change the list; each
        // handle is checked again before its turn.
        std::vector<HWND> tops = wm.zorder;
        for (HWND h : tops)
            if (Window(h)) Send(h, WM_ACTIVATEAPP, TRUE, 0);
    }
    // Bring it to the front of its band.
    auto it = std::find(wm.zorder.begin(), wm.zorder.end(), hwnd);
    // The window is missing from the list if one of the handlers above destroyed it. The sends
    // below then do nothing.
    if (it != wm.zorder.end()) {
        wm.zorder.erase(it);
        bool topmost = Window(hwnd)->exstyle & WS_EX_TOPMOST;
        auto pos = wm.zorder.begin();
        // Other windows go behind the leading topmost ones: with T1, T2, A, B from front to back,
        // activating B gives T1, T2, B, A.
        if (!topmost)
            while (pos != wm.zorder.end() && Window(*pos) && (Window(*pos)->exstyle & WS_EX_TOPMOST)) ++pos;
        wm.zorder.insert(pos, hwnd);
    }
    Send(hwnd, WM_NCACTIVATE, TRUE, 0);
    Send(hwnd, WM_ACTIVATE, WA_ACTIVE, MAKELPARAM(prev, 0));
}

// Takes a window down in a fixed order: owned windows, then its place on the screen, WM_DESTROY,
// the children, WM_NCDESTROY, and last the record and whatever refers to it. Each message can run
// code that destroys the window itself, so the record is looked up again after each of these
// steps.
void System::DestroyWindowTree(HWND hwnd) {
    WindowRec* w = Window(hwnd);
    if (!w) return;
    // Owned windows go first.
    if (IsTopLevel(*w)) {
        // Collected first, because each destruction takes entries out of the z-order being walked.
        std::vector<HWND> owned;
        for (HWND h : wm.zorder)
            if (Window(h) && Window(h)->owner == hwnd) owned.push_back(h);
        for (HWND h : owned) DestroyWindowTree(h);
        w = Window(hwnd);
        if (!w) return;
    }
    if (w->style & WS_VISIBLE) {
        if (IsTopLevel(*w)) {
            // What windows in front cover is left out, as those pixels do not change when this one
            // goes.
            Region area = UncoveredBy(hwnd, Region(WindowScreenRect(*w)));
            w->style &= ~WS_VISIBLE;
            ExposeBelow(hwnd, area);
        } else {
            w->style &= ~WS_VISIBLE;
            HWND parent = w->parent;
            Rect pr = ClientScreenRect(*Window(parent));
            Region area(WindowScreenRect(*w));
            // Invalidate wants the parent's client coordinates, while the child's rectangle was
            // just worked out on the screen.
            area.Offset(-pr.left, -pr.top);
            Invalidate(parent, area, true);
        }
    }
    // This and the owner are noted while the record still exists; both are needed after it has
    // been erased.
    bool was_active = (wm.active == hwnd);
    HWND owner = Window(hwnd)->owner;
    Send(hwnd, WM_DESTROY, 0, 0);
    if (WindowRec* again = Window(hwnd)) {
        // A copy, since each child takes itself out of the parent's list as it goes.
        std::vector<HWND> kids = again->children;
        for (HWND c : kids) DestroyWindowTree(c);
    }
    // A handler may have destroyed the window in a nested call, which has then done the rest of
    // the work too.
    if (!Window(hwnd)) return;
    Send(hwnd, WM_NCDESTROY, 0, 0);
    // No timer may stay behind for a handle that is about to be freed.
    queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(), [&](const TimerRec& t) { return t.hwnd == hwnd; }),
                 queue.timers.end());
    if (wm.capture == hwnd) wm.capture = 0;
    // Covers focus on the window, on a descendant, or on a handle already gone. It has to come
    // before the record is erased, because TopLevelOf climbs through it.
    if (wm.focus && (wm.focus == hwnd || TopLevelOf(wm.focus) == hwnd || !Window(wm.focus))) wm.focus = 0;
    // A context still held for this window stays valid for ReleaseDC, but with an empty clip it
    // has nowhere to draw.
    for (auto& [h, dc] : gdi.dcs)
        if (dc.hwnd == hwnd) dc.clip.Clear();
    WindowRec* rec = Window(hwnd);
    if (rec && !IsTopLevel(*rec)) {
        if (WindowRec* p = Window(rec->parent)) std::erase(p->children, hwnd);
    }
    std::erase(wm.zorder, hwnd);
    wm.windows.erase(hwnd);
    FreeHandle(hwnd);
    if (was_active) {
        // The owner takes the activation back; a window being destroyed
        // gets no deactivation of its own.
        wm.active = 0;
        HWND next = (owner && Window(owner) && (Window(owner)->style & WS_VISIBLE)) ? owner : 0;
        // Without a visible owner, the frontmost window that is visible and enabled takes over. If
        // there is none, no window is active.
        if (!next) {
            std::vector<HWND> candidates = ActivationCandidates();
            if (!candidates.empty()) next = candidates.front();
        }
        if (next) Activate(next);
    }
}

// Visible and enabled top-level windows from front to back, leaving out `except`.
std::vector<HWND> System::ActivationCandidates(HWND except) const {
    std::vector<HWND> out;
    for (HWND h : wm.zorder)
        if (h != except && Window(h) && (Window(h)->style & WS_VISIBLE) && IsEnabledForInput(h)) out.push_back(h);
    return out;
}

// Calls the window procedure directly, past the message queue, and returns its answer; an unknown
// window answers 0. The call may destroy any window, so a WindowRec pointer fetched before it must
// be looked up again.
LRESULT System::Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* w = Window(hwnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wParam, lParam);
}

}  // namespace platform

ATOM WINAPI RegisterClass(const WNDCLASS* wc) {
    System& s = System::Current();
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || s.probes.faults.register_class) return 0;
    std::string name = wc->lpszClassName;
    for (const auto& c : s.wm.classes)
        if (platform::EqualNoCase(c.name, name)) return 0;  // already registered
    platform::WindowClassRec rec;
    rec.name = name;
    rec.wc = *wc;
    // These pointers belong to the caller and may not outlive the call; the name lives on in the
    // copy above.
    rec.wc.lpszClassName = nullptr;
    rec.wc.lpszMenuName = nullptr;
    s.wm.classes.push_back(rec);
    // The first class gets 0xC001. Windows refer to their class by its index in this list, so
    // entries have to keep their places.
    return static_cast<ATOM>(0xC000 + s.wm.classes.size());
}

HWND WINAPI CreateWindowEx(DWORD exstyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w,
                           int h, HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
    System& s = System::Current();
    if (s.probes.faults.create_window || !className) return 0;
    // The size of the list stands for "not found", since no index can reach it.
    size_t cls = s.wm.classes.size();
    for (size_t i = 0; i < s.wm.classes.size(); ++i)
        if (platform::EqualNoCase(s.wm.classes[i].name, className)) cls = i;
    if (cls == s.wm.classes.size()) return 0;
    if ((style & WS_CHILD) && !s.Window(parent)) return 0;

    WindowRec rec;
    rec.handle = s.NewHandle();
    rec.cls = cls;
    rec.title = title ? title : "";
    rec.style = style;
    rec.exstyle = exstyle;
    // A negative width or height counts as 0, so the rectangle is never inside out.
    rec.rect = {x, y, x + std::max(0, w), y + std::max(0, h)};
    rec.instance = instance;
    rec.proc = s.wm.classes[cls].wc.lpfnWndProc;
    if (style & WS_CHILD) {
        rec.parent = parent;
        // For a child the menu argument carries its control id.
        rec.id = menu;
    } else {
        // For other windows the parent argument names the owner. A child given here is replaced by
        // its top-level window.
        rec.owner = s.TopLevelOf(parent);
        // Owned windows stay above their owner: a topmost owner's are topmost too.
        if (const WindowRec* o = s.Window(rec.owner); o && (o->exstyle & WS_EX_TOPMOST)) rec.exstyle |= WS_EX_TOPMOST;
    }
    HWND hwnd = rec.handle;
    bool visible = style & WS_VISIBLE;
    // Held back until ShowWindow, so that the creation messages run while the window is hidden and
    // ShowWindow finds a change to announce and paint.
    rec.style &= ~WS_VISIBLE;
    // The record has to be in place before the first message, because Send finds the procedure
    // through it.
    s.wm.windows[hwnd] = rec;
    if (style & WS_CHILD) {
        s.Window(parent)->children.push_back(hwnd);
    } else {
        auto pos = s.wm.zorder.begin();
        if (!(exstyle & WS_EX_TOPMOST))
            while (pos != s.wm.zorder.end() && s.Window(*pos) && (s.Window(*pos)->exstyle & WS_EX_TOPMOST)) ++pos;
        s.wm.zorder.insert(pos, hwnd);
    }

    // Creation is refused by 0 from WM_NCCREATE, after which WM_CREATE is not sent, or by -1 from
    // WM_CREATE.
    if (!s.Send(hwnd, WM_NCCREATE, 0, 0) || s.Send(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    // The handlers may have destroyed the window without refusing it.
    if (!s.Window(hwnd)) return 0;
    if (visible) ShowWindow(hwnd, SW_SHOWNORMAL);
    return s.Window(hwnd) ? hwnd : 0;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    System& s = System::Current();
    if (!s.Window(hwnd)) return FALSE;
    s.DestroyWindowTree(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return System::Current().Window(hwnd) != nullptr; }

// Returns whether the window was visible before, not whether the call succeeded. Every command but
// SW_HIDE shows it.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return FALSE;
    bool was = w->style & WS_VISIBLE;
    bool top = !(w->style & WS_CHILD);
    if (cmd == SW_HIDE) {
        if (!was) return FALSE;
        Region area = s.UncoveredBy(s.TopLevelOf(hwnd), Region(s.WindowScreenRect(*w)));
        s.Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (!(w = s.Window(hwnd))) return TRUE;
        w->style &= ~WS_VISIBLE;
        if (top) s.ExposeBelow(hwnd, area);
        return TRUE;
    }
    if (!was) {
        s.Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = s.Window(hwnd))) return FALSE;
        w->style |= WS_VISIBLE;
        s.InvalidateTree(hwnd);
    }
    // This also holds for a window that was visible already: showing it again activates it.
    if (top && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) s.Activate(hwnd);
    return was;
}

namespace {

// The system's own keys: Alt+F4, Alt+Space, Alt+Tab and Alt+Esc.
void SysKeyDown(System& s, HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // Bit 29 of lParam says that Alt is down; system key messages can also come without it. The
    // blank sent with SC_KEYMENU is what makes SysCommand open the menu instead of just entering
    // menu mode.
    if (wParam == VK_F4 && (lParam & (1L << 29)))
        s.Send(s.TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (wParam == VK_SPACE && (lParam & (1L << 29)))
        s.Send(s.TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, ' ');
    else if ((wParam == VK_TAB || wParam == VK_ESCAPE) && (lParam & (1L << 29)))
        s.Send(s.TopLevelOf(hwnd), WM_SYSCOMMAND, s.queue.key_down[VK_SHIFT] ? SC_PREVWINDOW : SC_NEXTWINDOW, 0);
}

void SysCommand(System& s, HWND hwnd, const WindowRec& w, WPARAM wParam, LPARAM lParam) {
    // The low four bits can carry a hit code: SC_MOVE | HTCAPTION is 0xF012 and still has to count
    // as SC_MOVE, 0xF010.
    switch (wParam & 0xFFF0) {
        case SC_CLOSE: {
            // Not while the system menu shows Close greyed.
            for (const auto& item : s.SystemMenuItems(hwnd))
                if (item.id == SC_CLOSE && (item.flags & (MF_GRAYED | MF_DISABLED))) return;
            s.Send(hwnd, WM_CLOSE, 0, 0);
            return;
        }
        case SC_KEYMENU:
            // Alt+Space opens the menu; Alt alone (no character) only enters menu mode.
            if (!(w.style & WS_SYSMENU)) return;
            if (lParam == 0)
                s.SystemMenuMode(hwnd);
            else
                s.TrackSystemMenu(hwnd);
            return;
        case SC_MOUSEMENU:
            if (w.style & WS_SYSMENU) s.TrackSystemMenu(hwnd);
            return;
        case SC_MOVE:
            // The hit code tells a drag of the caption from the menu's Move, which is steered with
            // the arrow keys.
            s.TrackMove(hwnd, (wParam & 0x000F) == HTCAPTION);
            return;
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW: {
            // The list runs from front to back without the current window. With A, B, C and A
            // active, next is B and previous is C.
            std::vector<HWND> order = s.ActivationCandidates(hwnd);
            if (order.empty()) return;
            s.Activate((wParam & 0xFFF0) == SC_NEXTWINDOW ? order.front() : order.back());
            return;
        }
        default:
            return;
    }
}

}  // namespace

namespace {

// What a window does with a message its procedure leaves alone: a handler
// for each kind that does something.
struct DefaultWindow {
    System& s;
    HWND hwnd;
    // Refers into the window table, so a handler uses it before it sends anything that could
    // destroy the window.
    WindowRec& w;

    LRESULT OnPaint() {
        PAINTSTRUCT ps;
        // Needed even though nothing is drawn: BeginPaint empties the update region. If it stayed,
        // UpdateWindow would send WM_PAINT again each time.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }

    // The class brush, if it has one.
    LRESULT OnEraseBackground(HDC dc) {
        HBRUSH br = s.wm.classes[w.cls].wc.hbrBackground;
        // An answer of 0 makes BeginPaint set fErase, which tells the painter that the background
        // is still to be done.
        if (!br) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, br);
        return 1;
    }

    LRESULT OnActivate(WPARAM state) {
        // A minimized window is activated without taking the focus.
        if (state != WA_INACTIVE && !(w.style & WS_MINIMIZE)) SetFocus(hwnd);
        return 0;
    }

    LRESULT OnNcActivate(WPARAM active) {
        w.nc_active = active != 0;
        s.PaintFrame(hwnd);
        return TRUE;
    }

    // The class cursor over the client area.
    LRESULT OnSetCursor(LPARAM hit) {
        HCURSOR c = s.wm.classes[w.cls].wc.hCursor;
        // FALSE says that no cursor was set, either outside the client area or for a class without
        // one.
        if (LOWORD(hit) != HTCLIENT || !c) return FALSE;
        SetCursor(c);
        return TRUE;
    }

    // A menu key let go with nothing else between: menu mode.
    LRESULT OnSysKeyUp(WPARAM vk) {
        if ((vk == VK_MENU || vk == VK_F10) && s.queue.alt_alone) {
            // Cleared before sending, so that one press of the key enters menu mode once.
            s.queue.alt_alone = false;
            s.Send(s.TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    }

    LRESULT OnKeyDown(WPARAM vk) {
        if (vk == VK_ESCAPE && s.queue.key_down[VK_CONTROL]) s.Send(s.TopLevelOf(hwnd), WM_SYSCOMMAND, SC_TASKLIST, 0);
        return 0;
    }

    // The system-menu box opens the menu, the caption drags the window.
    LRESULT OnNcButtonDown(WPARAM hit, LPARAM at) {
        if (hit == HTSYSMENU) s.Send(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, at);
        if (hit == HTCAPTION) s.Send(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, at);
        return 0;
    }

    LRESULT OnSetText(LPARAM text) {
        const char* t = static_cast<const char*>(s.ResolveFarPointer(text));
        w.title = t ? t : "";
        return TRUE;
    }

    LRESULT OnGetText(WPARAM size, LPARAM buffer) const {
        char* buf = static_cast<char*>(s.ResolveFarPointer(buffer));
        if (!buf || size == 0) return 0;
        // `size` counts the terminator: the title "Hello" with a size of 4 gives "Hel" and returns
        // 3.
        size_t n = std::min<size_t>(w.title.size(), size - 1u);
        std::memcpy(buf, w.title.data(), n);
        buf[n] = '\0';
        return static_cast<LRESULT>(n);
    }
};

}  // namespace

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    DefaultWindow d{s, hwnd, *w};
    switch (msg) {
        // CreateWindowEx destroys a window whose WM_NCCREATE returns 0, so the general answer of 0
        // below would not do here.
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: return d.OnPaint();
        case WM_ERASEBKGND: return d.OnEraseBackground(static_cast<HDC>(wParam));
        case WM_ACTIVATE: return d.OnActivate(wParam);
        case WM_NCACTIVATE: return d.OnNcActivate(wParam);
        case WM_NCPAINT:
            s.PaintFrame(hwnd);
            return 0;
        case WM_SETCURSOR: return d.OnSetCursor(lParam);
        case WM_SYSKEYDOWN:
            SysKeyDown(s, hwnd, wParam, lParam);
            return 0;
        case WM_SYSKEYUP: return d.OnSysKeyUp(wParam);
        case WM_KEYDOWN: return d.OnKeyDown(wParam);
        case WM_NCLBUTTONDOWN: return d.OnNcButtonDown(wParam, lParam);
        case WM_SYSCOMMAND:
            SysCommand(s, hwnd, *w, wParam, lParam);
            return 0;
        case WM_SETTEXT: return d.OnSetText(lParam);
        case WM_GETTEXT: return d.OnGetText(wParam, lParam);
        // Without the terminator: a buffer for WM_GETTEXT has to be one larger.
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->title.size());
        default: return 0;
    }
}

LONG WINAPI GetWindowLong(HWND hwnd, int index) {
    const WindowRec* w = System::Current().Window(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exstyle);
        default: return 0;
    }
}

WORD WINAPI GetWindowWord(HWND hwnd, int index) {
    const WindowRec* w = System::Current().Window(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWW_HINSTANCE: return w->instance;
        // One index serves both relations: the parent of a child, the owner of any other window.
        case GWW_HWNDPARENT: return (w->style & WS_CHILD) ? w->parent : w->owner;
        case GWW_ID: return w->id;
        default: return 0;
    }
}

void WINAPI GetClientRect(HWND hwnd, LPRECT rc) {
    System& s = System::Current();
    const WindowRec* w = s.Window(hwnd);
    // Only the size is used, as a client area begins at (0, 0) in its own coordinates. An unknown
    // window gives an empty rectangle.
    Rect c = w ? s.ClientScreenRect(*w) : Rect{};
    *rc = {0, 0, static_cast<int16_t>(c.Width()), static_cast<int16_t>(c.Height())};
}

void WINAPI GetWindowRect(HWND hwnd, LPRECT rc) {
    System& s = System::Current();
    const WindowRec* w = s.Window(hwnd);
    Rect r = w ? s.WindowScreenRect(*w) : Rect{};
    *rc = {static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
           static_cast<int16_t>(r.bottom)};
}

HWND WINAPI GetActiveWindow(void) { return System::Current().wm.active; }

HWND WINAPI GetFocus(void) { return System::Current().wm.focus; }

// Returns the previous focus, or 0 if the new window does not exist. A handle of 0 takes the focus
// away from everyone.
HWND WINAPI SetFocus(HWND hwnd) {
    System& s = System::Current();
    HWND prev = s.wm.focus;
    if (hwnd && !s.Window(hwnd)) return 0;
    if (hwnd == prev) return prev;
    if (hwnd) {
        HWND top = s.TopLevelOf(hwnd);
        // The top-level window is activated first, and its default handler may focus the window
        // itself; the assignment below then puts the focus where it was asked for.
        if (top != s.wm.active) s.Activate(top);
        if (!s.Window(hwnd)) return 0;
    }
    // Changed before either message, so that handlers calling GetFocus see the new state.
    s.wm.focus = hwnd;
    if (prev && s.Window(prev)) s.Send(prev, WM_KILLFOCUS, hwnd, 0);
    // The WM_KILLFOCUS handler may have moved the focus on, in which case this window is not told
    // that it has it.
    if (hwnd && s.wm.focus == hwnd) s.Send(hwnd, WM_SETFOCUS, prev, 0);
    return prev;
}

int WINAPI GetSystemMetrics(int index) {
    System& s = System::Current();
    switch (index) {
        case SM_CXSCREEN: return s.Screen().Width();
        case SM_CYSCREEN: return s.Screen().Height();
        case SM_PENWINDOWS: return s.PenModule();
        default: return 0;
    }
}
