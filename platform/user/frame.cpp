// The frame and caption of top-level windows that have them, as the
// platform drew them: black lines, a grey border, a dark blue caption when
// active (white when not), the system-menu box at its left.
#include "platform/gdi/font.h"
#include "platform/system.h"
#include "platform/user/look.h"

namespace platform {

using namespace look;

Rect System::SysMenuBox(const WindowRec& w) const {
    bool framed = (w.style & (WS_DLGFRAME | WS_THICKFRAME)) || (w.exstyle & WS_EX_DLGMODALFRAME);
    if ((w.style & WS_CHILD) || !framed || (w.style & WS_CAPTION) != WS_CAPTION || !(w.style & WS_SYSMENU)) return {};
    Rect r = WindowScreenRect(w);
    int left = r.left + kFrame, top = r.top + kFrame;
    return {left, top, left + kCaption, top + kCaptionBar};
}

void System::PaintFrame(HWND hwnd) {
    WindowRec* w = Window(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return;
    if (w->style & WS_CHILD) {
        // A child's border: one black line inside its rectangle.
        if (!(w->style & WS_BORDER)) return;
        Region clip(WindowScreenRect(*w));
        clip.Intersect(VisibleClient(w->parent));
        clip.Subtract(ClientScreenRect(*w));
        Rect r = WindowScreenRect(*w);
        Draw().Fill(clip, r, kBlack);
        return;
    }
    bool framed = (w->style & (WS_DLGFRAME | WS_THICKFRAME)) || (w->exstyle & WS_EX_DLGMODALFRAME);
    bool captioned = (w->style & WS_CAPTION) == WS_CAPTION;
    if (!framed && !captioned && !(w->style & WS_BORDER)) return;
    Rect r = WindowScreenRect(*w);
    Region clip = VisibleWindow(hwnd);
    clip.Subtract(ClientScreenRect(*w));
    Canvas canvas = Draw();
    auto fill = [&](Rect a, uint32_t px) { canvas.Fill(clip, a, px); };
    auto frame = [&](Rect a, uint32_t px) { canvas.Frame(clip, a, px); };
    if (!framed) {
        frame(r, kBlack);
        return;
    }
    // A modal frame: black outlines around the caption's colour, active or not.
    const bool active = w->nc_active;
    const uint32_t border = (w->exstyle & WS_EX_DLGMODALFRAME) ? (active ? kActiveCaption : kInactiveCaption) : kBorder;
    frame(r, kBlack);
    for (int i = 1; i < kFrame - 1; ++i) frame({r.left + i, r.top + i, r.right - i, r.bottom - i}, border);
    Rect in{r.left + kFrame - 1, r.top + kFrame - 1, r.right - kFrame + 1, r.bottom - kFrame + 1};
    frame(in, kBlack);
    if (!captioned) return;
    Rect bar{in.left + 1, in.top + 1, in.right - 1, in.top + 1 + kCaptionBar};
    fill(bar, active ? kActiveCaption : kInactiveCaption);
    fill({bar.left, bar.bottom, bar.right, bar.bottom + 1}, kBlack);
    if (w->style & WS_SYSMENU) {
        // The system-menu box: grey, with the bar of its menu.
        Rect box{bar.left, bar.top, bar.left + kCaptionBar, bar.bottom};
        fill(box, kBorder);
        fill({box.right, box.top, box.right + 1, box.bottom}, kBlack);
        int y = box.top + kCaptionBar / 2 - 1;
        fill({box.left + 4, y, box.right - 3, y + 3}, kWhite);
        fill({box.left + 5, y + 3, box.right - 2, y + 4}, kShadow);
        fill({box.right - 3, y + 1, box.right - 2, y + 4}, kShadow);
        frame({box.left + 3, y - 1, box.right - 3, y + 4}, kBlack);
        if (w->sysmenu_open) canvas.Invert(clip, box);  // while its menu is open (or menu mode is on it)
        bar.left = box.right + 1;
    }
    if (const Font* f = SystemFont()) {
        int tw = f->Width(w->title);
        int x = bar.left + std::max(0, (bar.Width() - tw) / 2);
        int y = bar.top + (bar.Height() - f->Height()) / 2;
        Region text = clip;
        text.Intersect(bar);
        f->Draw(canvas, text, x, y, w->title, active ? kWhite : kBlack);
    }
}

}  // namespace platform
