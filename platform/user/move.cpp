// Moving a window from the keyboard (the system menu's "Move") or after the
// mouse (its caption dragged): a loop of its own that holds the capture.
#include "platform/system.h"
#include "platform/user/modal.h"

namespace platform {

void System::TrackMove(HWND hwnd, bool by_mouse) {
    WindowRec* w = Window(hwnd);
    if (!w || (w->style & WS_CHILD)) return;
    // The start stays fixed and (dx, dy) is the whole distance from it, so each placement is
    // absolute and Esc can restore the start with a zero offset.
    const Rect start = WindowScreenRect(*w);
    const POINT anchor = queue.cursor;
    constexpr int kStep = 8;  // pixels an arrow key moves the window
    int dx = 0, dy = 0;
    auto place = [&]() {
        // A message dispatched by the loop may have destroyed the window, so the handle is looked
        // up again before each placement.
        if (Window(hwnd)) MoveWindow(hwnd, start.left + dx, start.top + dy, start.Width(), start.Height(), TRUE);
    };
    // Remembered so that the capture can go back to its earlier holder, unless someone else has
    // taken it during the loop.
    HWND had_capture = wm.capture;
    wm.capture = hwnd;
    bool done = false;
    auto handle = [&](MSG& m) {
        switch (m.message) {
            case WM_MOUSEMOVE:
                if (by_mouse) {
                    dx = queue.cursor.x - anchor.x;
                    dy = queue.cursor.y - anchor.y;
                    place();
                }
                break;
            case WM_LBUTTONUP:
            case WM_LBUTTONDOWN:
                done = true;
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                switch (m.wParam) {
                    case VK_LEFT: dx -= kStep; place(); break;
                    case VK_RIGHT: dx += kStep; place(); break;
                    case VK_UP: dy -= kStep; place(); break;
                    case VK_DOWN: dy += kStep; place(); break;
                    case VK_RETURN: done = true; break;
                    case VK_ESCAPE:
                        dx = dy = 0;
                        place();
                        done = true;
                        break;
                    default: break;
                }
                break;
            // Releases and characters belonging to the keys used here are dropped, so the window's
            // procedure does not get half a keystroke.
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR:
            case WM_SYSCHAR:
                break;
            default:
                DispatchMessage(&m);
        }
    };
    // The negative filter keeps the message hook out. The loop also ends when the window is gone.
    RunModalLoop(-1, [&] { return !done && Window(hwnd); }, handle);
    if (wm.capture == hwnd) wm.capture = had_capture;
}

}  // namespace platform
