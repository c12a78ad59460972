// The system menu of dialogs: its items in German, greyed items, and the
// menu's own modal loop when it is opened by Alt+Space or a click on the box.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/font.h"
#include "platform/system.h"
#include "platform/user/look.h"
#include "contract/cp1252.h"
#include "platform/user/mnemonic.h"
#include "platform/user/modal.h"

using platform::MenuItem;
using platform::System;
using platform::WindowRec;

namespace platform {

namespace {

std::vector<MenuItem> DefaultSystemMenu() {
    // A tab splits an item into its label and its shortcut, and "&" marks the mnemonic. The
    // literal is broken after \xDF because a hex escape takes every hex digit that follows, so the
    // "e" of "en" would otherwise become part of it.
    return {{SC_MOVE, "&Verschieben", 0},
            {SC_CLOSE, "S&chlie\xDF" "en\tAlt+F4", 0},
            {0, "", MF_SEPARATOR},
            {SC_TASKLIST, "&Wechseln zu...\tStrg+Esc", 0}};
}

constexpr int kPad = 4, kSeparator = 8;
using namespace look;

// item_rects runs parallel to the items, separators included, so one index serves both vectors in
// painting and hit-testing.
struct Layout {
    Rect box;                      // screen coordinates
    std::vector<Rect> item_rects;  // the same
};

// The first pass finds the widest label and the widest shortcut, the second stacks the rows below
// the top outline. Without a font a row is 12 + 4 = 16 high and both columns are 0 wide, so the
// default menu is 60 wide and 1 + 16 + 16 + 8 + 16 + 1 = 58 high.
Layout LayoutMenu(System& s, const std::vector<MenuItem>& items, int x, int y) {
    const Font* f = s.SystemFont();
    int lh = (f ? f->Height() : 12) + kPad;
    int left_w = 0, right_w = 0;
    for (const MenuItem& it : items) {
        size_t tab = it.text.find('\t');
        int underline;
        std::string a = StripMnemonic(it.text.substr(0, tab), underline);
        std::string b = tab == std::string::npos ? "" : it.text.substr(tab + 1);
        left_w = std::max(left_w, f ? f->Width(a) : 0);
        right_w = std::max(right_w, f ? f->Width(b) : 0);
    }
    // Must agree with the painting, which insets both columns 16 pixels from an item rectangle
    // that is itself 1 pixel inside the box. That uses 34 pixels and leaves at least 26 between
    // the widest label and the widest shortcut.
    int w = 2 + 16 + left_w + 24 + right_w + 16 + 2;
    Layout l;
    int cy = y + 1;
    for (const MenuItem& it : items) {
        int h = (it.flags & MF_SEPARATOR) ? kSeparator : lh;
        l.item_rects.push_back({x + 1, cy, x + w - 1, cy + h});
        cy += h;
    }
    l.box = {x, y, x + w, cy + 1};
    return l;
}

}  // namespace

// Lives on the stack of TrackSystemMenu; wm.open_menu points to it only while that menu is up.
// selected is an index into items.
struct OpenMenu {
    HWND owner = 0;
    std::vector<MenuItem> items;
    Layout layout;
    int selected = 0;
};

namespace {

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    OpenMenu* g_menu = s.wm.open_menu;
    // Claims the background as erased, since WM_PAINT fills the whole box itself.
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT || !g_menu) return DefWindowProc(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    // Drawing goes straight to the screen canvas, so the layout's screen coordinates are used
    // unconverted and this clip confines the output.
    Region clip = s.gdi.dcs[ps.hdc].clip;
    const Font* f = s.SystemFont();
    const Rect& box = g_menu->layout.box;
    platform::Canvas canvas = s.Draw();
    canvas.Fill(clip, box, kBlack);
    canvas.Fill(clip, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, kWhite);
    for (size_t i = 0; i < g_menu->items.size(); ++i) {
        const MenuItem& it = g_menu->items[i];
        Rect r = g_menu->layout.item_rects[i];
        if (it.flags & MF_SEPARATOR) {
            // The line takes the middle of the 8-pixel row: from 100 to 108 it is drawn at 104.
            int y = (r.top + r.bottom) / 2;
            canvas.Fill(clip, {r.left, y, r.right, y + 1}, kBlack);
            continue;
        }
        bool sel = static_cast<int>(i) == g_menu->selected;
        if (sel) canvas.Fill(clip, r, kHighlight);
        // Grey wins over selection: a greyed item can be selected, and then shows grey text on the
        // highlight.
        uint32_t ink = (it.flags & MF_GRAYED) ? kGreyText : sel ? kWhite : kBlack;
        size_t tab = it.text.find('\t');
        std::string a = it.text.substr(0, tab), b = tab == std::string::npos ? "" : it.text.substr(tab + 1);
        int underline;
        std::string shown = StripMnemonic(a, underline);
        if (f) {
            int ty = r.top + kPad / 2;
            f->Draw(canvas, clip, r.left + 16, ty, shown, ink, underline);
            f->Draw(canvas, clip, r.right - 16 - f->Width(b), ty, b, ink);
        }
    }
    EndPaint(hwnd, &ps);
    return 0;
}

// Gives -1 outside the items and on a separator. Greyed items are found, so the mouse can select
// them; Choose decides whether they yield a command.
int ItemAt(const OpenMenu& m, int x, int y) {
    for (size_t i = 0; i < m.layout.item_rects.size(); ++i)
        if (m.layout.item_rects[i].Contains(x, y) && !(m.items[i].flags & MF_SEPARATOR)) return static_cast<int>(i);
    return -1;
}

bool Choosable(const MenuItem& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)); }

}  // namespace

std::vector<MenuItem> System::SystemMenuItems(HWND hwnd) {
    const WindowRec* w = Window(hwnd);
    // The count test comes first because operator[] would insert an empty menu for an unknown
    // handle. The caller gets a copy, so a later EnableMenuItem does not alter a menu that is
    // already open.
    if (w && w->sysmenu && wm.menus.count(w->sysmenu)) return wm.menus[w->sysmenu];
    return DefaultSystemMenu();
}

namespace {

// The class of menu windows, registered when the first menu opens.
void RegisterMenuClass(System& s) {
    if (std::any_of(s.wm.classes.begin(), s.wm.classes.end(), [](const auto& c) { return c.name == "#32768"; })) return;
    WindowClassRec rec;
    rec.name = "#32768";
    rec.wc.style = CS_SAVEBITS;
    rec.wc.lpfnWndProc = MenuWindowProc;
    s.wm.classes.push_back(rec);
}

}  // namespace

namespace {

// The open system menu's loop: keys, letters and the mouse all move the one
// selection; each kind of input has its handler.
struct MenuTracker {
    System& s;
    OpenMenu& state;
    HWND popup;
    Rect box;                              // the system-menu box
    // Has to be a copy: taking the second press from the queue overwrites queue.last_click before
    // OnMouse sees that press.
    QueueState::LastClick opened;          // the click that opened the menu, if one did
    // 0 means that no command was chosen.
    UINT chosen = 0;
    bool done = false;

    // Steps in direction dir, wraps at both ends and skips separators but not greyed items. Adding
    // n keeps the index from going negative: up from 0 among 4 items, -1 % 4 is -1, and -1 + 4
    // gives 3. If there are only separators, the selection stays.
    void Move(int dir) {
        int n = static_cast<int>(state.items.size());
        for (int k = 1; k <= n; ++k) {
            int i = ((state.selected + dir * k) % n + n) % n;
            if (!(state.items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) {
                state.selected = i;
                break;
            }
        }
        InvalidateRect(popup, nullptr, FALSE);
    }

    // A greyed item closes the menu without a command; -1 leaves it open.
    void Choose(int i) {
        if (i < 0) return;
        if (Choosable(state.items[static_cast<size_t>(i)])) chosen = state.items[static_cast<size_t>(i)].id;
        done = true;
    }

    void OnKey(WPARAM vk) {
        if (vk == VK_UP) Move(-1);
        else if (vk == VK_DOWN) Move(1);
        else if (vk == VK_RETURN) Choose(state.selected);
        else if (vk == VK_ESCAPE || vk == VK_MENU || vk == VK_F10) done = true;
    }

    // A letter chooses the item it is the mnemonic of.
    void OnChar(WPARAM ch) {
        // Upper-casing lets "c" and "C" both find the same item. The first match ends the search,
        // and a greyed one leaves the menu open, unlike Enter or a click on it.
        uint8_t want = UpperCp1252(static_cast<uint8_t>(ch));
        for (size_t i = 0; i < state.items.size(); ++i) {
            if (MnemonicOf(state.items[i].text) == want) {
                if (Choosable(state.items[i])) Choose(static_cast<int>(i));
                return;
            }
        }
    }

    void OnMouse(const MSG& m) {
        // The cursor is read from the queue because lParam holds client coordinates in some of
        // these messages and screen coordinates in WM_NCLBUTTONDOWN.
        int x = s.queue.cursor.x, y = s.queue.cursor.y;
        int i = ItemAt(state, x, y);
        if (m.message == WM_MOUSEMOVE) {
            // Off the items the last selection stays, and only a real change repaints.
            if (i >= 0 && i != state.selected) {
                state.selected = i;
                InvalidateRect(popup, nullptr, FALSE);
            }
        } else if (m.message != WM_LBUTTONUP && box.Contains(x, y) && box.Contains(opened.pt.x, opened.pt.y) &&
                   m.time - opened.time <= look::kDoubleClickMs &&
                   std::abs(x - opened.pt.x) <= look::kDoubleClickSlop &&
                   std::abs(y - opened.pt.y) <= look::kDoubleClickSlop) {
            // A second click on the box soon after the one that opened the
            // menu is a double click: Close, refused where it is greyed.
            for (size_t k = 0; k < state.items.size(); ++k)
                if (state.items[k].id == SC_CLOSE) Choose(static_cast<int>(k));
            done = true;
        } else if (!state.layout.box.Contains(x, y)) {
            // A click elsewhere closes it; the release of the click that opened it does not.
            if (m.message != WM_LBUTTONUP || !box.Contains(x, y)) done = true;
        } else if (m.message == WM_LBUTTONUP) {
            // Only the release chooses, so a press on the box can be dragged to an item and let go
            // there. On a separator i is -1 and the menu stays open.
            Choose(i);
        }
    }

    void Handle(MSG& m) {
        // The character is posted, not handled here; it comes back through the same loop as
        // WM_CHAR or WM_SYSCHAR and reaches OnChar.
        TranslateMessage(&m);  // letters choose items
        switch (m.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: OnKey(m.wParam); break;
            case WM_CHAR:
            case WM_SYSCHAR: OnChar(m.wParam); break;
            case WM_MOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
            case WM_LBUTTONDBLCLK: OnMouse(m); break;
            case WM_KEYUP:
            case WM_SYSKEYUP: break;
            // Paint, timer and other messages still reach their windows while the menu is open.
            default: DispatchMessage(&m);
        }
    }
};

}  // namespace

// Returns only once the menu is closed. A non-null wm.open_menu keeps a second menu from opening
// meanwhile.
void System::TrackSystemMenu(HWND hwnd) {
    WindowRec* w = Window(hwnd);
    if (!w || wm.open_menu) return;
    Rect box = SysMenuBox(*w);
    if (box.Empty()) return;
    RegisterMenuClass(*this);
    OpenMenu state;
    state.owner = hwnd;
    state.items = SystemMenuItems(hwnd);
    state.layout = LayoutMenu(*this, state.items, box.left, box.bottom);
    // Set before the window is created, because MenuWindowProc finds its items only through this
    // pointer. Each way out from here on must clear it, as state dies with this call.
    wm.open_menu = &state;
    const Rect& mb = state.layout.box;
    HWND popup = CreateWindowEx(WS_EX_TOPMOST, "#32768", "", WS_POPUP, mb.left, mb.top, mb.Width(), mb.Height(), hwnd, 0,
                                0, nullptr);
    if (!popup) {
        wm.open_menu = nullptr;
        return;
    }
    ShowWindow(popup, SW_SHOWNA);
    w->sysmenu_open = true;
    PaintFrame(hwnd);
    MenuTracker t{*this, state, popup, box, queue.last_click};
    // Also ends if either window is destroyed, or on WM_QUIT, which RunModalLoop posts again for
    // the outer loop. The cleanup below is the same for all of these.
    RunModalLoop(MSGF_MENU, [&] { return !t.done && Window(popup) && Window(hwnd); }, [&](MSG& m) { t.Handle(m); });
    wm.open_menu = nullptr;
    if (Window(popup)) DestroyWindow(popup);
    // Looked up afresh, since messages dispatched in the loop may have destroyed the window and
    // left w dangling.
    if (WindowRec* again = Window(hwnd)) {
        again->sysmenu_open = false;
        PaintFrame(hwnd);
    }
    // Posted rather than sent, so the command runs after the menu is gone and this call has
    // unwound.
    if (t.chosen && Window(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(t.chosen), 0);
}

// The state before a menu is open: the box is marked and the first key press decides. Enter, Down
// or Space opens the menu, while another key or a mouse press just leaves.
void System::SystemMenuMode(HWND hwnd) {
    WindowRec* w = Window(hwnd);
    if (!w || wm.open_menu || SysMenuBox(*w).Empty()) return;
    w->sysmenu_open = true;
    PaintFrame(hwnd);
    bool open = false, done = false;
    RunModalLoop(MSGF_MENU, [&] { return !done && Window(hwnd); }, [&](MSG& m) {
        switch (m.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (m.wParam == VK_RETURN || m.wParam == VK_DOWN || m.wParam == VK_SPACE) open = true;
                done = true;  // Esc, Alt again and every other key leave as well
                queue.alt_alone = false;  // the release of an Alt that left starts no new menu mode
                break;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
                // The press is used up here and not passed on to the window under it.
                done = true;
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR:
            case WM_SYSCHAR:
            case WM_MOUSEMOVE:
                break;
            default:
                DispatchMessage(&m);
        }
    });
    if (WindowRec* again = Window(hwnd)) {
        again->sysmenu_open = false;
        PaintFrame(hwnd);
    }
    // Opened only after the loop has ended, so the two modal loops run one after the other and not
    // nested.
    if (open && Window(hwnd)) TrackSystemMenu(hwnd);
}

}  // namespace platform

// The first call gives the window its own copy of the default menu, so that EnableMenuItem affects
// this window alone; later calls return the same handle. With revert the copy is dropped, 0 is
// returned, and SystemMenuItems falls back to the default.
HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    if (revert) {
        if (w->sysmenu) {
            s.wm.menus.erase(w->sysmenu);
            s.FreeHandle(w->sysmenu);
            w->sysmenu = 0;
        }
        return 0;
    }
    if (!w->sysmenu) {
        w->sysmenu = s.NewHandle();
        s.wm.menus[w->sysmenu] = platform::DefaultSystemMenu();
    }
    return w->sysmenu;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    System& s = System::Current();
    auto it = s.wm.menus.find(menu);
    if (it == s.wm.menus.end()) return -1;
    auto& items = it->second;
    MenuItem* item = nullptr;
    if (flags & MF_BYPOSITION) {
        // Positions count separators: in the default menu 2 is the separator and 3 the task list.
        if (id < items.size()) item = &items[id];
    } else {
        // Separators are passed over because they carry id 0. If an id occurs twice, the last one
        // wins.
        for (MenuItem& m : items)
            if (m.id == id && !(m.flags & MF_SEPARATOR)) item = &m;
    }
    if (!item) return -1;
    UINT prev = item->flags & (MF_GRAYED | MF_DISABLED);
    // Replaces just the two state bits, so flags without either enables the item, and
    // MF_BYPOSITION is never stored in it.
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(prev);
}
