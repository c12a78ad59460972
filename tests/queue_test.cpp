// The message queue and window manager: the order of posted, input, paint
// and timer messages, timers, painting of uncovered areas, hooks.
#include <gtest/gtest.h>

#include <tuple>

#include "contract/keyboard.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// One message as it reached RecordProc.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    // The host's clock at arrival, or 0 while g_host is null.
    DWORD time;
};
// Shared by all tests and not emptied by Make. A test clears it after creating its windows, so
// that the creation messages don't count.
std::vector<Seen> g_seen;
// Points into a test's own Bench, so a test that sets it puts it back to null before that Bench
// goes away.
platform::Host* g_host = nullptr;

// The message is recorded before the default handling runs. Messages sent from inside that
// handling therefore come after their cause, such as WM_DESTROY after WM_CLOSE.
LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_seen.push_back({h, m, w, g_host ? g_host->Now() : 0});
    return DefWindowProc(h, m, w, l);
}

// Makes a visible popup without an owner whose messages are recorded. With bg left at 0 the class
// has no brush to erase with.
HWND Make(const char* cls, int x, int y, int w, int h, DWORD ex = 0, HBRUSH bg = 0) {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = cls;
    wc.hbrBackground = bg;
    RegisterClass(&wc);
    return CreateWindowEx(ex, cls, "", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0, 0, nullptr);
}

// Runs the loop until `stop` says so or the host has nothing left.
void Pump(const std::function<bool(const MSG&)>& stop) {
    // The stop test comes after the dispatch, so the message that ends the loop has been recorded
    // too. RunStopped, thrown when the host has nothing left, ends the loop quietly, and the
    // caller's checks then show what was missing.
    MSG m;
    try {
        while (GetMessage(&m, 0, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            if (stop(m)) return;
        }
    } catch (const platform::RunStopped&) {
    }
}

// Keeps order and duplicates, so comparing the result also checks that a message did not come
// twice.
std::vector<UINT> Messages(HWND h, std::initializer_list<UINT> of) {
    std::vector<UINT> out;
    for (const Seen& s : g_seen)
        if (s.hwnd == h && std::find(of.begin(), of.end(), s.msg) != of.end()) out.push_back(s.msg);
    return out;
}

TEST(Queue, PostedThenInputThenPaintThenTimer) {
    Bench b(20, 20, "0 key A\n");
    g_host = &b.host;
    HWND w = Make("Rec", 0, 0, 20, 20);
    // The timer comes last in the expected order and its message ends the loop.
    SetTimer(w, 7, 10, nullptr);
    g_seen.clear();
    PostMessage(w, WM_USER + 1, 0, 0);
    Pump([](const MSG& m) { return m.message == WM_TIMER; });
    // The scripted key comes after the first paint here, since it was not yet waiting in the queue
    // when that paint was due. The second half of the test hands its key in beforehand and gets
    // the other order.
    std::vector<UINT> order = Messages(w, {WM_USER + 1, WM_PAINT, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_TIMER});
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_PAINT, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_TIMER}));
    // Input already waiting goes before paint.
    g_seen.clear();
    // The paint is already due before the key is queued, so the result shows rank in the queue and
    // not order of arrival.
    InvalidateRect(w, nullptr, FALSE);
    platform::InputEvent key;
    key.kind = platform::InputEvent::Kind::KeyDown;
    key.vk = 'B';
    // Puts the event into the queue directly, without waiting for the script's clock.
    b.system.TakeInput(key);
    Pump([](const MSG& m) { return m.message == WM_PAINT; });
    EXPECT_EQ(Messages(w, {WM_KEYDOWN, WM_PAINT}), (std::vector<UINT>{WM_KEYDOWN, WM_PAINT}));
    g_host = nullptr;
}

// The message PeekMessage shows of an input event is the one GetMessage
// then takes: both see the state the event leaves behind (the button it
// presses, the Ctrl key it holds down).
TEST(Queue, PeekedInputIsTheMessageTaken) {
    using Kind = platform::InputEvent::Kind;
    auto event = [](Kind kind, uint16_t vk = 0) {
        platform::InputEvent ev;
        ev.kind = kind;
        ev.vk = vk;
        return ev;
    };
    struct Case {
        const char* name;
        std::vector<platform::InputEvent> before;  // taken first
        platform::InputEvent ev;
        // A click's wParam lists the buttons down, including the one just pressed. A key pressed
        // with Alt held is normally a WM_SYSKEYDOWN, but with Ctrl down as well it is a plain
        // WM_KEYDOWN, and the Ctrl that this very event presses has to count.
        UINT message;
        WPARAM wparam;
    } cases[] = {
        {"a click", {}, event(Kind::ButtonDown), WM_LBUTTONDOWN, MK_LBUTTON},
        {"Ctrl pressed while Alt is held", {event(Kind::KeyDown, VK_MENU)}, event(Kind::KeyDown, VK_CONTROL), WM_KEYDOWN,
         VK_CONTROL},
    };
    for (const Case& c : cases) {
        Bench b(20, 20);
        Make("Rec", 0, 0, 20, 20);
        MSG m;
        for (const auto& ev : c.before) {
            b.system.TakeInput(ev);
            // Taking the message is what makes the earlier key count as held for the event under
            // test.
            ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << c.name;
        }
        b.system.TakeInput(c.ev);
        MSG peeked{}, taken{};
        // Looking must leave the event in the queue and the key state as it was, or the next call
        // would return something else.
        ASSERT_TRUE(PeekMessage(&peeked, 0, 0, 0, PM_NOREMOVE)) << c.name;
        ASSERT_TRUE(PeekMessage(&taken, 0, 0, 0, PM_REMOVE)) << c.name;
        EXPECT_EQ(peeked.message, c.message) << c.name;
        EXPECT_EQ(peeked.wParam, c.wparam) << c.name;
        // Window, message and both parameters must agree; the other fields of MSG are not
        // compared.
        EXPECT_EQ(std::tie(peeked.hwnd, peeked.message, peeked.wParam, peeked.lParam),
                  std::tie(taken.hwnd, taken.message, taken.wParam, taken.lParam))
            << c.name;
    }
}

// A held key's repeats: WM_KEYDOWN again with the previous key state (bit
// 30) set, each translated into its character again; the release has it too.
TEST(Queue, HeldKeyRepeatsWithThePreviousState) {
    Bench b(20, 20);
    Make("Rec", 0, 0, 20, 20);
    using Kind = platform::InputEvent::Kind;
    // With no release between them, the second and third press are repeats of a held key.
    for (Kind kind : {Kind::KeyDown, Kind::KeyDown, Kind::KeyDown, Kind::KeyUp}) {
        platform::InputEvent ev;
        ev.kind = kind;
        ev.vk = 'A';
        // The release carries no character.
        if (kind == Kind::KeyDown) ev.ch = 'a';
        b.system.TakeInput(ev);
    }
    std::string seen;
    MSG m;
    // The filter lets through WM_KEYDOWN, WM_KEYUP and WM_CHAR and holds back the window's paint.
    // Seven messages are expected, and the bound of 20 keeps a queue that did not empty from
    // looping on.
    for (int i = 0; i < 20 && PeekMessage(&m, 0, WM_KEYDOWN, WM_CHAR, PM_REMOVE); ++i) {
        const bool before = m.lParam & (1L << 30);
        if (m.message == WM_KEYDOWN) seen += before ? "d+" : "d-";
        if (m.message == WM_KEYUP) seen += before ? "u+" : "u-";
        if (m.message == WM_CHAR) seen += static_cast<char>(m.wParam);
        // The character is posted, and posted messages go before waiting input, so it is read
        // before the next key event.
        TranslateMessage(&m);
    }
    // The first press has the bit clear (d-), the two repeats have it set (d+), each is followed
    // by its a, and the release has it set (u+).
    EXPECT_EQ(seen, "d-ad+ad+au+");
}

// TranslateMessage posts what the host's layout says a press typed: a
// plain character, with Alt a system one (a mnemonic), with AltGr (Ctrl and
// Alt held) a plain one; nothing for a press that types none. A tap of
// AltGr starts no menu mode, a tap of Alt does.
TEST(Queue, TranslatedCharactersAreTheLayouts) {
    using Kind = platform::InputEvent::Kind;
    struct Stroke {
        Kind kind;
        uint16_t vk;
        // 0 means that the stroke types nothing.
        uint8_t ch = 0;
    };
    // The test plays the host's layout: it states the character itself, such as '@' for Q with
    // AltGr or 0x01 for A with Ctrl.
    auto down = [](uint16_t vk, uint8_t ch = 0) { return Stroke{Kind::KeyDown, vk, ch}; };
    auto up = [](uint16_t vk) { return Stroke{Kind::KeyUp, vk}; };
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        const char* typed;  // c: WM_CHAR, s: WM_SYSCHAR, each with its character; m: menu mode
    } cases[] = {
        {"Shift+7 of a German keyboard", {down(VK_SHIFT), down('7', '/'), up('7'), up(VK_SHIFT)}, "c/"},
        {"AltGr+Q", {down(VK_CONTROL), down(VK_MENU), down('Q', '@'), up('Q'), up(VK_MENU), up(VK_CONTROL)}, "c@"},
        {"Alt+E", {down(VK_MENU), down('E', 'e'), up('E'), up(VK_MENU)}, "se"},
        {"a dead key, then e", {down(platform::kVkTypedAsText), up(platform::kVkTypedAsText), down('E', 0xE9), up('E')},
         "c\xE9"},
        {"Ctrl+A", {down(VK_CONTROL), down('A', 0x01), up('A'), up(VK_CONTROL)}, "c\x01"},
        {"a tap of Alt", {down(VK_MENU), up(VK_MENU)}, "m"},
        {"a tap of AltGr", {down(VK_CONTROL), down(VK_MENU), up(VK_MENU), up(VK_CONTROL)}, ""},
    };
    for (const Case& c : cases) {
        Bench b(20, 20);
        g_host = &b.host;
        Make("Rec", 0, 0, 20, 20);
        g_seen.clear();
        // All strokes are queued before the first is read, so the Ctrl and Alt state has to follow
        // the messages taken. By the last event everything is released again, and Alt+E would look
        // like a plain e.
        for (const Stroke& k : c.strokes) {
            platform::InputEvent ev;
            ev.kind = k.kind;
            ev.vk = k.vk;
            ev.ch = k.ch;
            b.system.TakeInput(ev);
        }
        MSG m;
        // PeekMessage ends the loop when the queue is empty, where GetMessage would wait for more.
        // The dispatch is needed because g_seen is filled by the window procedure, and the menu
        // command comes from its default handling.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        std::string typed;
        for (const Seen& s : g_seen) {
            if (s.msg == WM_CHAR) typed += 'c', typed += static_cast<char>(s.wParam);
            if (s.msg == WM_SYSCHAR) typed += 's', typed += static_cast<char>(s.wParam);
            // The system uses the low four bits of this wParam for itself, so they are masked off
            // before the comparison.
            if (s.msg == WM_SYSCOMMAND && (s.wParam & 0xFFF0) == SC_KEYMENU) typed += 'm';
        }
        EXPECT_EQ(typed, c.typed) << c.name;
        g_host = nullptr;
    }
}

TEST(Queue, TimerTicksAtMultiplesAndZeroCountsAsOne) {
    for (UINT interval : {100u, 0u}) {
        Bench b(8, 8);
        g_host = &b.host;
        HWND w = Make("Rec", 0, 0, 8, 8);
        SetTimer(w, 200, interval, nullptr);
        g_seen.clear();
        int ticks = 0;
        // The counter moves on WM_TIMER alone, since && skips it for other messages.
        Pump([&](const MSG& m) { return m.message == WM_TIMER && ++ticks == 4; });
        std::vector<DWORD> times;
        for (const Seen& s : g_seen)
            if (s.msg == WM_TIMER) times.push_back(s.time);
        DWORD t = interval ? interval : 1;
        // Exact multiples, so no delay adds up: an interval of 100 gives 100, 200, 300, 400, and 0
        // gives 1, 2, 3, 4.
        EXPECT_EQ(times, (std::vector<DWORD>{t, 2 * t, 3 * t, 4 * t})) << interval;
        EXPECT_TRUE(KillTimer(w, 200));
        // The first call removed the timer, so the second finds none.
        EXPECT_FALSE(KillTimer(w, 200));
        g_host = nullptr;
    }
}

TEST(Windows, CloseDestroysAndQuitEndsTheLoop) {
    Bench b(8, 8);
    HWND w = Make("Rec", 0, 0, 8, 8);
    g_seen.clear();
    PostMessage(w, WM_CLOSE, 0, 0);
    // Quit is requested before the loop starts, yet the WM_CLOSE already posted must still be
    // delivered first.
    PostQuitMessage(3);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    EXPECT_EQ(m.message, WM_QUIT);
    // The code given to PostQuitMessage arrives here.
    EXPECT_EQ(m.wParam, 3);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(Messages(w, {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

// A window that goes away uncovers part of the one below, which alone is
// erased (with the class brush here) and painted.
TEST(Painting, UncoveredAreaIsErasedAndNothingElse) {
    Bench b(30, 20);
    // A known colour everywhere makes a stray write show up in the final comparison.
    for (int y = 0; y < 20; ++y) std::fill_n(b.system.Screen().Row(y), 30, 0x123456u);
    HWND low = Make("Low", 0, 0, 30, 20, 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ValidateRect(low, nullptr);  // as if painted already
    // This class has no brush, so the white found later can only come from the window below.
    HWND high = Make("High", 5, 4, 10, 6, WS_EX_TOPMOST);
    ValidateRect(high, nullptr);
    g_seen.clear();
    DestroyWindow(high);
    Pump([](const MSG& m) { return m.message == WM_PAINT; });
    // The erase is sent while WM_PAINT is being handled, so it is recorded second. One of each
    // shows that the area is painted once.
    EXPECT_EQ(Messages(low, {WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Left and top edges belong to the window, right and bottom do not: 5 + 10 = 15 and 4
            // + 6 = 10 are the first points outside.
            bool uncovered = x >= 5 && x < 15 && y >= 4 && y < 10;
            EXPECT_EQ(b.system.Screen().At(x, y), uncovered ? 0xFFFFFFu : 0x123456u) << x << "," << y;
        }
}

TEST(Windows, ActivationOnCreateAndOwnerGetsItBack) {
    Bench b(30, 20);
    HWND a = Make("Rec", 0, 0, 30, 20);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    g_seen.clear();
    // Make has no owner parameter, so this window is built by hand, with the same recording
    // procedure.
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = "Owned";
    RegisterClass(&wc);
    HWND owned = CreateWindowEx(0, "Owned", "", WS_POPUP | WS_VISIBLE, 2, 2, 5, 5, a, 0, 0, nullptr);
    EXPECT_EQ(GetActiveWindow(), owned);
    // For a popup this word holds its owner.
    EXPECT_EQ(GetWindowWord(owned, GWW_HWNDPARENT), a);
    // The platform's order when activation moves inside the application.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : g_seen)
        if (s.msg == WM_NCACTIVATE || s.msg == WM_ACTIVATE || s.msg == WM_SETFOCUS || s.msg == WM_KILLFOCUS)
            order.push_back({s.hwnd, s.msg});
    // The old window is told that it goes inactive before the new one becomes active, and the
    // focus moves last.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {a, WM_NCACTIVATE}, {a, WM_ACTIVATE}, {owned, WM_NCACTIVATE}, {owned, WM_ACTIVATE},
                         {a, WM_KILLFOCUS}, {owned, WM_SETFOCUS}}));
    DestroyWindow(a);
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
    EXPECT_EQ(GetActiveWindow(), 0);
}

// The end of the chain: it calls no further hook, and the added 100 shows in the result that it
// was reached.
LRESULT HookB(int, WPARAM w, LPARAM) { return 100 + w; }
// The hook installed before HookA. DefHookProc needs it to pass a call on, so it has to be set
// before HookA runs.
FARPROC g_next = nullptr;
LRESULT HookA(int code, WPARAM w, LPARAM l) { return DefHookProc(code, w, l, &g_next); }

TEST(Hooks, ChainAndMessageNumbers) {
    Bench b(8, 8);
    EXPECT_EQ(SetWindowsHook(WH_MSGFILTER, (FARPROC)HookB), nullptr);
    g_next = SetWindowsHook(WH_MSGFILTER, (FARPROC)HookA);
    EXPECT_EQ(g_next, (FARPROC)HookB);
    // HookA hands 5 on through g_next, and HookB returns 100 + 5.
    EXPECT_EQ(HookA(0, 5, 0), 105);
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, (FARPROC)HookA));
    EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, (FARPROC)HookA));

    UINT m = RegisterWindowMessage("Screen Saver.Telvora Lum5");
    // Registered messages lie from 0xC000 up, and 0 reports failure.
    EXPECT_GE(m, 0xC000);
    EXPECT_EQ(RegisterWindowMessage("SCREEN SAVER.telvora lum5"), m);
    EXPECT_NE(RegisterWindowMessage("Other"), m);
    // From here registration is made to fail. The name is a new one, so no earlier number can
    // answer for it.
    b.system.probes.faults.register_window_message = true;
    EXPECT_EQ(RegisterWindowMessage("Third"), 0);
}

TEST(Text, AnsiUpperLstrcmpiWsprintf) {
    Bench b(8, 8);
    char s[] = "abz\xE4\xF6\xFC\xDF\xFF\xF7\x9A";
    AnsiUpper(s);
    // The sharp s (DF) and the division sign (F7) have no capital in code page 1252 and stay. FF
    // and 9A do have one, though not at the usual distance of 0x20: they become 9F and 8A.
    EXPECT_STREQ(s, "ABZ\xC4\xD6\xDC\xDF\x9F\xF7\x8A");
    EXPECT_EQ(lstrcmpi("/S", "/s"), 0);
    // Case is ignored but blanks are not, so a switch has to be trimmed before it is compared.
    EXPECT_NE(lstrcmpi(" /s", "/s"), 0);
    EXPECT_NE(lstrcmpi("/s ", "/s"), 0);
    char buf[40];
    struct {
        int v;
        const char* text;
    } cases[] = {{0, "0"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {40000, "-25536"}, {65535, "-1"}};
    for (auto c : cases) {
        // A plain %d takes 16 bits with a sign, so 40000 prints as 40000 - 65536 = -25536 and
        // 65535 as -1.
        wsprintf(buf, "%d", c.v);
        EXPECT_STREQ(buf, c.text) << c.v;
    }
    // With l: the platform's 32-bit LONG and DWORD.
    const LONG minus_one = -1, low = -2147483647 - 1;
    const DWORD all = 0xFFFFFFFFu;
    char wide[64];
    // The format decides the sign, not the argument's type: -1 printed with %lu is 4294967295.
    wsprintf(wide, "%ld %ld %lu %lx %lu", minus_one, low, all, all, minus_one);
    EXPECT_STREQ(wide, "-1 -2147483648 4294967295 ffffffff 4294967295");
}

}  // namespace
