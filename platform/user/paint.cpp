// Update regions, painting and the device contexts of windows.
#include "platform/system.h"

using platform::DeviceContext;
using platform::Rect;
using platform::Region;
using platform::System;
using platform::WindowRec;

namespace {

// The platform keeps a small cache of device contexts for windows; a
// context that is not released is lost to everybody.
constexpr size_t kDcCache = 5;

// A context of `hwnd` whose client origin is (ox, oy) on the screen, with
// the stock pen, brush and font; `set_clip` makes its clip in a region
// that has the memory of the last context's clip, where one went before.
template <class SetClip>
HDC NewDc(System& s, HWND hwnd, int ox, int oy, SetClip&& set_clip) {
    if (s.gdi.dcs.size() >= kDcCache) return 0;
    std::map<HDC, DeviceContext>::node_type node = s.gdi.spare_dcs.Take();
    DeviceContext fresh;
    // Every field is set here, so that a kept one's are all new.
    DeviceContext& dc = node ? node.mapped() : fresh;
    dc.hwnd = hwnd;
    dc.origin_x = ox;
    dc.origin_y = oy;
    set_clip(dc.clip);
    for (auto [slot, stock] : {std::pair{&dc.pen, BLACK_PEN}, {&dc.brush, WHITE_BRUSH}, {&dc.font, SYSTEM_FONT}}) {
        const DeviceContext::Selected& selected = s.gdi.stock_objects[stock];
        *slot = selected;
        selected.object->selected++;
    }
    const HDC h = s.NewHandle();
    if (!node) {
        s.gdi.dcs.emplace(h, std::move(fresh));
        return h;
    }
    node.key() = h;
    s.gdi.dcs.insert(std::move(node));
    return h;
}

// Whether `h` was a context.
bool FreeDc(System& s, HDC h) {
    auto it = s.gdi.dcs.find(h);
    if (it == s.gdi.dcs.end()) return false;
    for (const DeviceContext::Selected& slot : {it->second.pen, it->second.brush, it->second.font})
        if (slot.object) slot.object->selected--;
    s.gdi.spare_dcs.Keep(s.gdi.dcs.extract(it));
    s.FreeHandle(h);
    return true;
}

Region ClientRegion(System& s, const WindowRec& w, const RECT* rc) {
    Rect c = s.ClientScreenRect(w);
    Rect all{0, 0, c.Width(), c.Height()};
    if (!rc) return Region(all);
    return Region(Rect{rc->left, rc->top, rc->right, rc->bottom}.Intersect(all));
}

}  // namespace

HDC WINAPI GetDC(HWND hwnd) {
    System& s = System::Current();
    if (!hwnd) return NewDc(s, 0, 0, 0, [&](Region& clip) { clip.Set(s.Screen().Bounds()); });
    const WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    Rect c = s.ClientScreenRect(*w);
    return NewDc(s, hwnd, c.left, c.top, [&](Region& clip) { s.VisibleClient(hwnd, clip); });
}

int WINAPI ReleaseDC(HWND, HDC hdc) { return FreeDc(System::Current(), hdc) ? 1 : 0; }

HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    System& s = System::Current();
    *ps = PAINTSTRUCT{};
    WindowRec* w = s.Window(hwnd);
    if (!w) return 0;
    if (w->nc_dirty) {
        w->nc_dirty = false;
        s.Send(hwnd, WM_NCPAINT, 0, 0);
        if (!(w = s.Window(hwnd))) return 0;
    }
    Rect c = s.ClientScreenRect(*w);
    Region update = w->update;
    bool erase = w->erase;
    w->update.Clear();
    w->erase = false;
    Region clip = update;
    clip.Offset(c.left, c.top);
    clip.Intersect(s.VisibleClient(hwnd));
    HDC hdc = NewDc(s, hwnd, c.left, c.top, [&](Region& into) { into = std::move(clip); });
    ps->hdc = hdc;
    Rect b = update.Bounds();
    ps->rcPaint = {static_cast<int16_t>(b.left), static_cast<int16_t>(b.top), static_cast<int16_t>(b.right),
                   static_cast<int16_t>(b.bottom)};
    ps->fErase = erase ? !s.Send(hwnd, WM_ERASEBKGND, hdc, 0) : FALSE;
    return hdc;
}

void WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
    System& s = System::Current();
    if (ps && ps->hdc) FreeDc(s, ps->hdc);
}

void WINAPI InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    System& s = System::Current();
    const WindowRec* w = s.Window(hwnd);
    if (!w) return;
    s.Invalidate(hwnd, ClientRegion(s, *w, rc), erase);
}

void WINAPI ValidateRect(HWND hwnd, const RECT* rc) {
    System& s = System::Current();
    WindowRec* w = s.Window(hwnd);
    if (!w) return;
    Region r = ClientRegion(s, *w, rc);
    w->update.Subtract(r);
    if (w->update.Empty()) w->erase = false;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    System& s = System::Current();
    const WindowRec* w = s.Window(hwnd);
    if (!w) return FALSE;
    if (!w->update.Empty() && (w->style & WS_VISIBLE)) s.Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
