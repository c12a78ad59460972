// The dialog manager on its own: message boxes and the help viewer.
#include <gtest/gtest.h>

#include "platform/gdi/font.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

TEST(MessageBox, EndsWithOkByEveryMeans) {
    for (const char* script : {"100 key ENTER\n", "100 key ESCAPE\n", "100 key SPACE\n", "100 key ALT+F4\n"}) {
        Bench b(640, 480, script);
        int r = -5;
        try {
            r = MessageBox(0, "Eine Zeile.\n\nUnd noch eine.", "TELVORA: LUMO 5", MB_ICONHAND);
        } catch (const platform::RunStopped&) {
        }
        EXPECT_EQ(r, IDOK) << script;
    }
}

// The box is centred, shows the stop icon and the text with its empty line.
TEST(MessageBox, LayoutAndIcon) {
    Bench b(640, 480, "50 snapshot /dev/null\n");
    RECT rc{};
    std::string lines;
    b.system.on_dispatched = [&](const MSG&) {
        for (auto& [h, w] : b.system.wm.windows)
            if (w.dlg.is_dialog) GetWindowRect(h, &rc);
    };
    try {
        MessageBox(0, "Eins\n\nZwei", "Titel", MB_ICONHAND);
    } catch (const platform::RunStopped&) {
    }
    EXPECT_NEAR((rc.left + rc.right) / 2, 320, 1);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, 240, 1);
    // Somewhere in it the red of the stop icon.
    int red = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) red += b.system.Screen().At(x, y) == 0xFF0000;
    EXPECT_GT(red, 200);
}

// An edit field puts the caret where a click lands, between the characters
// nearest to it, and a drag selects from there.
TEST(EditControl, ClickPlacesTheCaretAndADragSelects) {
    Bench b(320, 100);
    HWND top = CreateWindowEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 100, 0, 0, 0, nullptr);
    HWND edit = CreateWindowEx(0, "EDIT", "abcdef", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 20, top, 0, 0,
                               nullptr);
    ASSERT_TRUE(edit);
    const platform::Font* f = b.system.FontOf(*b.system.Window(edit));
    ASSERT_TRUE(f);
    auto at = [&](const char* before) { return 10 + 1 + f->Width(before); };  // the client's left edge, the margin
    auto input = [&](platform::InputEvent::Kind kind, int x) {
        platform::InputEvent ev;
        ev.kind = kind;
        ev.x = x;
        ev.y = 20;
        b.system.TakeInput(ev);
    };
    auto pump = [&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    };
    using K = platform::InputEvent::Kind;
    // A click a pixel right of "ab": the caret between b and c.
    input(K::MouseMove, at("ab") + 1);
    input(K::ButtonDown, 0);
    input(K::ButtonUp, 0);
    pump();
    LRESULT sel = SendMessage(edit, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(sel), 2);
    EXPECT_EQ(HIWORD(sel), 2);
    // Pressed before "b", dragged to after "e".
    input(K::MouseMove, at("a"));
    input(K::ButtonDown, 0);
    input(K::MouseMove, at("abc"));
    input(K::MouseMove, at("abcde") - 1);
    input(K::ButtonUp, 0);
    pump();
    sel = SendMessage(edit, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(sel), 1);
    EXPECT_EQ(HIWORD(sel), 5);
}

TEST(WinHelp, RefusedUnlessAViewerIsThere) {
    Bench b;
    EXPECT_FALSE(WinHelp(0, "", HELP_CONTEXT, 9000));
    EXPECT_TRUE(WinHelp(0, "", HELP_QUIT, 0));
    b.system.probes.faults.help_viewer_present = true;
    EXPECT_TRUE(WinHelp(0, "", HELP_CONTEXT, 9000));
}

}  // namespace
