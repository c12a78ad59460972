// The change-password dialog, opened from the settings with "&Setze
// Kennwort..." (Alt+S), through scripted headless runs.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// Drives the change-password dialog with timed key scripts and checks the state it is left in.
// Change builds the ini text and runs the script in configure mode; its end hook calls Probe while
// the windows still exist, and Change splits the resulting string into a ChangeRun. The tests
// compare that probe, the stored password and the help calls. Expected probes must match Probe's
// layout character for character.
const char kCaption[] = "\xC4ndere Kennwort...";

// "old=on new=off ... ok=on focus=104 default=1 boxes=0", for the dialog
// as the script left it.
std::string Probe(platform::System& s) {
    HWND dlg = 0;
    int boxes = 0;
    std::string box_text;
    for (auto& [h, w] : s.wm.windows) {
        if (!w.dlg.is_dialog) continue;
        // A message box can bear the same caption, so the old-password field tells the dialog from
        // it.
        if (w.title == kCaption && !w.children.empty() && GetDlgItem(h, IDC_OLDPASSWORD)) dlg = h;
        else if (w.title != "Telvora: Lumo 5") {
            ++boxes;
            for (HWND c : w.children)
                if (const auto* cw = s.Window(c); cw && !cw->title.empty() && cw->title != "OK") box_text = cw->title;
            box_text = w.title + ": " + box_text;
        }
    }
    if (!dlg) return "closed";
    auto on = [&](int id) { return std::string(IsWindowEnabled(GetDlgItem(dlg, id)) ? "on" : "off"); };
    char t[32];
    std::string out = "old=" + on(IDC_OLDPASSWORD) + "/" + on(IDC_OLDLABEL) + " new=" + on(IDC_NEWPASSWORD) + "/" + on(IDC_NEWLABEL) + " confirm=" + on(IDC_CONFIRMPASSWORD) +
                      "/" + on(IDC_CONFIRMLABEL) + " ok=" + on(IDOK);
    for (int id : {IDC_OLDPASSWORD, IDC_NEWPASSWORD, IDC_CONFIRMPASSWORD}) {
        GetDlgItemText(dlg, id, t, sizeof t);
        out += " f" + std::to_string(id) + "=" + std::to_string(std::strlen(t));
    }
    HWND f = GetFocus();
    // GetWindowWord gives 16 unsigned bits; the cast turns an ID of 65535 back into -1. With a
    // message box open the focus is on the box's own button, as in focus=1.
    out += " focus=" + std::to_string(f ? static_cast<int16_t>(GetWindowWord(f, GWW_ID)) : 0);
    // DM_GETDEFID answers with the ID in the low word and a flag in the high word.
    out += " default=" + std::to_string(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)));
    out += " boxes=" + std::to_string(boxes);
    if (boxes) out += " [" + box_text + "]";
    return out;
}

struct ChangeRun {
    int status;
    std::string probe;
    std::string password;  // the value under "Password", or "(absent)"
    std::vector<UINT> help;
};

// A null stored writes no Password key, while an empty string writes the key without a value.
// Alt+S at 100 opens the dialog, so the scripts' own times start later.
ChangeRun Change(const std::string& script, const char* stored, bool viewer = false) {
    // PWProtected=1 enables the settings' password button, without which Alt+S would open nothing.
    std::string ini = "[Screen Saver.Telvora Lum5]\nPWProtected=1\n";
    if (stored) ini += "[ScreenSaver]\nPassword=" + std::string(stored) + "\n";
    auto run = ScriptedRun()
                   .Ini(ini)
                   .Script("100 key ALT+S\n" + script)
                   .Hooks([&](app::RunHooks& hooks, std::string& report) {
                       hooks.before_start = [viewer](platform::System& s) { s.probes.faults.help_viewer_present = viewer; };
                       // The hook has one report string to fill, so the help codes follow the
                       // probe behind a marker.
                       hooks.after_end = [&report](platform::System& s, int) {
                           report = Probe(s) + " |help";
                           for (UINT h : s.probes.help_calls) report += " " + std::to_string(h);
                       };
                   })
                   .Run("/c");
    ChangeRun r;
    r.status = run.status;
    size_t bar = run.report.find(" |help");
    r.probe = run.report.substr(0, bar);
    std::string help = bar == std::string::npos ? "" : run.report.substr(bar + 6);
    // Each non-blank character becomes one code, so codes must be single digits: " 1 2" gives 1
    // and 2.
    for (size_t p = 0; p < help.size(); ++p)
        if (help[p] != ' ') r.help.push_back(static_cast<UINT>(help[p] - '0'));
    const std::string& now = run.ini;
    size_t at = now.find("Password=");
    // "Password=" is 9 characters long: with the key at 50 and the line's end at 62, 62 - 50 - 9
    // leaves a value of 3 characters.
    r.password = at == std::string::npos ? "(absent)" : now.substr(at + 9, now.find('\n', at) - at - 9);
    return r;
}

const std::string kOld = Scrambled("alt");

// With a stored password only the old field is open and OK is the default. With none, absent or
// empty alike, the new and confirmation fields are open instead, OK is off and Cancel (2) is the
// default.
TEST(ChangePassword, StartLooks) {
    EXPECT_EQ(Change("", kOld.c_str()).probe,
              "old=on/on new=off/off confirm=off/off ok=on f104=0 f105=0 f106=0 focus=104 default=1 boxes=0");
    for (const char* none : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(Change("", none).probe,
                  "old=off/off new=on/on confirm=on/on ok=off f104=0 f105=0 f106=0 focus=105 default=2 boxes=0");
}

// Starts from a stored password. After a wrong old one, the first Enter brings up the box over
// untouched fields of 6, 3 and 3 characters; the next dismisses it, clears all three and returns
// the focus to 104. When new and confirmation differ, the old entry is kept and the focus goes to
// 105.
TEST(ChangePassword, ChangeCase) {
    struct Case {
        const char* name;
        std::string script;
        // In the expected box text the literal is split after \xFC, since the f that follows would
        // otherwise be read as part of the hex escape.
        std::string probe;     // empty: the dialog has closed
        // An empty string here means the key remains without a value, which Change tells apart
        // from "(absent)".
        std::string password;  // what is stored afterwards
    } cases[] = {
        {"typing the old one opens the other two", "200 type a\n",
         "old=on/on new=on/on confirm=on/on ok=on f104=1 f105=0 f106=0 focus=104 default=1 boxes=0", kOld},
        {"emptied again, they close", "200 type a\n300 key BACKSPACE\n",
         "old=on/on new=off/off confirm=off/off ok=on f104=0 f105=0 f106=0 focus=104 default=1 boxes=0", kOld},
        {"a wrong old one: the box", "200 type falsch\n300 key TAB\n400 type neu\n500 key TAB\n600 type neu\n700 key ENTER\n",
         "old=on/on new=on/on confirm=on/on ok=on f104=6 f105=3 f106=3 focus=1 default=1 boxes=1 [\xC4ndere Kennwort...: "
         "Das alte Kennwort stimmt nicht.\n\nPr\xFC" "fen Sie die Eingabe und versuchen Sie es erneut.]",
         kOld},
        {"... and after it: all three cleared, focus back",
         "200 type falsch\n300 key TAB\n400 type neu\n500 key TAB\n600 type neu\n700 key ENTER\n800 key ENTER\n",
         "old=on/on new=off/off confirm=off/off ok=on f104=0 f105=0 f106=0 focus=104 default=1 boxes=0", kOld},
        {"an empty old one is wrong too", "200 key ENTER\n300 key ENTER\n",
         "old=on/on new=off/off confirm=off/off ok=on f104=0 f105=0 f106=0 focus=104 default=1 boxes=0", kOld},
        {"new and confirmation differ", "200 type alt\n300 key TAB\n400 type eins\n500 key TAB\n600 type zwei\n700 key ENTER\n800 key ENTER\n",
         "old=on/on new=on/on confirm=on/on ok=on f104=3 f105=0 f106=0 focus=105 default=1 boxes=0", kOld},
        {"a change", "200 type alt\n300 key TAB\n400 type neu\n500 key TAB\n600 type neu\n700 key ENTER\n", "",
         Scrambled("neu")},
        {"letter case does not matter", "200 type ALT\n300 key TAB\n400 type Neu\n500 key TAB\n600 type nEU\n700 key ENTER\n",
         "", Scrambled("NEU")},
        {"right old one and Enter at once removes it", "200 type alt\n300 key ENTER\n", "", ""},
        {"Cancel writes nothing", "200 type alt\n300 key ESCAPE\n", "", kOld},
    };
    for (const Case& c : cases) {
        ChangeRun r = Change(c.script, kOld.c_str());
        EXPECT_EQ(r.probe, c.probe.empty() ? "closed" : c.probe) << c.name;
        EXPECT_EQ(r.password, c.password) << c.name;
    }
}

// Starts with no Password key, so "(absent)" shows that nothing was written. OK follows the new
// field: filling only the confirmation leaves it off. Enter on the untouched dialog therefore
// reaches the default button, Cancel.
TEST(ChangePassword, FirstPasswordCase) {
    struct Case {
        const char* name;
        std::string script;
        std::string probe;
        std::string password;
    } cases[] = {
        {"typing the new one opens OK and makes it the default", "200 type a\n",
         "old=off/off new=on/on confirm=on/on ok=on f104=0 f105=1 f106=0 focus=105 default=1 boxes=0", "(absent)"},
        {"Enter on an empty new one is Cancel", "200 key ENTER\n", "", "(absent)"},
        {"typing only the confirmation enables nothing", "200 key TAB\n300 type a\n",
         "old=off/off new=on/on confirm=on/on ok=off f104=0 f105=0 f106=1 focus=106 default=2 boxes=0", "(absent)"},
        {"a mismatch clears both and looks as at the start",
         "200 type eins\n300 key TAB\n400 type zwei\n500 key ENTER\n600 key ENTER\n",
         "old=off/off new=on/on confirm=on/on ok=off f104=0 f105=0 f106=0 focus=105 default=2 boxes=0", "(absent)"},
        {"a first password", "200 type eins\n300 key TAB\n400 type EINS\n500 key ENTER\n", "", Scrambled("eins")},
    };
    for (const Case& c : cases) {
        ChangeRun r = Change(c.script, nullptr);
        EXPECT_EQ(r.probe, c.probe.empty() ? "closed" : c.probe) << c.name;
        EXPECT_EQ(r.password, c.password) << c.name;
    }
}

// F1 asks the help viewer for context 9000; refused here, the empty box
// appears. HELP_QUIT follows at the end only after a request was taken.
// The mnemonic of a disabled label moves nothing: the dialog manager looks
// only at enabled controls.
TEST(ChangePassword, DisabledLabelsHaveNoMnemonic) {
    // The expected probe equals the untouched start with a stored password: focus still on 104 and
    // nothing typed.
    for (const char* keys : {"ALT+N", "ALT+E"})
        EXPECT_EQ(Change(std::string("300 key ") + keys + "\n", kOld.c_str()).probe,
                  "old=on/on new=off/off confirm=off/off ok=on f104=0 f105=0 f106=0 focus=104 default=1 boxes=0")
            << keys;
}

TEST(ChangePassword, HelpRequest) {
    ChangeRun refused = Change("200 key F1\n", kOld.c_str());
    // The box has its title in capitals, so Probe does not take it for the settings dialog and
    // counts it.
    EXPECT_NE(refused.probe.find("boxes=1 [TELVORA: LUMO 5: ]"), std::string::npos) << refused.probe;
    EXPECT_EQ(refused.help, (std::vector<UINT>{HELP_CONTEXT}));
    // Enter dismisses the box and Escape then closes the dialog, the point where HELP_QUIT would
    // be sent.
    ChangeRun closed_after = Change("200 key F1\n300 key ENTER\n400 key ESCAPE\n", kOld.c_str());
    EXPECT_EQ(closed_after.help, (std::vector<UINT>{HELP_CONTEXT})) << "no HELP_QUIT after a refused request";
    ChangeRun taken = Change("200 key F1\n300 key ESCAPE\n", kOld.c_str(), true);
    EXPECT_EQ(taken.help, (std::vector<UINT>{HELP_CONTEXT, HELP_QUIT}));
    // HelpStarted outlives the dialog: the next opening ends with HELP_QUIT too.
    ChangeRun twice = Change("200 key F1\n300 key ESCAPE\n400 key ALT+S\n500 key ESCAPE\n", kOld.c_str(), true);
    EXPECT_EQ(twice.help, (std::vector<UINT>{HELP_CONTEXT, HELP_QUIT, HELP_QUIT}));
}

// After the dialog the focus is on the settings' OK, and a password set
// stays set when the settings are then cancelled.
TEST(ChangePassword, BackInTheSettings) {
    ChangeRun r = Change("200 type eins\n300 key TAB\n400 type eins\n500 key ENTER\n600 key ESCAPE\n", nullptr);
    // Status 1 shows that the Escape at 600 ended the settings, rather than the run stopping at
    // its limit.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.password, Scrambled("eins"));
}

}  // namespace
