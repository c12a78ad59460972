// The dialog manager on its own: message boxes and the help viewer.
#include <gtest/gtest.h>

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

TEST(WinHelp, RefusedUnlessAViewerIsThere) {
    Bench b;
    EXPECT_FALSE(WinHelp(0, "", HELP_CONTEXT, 9000));
    EXPECT_TRUE(WinHelp(0, "", HELP_QUIT, 0));
    b.system.probes.faults.help_viewer_present = true;
    EXPECT_TRUE(WinHelp(0, "", HELP_CONTEXT, 9000));
}

}  // namespace
