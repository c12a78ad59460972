// Configure mode through scripted input: the configuration dialog, the
// information box and F1, every way of working a dialog that users expect.
#include <gtest/gtest.h>

#include "app/media/png.h"
#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// Screen positions in the configuration dialog: its client area at the
// template's place (8, 16) in dialog units, which is (14, 24); controls at
// 7 x 12 base units (the template font, bold).
constexpr int kClientX = 14, kClientY = 24;
int X(int du) { return kClientX + du * 7 / 4; }
int Y(int du) { return kClientY + du * 12 / 8; }

struct ConfigRun {
    int status;
    std::string ini;  // control.ini afterwards; "(none)" when there is none
    std::string probe;
};

HWND FindDialog(platform::System& s, const std::string& caption) {
    for (auto& [h, w] : s.wm.windows)
        if (w.dlg.is_dialog && w.title == caption) return h;
    return 0;
}

// What the open dialogs look like when the script has run out.
std::string Probe(platform::System& s) {
    std::string out;
    HWND dlg = FindDialog(s, "Telvora: Lumo 5");
    if (!dlg) return "no dialog";
    char text[64];
    GetDlgItemText(dlg, IDC_SPEED, text, sizeof text);
    out += std::string("field=") + text;
    out += " box=" + std::to_string(IsDlgButtonChecked(dlg, IDC_PROTECTED));
    out += std::string(" set=") + (IsWindowEnabled(GetDlgItem(dlg, IDC_SETPASSWORD)) ? "on" : "off");
    HWND focus = GetFocus();
    out += " focus=" + std::to_string(focus ? static_cast<int16_t>(GetWindowWord(focus, GWW_ID)) : 0);
    out += " default=" + std::to_string(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)));
    if (FindDialog(s, "TELVORA - Information")) {
        int infos = 0;
        for (auto& [h, w] : s.wm.windows) infos += w.dlg.is_dialog && w.title == "TELVORA - Information";
        out += " info=" + std::to_string(infos);
        out += std::string(" config=") + (IsWindowEnabled(dlg) ? "enabled" : "disabled");
    }
    return out;
}

ConfigRun Config(const std::string& script, const std::string& ini = "", const char* arg = "/c",
                 const ScriptedRun::Setup& more = nullptr) {
    auto r = ScriptedRun().Ini(ini).Script(script).Probe(Probe).Hooks(more).Run(arg);
    return {r.status, r.ini, r.report};
}

const char kSaved[] = "[Screen Saver.Telvora Lum5]\nSpeed=%s\nPWProtected=%s\n";
std::string Saved(const std::string& speed, const std::string& pw) {
    char b[128];
    std::snprintf(b, sizeof b, kSaved, speed.c_str(), pw.c_str());
    return b;
}

TEST(ConfigDialog, OpensWithTheStoredSettings) {
    ConfigRun fresh = Config("");
    EXPECT_EQ(fresh.status, kStoppedByLimit);
    EXPECT_EQ(fresh.probe, "field=100 box=0 set=off focus=101 default=1");
    EXPECT_EQ(fresh.ini, "(none)") << "reading creates nothing";
    ConfigRun stored = Config("", "[Screen Saver.Telvora Lum5]\nSpeed=-1\nPWProtected=1\n");
    EXPECT_EQ(stored.probe, "field=65535 box=1 set=on focus=101 default=1");
    // 40000 ms is stored as its 16 bits and comes back whole.
    const std::string wide = "[Screen Saver.Telvora Lum5]\nSpeed=-25536\nPWProtected=0\n";
    ConfigRun kept = Config("100 key ENTER\n", wide);
    EXPECT_EQ(kept.ini, wide);
}

TEST(ConfigDialog, EndingIt) {
    struct Case {
        const char* name;
        const char* script;
        int status;
        std::string ini;
    } cases[] = {
        {"OK unchanged writes both keys, Speed first", "100 key ENTER\n", 1, Saved("100", "0")},
        {"Alt+O", "100 key ALT+O\n", 1, Saved("100", "0")},
        {"Escape", "100 key ESCAPE\n", 1, "(none)"},
        {"Alt+F4", "100 key ALT+F4\n", 1, "(none)"},
        {"Alt+A (Abbruch)", "100 key ALT+A\n", 1, "(none)"},
        {"Close from the system menu by keys", "100 key ALT+SPACE\n200 key C\n", 1, "(none)"},
        {"an interval typed over the selected one", "100 type 250\n200 key ENTER\n", 1, Saved("250", "0")},
        {"more digits than fit", "100 type 25000\n200 key ENTER\n", 1, Saved("250", "0")},
        {"abc stores 0", "100 type abc\n200 key ENTER\n", 1, Saved("0", "0")},
        {"empty stores 0", "100 key BACKSPACE\n200 key ENTER\n", 1, Saved("0", "0")},
        {"the box by its mnemonic", "100 key ALT+K\n200 key ENTER\n", 1, Saved("100", "1")},
        {"the box twice", "100 key ALT+K\n150 key ALT+K\n200 key ENTER\n", 1, Saved("100", "0")},
    };
    for (const Case& c : cases) {
        ConfigRun r = Config(c.script);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.ini, c.ini) << c.name;
    }
}

TEST(ConfigDialog, MouseOnEachKindOfControl) {
    std::string ok = std::to_string(X(150)) + " " + std::to_string(Y(12));
    std::string cancel = std::to_string(X(150)) + " " + std::to_string(Y(30));
    std::string box = std::to_string(X(14)) + " " + std::to_string(Y(84));
    std::string field = std::to_string(X(80)) + " " + std::to_string(Y(9));
    std::string sysbox = "23 14";
    EXPECT_EQ(Config("100 click left " + ok + "\n").ini, Saved("100", "0"));
    EXPECT_EQ(Config("100 click left " + cancel + "\n").ini, "(none)");
    ConfigRun ticked = Config("100 click left " + box + "\n");
    EXPECT_EQ(ticked.probe, "field=100 box=1 set=on focus=108 default=1");
    ConfigRun typed =
        Config("100 click left " + box + "\n200 click left " + field + "\n300 key BACKSPACE\n400 type 7\n");
    EXPECT_EQ(typed.probe, "field=700 box=1 set=on focus=101 default=1") << "the caret where the click lands: after the 1";
    EXPECT_EQ(Config("100 click left " + sysbox + "\n200 key DOWN\n300 key ENTER\n").ini, "(none)")
        << "the system menu opened by a click; Close chosen";
    EXPECT_EQ(Config("100 click left " + sysbox + "\n200 click left 40 53\n").status, 1)
        << "Close chosen by a click on it";
}

TEST(ConfigDialog, TabOrderSkipsDisabledControls) {
    struct Case {
        const char* keys;
        int focus;
    } cases[] = {
        {"TAB", IDOK}, {"TAB TAB", IDCANCEL}, {"TAB TAB TAB", IDC_INFO}, {"TAB TAB TAB TAB", IDC_PROTECTED},
        {"TAB TAB TAB TAB TAB", IDC_SPEED}, {"SHIFT+TAB", IDC_PROTECTED},
    };
    for (const Case& c : cases) {
        std::string script;
        int t = 100;
        std::string keys = c.keys;
        for (size_t p = 0; p < keys.size();) {
            size_t e = keys.find(' ', p);
            script += std::to_string(t) + " key " + keys.substr(p, e - p) + "\n";
            t += 100;
            p = e == std::string::npos ? keys.size() : e + 1;
        }
        ConfigRun r = Config(script);
        EXPECT_NE(r.probe.find("focus=" + std::to_string(c.focus) + " "), std::string::npos) << c.keys << ": " << r.probe;
    }
    // A focused push button takes the default border; Enter presses it.
    ConfigRun on_cancel = Config("100 key TAB\n200 key TAB\n");
    EXPECT_NE(on_cancel.probe.find("focus=2 "), std::string::npos);
    EXPECT_EQ(Config("100 key TAB\n200 key TAB\n300 key ENTER\n").ini, "(none)");
    // Space on the focused check box ticks it; the arrows move within a group.
    ConfigRun space = Config("100 key SHIFT+TAB\n200 key SPACE\n");
    EXPECT_EQ(space.probe, "field=100 box=1 set=on focus=108 default=1");
    ConfigRun arrows = Config("100 key TAB\n200 key DOWN\n300 key DOWN\n");
    EXPECT_NE(arrows.probe.find("focus=111 "), std::string::npos) << arrows.probe;
    // OK opens the dialog's one group, which runs to its last control; up
    // from OK wraps past the disabled button to the check box.
    ConfigRun up = Config("100 key TAB\n200 key UP\n");
    EXPECT_NE(up.probe.find("focus=108 "), std::string::npos) << up.probe;
}

// How the platform's dialog manager and controls worked, each against a
// way it did not: the field keeps its selection while the information box
// has the focus; a double click on the system-menu box (within the double
// click's time and rectangle) is Close; Alt or F10 alone enters menu mode on
// the box (Enter or Down opens the menu, Esc or the menu key again leaves).
TEST(ConfigDialog, WaysOfThePlatform) {
    const struct {
        const char* name;
        const char* script;
        int status;
        std::string ini;
    } cases[] = {
        {"the selection kept behind the information box", "100 key F1\n200 key ESCAPE\n300 type 5\n400 key ENTER\n", 1,
         Saved("5", "0")},
        {"a double click on the system-menu box", "100 click left 23 14\n150 click left 23 14\n", 1, "(none)"},
        {"two clicks on the box too far apart in time", "100 click left 23 14\n900 click left 23 14\n", kStoppedByLimit,
         "(none)"},
        {"two clicks on the box too far apart in place", "100 click left 16 7\n150 click left 29 20\n", kStoppedByLimit,
         "(none)"},
        {"Alt alone, then Down twice and Enter: Close", "100 key ALT\n200 key DOWN\n300 key DOWN\n400 key ENTER\n", 1,
         "(none)"},
        {"Alt alone, Esc leaves menu mode", "100 key ALT\n200 key ESCAPE\n300 type 5\n400 key ENTER\n", 1,
         Saved("5", "0")},
        {"Alt alone twice leaves it too", "100 key ALT\n200 key ALT\n300 type 5\n400 key ENTER\n", 1, Saved("5", "0")},
        {"F10 alone, then Enter and C: Close", "100 key F10\n200 key ENTER\n300 key C\n", 1, "(none)"},
        {"F10 twice leaves menu mode", "100 key F10\n200 key F10\n300 type 5\n400 key ENTER\n", 1, Saved("5", "0")},
    };
    for (const auto& c : cases) {
        ConfigRun r = Config(c.script);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.ini, c.ini) << c.name;
    }
}

TEST(ConfigDialog, InformationBoxByButtonAndF1) {
    ConfigRun by_f1 = Config("100 key F1\n");
    EXPECT_NE(by_f1.probe.find("info=1 config=disabled"), std::string::npos) << by_f1.probe;
    ConfigRun f1_inside = Config("100 key F1\n200 key F1\n");
    EXPECT_NE(f1_inside.probe.find("info=1 "), std::string::npos) << "F1 inside the box does nothing: " << f1_inside.probe;
    ConfigRun by_button = Config("100 key ALT+I\n");
    EXPECT_NE(by_button.probe.find("info=1"), std::string::npos) << by_button.probe;
    for (const char* close : {"200 key ENTER\n", "200 key ESCAPE\n", "200 key ALT+F4\n"}) {
        ConfigRun closed = Config(std::string("100 key F1\n") + close);
        EXPECT_EQ(closed.probe, "field=100 box=0 set=off focus=101 default=1") << close;
    }
}

// The hook turns F1 in the edit field into the help message for the
// dialog; the field never sees the key.
TEST(ConfigDialog, F1GoesToTheDialogNotTheField) {
    ConfigRun r = Config("100 key F1\n", "", "/c", [](app::RunHooks& hooks, std::string& report) {
        hooks.on_dispatched = [&report](platform::System&, const MSG& m) {
            if (m.message == WM_KEYDOWN && m.wParam == VK_F1) report += "field saw F1; ";
        };
    });
    // The box opened from the dialog's help message; no control saw the key.
    EXPECT_EQ(r.probe, "field=100 box=0 set=off focus=1 default=1 info=1 config=disabled");
}

// "&Verschieben" moves the dialog with the arrow keys; Enter keeps the
// place, Esc puts it back; the desktop shows again where it was.
TEST(ConfigDialog, MovedFromTheSystemMenu) {
    struct Case {
        const char* keys;
        const char* report;
    } cases[] = {
        {"100 key ALT+SPACE\n200 key V\n300 key RIGHT\n400 key RIGHT\n500 key DOWN\n600 key ENTER\n", "26,9 corner desktop"},
        {"100 key ALT+SPACE\n200 key V\n300 key RIGHT\n400 key ESCAPE\n", "10,1 corner frame"},
    };
    for (const Case& c : cases) {
        ConfigRun r = Config(c.keys, "", "/c", [](app::RunHooks& hooks, std::string& report) {
            hooks.after_end = [&report](platform::System& s, int) {
                RECT rc;
                GetWindowRect(FindDialog(s, "Telvora: Lumo 5"), &rc);
                uint32_t px = s.Screen().At(13, 25);
                report = std::to_string(rc.left) + "," + std::to_string(rc.top) + " corner " +
                         (px != 0xC0C0C0 && px != 0 ? "desktop" : "frame");
            };
        });
        EXPECT_EQ(r.probe, c.report) << c.keys;
    }
}

TEST(ConfigDialog, FieldTakesNoMoreThanFits) {
    ConfigRun r = Config("100 type 1234567890\n");
    EXPECT_NE(r.probe.find("field=123 "), std::string::npos) << r.probe;
    ConfigRun umlaut = Config("100 type 4\xC3\xA4" "2\n");
    EXPECT_NE(umlaut.probe.find("field=4\xE4" "2 "), std::string::npos) << umlaut.probe;
}

// Golden pictures, compared pixel for pixel; LUMO5_UPDATE_GOLDEN=1
// writes them anew (only on purpose, after looking at them).
void Golden(const std::string& name, const std::string& script, const std::string& ini = "", const char* arg = "/c") {
    auto run = ScriptedRun().Ini(ini).Script(script).Options({"--clock", "1000", "--limit-ms", "2000"}).Run(arg);
    std::string path = std::string(LUMO5_SOURCE_DIR) + "/tests/golden/" + name + ".png";
    std::string error;
    if (std::getenv("LUMO5_UPDATE_GOLDEN")) {
        ASSERT_TRUE(app::WritePng(path, run.screen, error)) << error;
        return;
    }
    platform::Surface want;
    ASSERT_TRUE(app::ReadPng(path, want, error)) << path << ": " << error;
    ASSERT_EQ(want.Width(), run.screen.Width());
    int differ = 0;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x) differ += want.At(x, y) != run.screen.At(x, y);
    EXPECT_EQ(differ, 0) << name;
}

TEST(ConfigDialog, GoldenPictures) {
    Golden("configure", "");
    Golden("configure_menu", "100 key ALT+SPACE\n");
    Golden("information", "100 key F1\n");
    const std::string on = "[Screen Saver.Telvora Lum5]\nPWProtected=1\n";
    Golden("change_first", "100 key ALT+S\n", on);
    Golden("change_stored", "100 key ALT+S\n200 type x\n", on + "[ScreenSaver]\nPassword=ABC\n");
    Golden("change_wrong_old", "100 key ALT+S\n200 key ENTER\n", on + "[ScreenSaver]\nPassword=ABC\n");
    Golden("change_help", "100 key ALT+S\n200 key F1\n", on);
    const std::string saver = "[Screen Saver.Telvora]\nintroType=-2\n" + on;
    Golden("prompt", "150 key A\n250 type abc\n", saver, "/s");
    Golden("notice", "150 key A\n250 type abc\n300 key ENTER\n", saver, "/s");
}

}  // namespace
