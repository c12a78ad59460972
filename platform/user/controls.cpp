// The predefined control classes (BUTTON, EDIT, STATIC) and the dialog
// class, with the platform's look: white dialog face, grey 3-D push
// buttons, black default border, greyed disabled controls.
#include <algorithm>
#include <cstring>

#include "platform/gdi/font.h"
#include "platform/system.h"
#include "platform/user/look.h"
#include "contract/cp1252.h"
#include "platform/user/dialog.h"
#include "platform/user/mnemonic.h"

namespace platform {

namespace {

using namespace look;

// A paint in progress: the window's client rectangle on the screen and the
// region it may touch.
struct Painter {
    // Members are filled in order by the constructor: BeginPaint comes first, because the clip is
    // read from the device context that it returns in `ps`.
    System& s;
    HWND hwnd;
    PAINTSTRUCT ps{};
    Rect client;  // screen coordinates
    Region clip;
    // Stays null when the window has no record or no font was found. Text then draws nothing,
    // while the measuring helpers below fall back to fixed sizes.
    const Font* font = nullptr;

    Painter(System& sys, HWND h) : s(sys), hwnd(h) {
        BeginPaint(h, &ps);
        if (const WindowRec* w = s.Window(h)) {
            client = s.ClientScreenRect(*w);
            font = s.FontOf(*w);
        }
        // The context's clip is already in screen coordinates, so the drawing helpers shift only
        // their rectangles, never the clip.
        if (auto it = s.gdi.dcs.find(ps.hdc); it != s.gdi.dcs.end()) clip = it->second.clip;
    }
    // Ends the paint when the painter leaves scope, so a paint function can return from anywhere
    // without leaving BeginPaint unmatched.
    ~Painter() { EndPaint(hwnd, &ps); }

    // Takes client coordinates and shifts them to the screen: with the client origin at (100, 50),
    // a rectangle starting at (2, 3) is filled from (102, 53).
    void Fill(const Rect& r, uint32_t px) { s.Draw().Fill(clip, r.Offset(client.left, client.top), px); }
    void Frame(const Rect& r, uint32_t px) { s.Draw().Frame(clip, r.Offset(client.left, client.top), px); }
    // The focus rectangle: single black pixels at every second position along the four edges.
    // Right and bottom are exclusive, so the last column drawn on is r.right - 1.
    void Dotted(const Rect& r) {
        for (int x = r.left; x < r.right; x += 2) {
            Fill({x, r.top, x + 1, r.top + 1}, kBlack);
            Fill({x, r.bottom - 1, x + 1, r.bottom}, kBlack);
        }
        for (int y = r.top; y < r.bottom; y += 2) {
            Fill({r.left, y, r.left + 1, y + 1}, kBlack);
            Fill({r.right - 1, y, r.right, y + 1}, kBlack);
        }
    }
    void Text(int x, int y, std::string_view text, uint32_t px, int underline = -1) {
        if (font) font->Draw(s.Draw(), clip, client.left + x, client.top + y, text, px, underline);
    }
};

// Without a font each character counts as 6 pixels, so layout and caret arithmetic still give
// usable numbers: "abc" measures 18.
int TextWidth(const Font* f, std::string_view t) { return f ? f->Width(t) : static_cast<int>(t.size()) * 6; }

int LineHeight(const Font* f) { return f ? f->Height() : 12; }

// Lines of `text` broken at "\n" and, between words, before they pass
// `width`; a word longer than the width is broken where it must.
std::vector<std::pair<size_t, size_t>> WrapLines(const Font* f, const std::string& text, int width) {
    // Each pair is a half-open range [first, past last) into `text`, so callers can cut the line
    // out and map positions in the whole text to positions in the line.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        // An empty line has no characters for the loop below to visit, so it is recorded here. An
        // empty text therefore gives one empty line, and a final "\n" adds one.
        if (start == end) lines.push_back({start, end});
        for (size_t pos = start; pos < end;) {
            // At least one character is taken even when it is wider than the line; otherwise `pos`
            // would not advance and the loop would never end.
            size_t fit = pos + 1, space = std::string::npos;
            for (size_t k = pos + 1; k <= end; ++k) {
                if (TextWidth(f, std::string_view(text).substr(pos, k - pos)) > width) break;
                fit = k;
                // A space counts as a break point once the text before it fits. The test k < end
                // keeps the lookup inside the current line.
                if (k < end && text[k] == ' ') space = k;
            }
            // Break at the last space only when the rest does not fit. With 6-pixel characters and
            // width 20, "ab cd" fits up to 3 characters, falls back to the space at 2 and gives
            // [0,2); the space is skipped and [3,5) follows.
            if (fit < end && space != std::string::npos) fit = space;
            lines.push_back({pos, fit});
            pos = fit;
            while (pos < end && text[pos] == ' ') ++pos;
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Reports to the parent with the control's id in wParam, its handle in the low word of lParam and
// the code in the high word. Send runs the parent's handler before returning, and that handler may
// destroy the control, so callers should not touch its record afterwards without looking it up
// again.
void Notify(System& s, HWND hwnd, WORD code) {
    const WindowRec* w = s.Window(hwnd);
    if (!w || !w->parent) return;
    s.Send(w->parent, WM_COMMAND, w->id, MAKELPARAM(hwnd, code));
}

// The low four bits of the style tell the variants of one class apart; the rest of the style word
// holds other flags and must be masked off before comparing.
WORD Kind(const WindowRec& w) { return static_cast<WORD>(w.style & 0x0F); }

// ---- STATIC ----

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    switch (msg) {
        // The previous icon is handed back to the caller and nothing is destroyed here.
        case STM_SETICON: {
            HICON prev = w->ctl.icon;
            w->ctl.icon = static_cast<HICON>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return prev;
        }
        case STM_GETICON:
            return w->ctl.icon;
        case WM_SETTEXT:
            DefWindowProc(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_PAINT: {
            Painter p(s, hwnd);
            Rect r{0, 0, p.client.Width(), p.client.Height()};
            bool enabled = !(w->style & WS_DISABLED);
            switch (Kind(*w)) {
                case SS_BLACKFRAME: p.Frame(r, kBlack); break;
                case SS_GRAYFRAME: p.Frame(r, kShadow); break;
                // The white fill comes first because the icon is drawn at its own size in the
                // corner and need not cover the whole control.
                case SS_ICON: p.Fill(r, kWhite); DrawIcon(p.ps.hdc, 0, 0, w->ctl.icon); break;
                default: {
                    p.Fill(r, kWhite);
                    // Set by StripMnemonic to the mnemonic's position in the stripped text, not in
                    // the title with its "&" marks.
                    int underline;
                    std::string text = StripMnemonic(w->title, underline);
                    int y = 0;
                    for (auto [a, b] : WrapLines(p.font, text, r.Width())) {
                        std::string_view line = std::string_view(text).substr(a, b - a);
                        // Centred lines share the spare width equally: a 40-pixel line in a
                        // 100-pixel control starts at 30. Other kinds that reach this branch start
                        // at the left edge.
                        int x = Kind(*w) == SS_CENTER ? (r.Width() - TextWidth(p.font, line)) / 2 : 0;
                        // The mnemonic's position counts from the start of the whole text, so it
                        // is made relative to the line that contains it: position 4 in the line
                        // [3,5) becomes 1. The other lines get -1, no underline.
                        int u = underline >= static_cast<int>(a) && underline < static_cast<int>(b)
                                    ? underline - static_cast<int>(a)
                                    : -1;
                        p.Text(x, y, line, enabled ? kBlack : kGreyText, u);
                        y += LineHeight(p.font);
                    }
                }
            }
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// ---- BUTTON ----

void Click(System& s, HWND hwnd) {
    // The window is looked up afresh by handle, and a disabled or vanished button neither changes
    // nor notifies.
    WindowRec* w = s.Window(hwnd);
    if (!w || (w->style & WS_DISABLED)) return;
    if (Kind(*w) == BS_AUTOCHECKBOX) {
        // The tick changes before the parent is told, so a handler of BN_CLICKED that asks for the
        // check state reads the new one. Both 1 and the grey state 2 go to 0. Other kinds of
        // button only notify and leave the check to the program.
        w->ctl.check = w->ctl.check ? 0 : 1;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    Notify(s, hwnd, BN_CLICKED);
}

// What a button shows: its text without the "&" marks, the mnemonic underlined.
struct ButtonFace {
    std::string text;
    int underline = -1;
    int tw = 0, th = 0;
    uint32_t ink = kBlack;
    bool focused = false;
};

// Paints from the outside in: ground, face, border, bevel, text. Later fills overwrite earlier
// ones, so the order matters.
void PaintPushButton(Painter& p, const WindowRec& w, const Rect& r, const ButtonFace& f) {
    bool thick = Kind(w) == BS_DEFPUSHBUTTON;
    p.Fill(r, kWhite);
    p.Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kFace);
    // The black border with its corners cut; two pixels for the default.
    p.Fill({r.left + 1, r.top, r.right - 1, r.top + 1}, kBlack);
    // Together with the top and side strips this stops one pixel short of each corner, so the four
    // corner pixels keep the white of the first fill.
    p.Fill({r.left + 1, r.bottom - 1, r.right - 1, r.bottom}, kBlack);
    p.Fill({r.left, r.top + 1, r.left + 1, r.bottom - 1}, kBlack);
    p.Fill({r.right - 1, r.top + 1, r.right, r.bottom - 1}, kBlack);
    Rect in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // The second black ring takes one pixel on each side, and `in` shrinks with it so that the
    // bevel is drawn inside the ring rather than over it.
    if (thick) {
        p.Frame(in, kBlack);
        in = {in.left + 1, in.top + 1, in.right - 1, in.bottom - 1};
    }
    int shift = 0;
    // A held button shows a single shadow line at the top and left, and its label moves one pixel
    // right and down.
    if (w.ctl.pushed) {
        p.Fill({in.left, in.top, in.right, in.top + 1}, kShadow);
        p.Fill({in.left, in.top, in.left + 1, in.bottom}, kShadow);
        shift = 1;
    } else {
        // The white edges go down before the shadow ones. Where they overlap, at the top right and
        // bottom left, the shadow wins, which gives the bevel its slanted corners.
        p.Fill({in.left, in.top, in.right - 1, in.top + 2}, kWhite);
        p.Fill({in.left, in.top, in.left + 2, in.bottom - 1}, kWhite);
        p.Fill({in.left + 1, in.bottom - 2, in.right, in.bottom}, kShadow);
        p.Fill({in.right - 2, in.top + 1, in.right, in.bottom}, kShadow);
    }
    // Centres the label and adds the pushed offset: a width of 50 and a text of 20 give 15, or 16
    // while pushed. The focus rectangle uses the same values and so moves along.
    int tx = (r.Width() - f.tw) / 2 + shift, ty = (r.Height() - f.th) / 2 + shift;
    p.Text(tx, ty, f.text, f.ink, f.underline);
    if (f.focused) p.Dotted({tx - 2, ty, tx + f.tw + 2, ty + f.th});
}

void PaintGroupBox(Painter& p, const Rect& r, const ButtonFace& f) {
    // The top edge of the frame runs through the middle of the caption's line. The interior is not
    // filled, only the frame and the caption strip are drawn.
    int mid = f.th / 2;
    p.Frame({r.left, r.top + mid, r.right, r.bottom}, kBlack);
    // Cuts a gap in the frame for the caption, with two pixels to spare on either side: a 30-pixel
    // text at 10 gets a gap from 8 to 42. It must follow the frame and precede the text.
    p.Fill({8, 0, 8 + f.tw + 4, f.th}, kWhite);
    p.Text(10, 0, f.text, f.ink, f.underline);
}

void PaintCheckBox(Painter& p, const WindowRec& w, const Rect& r, const ButtonFace& f) {
    // A check box: the square, then the text; a ticked box holds an X.
    constexpr int kBox = 12;
    // The square is centred vertically: in a control 20 pixels high it starts at row 4.
    int by = (r.Height() - kBox) / 2;
    p.Fill(r, kWhite);
    p.Frame({0, by, kBox, by + kBox}, kBlack);
    if (w.ctl.check)
        for (int i = 1; i < kBox - 1; ++i) {
            // One pixel of each diagonal per row, inside the frame: with i = 1 these are columns 1
            // and 10, with i = 10 columns 10 and 1. The grey state draws the same X as the ticked
            // one.
            p.Fill({i, by + i, i + 1, by + i + 1}, kBlack);
            p.Fill({kBox - 1 - i, by + i, kBox - i, by + i + 1}, kBlack);
        }
    int tx = kBox + 4, ty = (r.Height() - f.th) / 2;
    p.Text(tx, ty, f.text, f.ink, f.underline);
    if (f.focused) p.Dotted({tx - 1, ty, tx + f.tw + 1, ty + f.th});
}

// Measures the label once and passes it to the painter for the kind. Any kind other than push
// button, default push button or group box is painted as a check box.
void PaintButton(System& s, HWND hwnd, const WindowRec& w) {
    Painter p(s, hwnd);
    Rect r{0, 0, p.client.Width(), p.client.Height()};
    ButtonFace f;
    f.text = StripMnemonic(w.title, f.underline);
    f.tw = TextWidth(p.font, f.text);
    f.th = LineHeight(p.font);
    f.ink = (w.style & WS_DISABLED) ? kGreyText : kBlack;
    f.focused = s.wm.focus == hwnd;
    if (Kind(w) == BS_PUSHBUTTON || Kind(w) == BS_DEFPUSHBUTTON)
        PaintPushButton(p, w, r, f);
    else if (Kind(w) == BS_GROUPBOX)
        PaintGroupBox(p, r, f);
    else
        PaintCheckBox(p, w, r, f);
}

// A button's messages, one handler for each kind.
struct Button {
    // Built anew for each message around a record that was just found. The reference `w` holds
    // only while the window exists, so a handler that calls out to other windows must do so last
    // or look the record up again.
    System& s;
    HWND hwnd;
    WindowRec& w;

    void Redraw() const { InvalidateRect(hwnd, nullptr, TRUE); }

    LRESULT OnSetCheck(WPARAM check) {
        // Setting the state it already has causes no repaint. The parent is not notified either
        // way, since BN_CLICKED is sent from Click alone.
        if (w.ctl.check != static_cast<int>(check)) {
            w.ctl.check = check;
            Redraw();
        }
        return 0;
    }

    // Packs the state into one word: the check value in the low bits, 4 for pushed, 8 for focus. A
    // ticked box with the focus gives 1 + 8 = 9.
    LRESULT OnGetState() const { return w.ctl.check | (w.ctl.pushed ? 4 : 0) | (s.wm.focus == hwnd ? 8 : 0); }

    LRESULT OnSetState(WPARAM pushed) {
        w.ctl.pushed = pushed != 0;
        Redraw();
        return 0;
    }

    LRESULT OnSetStyle(WPARAM style, LPARAM redraw) {
        // Replaces the kind and keeps the remaining style bits, so a button can turn into the
        // default one and back without losing, say, WS_DISABLED.
        w.style = (w.style & ~0x0FL) | (style & 0x0F);
        if (redraw) Redraw();
        return 0;
    }

    // These codes let the dialog's keyboard handling tell the default push button from the
    // ordinary ones.
    LRESULT OnGetDlgCode() const {
        switch (Kind(w)) {
            case BS_GROUPBOX: return DLGC_STATIC;
            case BS_DEFPUSHBUTTON: return DLGC_DEFPUSHBUTTON;
            case BS_PUSHBUTTON: return DLGC_UNDEFPUSHBUTTON;
            default: return DLGC_BUTTON;
        }
    }

    // Space pushes it, its release clicks it.
    LRESULT OnKeyDown(WPARAM vk) {
        // Auto-repeat of a held space merely sets the flag again; the click waits for the release.
        if (vk == VK_SPACE && Kind(w) != BS_GROUPBOX) {
            w.ctl.pushed = true;
            Redraw();
        }
        return 0;
    }

    LRESULT OnKeyUp(WPARAM vk) {
        // Requires the push that OnKeyDown recorded, so a space pressed in another window and
        // released here clicks nothing. The flag is cleared before Click, whose notification may
        // destroy the button.
        if (vk == VK_SPACE && w.ctl.pushed) {
            w.ctl.pushed = false;
            Redraw();
            Click(s, hwnd);
        }
        return 0;
    }

    // A press takes the focus and the mouse; the release over the button clicks it.
    LRESULT OnButtonDown() {
        if (Kind(w) == BS_GROUPBOX) return 0;
        // Changing the focus sends messages to other code, which may destroy this button. That is
        // why the record is looked up again below before it is marked as pushed.
        SetFocus(hwnd);
        // With the capture the release arrives here even when the mouse has left the button, so
        // the pushed look can be undone.
        s.wm.capture = hwnd;
        if (WindowRec* still = s.Window(hwnd)) {
            still->ctl.pushed = true;
            Redraw();
        }
        return 0;
    }

    LRESULT OnButtonUp(LPARAM at) {
        // The capture is given up before the click is reported, so that whatever the parent opens
        // in response does not find the mouse still held here.
        if (s.wm.capture == hwnd) s.wm.capture = 0;
        if (!w.ctl.pushed) return 0;
        w.ctl.pushed = false;
        Redraw();
        Rect c = s.ClientScreenRect(w);
        // The halves of lParam are signed client coordinates: a captured release left of the
        // button can carry 0xFFFB, which must read as -5 and not 65531.
        int x = c.left + static_cast<int16_t>(LOWORD(at)), y = c.top + static_cast<int16_t>(HIWORD(at));
        // A release outside has already cleared the pushed look and ends there, which lets the
        // user back out of a click.
        if (c.Contains(x, y)) Click(s, hwnd);
        return 0;
    }
};

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    Button b{s, hwnd, *w};
    switch (msg) {
        case BM_GETCHECK: return w->ctl.check;
        case BM_SETCHECK: return b.OnSetCheck(wParam);
        case BM_GETSTATE: return b.OnGetState();
        case BM_SETSTATE: return b.OnSetState(wParam);
        case BM_SETSTYLE: return b.OnSetStyle(wParam, lParam);
        case WM_GETDLGCODE: return b.OnGetDlgCode();
        case WM_SETTEXT:
            DefWindowProc(hwnd, msg, wParam, lParam);
            b.Redraw();
            return TRUE;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            // Focus and enabling both change what is drawn, the dotted rectangle and the text
            // colour, so each needs a repaint.
            b.Redraw();
            return 0;
        case WM_KEYDOWN: return b.OnKeyDown(wParam);
        case WM_KEYUP: return b.OnKeyUp(wParam);
        case WM_LBUTTONDOWN:
        // The class asks for double clicks, so the second press of a fast pair arrives as
        // WM_LBUTTONDBLCLK. Treating it as a press makes quick clicking count each time.
        case WM_LBUTTONDBLCLK: return b.OnButtonDown();
        case WM_LBUTTONUP: return b.OnButtonUp(lParam);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            PaintButton(s, hwnd, *w);
            return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// ---- EDIT ----

constexpr int kEditMargin = 1;

std::string Shown(const WindowRec& w) {
    // One asterisk for each character, so positions in the shown text equal positions in the
    // title, and the caret and selection arithmetic serves both kinds of field.
    return (w.style & ES_PASSWORD) ? std::string(w.title.size(), '*') : w.title;
}

void EditChanged(System& s, HWND hwnd) {
    // The repaint is requested before the notification, because the parent's handler may destroy
    // the field.
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(s, hwnd, EN_CHANGE);
}

// Whether a text that shows as `shown` may stand in the field: within the
// limit, and without ES_AUTOHSCROLL within the field's width.
bool Fits(System& s, const WindowRec& w, std::string_view shown) {
    // Takes the text as displayed, so a password is measured by its asterisks.
    if (static_cast<int>(shown.size()) > w.ctl.limit) return false;
    if (w.style & ES_AUTOHSCROLL) return true;
    Rect c = s.ClientScreenRect(w);
    // Leaves the margin on both sides and one pixel for the caret after the last character: a
    // client width of 50 admits text up to 47 pixels wide.
    return TextWidth(s.FontOf(w), shown) <= c.Width() - 2 * kEditMargin - 1;
}

// A password field's text lives in one buffer reserved when the field is
// made and is edited in place; a buffer it outgrows is wiped before it is
// given back, and so is the last one when the field goes. No piece of a
// password is left behind in freed memory.
constexpr size_t kSecretReserve = 256;

void WipeWhole(std::string& t) {
    // Growing to the full capacity also brings in the bytes behind the current end, where
    // characters of a longer earlier text may remain. Afterwards the string is empty but keeps its
    // buffer.
    t.resize(t.capacity());  // within the capacity: no new buffer
    std::fill(t.begin(), t.end(), '\0');
    t.clear();
}

void ReserveSecret(std::string& t, size_t need) {
    if (t.capacity() >= need) return;
    std::string grown;
    // At least doubles, so repeated typing seldom moves the text: a capacity of 256 and a need of
    // 257 reserve 512. The old buffer is wiped after the copy and before the swap hands it over
    // for release.
    grown.reserve(std::max(need, 2 * t.capacity()));
    grown.append(t);
    WipeWhole(t);
    t.swap(grown);  // `grown` now holds the old, wiped buffer
}

void AssignSecret(std::string& t, std::string_view text) {
    // Room is made first, so that the assignment itself does not reallocate and drop a buffer
    // unwiped.
    ReserveSecret(t, text.size() + 1);
    t.assign(text);
}

void ReplaceSelection(System& s, HWND hwnd, const std::string& with) {
    // The record is not checked here: callers must pass a window that exists. A replacement that
    // does not fit leaves the text unchanged and sends no notification.
    WindowRec* w = s.Window(hwnd);
    // The selection can run backwards, with its start behind its end, so the bounds are put in
    // order first.
    int a = std::min(w->ctl.sel_start, w->ctl.sel_end), b = std::max(w->ctl.sel_start, w->ctl.sel_end);
    if (w->style & ES_PASSWORD) {
        // The resulting length is worked out without building the text, which would make another
        // copy of the password: 8 characters with 2 to 5 replaced by one give 8 - 3 + 1 = 6, and
        // six asterisks are measured.
        size_t length = w->title.size() - static_cast<size_t>(b - a) + with.size();
        if (!Fits(s, *w, std::string(length, '*'))) return;
        ReserveSecret(w->title, length + 1);
        w->title.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), with);
    } else {
        std::string text = w->title.substr(0, a) + with + w->title.substr(b);
        if (!Fits(s, *w, text)) return;
        w->title = text;
    }
    // The caret lands behind the inserted text with nothing selected: one character put in at 2
    // leaves it at 3. An empty `with` leaves it where the removed part began.
    w->ctl.caret = w->ctl.sel_start = w->ctl.sel_end = a + static_cast<int>(with.size());
    EditChanged(s, hwnd);
}

// The position between characters nearest to `x` (client coordinates).
int CharAt(System& s, const WindowRec& w, int x) {
    const std::string shown = Shown(w);
    const Font* f = s.FontOf(w);
    int best = 0, best_distance = std::abs(x - kEditMargin);
    // Compares `x` with the end of each prefix. With 6-pixel characters the positions lie at 1, 7,
    // 13, so x = 8 gives 1. On a tie, such as x = 4, the strict comparison keeps the left one.
    for (size_t i = 1; i <= shown.size(); ++i) {
        int d = std::abs(x - (kEditMargin + TextWidth(f, std::string_view(shown).substr(0, i))));
        if (d < best_distance) best = static_cast<int>(i), best_distance = d;
    }
    return best;
}

void PlaceCaret(HWND hwnd, WindowRec& w, int pos, bool keep_anchor) {
    // Clamping here lets callers pass caret - 1 or caret + 1 without checking the ends of the
    // text.
    pos = std::clamp(pos, 0, static_cast<int>(w.title.size()));
    // The moving end of the selection is the caret, and sel_start is the anchor. Extending from 3
    // to the left twice gives start 3 and end 1, which is why readers of the pair take the minimum
    // and maximum.
    w.ctl.caret = w.ctl.sel_end = pos;
    if (!keep_anchor) w.ctl.sel_start = pos;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void EditChar(System& s, HWND hwnd, WindowRec& w, uint8_t c) {
    if (c == 0x08) {
        if (w.ctl.sel_start != w.ctl.sel_end) {
            ReplaceSelection(s, hwnd, "");
        } else if (w.ctl.caret > 0) {
            // Backspace with nothing selected selects the character before the caret and then
            // deletes it like any selection.
            w.ctl.sel_start = w.ctl.caret - 1;
            w.ctl.sel_end = w.ctl.caret;
            ReplaceSelection(s, hwnd, "");
        }
        return;
    }
    // Control characters, Tab and Enter among them, are dropped here. Codes from 0x80 up pass,
    // since `c` is unsigned.
    if (c < 0x20 || c == 0x7F) return;
    ReplaceSelection(s, hwnd, std::string(1, static_cast<char>(c)));
}

void EditKeyDown(System& s, HWND hwnd, WindowRec& w, WPARAM key) {
    const int len = static_cast<int>(w.title.size());
    // Held Shift keeps the anchor, so the movement keys extend the selection; without it they
    // collapse it at the new position.
    bool shift = s.queue.key_down[VK_SHIFT];
    switch (key) {
        case VK_LEFT: PlaceCaret(hwnd, w, w.ctl.caret - 1, shift); break;
        case VK_RIGHT: PlaceCaret(hwnd, w, w.ctl.caret + 1, shift); break;
        case VK_HOME: PlaceCaret(hwnd, w, 0, shift); break;
        case VK_END: PlaceCaret(hwnd, w, len, shift); break;
        case VK_DELETE:
            if (w.ctl.sel_start == w.ctl.sel_end) {
                // At the end of the text with nothing selected there is nothing to delete, and no
                // change is reported.
                if (w.ctl.caret >= len) break;
                w.ctl.sel_start = w.ctl.caret;
                w.ctl.sel_end = w.ctl.caret + 1;
            }
            ReplaceSelection(s, hwnd, "");
            break;
        default: break;
    }
}

void PaintEdit(System& s, HWND hwnd, const WindowRec& w) {
    Painter p(s, hwnd);
    Rect r{0, 0, p.client.Width(), p.client.Height()};
    bool enabled = !(w.style & WS_DISABLED);
    p.Fill(r, kWhite);
    std::string shown = Shown(w);
    int th = LineHeight(p.font);
    // In a field lower than a line of text the text starts at the top instead of above it.
    int ty = std::max(0, (r.Height() - th) / 2);
    int a = std::min(w.ctl.sel_start, w.ctl.sel_end), b = std::max(w.ctl.sel_start, w.ctl.sel_end);
    bool focused = s.wm.focus == hwnd;
    int x = kEditMargin;
    // The text is drawn in three parts, before, in and after the selection, each starting where
    // the previous one ends. The positions must lie within the text, because substr throws when it
    // starts past the end.
    p.Text(x, ty, std::string_view(shown).substr(0, static_cast<size_t>(a)), enabled ? kBlack : kGreyText);
    int xa = x + TextWidth(p.font, std::string_view(shown).substr(0, static_cast<size_t>(a)));
    std::string_view sel = std::string_view(shown).substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    if (focused && b > a) {
        p.Fill({xa, ty, xa + TextWidth(p.font, sel), ty + th}, kHighlight);
        p.Text(xa, ty, sel, kWhite);
    } else {
        p.Text(xa, ty, sel, enabled ? kBlack : kGreyText);
    }
    int xb = xa + TextWidth(p.font, sel);
    p.Text(xb, ty, std::string_view(shown).substr(static_cast<size_t>(b)), enabled ? kBlack : kGreyText);
    // The caret is a one-pixel bar, shown only with the focus and without a selection.
    if (focused && a == b) {
        int cx = x + TextWidth(p.font, std::string_view(shown).substr(0, static_cast<size_t>(w.ctl.caret)));
        p.Fill({cx, ty, cx + 1, ty + th}, kBlack);
    }
}

// An edit field's messages, one handler for each kind (characters and
// keys above).
struct Edit {
    System& s;
    HWND hwnd;
    WindowRec& w;

    int Length() const { return static_cast<int>(w.title.size()); }

    LRESULT OnSetText(LPARAM lParam) {
        const char* text = static_cast<const char*>(s.ResolveFarPointer(lParam));
        if (w.style & ES_PASSWORD)
            AssignSecret(w.title, text ? text : "");
        else
            w.title = text ? text : "";
        // Text set by the program is cut to the limit rather than refused, and its width is not
        // checked, unlike typed text.
        if (Length() > w.ctl.limit) w.title.resize(static_cast<size_t>(w.ctl.limit));
        w.ctl.caret = w.ctl.sel_start = w.ctl.sel_end = 0;
        // Resetting the positions before this call matters: the old ones could lie beyond a
        // shorter new text when the field is painted or the parent answers.
        EditChanged(s, hwnd);  // a change the program makes is a change too
        return TRUE;
    }

    LRESULT OnLimitText(WPARAM limit) {
        // Zero restores the default of 30000. Text already in the field is not cut; the limit
        // applies to later changes.
        w.ctl.limit = limit ? limit : 30000;
        return 0;
    }

    LRESULT OnSetSel(LPARAM range) {
        const int len = Length();
        w.ctl.sel_start = std::clamp<int>(static_cast<int16_t>(LOWORD(range)), 0, len);
        // A negative end means the end of the text, so 0 and -1 select everything. A negative
        // start is clamped to 0.
        w.ctl.sel_end = w.ctl.caret = static_cast<int16_t>(HIWORD(range)) < 0 ? len : std::clamp<int>(HIWORD(range), 0, len);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }

    LRESULT OnGetSel() const {
        return MAKELONG(std::min(w.ctl.sel_start, w.ctl.sel_end), std::max(w.ctl.sel_start, w.ctl.sel_end));
    }

    // The selection stays while the focus is elsewhere; it is only not shown.
    LRESULT OnFocus(WORD notification) {
        InvalidateRect(hwnd, nullptr, TRUE);
        Notify(s, hwnd, notification);
        return 0;
    }

    // The caret where the click lands; a drag from there selects.
    LRESULT OnButtonDown(LPARAM at) {
        // Taking the focus notifies the parent, which may destroy the field, so the record is
        // fetched again before use.
        SetFocus(hwnd);
        if (WindowRec* still = s.Window(hwnd)) {
            // The x coordinate is read as signed, and with Shift held the click extends the
            // selection from its old anchor.
            PlaceCaret(hwnd, *still, CharAt(s, *still, static_cast<int16_t>(LOWORD(at))), s.queue.key_down[VK_SHIFT]);
            s.wm.capture = hwnd;
        }
        return 0;
    }

    LRESULT OnMouseMove(WPARAM keys, LPARAM at) {
        // Acts only during a drag that began in this field; the anchor stays where the button went
        // down. Beyond the left edge x is negative, and CharAt then gives 0.
        if (s.wm.capture == hwnd && (keys & MK_LBUTTON))
            PlaceCaret(hwnd, w, CharAt(s, w, static_cast<int16_t>(LOWORD(at))), true);
        return 0;
    }

    LRESULT OnButtonUp() {
        if (s.wm.capture == hwnd) s.wm.capture = 0;
        return 0;
    }
};

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    Edit e{s, hwnd, *w};
    switch (msg) {
        case WM_NCCREATE:
            // With 256 bytes reserved, edits resulting in up to 255 characters need no larger
            // buffer, as ReplaceSelection asks for the length plus one.
            if (w->style & ES_PASSWORD) ReserveSecret(w->title, kSecretReserve);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_SETTEXT: return e.OnSetText(lParam);
        case EM_LIMITTEXT: return e.OnLimitText(wParam);
        case EM_SETSEL: return e.OnSetSel(lParam);
        case EM_GETSEL: return e.OnGetSel();
        // Asks the dialog's keyboard handling to leave arrow keys and characters to the field
        // instead of using them for navigation and mnemonics.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS;
        case WM_SETFOCUS: return e.OnFocus(EN_SETFOCUS);
        case WM_KILLFOCUS: return e.OnFocus(EN_KILLFOCUS);
        case WM_LBUTTONDOWN: return e.OnButtonDown(lParam);
        case WM_MOUSEMOVE: return e.OnMouseMove(wParam, lParam);
        case WM_LBUTTONUP: return e.OnButtonUp();
        case WM_CHAR:
            EditChar(s, hwnd, *w, static_cast<uint8_t>(wParam));
            return 0;
        case WM_KEYDOWN:
            EditKeyDown(s, hwnd, *w, wParam);
            return 0;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_NCDESTROY:
            // What a password field held does not stay behind in memory.
            if (w->style & ES_PASSWORD) WipeWhole(w->title);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            PaintEdit(s, hwnd, *w);
            return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    // Copied out of the record, because the dialog procedure may destroy the window and the record
    // with it.
    DLGPROC proc = w->dlg.proc;
    // The answer to WM_INITDIALOG says whether the default focus should be set. FALSE is therefore
    // a real answer and must not lead on to the default handling below.
    if (msg == WM_INITDIALOG) return proc ? proc(hwnd, msg, wParam, lParam) : TRUE;
    BOOL handled = proc ? proc(hwnd, msg, wParam, lParam) : FALSE;
    if (handled) return handled;  // handled: no default handling
    // The dialog procedure may have destroyed the dialog while returning FALSE; the default
    // handling is skipped then.
    if (!s.Window(hwnd)) return 0;
    return DefDialogProc(hwnd, msg, wParam, lParam);
}

void System::RegisterPredefinedClasses() {
    struct {
        const char* name;
        WNDPROC proc;
        UINT style;
    } predefined[] = {
        {"BUTTON", ButtonProc, CS_DBLCLKS},
        {"EDIT", EditProc, CS_DBLCLKS},
        {"STATIC", StaticProc, 0},
        {"#32770", DialogClassProc, CS_SAVEBITS},
    };
    // Each record starts with a zeroed WNDCLASS, so the fields not set here stay empty. "#32770"
    // is the class name that Windows gives its dialogs.
    for (const auto& p : predefined) {
        WindowClassRec rec;
        rec.name = p.name;
        rec.wc.style = p.style;
        rec.wc.lpfnWndProc = p.proc;
        rec.wc.hCursor = LoadCursor(0, IDC_ARROW);
        wm.classes.push_back(rec);
    }
}

}  // namespace platform
