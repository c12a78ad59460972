// Icons: a module's own (16 colours, '.' transparent) and the platform's
// stock icons, which are pictures of our own.
#include <cstring>

#include "platform/system.h"

using platform::System;

namespace {

// The 16 colours of the platform.
constexpr uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                   0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// IDI_HAND: a red stop sign with a white bar.
const char* const kHand[32] = {
    "................................", "..........000000000000..........", ".........09999999999990.........",
    "........0999999999999990........", ".......099999999999999990.......", "......09999999999999999990......",
    ".....0999999999999999999990.....", "....099999999999999999999990....", "...09999999999999999999999990...",
    "..0999999999999999999999999990..", "..0999999999999999999999999990..", "..0999999999999999999999999990..",
    "..0999FFFFFFFFFFFFFFFFFFFF9990..", "..0999FFFFFFFFFFFFFFFFFFFF9990..", "..0999FFFFFFFFFFFFFFFFFFFF9990..",
    "..0999FFFFFFFFFFFFFFFFFFFF9990..", "..0999FFFFFFFFFFFFFFFFFFFF9990..", "..0999FFFFFFFFFFFFFFFFFFFF9990..",
    "..0999999999999999999999999990..", "..0999999999999999999999999990..", "..0999999999999999999999999990..",
    "...09999999999999999999999990...", "....099999999999999999999990....", ".....0999999999999999999990.....",
    "......09999999999999999990......", ".......099999999999999990.......", "........0999999999999990........",
    ".........09999999999990.........", "..........000000000000..........", "................................",
    "................................", "................................"};

// IDI_EXCLAMATION: a yellow triangle with a black mark.
const char* const kExclamation[32] = {
    "................................", "...............00...............", "..............0BB0..............",
    "..............0BB0..............", ".............0BBBB0.............", ".............0BBBB0.............",
    "............0BBBBBB0............", "............0BB00BB0............", "...........0BBB00BBB0...........",
    "...........0BBB00BBB0...........", "..........0BBBB00BBBB0..........", "..........0BBBB00BBBB0..........",
    ".........0BBBBB00BBBBB0.........", ".........0BBBBB00BBBBB0.........", "........0BBBBBB00BBBBBB0........",
    "........0BBBBBB00BBBBBB0........", ".......0BBBBBBB00BBBBBBB0.......", ".......0BBBBBBB00BBBBBBB0.......",
    "......0BBBBBBBB00BBBBBBBB0......", "......0BBBBBBBBBBBBBBBBBB0......", ".....0BBBBBBBBBBBBBBBBBBBB0.....",
    ".....0BBBBBBBBB00BBBBBBBBB0.....", "....0BBBBBBBBBB00BBBBBBBBBB0....", "....0BBBBBBBBBBBBBBBBBBBBBB0....",
    "...0BBBBBBBBBBBBBBBBBBBBBBBB0...", "...000000000000000000000000000..", "................................",
    "................................", "................................", "................................",
    "................................", "................................"};

// IDI_APPLICATION, IDI_QUESTION, IDI_ASTERISK: a white window.
const char* const kWindow[32] = {
    "................................", "................................", "..000000000000000000000000000...",
    "..044444444444444444444444440...", "..000000000000000000000000000...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...",
    "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..0FFFFFFFFFFFFFFFFFFFFFFFFF0...", "..000000000000000000000000000...",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................"};

// Finds the picture behind an icon handle. LoadIcon stored only the module and the resource id
// under the handle, so the rows are looked up anew at each drawing. The result points into the
// static tables above or into the module's own definition; the caller neither owns nor frees it.
// Null means that the handle is unknown, or that its module or id can no longer be found.
const char* const* RowsOf(System& s, HICON icon) {
    auto it = s.gdi.icons.find(icon);
    if (it == s.gdi.icons.end()) return nullptr;
    auto [inst, id] = it->second;
    // A zero instance marks a stock icon. LoadIcon lets through the ids 32512 to 32516 for these,
    // so the last return covers the three without a picture of their own, and no id is left
    // without rows.
    if (!inst) {
        if (id == 32513) return kHand;
        if (id == 32515) return kExclamation;
        return kWindow;
    }
    // For a module's icon both parts of the key have to match, since two modules may use the same
    // id for different pictures.
    for (const auto& m : s.kernel.modules)
        if (m.instance == inst)
            for (int i = 0; i < m.def->iconCount; ++i)
                if (m.def->icons[i].id == id) return m.def->icons[i].rows;
    return nullptr;
}

}  // namespace

// Draws the icon with its top left corner at (x, y) in the client coordinates of the context.
// Nothing is drawn and FALSE is returned when either the context or the icon is unknown.
BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON icon) {
    System& s = System::Current();
    auto dc = s.gdi.dcs.find(hdc);
    const char* const* rows = RowsOf(s, icon);
    // Both lookups are checked together before the iterator or the rows are used; a context that
    // was already released is no longer in the map.
    if (dc == s.gdi.dcs.end() || !rows) return FALSE;
    // The context's origin turns client into screen coordinates: with an origin of (100, 50), an
    // icon at (12, 12) is drawn at (112, 62). The clip is in screen coordinates already and is
    // passed on unchanged. The size 32 goes for module icons as well as stock ones, so a module
    // has to supply as many rows as the tables above.
    s.Draw().Picture(dc->second.clip, dc->second.origin_x + x, dc->second.origin_y + y, rows, 32, kPalette);
    return TRUE;
}
