// The screen contract as a host meets it: the screen lent once when it is
// made, taken back or lent anew by the host, and every change presented,
// the module's last drawing included.
#include <gtest/gtest.h>

#include <vector>

#include "contract/host.h"
#include "contract/keyboard.h"
#include "platform/system.h"
#include "shell/lumo5.h"
#include "support/plain_window.h"

namespace {

using platform::Framebuffer;
using platform::Rect;
using platform::Surface;

// Lends rows `stride` pixels apart when asked, and keeps what it is told.
class LendingHost : public platform::Host {
public:
    LendingHost(int height, int stride, bool lend)
        : memory(static_cast<size_t>(stride) * height, kPad), stride_(stride), lend_(lend) {}
    static constexpr uint32_t kPad = 0xABCDEF;

    uint32_t Now() override { return 0; }
    int64_t CalendarSeconds() override { return 0; }
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t>) override { throw platform::RunStopped(124); }
    std::optional<platform::InputEvent> Poll() override { return std::nullopt; }
    std::optional<Framebuffer> LendScreen(int width, int height) override {
        asked.push_back({0, 0, width, height});
        if (!lend_) return std::nullopt;
        return Framebuffer{memory.data(), stride_};
    }
    void Present(const Surface&, std::span<const Rect> changed) override {
        presented.emplace_back(changed.begin(), changed.end());
    }
    void WarpCursor(int, int) override {}
    void ShowCursor(bool shown) override { cursor.push_back(shown); }
    // What a host does after its window's memory went.
    void TakeBack(std::optional<Framebuffer> next) { Relend(next); }

    uint32_t At(int x, int y) const { return memory[static_cast<size_t>(y) * stride_ + x]; }

    std::vector<uint32_t> memory;
    std::vector<Rect> asked;
    std::vector<std::vector<Rect>> presented;
    std::vector<bool> cursor;  // what ShowCursor was told, in turn

private:
    int stride_;
    bool lend_;
};

void Red(int x, int y, int w, int h) {
    HWND wnd = testing_support::PlainWindow("Contract", 0, 0, 10, 6);
    HDC dc = GetDC(wnd);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
    FillRect(dc, &r, red);
    DeleteObject(red);
    ReleaseDC(wnd, dc);
    DestroyWindow(wnd);
}

TEST(Contract, ScreenLentOnceTakenBackAndLentAnew) {
    LendingHost host(6, 16, true);
    {
        platform::System system(host, Surface(10, 6, 0x222222), "/nonexistent");
        ASSERT_EQ(host.asked.size(), 1u) << "asked once, for the screen's size";
        EXPECT_EQ(host.asked[0], (Rect{0, 0, 10, 6}));
        EXPECT_EQ(host.At(9, 5), 0x222222u) << "the picture went into the lent memory";
        EXPECT_EQ(host.At(12, 5), LendingHost::kPad) << "beyond the width stays the host's";
        Red(0, 0, 10, 6);
        EXPECT_EQ(host.At(3, 2), 0xFF0000u) << "the platform draws in the lent memory";

        host.TakeBack(std::nullopt);
        host.memory.assign(host.memory.size(), 0);
        EXPECT_EQ(system.Screen().At(3, 2), 0xFF0000u) << "the picture came back";
        Red(0, 0, 10, 6);
        EXPECT_EQ(host.At(3, 2), 0u) << "memory taken back is not drawn in";

        std::vector<uint32_t> larger(12 * 6, 0);
        host.TakeBack(Framebuffer{larger.data(), 12});
        EXPECT_EQ(larger[2 * 12 + 3], 0xFF0000u) << "the picture carried into the new memory";
        host.TakeBack(std::nullopt);
    }
    host.TakeBack(Framebuffer{host.memory.data(), 16});  // no screen any more: nothing to do
}

TEST(Contract, TheModulesLastDrawingIsPresented) {
    static const MODULEDEFINITION drawing = [] {
        MODULEDEFINITION d = ModuleDefinition;
        d.entry = [](HINSTANCE, HINSTANCE, LPSTR, int) -> int {
            Red(2, 1, 3, 3);  // and ends without waiting for anything
            return 7;
        };
        return d;
    }();
    LendingHost host(6, 10, false);
    platform::System system(host, 10, 6, "/nonexistent");
    system.Screen().TakeChanges();
    EXPECT_EQ(system.RunModule(system.LoadModule(drawing, false), "", SW_SHOWNORMAL), 7);
    ASSERT_FALSE(host.presented.empty()) << "the host is told";
    bool covered = false;
    for (const Rect& r : host.presented.back()) covered |= r.Contains(Rect{2, 1, 5, 4});
    EXPECT_TRUE(covered) << "the last drawing is among the changes told";
    EXPECT_FALSE(system.Screen().HasChanges());
}

// The host is told whether the cursor shows when that changes, and only
// then: hiding it again where it is hidden, or showing it while the count
// stays below zero, tells nothing.
TEST(Contract, CursorToldWhenItsVisibilityChanges) {
    LendingHost host(6, 10, false);
    platform::System system(host, 10, 6, "/nonexistent");
    SetCursor(LoadCursor(0, IDC_ARROW));
    SetCursor(LoadCursor(0, IDC_ARROW));
    ShowCursor(FALSE);
    for (int i = 0; i < 3; ++i) ShowCursor(FALSE), ShowCursor(TRUE);  // as a frame drawn hides it
    EXPECT_EQ(ShowCursor(TRUE), 0);
    ShowCursor(FALSE), ShowCursor(TRUE);
    SetCursor(0);
    EXPECT_EQ(host.cursor, (std::vector<bool>{true, false, true, false, true, false}));
}

// One table for the hosts' keys: the same key by X keysym (Wayland's
// libxkbcommon), by USB usage (SDL's scancodes), by its character (SDL's
// key codes) and by the browser's name for it gives the same virtual key;
// what the US layout lacks comes as text.
TEST(Contract, KeysByEveryNamingAgree) {
    using platform::kVkTypedAsText;
    struct Case {
        uint32_t keysym, usb, ch;  // 0: no such name
        const char* dom;           // the browser's; nullptr: none
        uint16_t vk;
    } cases[] = {
        {0xFF0D, 0x28, '\r', "Enter", VK_RETURN},    {0xFF8D, 0x58, 0, nullptr, VK_RETURN},
        {0xFF1B, 0x29, 0x1B, "Escape", VK_ESCAPE},   {0xFF08, 0x2A, 0x08, "Backspace", VK_BACK},
        {0xFF09, 0x2B, '\t', "Tab", VK_TAB},         {0x20, 0x2C, ' ', " ", VK_SPACE},
        {0xFFFF, 0x4C, 0x7F, "Delete", VK_DELETE},   {0xFF55, 0x4B, 0, "PageUp", VK_PRIOR},
        {0xFF56, 0x4E, 0, "PageDown", VK_NEXT},      {0xFF63, 0x49, 0, "Insert", VK_INSERT},
        {0xFF51, 0x50, 0, "ArrowLeft", VK_LEFT},     {0xFF54, 0x51, 0, "ArrowDown", VK_DOWN},
        {0xFFBE, 0x3A, 0, "F1", VK_F1},              {0xFFC1, 0x3D, 0, "F4", VK_F4},
        {0xFFC9, 0x45, 0, "F12", VK_F12},            {0xFFE2, 0xE5, 0, "Shift", VK_SHIFT},
        {0xFFE4, 0xE4, 0, "Control", VK_CONTROL},    {0xFFE9, 0xE2, 0, "Alt", VK_MENU},
        {0xFFEA, 0xE6, 0, nullptr, VK_MENU},         {'k', 0, 'k', nullptr, 'K'},
        {'K', 0, 'K', nullptr, 'K'},                 {'7', 0, '7', nullptr, '7'},
        {';', 0, ';', nullptr, 0xBA},                {'/', 0, '/', nullptr, 0xBF},
        // Keys whose unshifted character the US layout types only with Shift, or not at all.
        {':', 0, ':', nullptr, kVkTypedAsText},      {0xE4, 0, 0xE4, nullptr, kVkTypedAsText},
        {0x20AC, 0, 0x20AC, nullptr, kVkTypedAsText},
        {0xFFEB, 0xE3, 0, nullptr, kVkTypedAsText},  // Super, the Windows key: not the platform's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keysym << " " << c.usb << " " << c.ch);
        EXPECT_EQ(platform::VkForKeysym(c.keysym), c.vk);
        if (c.usb) {
            EXPECT_EQ(platform::VkForUsbUsage(c.usb), c.vk);
        }
        if (c.ch) {
            EXPECT_EQ(platform::VkForBaseChar(c.ch), c.vk);
        }
        if (c.dom) {
            EXPECT_EQ(platform::VkForKeyName(c.dom), c.vk);
        }
    }
    // What a key types whatever the layout; none where the layout decides.
    const struct {
        uint16_t vk;
        bool ctrl;
        std::optional<uint8_t> ch;
    } fixed[] = {
        {VK_RETURN, false, '\r'}, {VK_BACK, false, 0x08}, {VK_BACK, true, 0x7F}, {'A', true, 0x01},
        {'7', true, 0},          {VK_DELETE, false, 0},  {VK_F1, false, 0},    {'A', false, std::nullopt},
        {0xBF, false, std::nullopt}, {kVkTypedAsText, false, std::nullopt},
    };
    for (const auto& f : fixed) EXPECT_EQ(platform::FixedCharForKey(f.vk, f.ctrl), f.ch) << std::hex << f.vk << " " << f.ctrl;
    // AltGr is no key of the platform's (the hosts make it Ctrl and Alt);
    // right Alt of a layout without it is Alt.
    EXPECT_TRUE(platform::IsAltGrKeysym(0xFE03));   // ISO_Level3_Shift
    EXPECT_TRUE(platform::IsAltGrKeysym(0xFF7E));   // Mode_switch
    EXPECT_FALSE(platform::IsAltGrKeysym(0xFFEA));  // Alt_R
    // By the browser's names, a character is no key's name, nor are the keys
    // the platform lacks: the browser host then looks at the character.
    for (const char* other : {"k", "K", "7", ";", "F", "F0", "F13", "F1x", "Meta", "AltGraph", "CapsLock", "", "Unidentified"})
        EXPECT_EQ(platform::VkForKeyName(other), 0) << other;
}

}  // namespace
