// A visible popup window whose procedure leaves everything to
// DefWindowProc: what tests and benchmarks put over or under the module's
// windows. Header-only, so that the benchmarks share it without the tests'
// library.
#pragma once

#include "win16.h"

namespace testing_support {

inline LRESULT PlainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Registers `cls` on first use in the current system (a second time fails
// harmlessly) and makes a window of it at (x, y), w x h, screen coordinates.
inline HWND PlainWindow(const char* cls, int x, int y, int w, int h, DWORD exstyle = 0) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    return CreateWindowEx(exstyle, cls, "", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0, 0, nullptr);
}

}  // namespace testing_support
