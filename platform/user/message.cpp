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
    const std::vector<Rect>& changed = screen_.TakeChanges();
    host_.Present(screen_, changed);
}

void System::WaitForMore() {
    TakeInstanceChecks();
    Present();
    if (auto ev = host_.Wait(NextTimerDue())) queue.input.push_back(*ev);
}

namespace {

// One input event, read once: the message it makes, if any, derived from
// the state the event leaves behind (the keys held down, the cursor), and
// what taking it from the queue changes (that state, the activation, the
// cursor's shape). An event that makes no message is taken all the same.
class InputReading {
public:
    InputReading(System& s, const InputEvent& ev) : s_(s), ev_(ev) {
        m_.time = s.GetHost().Now();
        m_.pt = s.queue.cursor;
        switch (ev.kind) {
            case InputEvent::Kind::KeyDown:
            case InputEvent::Kind::KeyUp: ReadKey(); break;
            case InputEvent::Kind::Char: ReadChar(); break;
            case InputEvent::Kind::MouseMove: ReadMove(); break;
            case InputEvent::Kind::ButtonDown:
            case InputEvent::Kind::ButtonUp: ReadButton(); break;
            case InputEvent::Kind::EndSession:
            case InputEvent::Kind::FocusGained:
            case InputEvent::Kind::FocusLost: break;
        }
    }

    const MSG* Message() const { return made_ ? &m_ : nullptr; }

    // Carries out what the event changes; the message stays only while its
    // window does (what the event caused may have destroyed it).
    void Take() {
        switch (ev_.kind) {
            case InputEvent::Kind::KeyDown:
            case InputEvent::Kind::KeyUp: TakeKey(); break;
            case InputEvent::Kind::Char: break;
            case InputEvent::Kind::MouseMove: TakeMove(); break;
            case InputEvent::Kind::ButtonDown:
            case InputEvent::Kind::ButtonUp: TakeButton(); break;
            case InputEvent::Kind::EndSession: TakeEndSession(); break;
            case InputEvent::Kind::FocusGained: TakeFocusGained(); break;
            case InputEvent::Kind::FocusLost: TakeFocusLost(); break;
        }
        made_ = made_ && s_.Window(m_.hwnd);
    }

private:
    bool Down() const { return ev_.kind == InputEvent::Kind::KeyDown || ev_.kind == InputEvent::Kind::ButtonDown; }

    // Whether `vk` is held down once this event is taken.
    bool HeldAfter(unsigned vk, unsigned event_vk) const {
        return event_vk == vk ? Down() : s_.queue.key_down[vk] != 0;
    }

    void ReadKey() {
        const bool down = Down();
        const unsigned vk = ev_.vk & 0xFF;
        const bool was_alt = s_.queue.key_down[VK_MENU];
        const bool alt = down ? (HeldAfter(VK_MENU, vk) || ev_.vk == VK_MENU) : (was_alt || ev_.vk == VK_MENU);
        const bool ctrl = HeldAfter(VK_CONTROL, vk);
        HWND target = s_.wm.focus ? s_.wm.focus : s_.wm.active;
        if (!target || !s_.IsEnabledForInput(target)) return;
        const bool sys = (alt && !ctrl) || !s_.wm.focus || ev_.vk == VK_F10;
        m_.hwnd = target;
        m_.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        m_.wParam = ev_.vk;
        DWORD l = 1;
        if (alt) l |= 1u << 29;
        // The previous key state: down before (a held key's repeat, or its release).
        if (!down || s_.queue.key_down[vk]) l |= 1u << 30;
        if (!down) l |= 1u << 31;
        m_.lParam = static_cast<LPARAM>(l);
        made_ = true;
    }

    void TakeKey() {
        const bool down = Down();
        const bool repeat = down && s_.queue.key_down[ev_.vk & 0xFF];
        s_.queue.key_down[ev_.vk & 0xFF] = down ? 1 : 0;
        if (down) s_.queue.typed = {ev_.vk, ev_.ch};
        // A menu key (Alt or F10) pressed and let go with no other key
        // between: menu mode; not Alt with Ctrl (AltGr).
        const bool menu_key = (ev_.vk == VK_MENU && !s_.queue.key_down[VK_CONTROL]) || ev_.vk == VK_F10;
        if (down) s_.queue.alt_alone = menu_key && (!repeat || s_.queue.alt_alone);
    }

    void ReadChar() {
        if (!s_.wm.focus || !s_.IsEnabledForInput(s_.wm.focus)) return;
        m_.hwnd = s_.wm.focus;
        m_.message = WM_CHAR;
        m_.wParam = ev_.ch;
        m_.lParam = 1;
        made_ = true;
    }

    void ReadMove() {
        x_ = std::clamp(ev_.x, 0, s_.Screen().Width() - 1);
        y_ = std::clamp(ev_.y, 0, s_.Screen().Height() - 1);
        m_.pt = {static_cast<int16_t>(x_), static_cast<int16_t>(y_)};
        target_ = s_.wm.capture ? s_.wm.capture : s_.WindowFromPoint(x_, y_);
        if (!target_ || !s_.IsEnabledForInput(target_)) {
            target_ = 0;
            return;
        }
        const WindowRec* w = s_.Window(target_);
        if (!w) return;
        Rect c = s_.ClientScreenRect(*w);
        m_.hwnd = target_;
        m_.message = WM_MOUSEMOVE;
        m_.wParam = MouseKeys(s_.queue.key_down);
        m_.lParam = MAKELPARAM(x_ - c.left, y_ - c.top);
        made_ = true;
    }

    void TakeMove() {
        s_.queue.cursor = m_.pt;
        if (target_) s_.Send(target_, WM_SETCURSOR, target_, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }

    void ReadButton() {
        const bool down = Down();
        x_ = s_.queue.cursor.x, y_ = s_.queue.cursor.y;
        target_ = s_.wm.capture ? s_.wm.capture : s_.WindowFromPoint(x_, y_);
        if (!target_ || !s_.IsEnabledForInput(target_)) {
            target_ = 0;
            return;
        }
        base_ = ButtonDownMessage(ev_.button);
        button_msg_ = down ? base_ : base_ + 1;
        if (down) {
            double_ = IsDoubleClick(s_, target_, base_, m_.time, x_, y_);
            if (double_) button_msg_ = base_ + 2;
        }
        const WindowRec* w = s_.Window(target_);
        if (!w) return;
        Rect c = s_.ClientScreenRect(*w);
        m_.hwnd = target_;
        if (down && !c.Contains(x_, y_) && !s_.wm.capture) {
            // The frame: what part of it, in screen coordinates.
            m_.message = WM_NCLBUTTONDOWN;
            m_.wParam = s_.SysMenuBox(*w).Contains(x_, y_) ? HTSYSMENU : y_ < c.top ? HTCAPTION : HTBORDER;
            m_.lParam = MAKELPARAM(x_, y_);
            made_ = ev_.button == InputEvent::Button::Left;
            return;
        }
        BYTE keys[256];
        std::copy(std::begin(s_.queue.key_down), std::end(s_.queue.key_down), keys);
        keys[ButtonVk(ev_.button)] = down ? 1 : 0;
        m_.message = button_msg_;
        m_.wParam = MouseKeys(keys);
        m_.lParam = MAKELPARAM(x_ - c.left, y_ - c.top);
        made_ = true;
    }

    void TakeButton() {
        const bool down = Down();
        s_.queue.key_down[ButtonVk(ev_.button)] = down ? 1 : 0;
        if (down) s_.queue.alt_alone = false;
        if (!target_ || !down) return;
        s_.queue.last_click = {double_ ? HWND(0) : target_, base_, m_.time,
                               {static_cast<int16_t>(x_), static_cast<int16_t>(y_)}};
        HWND top = s_.TopLevelOf(target_);
        if (top != s_.wm.active) s_.Activate(top);
        s_.Send(target_, WM_SETCURSOR, target_, MAKELPARAM(HTCLIENT, button_msg_));
    }

    void TakeEndSession() {
        s_.EndSession();
        // Whatever loop waits in GetMessage looks again at what it waits
        // for (a dialog's loop sees its dialog gone).
        PostMessage(0, WM_NULL, 0, 0);
    }

    // The topmost window that takes input becomes active again.
    void TakeFocusGained() {
        if (s_.wm.active) return;
        std::vector<HWND> candidates = s_.ActivationCandidates();
        if (!candidates.empty()) s_.Activate(candidates.front());
    }

    // Another program takes the activation; no window can refuse it.
    void TakeFocusLost() {
        HWND was = s_.wm.active;
        if (was) {
            s_.Send(was, WM_NCACTIVATE, FALSE, 0);
            s_.Send(was, WM_ACTIVATE, WA_INACTIVE, 0);
        }
        if (s_.wm.app_active) {
            s_.wm.app_active = false;
            std::vector<HWND> tops = s_.wm.zorder;
            for (HWND h : tops)
                if (s_.Window(h)) s_.Send(h, WM_ACTIVATEAPP, FALSE, 0);
        }
        HWND f = s_.wm.focus;
        s_.wm.active = 0;
        s_.wm.focus = 0;
        if (f && s_.Window(f)) s_.Send(f, WM_KILLFOCUS, 0, 0);
    }

    static bool IsDoubleClick(System& s, HWND target, UINT base, DWORD time, int x, int y) {
        const WindowRec* w = s.Window(target);
        const auto& last = s.queue.last_click;
        return w && (s.wm.classes[w->cls].wc.style & CS_DBLCLKS) && last.hwnd == target && last.button == base &&
               time - last.time <= kDoubleClickMs && std::abs(last.pt.x - x) <= kDoubleClickSlop &&
               std::abs(last.pt.y - y) <= kDoubleClickSlop;
    }

    System& s_;
    const InputEvent ev_;
    MSG m_{};
    bool made_ = false;
    HWND target_ = 0;  // mouse events: the window that takes the mouse
    int x_ = 0, y_ = 0;
    UINT base_ = 0, button_msg_ = 0;
    bool double_ = false;
};

// The steps of the search, in the platform's order. Each finds a message
// for the filter or leaves `msg` alone.
enum class Found { No, Yes, Again };

Found PostedMessage(System& s, MSG& msg, HWND filter, UINT min, UINT max, bool remove) {
    auto& posted = s.queue.posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!Matches(it->message, it->hwnd, filter, min, max)) continue;
        msg = *it;
        if (remove) posted.erase(it);
        return Found::Yes;
    }
    return Found::No;
}

// The quit message, once the posted ones are gone.
Found QuitMessage(System& s, MSG& msg, bool remove) {
    if (!s.queue.quit_posted) return Found::No;
    msg = MSG{0, WM_QUIT, static_cast<WPARAM>(s.queue.quit_code), 0, s.GetHost().Now(), s.queue.cursor};
    if (remove) s.queue.quit_posted = false;
    return Found::Yes;
}

// The oldest input event. One that makes no message (or loses it while
// it is taken) is taken all the same, and the search starts again: what it
// caused may wait above.
Found InputMessage(System& s, MSG& msg, HWND filter, UINT min, UINT max, bool remove) {
    while (auto ev = s.GetHost().Poll()) s.queue.input.push_back(*ev);
    if (s.queue.input.empty()) return Found::No;
    InputReading reading(s, s.queue.input.front());
    const MSG* m = reading.Message();
    if (m && !Matches(m->message, m->hwnd, filter, min, max)) return Found::No;
    if (m && !remove) {
        msg = *m;
        return Found::Yes;
    }
    s.queue.input.pop_front();
    reading.Take();
    if (!(m = reading.Message())) return Found::Again;
    msg = *m;
    return Found::Yes;
}

// Paint, for windows with something to update, front to back, each
// window before its children; a frame that alone needs painting is painted
// on the way.
Found PaintMessage(System& s, MSG& msg, HWND filter, UINT min, UINT max) {
    std::vector<HWND> order;
    for (HWND h : s.wm.zorder) {
        std::vector<HWND> stack{h};
        while (!stack.empty()) {
            HWND cur = stack.back();
            stack.pop_back();
            order.push_back(cur);
            if (const WindowRec* w = s.Window(cur))
                for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) stack.push_back(*c);
        }
    }
    for (HWND h : order) {
        WindowRec* w = s.Window(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (w->nc_dirty && w->update.Empty()) {
            w->nc_dirty = false;
            s.Send(h, WM_NCPAINT, 0, 0);
            continue;
        }
        if (w->update.Empty()) continue;
        if (!Matches(WM_PAINT, h, filter, min, max)) continue;
        msg = MSG{h, WM_PAINT, 0, 0, s.GetHost().Now(), s.queue.cursor};
        return Found::Yes;
    }
    return Found::No;
}

// The timer that is due first.
Found TimerMessage(System& s, MSG& msg, HWND filter, UINT min, UINT max, bool remove) {
    uint32_t now = s.GetHost().Now();
    TimerRec* due = nullptr;
    for (TimerRec& t : s.queue.timers)
        if (t.due <= now && Matches(WM_TIMER, t.hwnd, filter, min, max) && (!due || t.due < due->due)) due = &t;
    if (!due) return Found::No;
    msg = MSG{due->hwnd, WM_TIMER, static_cast<WPARAM>(due->id), 0, now, s.queue.cursor};
    if (remove) {
        due->due += due->interval;
        if (due->due <= now) due->due = now + due->interval;  // late: no burst of ticks
    }
    return Found::Yes;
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
    for (;;) {
        if (PostedMessage(*this, msg, filter, min, max, remove) == Found::Yes) return true;
        if (QuitMessage(*this, msg, remove) == Found::Yes) return true;
        Found input = InputMessage(*this, msg, filter, min, max, remove);
        if (input == Found::Again) continue;
        if (input == Found::Yes) return true;
        return PaintMessage(*this, msg, filter, min, max) == Found::Yes ||
               TimerMessage(*this, msg, filter, min, max, remove) == Found::Yes;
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
    // The character comes from the keyboard's layout, which the host knows:
    // with Alt a system character (a mnemonic), with AltGr (Ctrl and Alt:
    // a plain key-down) a plain one.
    if (m->wParam != s.queue.typed.vk) return FALSE;
    const uint8_t ch = s.queue.typed.ch;
    if (!ch) return FALSE;
    const bool alt = m->lParam & (1L << 29);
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

namespace {

// The host hears whether the cursor shows when that changes: a program that
// hides it around each frame it draws, where it is hidden already, costs
// the host nothing.
void TellCursor(System& s) {
    const bool shown = s.queue.cursor_count >= 0 && s.queue.cursor_shape != 0;
    if (s.queue.cursor_told == shown) return;
    s.queue.cursor_told = shown;
    s.GetHost().ShowCursor(shown);
}

}  // namespace

HCURSOR WINAPI SetCursor(HCURSOR c) {
    System& s = System::Current();
    HCURSOR prev = s.queue.cursor_shape;
    s.queue.cursor_shape = c;
    TellCursor(s);
    return prev;
}

int WINAPI ShowCursor(BOOL show) {
    System& s = System::Current();
    s.queue.cursor_count += show ? 1 : -1;
    TellCursor(s);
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
