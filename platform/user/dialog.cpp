// The dialog manager: dialogs made from templates, their nested modal
// loops, the keyboard interface of dialogs, and the helpers on controls.
#include <algorithm>
#include <cstring>

#include "platform/gdi/font.h"
#include "platform/system.h"
#include "contract/cp1252.h"
#include "platform/user/dialog.h"
#include "platform/user/mnemonic.h"
#include "platform/user/modal.h"

using platform::Rect;
using platform::Region;
using platform::System;
using platform::WindowRec;

namespace platform {

namespace {

// Templates are matched by number alone: a name whose pointer value is 0x10000 or more is a real
// string and finds nothing, which DialogBoxParam turns into -1. The module is picked by its
// instance handle, so the same id in two modules does not clash.
const DLGTEMPLATE* FindTemplate(System& s, HINSTANCE hinst, LPCSTR name) {
    auto id = reinterpret_cast<uintptr_t>(name);
    if (id >= 0x10000) return nullptr;
    for (const auto& m : s.kernel.modules) {
        if (m.instance != hinst) continue;
        for (int i = 0; i < m.def->dialogCount; ++i)
            if (m.def->dialogs[i].id == id) return &m.def->dialogs[i];
    }
    return nullptr;
}


// Controls are told apart by what they answer to WM_GETDLGCODE, not by class name. Each call sends
// a message and so runs the control's window procedure.
UINT DlgCode(HWND h) { return static_cast<UINT>(SendMessage(h, WM_GETDLGCODE, 0, 0)); }
bool IsPushButton(HWND h) { return DlgCode(h) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON); }
// Whatever asks for characters counts as an edit field: FocusControl then selects its text, and
// plain letters typed there are not taken as mnemonics.
bool IsEdit(HWND h) { return DlgCode(h) & DLGC_WANTCHARS; }

// Looks at the window's own style bits only; a hidden or disabled parent is not considered. An
// unknown handle is not usable.
bool Usable(System& s, HWND h) {
    const WindowRec* w = s.Window(h);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The tab stop after (or before) `from` among the dialog's controls, in
// template order, skipping disabled and hidden ones.
HWND NextTabStop(System& s, HWND dlg, HWND from, bool back) {
    const WindowRec* d = s.Window(dlg);
    if (!d || d->children.empty()) return 0;
    const auto& kids = d->children;
    int n = static_cast<int>(kids.size());
    int at = static_cast<int>(std::find(kids.begin(), kids.end(), from) - kids.begin());
    // When `from` is not a child (callers pass 0 to ask for the first stop), the search starts so
    // that its first step lands on the first control going forward, or on the last going back.
    if (at >= n) at = back ? 0 : n - 1;
    // Runs up to k == n, which comes back to `from` itself, so a sole tab stop is returned again
    // instead of 0. The double modulo keeps the index positive: with n = 5, at = 0 and back, -1 %
    // 5 is -1, plus 5 gives 4.
    for (int k = 1; k <= n; ++k) {
        HWND h = kids[static_cast<size_t>(((at + (back ? -k : k)) % n + n) % n)];
        if (Usable(s, h) && (s.Window(h)->style & WS_TABSTOP)) return h;
    }
    return 0;
}

// The next control within the group of `from` (arrow keys).
HWND NextInGroup(System& s, HWND dlg, HWND from, bool back) {
    const WindowRec* d = s.Window(dlg);
    if (!d) return 0;
    const auto& kids = d->children;
    int n = static_cast<int>(kids.size());
    int at = static_cast<int>(std::find(kids.begin(), kids.end(), from) - kids.begin());
    if (at >= n) return 0;
    // The group runs from a WS_GROUP control to the one before the next.
    int first = at;
    while (first > 0 && !(s.Window(kids[static_cast<size_t>(first)])->style & WS_GROUP)) --first;
    // If no control has WS_GROUP, the group is the whole list, since both scans stop at the ends.
    int last = at;
    while (last + 1 < n && !(s.Window(kids[static_cast<size_t>(last + 1)])->style & WS_GROUP)) ++last;
    int size = last - first + 1;
    for (int k = 1; k < size; ++k) {
        // Wraps inside the group. With first = 2, last = 4 and at = 2, going back gives (0 - 1) %
        // 3 + 3 = 2, so i = 4, the last of the group. k stays below size, so `from` itself is
        // never returned and a group of one yields 0.
        int i = first + (((at - first) + (back ? -k : k)) % size + size) % size;
        HWND h = kids[static_cast<size_t>(i)];
        if (Usable(s, h) && !(DlgCode(h) & DLGC_STATIC)) return h;
    }
    return 0;
}

void FocusControl(System& s, HWND h) {
    if (!h) return;
    SetFocus(h);
    // The window is looked up again because the focus messages run handlers that may destroy it.
    if (s.Window(h) && IsEdit(h)) SendMessage(h, EM_SETSEL, 0, MAKELPARAM(0, -1));  // tabbed in: all selected
}

// Keeps the default border on the focused push button, or else on the
// dialog's default one.
void ShowDefault(System& s, HWND dlg) {
    const WindowRec* d = s.Window(dlg);
    if (!d) return;
    HWND focus = s.wm.focus;
    bool focus_is_push = focus && s.Window(focus) && s.Window(focus)->parent == dlg && IsPushButton(focus);
    // Walks a copy of the child list, since the messages sent in the loop run handlers that may
    // create or destroy controls; those gone meanwhile are skipped by the lookup.
    for (HWND h : std::vector<HWND>(d->children)) {
        const WindowRec* w = s.Window(h);
        if (!w || !IsPushButton(h)) continue;
        // While a push button of this dialog has the focus it alone gets the thick border, even if
        // another is the default; def_id itself stays unchanged and counts again once the focus
        // moves elsewhere.
        bool want = focus_is_push ? h == focus : w->id == d->dlg.def_id;
        bool has = (w->style & 0x0F) == BS_DEFPUSHBUTTON;
        // Sent only on a difference, so buttons already in the right style are not redrawn at
        // every focus change.
        if (want != has) SendMessage(h, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// The control whose text has `ch` as its mnemonic.
HWND MnemonicControl(System& s, HWND dlg, uint8_t ch) {
    // The first match in template order wins when two controls share a mnemonic. Both cases of a
    // letter give the same result, as `ch` is folded to upper case first.
    const WindowRec* d = s.Window(dlg);
    if (!d) return 0;
    uint8_t want = UpperCp1252(ch);
    for (HWND h : d->children) {
        const WindowRec* w = s.Window(h);
        // Disabled controls (a greyed label too) have no mnemonic.
        if (!w || !Usable(s, h) || IsEdit(h)) continue;
        if (MnemonicOf(w->title) == want) return h;
    }
    return 0;
}

// Tells the dialog directly with WM_COMMAND instead of simulating a click. If no control has this
// id the command is still sent with a null handle, so Escape gives IDCANCEL in a dialog without a
// Cancel button.
void PressButton(System& s, HWND dlg, int id) {
    HWND b = GetDlgItem(dlg, id);
    if (b && !Usable(s, b)) return;  // a disabled default button does nothing
    s.Send(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(b, BN_CLICKED));
}

void Mnemonic(System& s, HWND dlg, HWND h) {
    const WindowRec* w = s.Window(h);
    if (!w) return;
    if (DlgCode(h) & DLGC_STATIC) {
        // A label: the focus goes to the next control that takes it.
        const auto& kids = s.Window(dlg)->children;
        auto it = std::find(kids.begin(), kids.end(), h);
        // Goes forward from the label without wrapping; a label with nothing usable after it does
        // nothing. Further labels on the way are passed over.
        for (++it; it != kids.end(); ++it)
            if (Usable(s, *it) && !(DlgCode(*it) & DLGC_STATIC)) {
                FocusControl(s, *it);
                break;
            }
        return;
    }
    if (!Usable(s, h)) return;
    SetFocus(h);
    // A button: clicked, as Space would.
    SendMessage(h, WM_KEYDOWN, VK_SPACE, 0);
    SendMessage(h, WM_KEYUP, VK_SPACE, 0);
}

// The keyboard interface of one dialog, for the message at hand: a handler
// per kind of key; each says whether the dialog took it (the control with
// the focus gets what it does not take).
struct DialogKeys {
    System& s;
    HWND dlg;
    // The focus as it was when the message arrived. It may be 0 or belong to another window, so
    // the handlers check it before relying on it.
    HWND focus;

    // True means that IsDialogMessage stops there: the message is neither translated nor
    // dispatched, and the control never sees it.
    bool Take(const MSG& m) {
        switch (m.message) {
            case WM_KEYDOWN: return OnKeyDown(m.wParam);
            case WM_CHAR: return OnChar(m.wParam);
            case WM_SYSCHAR: return OnSysChar(m.wParam);
            default: return false;
        }
    }

    bool OnKeyDown(WPARAM vk) {
        switch (vk) {
            case VK_TAB: return OnTab();
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: return OnArrow(vk == VK_LEFT || vk == VK_UP);
            case VK_RETURN: return OnReturn();
            case VK_ESCAPE: return OnEscape();
            default: return false;
        }
    }

    bool OnTab() {
        // The Shift state decides the direction. With no tab stop at all, FocusControl gets 0 and
        // leaves the focus alone.
        FocusControl(s, NextTabStop(s, dlg, focus, s.queue.key_down[VK_SHIFT]));
        ShowDefault(s, dlg);
        return true;
    }

    // Within the focused control's group, unless the control wants the arrows.
    bool OnArrow(bool back) {
        if (focus && (DlgCode(focus) & DLGC_WANTARROWS)) return false;
        if (HWND next = NextInGroup(s, dlg, focus, back)) {
            SetFocus(next);
            ShowDefault(s, dlg);
        }
        // Taken even when the group has no other usable control, so the arrow does not reach the
        // focused one.
        return true;
    }

    // The focused push button, or else the default one.
    bool OnReturn() {
        if (focus && IsPushButton(focus) && s.Window(focus)->parent == dlg) {
            PressButton(s, dlg, s.Window(focus)->id);
        } else {
            // Asked by message, so that the dialog's procedure can answer for itself. Without a
            // default id DefDialogProc returns 0, the high word is not DC_HASDEFID, and IDOK is
            // pressed.
            LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
            PressButton(s, dlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
        }
        return true;
    }

    bool OnEscape() {
        if (s.queue.key_down[VK_CONTROL]) return false;  // Ctrl+Esc is the system's
        PressButton(s, dlg, IDCANCEL);
        return true;
    }

    // Keys that the dialog took are no characters for the controls; a
    // letter outside an edit field is a mnemonic.
    bool OnChar(WPARAM ch) {
        if (ch == '\t' || ch == '\r' || ch == 0x1B) return true;
        // Space and control characters are left to the focused control; a button needs Space for
        // its own click.
        if (!focus || IsEdit(focus) || ch <= ' ') return false;
        HWND h = MnemonicControl(s, dlg, static_cast<uint8_t>(ch));
        if (!h) return false;
        Mnemonic(s, dlg, h);
        return true;
    }

    // Alt and a letter: a mnemonic wherever the focus is.
    bool OnSysChar(WPARAM ch) {
        HWND h = MnemonicControl(s, dlg, static_cast<uint8_t>(ch));
        if (!h) return false;
        Mnemonic(s, dlg, h);
        // The mnemonic may have moved the focus to or from a push button, so the default border
        // has to follow.
        ShowDefault(s, dlg);
        return true;
    }
};

}  // namespace

// Adding half the divisor before dividing rounds to nearest for non-negative values: 5 * 7 / 4 is
// 8.75, computed as (35 + 2) / 4 = 9. The product is taken in 64 bits so it cannot overflow an
// int. c must not be 0.
int MulDiv(int a, int b, int c) { return static_cast<int>((static_cast<int64_t>(a) * b + c / 2) / c); }

LRESULT DefDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(static_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        case WM_CLOSE:
            // Closing takes the same route as Escape: the dialog's procedure gets IDCANCEL and
            // decides whether to end. Nothing is destroyed here, and a disabled Cancel button
            // blocks closing too.
            PressButton(s, hwnd, IDCANCEL);
            return 0;
        case DM_GETDEFID:
            return w->dlg.def_id ? MAKELONG(w->dlg.def_id, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            w->dlg.def_id = wParam;
            ShowDefault(s, hwnd);
            return TRUE;
        case WM_NEXTDLGCTL:
            // lParam selects the meaning of wParam: nonzero, it is the handle of the control to
            // focus; zero, it is a direction, nonzero for the previous tab stop and 0 for the
            // next.
            if (lParam)
                FocusControl(s, static_cast<HWND>(wParam));
            else
                FocusControl(s, NextTabStop(s, hwnd, s.wm.focus, wParam != 0));
            ShowDefault(s, hwnd);
            return 0;
        case WM_ACTIVATE:
            if (wParam == WA_INACTIVE) {
                // Remembered only if the focus is still inside this dialog, so another window's
                // control is never stored.
                if (s.wm.focus && s.TopLevelOf(s.wm.focus) == hwnd) w->dlg.saved_focus = s.wm.focus;
            } else {
                HWND back = w->dlg.saved_focus;
                // The saved control may have been destroyed, hidden or disabled while the dialog
                // was inactive; the first tab stop then stands in. Plain SetFocus is used, not
                // FocusControl, so returning to an edit field does not send it a new selection.
                if (back && s.Window(back) && Usable(s, back))
                    SetFocus(back);
                else if (HWND first = NextTabStop(s, hwnd, 0, false))
                    SetFocus(first);
            }
            return 0;
        case WM_SETFOCUS:
            // The dialog window does not keep the focus itself but hands it to its first tab stop,
            // if there is one.
            if (HWND first = NextTabStop(s, hwnd, 0, false)) SetFocus(first);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform

BOOL WINAPI CallMsgFilter(LPMSG msg, int code) {
    System& s = System::Current();
    if (s.queue.msgfilter_hooks.empty()) return FALSE;
    // Only the hook at the front of the list is called. A nonzero answer means that it consumed
    // the message.
    HOOKPROC hook = reinterpret_cast<HOOKPROC>(s.queue.msgfilter_hooks.front());
    return hook(code, 0, s.FarPointerParam(msg)) != 0;
}

BOOL WINAPI IsDialogMessage(HWND dlg, LPMSG m) {
    System& s = System::Current();
    // Accepts messages for the dialog or for windows whose top-level window it is; the rest, and
    // messages without a window, are left to the caller.
    if (!IsWindow(dlg) || !m->hwnd || (m->hwnd != dlg && s.TopLevelOf(m->hwnd) != dlg)) return FALSE;
    if (platform::DialogKeys{s, dlg, s.wm.focus}.Take(*m)) return TRUE;
    // What the keyboard interface leaves is dispatched here, and TRUE is still returned: a caller
    // must dispatch only after FALSE, or the message would be handled twice.
    TranslateMessage(m);
    DispatchMessage(m);
    // A click or a key release may have moved the focus. The dialog is checked again because the
    // dispatched message may have destroyed it.
    if (IsWindow(dlg) && (m->message == WM_LBUTTONDOWN || m->message == WM_KEYUP)) platform::ShowDefault(s, dlg);
    return TRUE;
}

namespace platform {


HWND BuildDialog(System& s, HINSTANCE hinst, HWND owner, const char* caption, DWORD style, const Rect& client,
                 const std::vector<DialogItem>& items, DLGPROC proc, const Font* font) {
    // Created hidden and with an empty rectangle; the real place is computed below, and RunDialog
    // shows the window once it is initialised.
    HWND dlg = CreateWindowEx(WS_EX_DLGMODALFRAME, "#32770", caption, style & ~WS_VISIBLE, 0, 0, 0, 0, owner, 0, hinst,
                              nullptr);
    if (!dlg) return 0;
    WindowRec* d = s.Window(dlg);
    d->dlg.is_dialog = true;
    d->dlg.proc = proc;
    d->font = font;
    // The template places the client area; the frame and caption lie
    // around it, outside.
    d->rect = client;
    // Measures the frame by treating the client rectangle as the window's, then moves each edge
    // out by the inset found. If client.left is 100 and the inner left comes out as 104, the
    // window's left becomes 100 - 4 = 96; a right edge of 300 with an inner 296 becomes 304.
    Rect in = s.ClientScreenRect(*d);
    d->rect = {client.left - (in.left - client.left), client.top - (in.top - client.top),
               client.right + (client.right - in.right), client.bottom + (client.bottom - in.bottom)};
    for (const DialogItem& it : items) {
        HWND c = CreateWindowEx(0, it.className, it.text.c_str(), it.style, it.rect.left, it.rect.top, it.rect.Width(),
                                it.rect.Height(), dlg, static_cast<HMENU>(static_cast<WORD>(it.id)), hinst, nullptr);
        if (WindowRec* cw = s.Window(c)) {
            cw->font = font;  // what WM_SETFONT gives every control
            InvalidateRect(c, nullptr, TRUE);
        }
        // The default id comes from the button style; with several such buttons the last one
        // created wins. The record is looked up anew instead of through `d`, as windows have been
        // created since.
        if (c && std::strcmp(it.className, "BUTTON") == 0 && (it.style & 0x0F) == BS_DEFPUSHBUTTON)
            s.Window(dlg)->dlg.def_id = static_cast<WORD>(it.id);
    }
    return dlg;
}

int RunDialog(System& s, HWND dlg, HWND owner, LPARAM init, bool show) {
    // An owner that was already disabled, for instance by an outer dialog, must not be enabled
    // when this one ends.
    bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) EnableWindow(owner, FALSE);

    HWND first = NextTabStop(s, dlg, 0, false);
    // TRUE from the procedure asks for the default focus on the first tab stop; FALSE means it has
    // placed the focus itself. The second test covers a dialog destroyed during initialisation.
    if (s.Send(dlg, WM_INITDIALOG, first, init) && s.Window(dlg)) {
        FocusControl(s, first);
        ShowDefault(s, dlg);
    }
    if (s.Window(dlg) && show) ShowWindow(dlg, SW_SHOWNORMAL);

    // Stays -1 if the window is destroyed without EndDialog.
    int result = -1;
    auto running = [&] {
        for (;;) {
            // Looked up at every pass, since any handled message may have destroyed the dialog.
            // False ends the modal loop.
            WindowRec* w = s.Window(dlg);
            if (!w) return false;
            if (w->dlg.ended) {
                result = w->dlg.result;
                return false;
            }
            MSG peek;
            // Idle: a dialog its procedure did not show is shown now.
            if ((w->style & WS_VISIBLE) || PeekMessage(&peek, 0, 0, 0, PM_NOREMOVE)) return true;
            // Goes round again after showing, because the messages this causes may already have
            // ended or destroyed the dialog.
            ShowWindow(dlg, SW_SHOWNORMAL);
        }
    };
    RunModalLoop(MSGF_DIALOGBOX, running, [&](MSG& m) {
        if (!IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    });
    // The owner is enabled before the dialog is destroyed, so that it can take the activation when
    // the dialog goes away; a disabled window could not.
    if (owner_was_enabled && s.Window(owner)) EnableWindow(owner, TRUE);
    if (s.Window(dlg)) DestroyWindow(dlg);
    // Steps in only if the destruction left no window active.
    if (owner && s.Window(owner) && s.wm.active == 0) s.Activate(owner);
    return result;
}

}  // namespace platform

int WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    System& s = System::Current();
    const DLGTEMPLATE* t = platform::FindTemplate(s, hinst, name);
    if (!t || !proc) return -1;
    // A control passed as owner is replaced by its top-level window, so the whole window is
    // disabled during the dialog and not just the control.
    owner = s.TopLevelOf(owner);
    // Dialog units from the dialog's font: the template's, created bold.
    const platform::Font* font = (t->style & DS_SETFONT) && t->faceName ? s.TemplateFont(t->faceName, t->pointSize)
                                                                         : s.SystemFont();
    // A horizontal unit is a quarter of the font's base width, a vertical one an eighth of its
    // height. With 8 by 16, x = 10 gives 10 * 8 / 4 = 20 pixels and y = 10 gives 10 * 16 / 8 = 20.
    int bx = font ? font->BaseUnitX() : 6, by = font ? font->Height() : 12;
    auto X = [&](int v) { return platform::MulDiv(v, bx, 4); };
    auto Y = [&](int v) { return platform::MulDiv(v, by, 8); };
    // The template's place is against the owner's client area, or the screen.
    int ox = 0, oy = 0;
    if (const WindowRec* o = s.Window(owner)) {
        Rect c = s.ClientScreenRect(*o);
        ox = c.left;
        oy = c.top;
    }
    std::vector<platform::DialogItem> items;
    for (int i = 0; i < t->itemCount; ++i) {
        const DLGITEMTEMPLATE& it = t->items[i];
        // Position and size are converted separately, so controls of equal size stay equal
        // wherever they stand. With bx = 6, X(1) is 2 but X(2) is 3: converting the right edge as
        // a whole would make the width depend on x through rounding.
        items.push_back({it.id, it.className, it.text ? it.text : "",
                         Rect{X(it.x), Y(it.y), X(it.x) + X(it.cx), Y(it.y) + Y(it.cy)}, it.style});
    }
    Rect client{ox + X(t->x), oy + Y(t->y), ox + X(t->x) + X(t->cx), oy + Y(t->y) + Y(t->cy)};
    HWND dlg = platform::BuildDialog(s, hinst, owner, t->caption, t->style, client, items, proc, font);
    if (!dlg) return -1;
    // BuildDialog dropped WS_VISIBLE from the window, so the template's wish is passed on here.
    // Without it the dialog appears when its queue first runs empty, unless its procedure shows it
    // earlier.
    return platform::RunDialog(s, dlg, owner, init, t->style & WS_VISIBLE);
}

int WINAPI DialogBox(HINSTANCE hinst, LPCSTR name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(hinst, name, owner, proc, 0);
}

void WINAPI EndDialog(HWND dlg, int result) {
    System& s = System::Current();
    WindowRec* w = s.Window(dlg);
    if (!w || !w->dlg.is_dialog) return;
    // Only leaves a mark; RunDialog's loop sees it before its next message and destroys the
    // window. The procedure may therefore go on using the dialog after this call, and a second
    // call before then replaces the result.
    w->dlg.ended = true;
    w->dlg.result = result;
}

// Searches direct children only and returns the first with this id. The id is cut to 16 bits, so
// -1 finds a control stored as 65535.
HWND WINAPI GetDlgItem(HWND dlg, int id) {
    System& s = System::Current();
    const WindowRec* d = s.Window(dlg);
    if (!d) return 0;
    for (HWND h : d->children)
        if (const WindowRec* w = s.Window(h); w && w->id == static_cast<WORD>(id)) return h;
    return 0;
}

void WINAPI SetWindowText(HWND hwnd, LPCSTR text) {
    System& s = System::Current();
    // The message takes a writable pointer, so it gets a private copy that lives until Send
    // returns. Null text becomes an empty string.
    std::string copy = text ? text : "";
    s.Send(hwnd, WM_SETTEXT, 0, s.FarPointerParam(copy.data()));
    // A caption is part of the frame.
    if (WindowRec* w = s.Window(hwnd); w && !(w->style & WS_CHILD)) w->nc_dirty = true;
}

int WINAPI GetWindowText(HWND hwnd, LPSTR buf, int size) {
    System& s = System::Current();
    if (!buf || size <= 0) return 0;
    // Terminated beforehand, so a missing window leaves an empty string instead of old contents;
    // GetDlgItemInt depends on this when the control does not exist.
    buf[0] = '\0';
    return static_cast<int>(s.Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), s.FarPointerParam(buf)));
}

void WINAPI SetDlgItemText(HWND dlg, int id, LPCSTR text) { SetWindowText(GetDlgItem(dlg, id), text); }

int WINAPI GetDlgItemText(HWND dlg, int id, LPSTR buf, int size) { return GetWindowText(GetDlgItem(dlg, id), buf, size); }

BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
    char text[16];
    wsprintf(text, is_signed ? "%d" : "%u", value);
    SetDlgItemText(dlg, id, text);
    return TRUE;
}

UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL is_signed) {
    char text[64];
    // Every early return below leaves this FALSE, which is how a caller tells a failure from a
    // real 0.
    if (ok) *ok = FALSE;
    GetDlgItemText(dlg, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ') ++p;
    bool neg = false;
    if (is_signed && *p == '-') {
        neg = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Checked after each digit, so a long row of digits cannot overflow `v`.
        if (v > 65535) return 0;
    }
    while (*p == ' ') ++p;
    if (*p) return 0;  // not a number as a whole
    if (neg) v = -v;
    // Signed values must fit 16 bits: "40000" is accepted as unsigned but fails as signed, and
    // "-32768" is the lowest taken.
    if (is_signed && (v < -32768 || v > 32767)) return 0;
    if (ok) *ok = TRUE;
    return static_cast<UINT>(v);
}

LRESULT WINAPI SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND h = GetDlgItem(dlg, id);
    // A missing control gives 0, so IsDlgButtonChecked reports it like an unchecked button.
    return h ? SendMessage(h, msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
    SendDlgItemMessage(dlg, id, BM_SETCHECK, static_cast<WPARAM>(check), 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0));
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    const WindowRec* w = System::Current().Window(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return FALSE;
    // The return value is the previous state, nonzero if the window was disabled, and not a sign
    // of success.
    BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // No change of state, so no WM_ENABLE is sent.
    if (was_disabled == !enable) return was_disabled;
    // A disabled window keeps no focus.
    if (!enable && s.wm.focus && (s.wm.focus == hwnd || s.TopLevelOf(s.wm.focus) == hwnd) && (w->style & WS_CHILD)) SetFocus(0);
    s.Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

// A visible window is always drawn anew at its new place, whatever the last
// argument asks.
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return FALSE;
    bool visible = w->style & WS_VISIBLE;
    bool top = !(w->style & WS_CHILD);
    // Taken before the rectangle changes, as it is needed to find what the move uncovers.
    Region old(s.WindowScreenRect(*w));
    // Negative sizes count as 0: x = 10 with cx = -5 gives a right edge of 10.
    w->rect = {x, y, x + std::max(0, cx), y + std::max(0, cy)};
    if (visible) {
        Region now(s.WindowScreenRect(*w));
        // Old place minus new: a window moved from 0..100 to 30..130 uncovers the strip 0..30,
        // which the windows below a top-level one must repaint.
        Region uncovered = old;
        uncovered.Subtract(now);
        if (top) s.ExposeBelow(hwnd, uncovered);
        s.InvalidateTree(hwnd);  // children too
    }
    s.Send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    return TRUE;
}
