// The message queue: posted messages, input, paint and timer messages, in
// the platform's order; timers, hooks and the cursor.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/system.h"
#include "platform/user/look.h"
#include "contract/cp1252.h"
#include "contract/keyboard.h"

using platform::InputEvent;
using platform::Rect;
using platform::Region;
using platform::System;
using platform::TimerRec;
using platform::WindowRec;

namespace platform {

namespace {

constexpr size_t kMaxTimers = 16;
using look::kDoubleClickMs;
using look::kDoubleClickSlop;

bool Matches(UINT message, HWND hwnd, HWND filter, UINT min, UINT max) {
    if (filter && hwnd != filter) return false;
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

WPARAM MouseKeys(const BYTE* down) {
    WPARAM k = 0;
    if (down[0x01]) k |= MK_LBUTTON;
    if (down[0x02]) k |= MK_RBUTTON;
    if (down[VK_SHIFT]) k |= MK_SHIFT;
    if (down[VK_CONTROL]) k |= MK_CONTROL;
    if (down[0x04]) k |= MK_MBUTTON;
    return k;
}

uint16_t ButtonVk(InputEvent::Button b) {
    switch (b) {
        case InputEvent::Button::Left: return 0x01;
        case InputEvent::Button::Right: return 0x02;
        default: return 0x04;
    }
}

UINT ButtonDownMessage(InputEvent::Button b) {
    switch (b) {
        case InputEvent::Button::Left: return WM_LBUTTONDOWN;
        case InputEvent::Button::Right: return WM_RBUTTONDOWN;
        default: return WM_MBUTTONDOWN;
    }
}

}  // namespace

std::optional<uint32_t> System::NextTimerDue() const {
    std::optional<uint32_t> due;
    for (const TimerRec& t : queue.timers)
        if (!due || t.due < *due) due = t.due;
    return due;
}

void System::TakeInput(const InputEvent& ev) { queue.input.push_back(ev); }

void System::Present() {
    std::vector<Rect> changed = screen_.TakeChanges();
    host_.Present(screen_, changed);
}

void System::WaitForMore() {
    Present();
    if (auto ev = host_.Wait(NextTimerDue())) queue.input.push_back(*ev);
}

// Turns the oldest input event into a message, carrying out its side
// effects (cursor, key state, activation) when the message is removed.
// Returns false when the event produced no message.
namespace {

bool KeyMessage(System& s, const InputEvent& ev, MSG& m, bool remove) {
    bool down = ev.kind == InputEvent::Kind::KeyDown;
    bool was_alt = s.queue.key_down[VK_MENU];
    if (remove) {
        bool repeat = down && s.queue.key_down[ev.vk & 0xFF];
        s.queue.key_down[ev.vk & 0xFF] = down ? 1 : 0;
        // A menu key (Alt or F10) pressed and let go with no other key
        // between: menu mode.
        bool menu_key = ev.vk == VK_MENU || ev.vk == VK_F10;
        if (down) s.queue.alt_alone = menu_key && (!repeat || s.queue.alt_alone);
    }
    bool alt = down ? (s.queue.key_down[VK_MENU] || (ev.vk == VK_MENU)) : (was_alt || ev.vk == VK_MENU);
    bool ctrl = s.queue.key_down[VK_CONTROL];
    HWND target = s.wm.focus ? s.wm.focus : s.wm.active;
    if (!target || !s.IsEnabledForInput(target)) return false;
    bool sys = (alt && !ctrl) || !s.wm.focus || ev.vk == VK_F10;
    m.hwnd = target;
    m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    m.wParam = ev.vk;
    DWORD l = 1;
    if (alt) l |= 1u << 29;
    if (!down) l |= (1u << 30) | (1u << 31);
    m.lParam = static_cast<LPARAM>(l);
    return true;
}

bool CharMessage(System& s, const InputEvent& ev, MSG& m) {
    if (!s.wm.focus || !s.IsEnabledForInput(s.wm.focus)) return false;
    m.hwnd = s.wm.focus;
    m.message = WM_CHAR;
    m.wParam = ev.ch;
    m.lParam = 1;
    return true;
}

bool MouseMoveMessage(System& s, const InputEvent& ev, MSG& m, bool remove) {
    int x = std::clamp(ev.x, 0, s.Screen().Width() - 1);
    int y = std::clamp(ev.y, 0, s.Screen().Height() - 1);
    if (remove) s.queue.cursor = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    HWND target = s.wm.capture ? s.wm.capture : s.WindowFromPoint(x, y);
    if (!target || !s.IsEnabledForInput(target)) return false;
    if (remove) s.Send(target, WM_SETCURSOR, target, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    const WindowRec* w = s.Window(target);
    if (!w) return false;
    Rect c = s.ClientScreenRect(*w);
    m.hwnd = target;
    m.message = WM_MOUSEMOVE;
    m.wParam = MouseKeys(s.queue.key_down);
    m.lParam = MAKELPARAM(x - c.left, y - c.top);
    return true;
}

bool IsDoubleClick(System& s, HWND target, UINT base, DWORD time, int x, int y) {
    const WindowRec* w = s.Window(target);
    const auto& last = s.queue.last_click;
    return w && (s.wm.classes[w->cls].wc.style & CS_DBLCLKS) && last.hwnd == target && last.button == base &&
           time - last.time <= kDoubleClickMs && std::abs(last.pt.x - x) <= kDoubleClickSlop &&
           std::abs(last.pt.y - y) <= kDoubleClickSlop;
}

bool ButtonMessage(System& s, const InputEvent& ev, MSG& m, bool remove) {
    bool down = ev.kind == InputEvent::Kind::ButtonDown;
    int x = s.queue.cursor.x, y = s.queue.cursor.y;
    HWND target = s.wm.capture ? s.wm.capture : s.WindowFromPoint(x, y);
    if (remove) {
        s.queue.key_down[ButtonVk(ev.button)] = down ? 1 : 0;
        if (down) s.queue.alt_alone = false;
    }
    if (!target || !s.IsEnabledForInput(target)) return false;
    UINT base = ButtonDownMessage(ev.button);
    UINT msg = down ? base : base + 1;
    if (down) {
        bool dbl = IsDoubleClick(s, target, base, m.time, x, y);
        if (dbl) msg = base + 2;
        if (remove) {
            s.queue.last_click = {dbl ? HWND(0) : target, base, m.time, {static_cast<int16_t>(x), static_cast<int16_t>(y)}};
            HWND top = s.TopLevelOf(target);
            if (top != s.wm.active) s.Activate(top);
            s.Send(target, WM_SETCURSOR, target, MAKELPARAM(HTCLIENT, msg));
        }
    }
    const WindowRec* w = s.Window(target);
    if (!w) return false;
    Rect c = s.ClientScreenRect(*w);
    m.hwnd = target;
    if (down && !c.Contains(x, y) && !s.wm.capture) {
        // The frame: what part of it, in screen coordinates.
        m.message = WM_NCLBUTTONDOWN;
        m.wParam = s.SysMenuBox(*w).Contains(x, y) ? HTSYSMENU : y < c.top ? HTCAPTION : HTBORDER;
        m.lParam = MAKELPARAM(x, y);
        return ev.button == InputEvent::Button::Left;
    }
    m.message = msg;
    m.wParam = MouseKeys(s.queue.key_down);
    m.lParam = MAKELPARAM(x - c.left, y - c.top);
    return true;
}

// Another program takes the activation; no window can refuse it.
void LoseActivation(System& s) {
    HWND was = s.wm.active;
    if (was) {
        s.Send(was, WM_NCACTIVATE, FALSE, 0);
        s.Send(was, WM_ACTIVATE, WA_INACTIVE, 0);
    }
    if (s.wm.app_active) {
        s.wm.app_active = false;
        std::vector<HWND> tops = s.wm.zorder;
        for (HWND h : tops)
            if (s.Window(h)) s.Send(h, WM_ACTIVATEAPP, FALSE, 0);
    }
    HWND f = s.wm.focus;
    s.wm.active = 0;
    s.wm.focus = 0;
    if (f && s.Window(f)) s.Send(f, WM_KILLFOCUS, 0, 0);
}

// The message an input event makes, if any; with `remove`, the event also
// changes the state it leaves behind (keys, cursor, activation).
bool InputMessage(System& s, const InputEvent& ev, MSG& m, bool remove) {
    m = MSG{};
    m.time = s.GetHost().Now();
    bool made = false;
    switch (ev.kind) {
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp: made = KeyMessage(s, ev, m, remove); break;
        case InputEvent::Kind::Char: made = CharMessage(s, ev, m); break;
        case InputEvent::Kind::MouseMove: made = MouseMoveMessage(s, ev, m, remove); break;
        case InputEvent::Kind::ButtonDown:
        case InputEvent::Kind::ButtonUp: made = ButtonMessage(s, ev, m, remove); break;
        case InputEvent::Kind::EndSession:
            if (!remove) break;
            s.EndSession();
            // Whatever loop waits in GetMessage looks again at what it waits
            // for (a dialog's loop sees its dialog gone).
            PostMessage(0, WM_NULL, 0, 0);
            break;
        case InputEvent::Kind::FocusGained:
            // The topmost window that takes input becomes active again.
            if (remove && !s.wm.active) {
                std::vector<HWND> candidates = s.ActivationCandidates();
                if (!candidates.empty()) s.Activate(candidates.front());
            }
            break;
        case InputEvent::Kind::FocusLost:
            if (remove) LoseActivation(s);
            break;
    }
    if (made) m.pt = s.queue.cursor;
    return made;
}

}  // namespace

void RunModalLoop(int filter, const std::function<bool()>& running, const std::function<void(MSG&)>& handle) {
    MSG m;
    while (running()) {
        if (!GetMessage(&m, 0, 0, 0)) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        if (filter >= 0 && CallMsgFilter(&m, filter)) continue;
        handle(m);
    }
}

bool System::FetchMessage(MSG& msg, HWND filter, UINT min, UINT max, bool remove) {
    // An input event handled without a message of its own (activation, the
    // end of the session) starts the search again: what it caused may wait above.
    for (;;) {
        // 1. Posted messages.
        for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
            if (!Matches(it->message, it->hwnd, filter, min, max)) continue;
            msg = *it;
            if (remove) queue.posted.erase(it);
            return true;
        }
        // 2. The quit message, once the posted ones are gone.
        if (queue.quit_posted) {
            msg = MSG{0, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, host_.Now(), queue.cursor};
            if (remove) queue.quit_posted = false;
            return true;
        }
        // 3. Input, oldest first.
        while (auto ev = host_.Poll()) queue.input.push_back(*ev);
        if (!queue.input.empty()) {
            InputEvent ev = queue.input.front();
            MSG m;
            bool produced = InputMessage(*this, ev, m, false);
            if (!produced || Matches(m.message, m.hwnd, filter, min, max)) {
                if (!remove && produced) {
                    msg = m;
                    return true;
                }
                queue.input.pop_front();
                if (InputMessage(*this, ev, m, true)) {
                    msg = m;
                    return true;
                }
                continue;
            }
        }
        // 4. Paint, for windows with something to update.
        std::vector<HWND> order;
        for (HWND h : wm.zorder) {
            std::vector<HWND> stack{h};
            while (!stack.empty()) {
                HWND cur = stack.back();
                stack.pop_back();
                order.push_back(cur);
                if (const WindowRec* w = Window(cur))
                    for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) stack.push_back(*c);
            }
        }
        for (HWND h : order) {
            const WindowRec* w = Window(h);
            if (!w || !(w->style & WS_VISIBLE)) continue;
            if (w->nc_dirty && w->update.Empty()) {
                Window(h)->nc_dirty = false;
                Send(h, WM_NCPAINT, 0, 0);
                continue;
            }
            if (w->update.Empty()) continue;
            if (!Matches(WM_PAINT, h, filter, min, max)) continue;
            msg = MSG{h, WM_PAINT, 0, 0, host_.Now(), queue.cursor};
            return true;
        }
        // 5. Timers that are due.
        uint32_t now = host_.Now();
        TimerRec* due = nullptr;
        for (TimerRec& t : queue.timers)
            if (t.due <= now && Matches(WM_TIMER, t.hwnd, filter, min, max) && (!due || t.due < due->due)) due = &t;
        if (due) {
            msg = MSG{due->hwnd, WM_TIMER, static_cast<WPARAM>(due->id), 0, now, queue.cursor};
            if (remove) {
                due->due += due->interval;
                if (due->due <= now) due->due = now + due->interval;  // late: no burst of ticks
            }
            return true;
        }
        return false;
    }
}

}  // namespace platform

BOOL WINAPI GetMessage(LPMSG lpMsg, HWND hwnd, UINT min, UINT max) {
    System& s = System::Current();
    for (;;) {
        MSG m;
        if (s.FetchMessage(m, hwnd, min, max, true)) {
            *lpMsg = m;
            return m.message != WM_QUIT;
        }
        s.WaitForMore();
    }
}

BOOL WINAPI PeekMessage(LPMSG lpMsg, HWND hwnd, UINT min, UINT max, UINT remove) {
    System& s = System::Current();
    MSG m;
    if (!s.FetchMessage(m, hwnd, min, max, remove & PM_REMOVE)) return FALSE;
    *lpMsg = m;
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* m) {
    System& s = System::Current();
    if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return FALSE;
    bool alt = m->lParam & (1L << 29);
    uint8_t ch = platform::CharForKey(m->wParam, s.queue.key_down[VK_SHIFT], s.queue.key_down[VK_CONTROL] && !alt);
    if (!ch) return FALSE;
    UINT msg = (m->message == WM_SYSKEYDOWN && alt) ? WM_SYSCHAR : WM_CHAR;
    s.queue.posted.push_back(MSG{m->hwnd, msg, ch, m->lParam, m->time, m->pt});
    return TRUE;
}

LONG WINAPI DispatchMessage(const MSG* m) {
    System& s = System::Current();
    LONG result = 0;
    if (m->message == WM_TIMER) {
        auto it = std::find_if(s.queue.timers.begin(), s.queue.timers.end(),
                               [&](const TimerRec& t) { return t.hwnd == m->hwnd && t.id == m->wParam; });
        if (it != s.queue.timers.end() && it->proc) {
            TIMERPROC proc = it->proc;
            proc(m->hwnd, WM_TIMER, m->wParam, m->time);
            if (s.on_dispatched) s.on_dispatched(*m);
            return 0;
        }
    }
    if (m->hwnd && s.Window(m->hwnd)) result = s.Send(m->hwnd, m->message, m->wParam, m->lParam);
    if (s.on_dispatched) s.on_dispatched(*m);
    return result;
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    if (hwnd && !s.Window(hwnd)) return FALSE;
    s.queue.posted.push_back(MSG{hwnd, msg, wParam, lParam, s.GetHost().Now(), s.queue.cursor});
    return TRUE;
}

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return System::Current().Send(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int code) {
    System& s = System::Current();
    s.queue.quit_posted = true;
    s.queue.quit_code = code;
}

UINT WINAPI RegisterWindowMessage(LPCSTR name) {
    System& s = System::Current();
    if (!name || !*name || s.probes.faults.register_window_message) return 0;
    std::string key;
    for (const char* p = name; *p; ++p) key.push_back(static_cast<char>(platform::UpperCp1252(static_cast<uint8_t>(*p))));
    auto it = s.queue.registered_messages.find(key);
    if (it != s.queue.registered_messages.end()) return it->second;
    UINT id = static_cast<UINT>(0xC000 + s.queue.registered_messages.size());
    s.queue.registered_messages[key] = id;
    return id;
}

UINT WINAPI SetTimer(HWND hwnd, UINT id, UINT timeout, TIMERPROC proc) {
    System& s = System::Current();
    if (s.probes.faults.set_timer || (hwnd && !s.Window(hwnd))) return 0;
    uint32_t interval = timeout ? timeout : 1;  // 0 counts as the shortest interval
    uint32_t now = s.GetHost().Now();
    for (TimerRec& t : s.queue.timers)
        if (hwnd && t.hwnd == hwnd && t.id == id) {
            t.interval = interval;
            t.due = now + interval;
            t.proc = proc;
            return id ? id : 1;
        }
    if (s.queue.timers.size() >= platform::kMaxTimers) return 0;
    if (!hwnd) {
        // A timer without a window gets an identifier of the system's choosing.
        id = 1;
        while (std::any_of(s.queue.timers.begin(), s.queue.timers.end(), [&](const TimerRec& t) { return !t.hwnd && t.id == id; }))
            ++id;
    }
    s.queue.timers.push_back(TimerRec{hwnd, id, interval, now + interval, proc});
    return id ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT id) {
    System& s = System::Current();
    auto it = std::find_if(s.queue.timers.begin(), s.queue.timers.end(),
                           [&](const TimerRec& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == s.queue.timers.end()) return FALSE;
    s.queue.timers.erase(it);
    // A tick already taken from the queue stays taken; none is pending here.
    return TRUE;
}

FARPROC WINAPI SetWindowsHook(int idHook, FARPROC proc) {
    System& s = System::Current();
    if (idHook != WH_MSGFILTER || !proc) return nullptr;
    FARPROC prev = s.queue.msgfilter_hooks.empty() ? nullptr : s.queue.msgfilter_hooks.front();
    s.queue.msgfilter_hooks.insert(s.queue.msgfilter_hooks.begin(), proc);
    return prev;
}

BOOL WINAPI UnhookWindowsHook(int idHook, FARPROC proc) {
    System& s = System::Current();
    if (idHook != WH_MSGFILTER) return FALSE;
    auto it = std::find(s.queue.msgfilter_hooks.begin(), s.queue.msgfilter_hooks.end(), proc);
    if (it == s.queue.msgfilter_hooks.end()) return FALSE;
    s.queue.msgfilter_hooks.erase(it);
    return TRUE;
}

LRESULT WINAPI DefHookProc(int code, WPARAM wParam, LPARAM lParam, FARPROC FAR* next) {
    if (!next || !*next) return 0;
    return reinterpret_cast<HOOKPROC>(*next)(code, wParam, lParam);
}

HCURSOR WINAPI SetCursor(HCURSOR c) {
    System& s = System::Current();
    HCURSOR prev = s.queue.cursor_shape;
    s.queue.cursor_shape = c;
    s.GetHost().ShowCursor(s.queue.cursor_count >= 0 && c != 0);
    return prev;
}

int WINAPI ShowCursor(BOOL show) {
    System& s = System::Current();
    s.queue.cursor_count += show ? 1 : -1;
    s.GetHost().ShowCursor(s.queue.cursor_count >= 0 && s.queue.cursor_shape != 0);
    return s.queue.cursor_count;
}

void WINAPI GetCursorPos(LPPOINT p) { *p = System::Current().queue.cursor; }

void WINAPI SetCursorPos(int x, int y) {
    System& s = System::Current();
    x = std::clamp(x, 0, s.Screen().Width() - 1);
    y = std::clamp(y, 0, s.Screen().Height() - 1);
    if (x == s.queue.cursor.x && y == s.queue.cursor.y) return;
    s.queue.cursor = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    s.GetHost().WarpCursor(x, y);
    // The move reaches the window under the cursor like any other.
    InputEvent ev;
    ev.kind = InputEvent::Kind::MouseMove;
    ev.x = x;
    ev.y = y;
    s.queue.input.push_back(ev);
}

HCURSOR WINAPI LoadCursor(HINSTANCE, LPCSTR id) {
    // One stock cursor: the arrow.
    return id == IDC_ARROW ? static_cast<HCURSOR>(0x7F00) : 0;
}
