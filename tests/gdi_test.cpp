// Drawing on the screen surface: the one line rasterisation, clipping to
// what no higher window covers, rectangles and block transfers, the faces.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "platform/gdi/canvas.h"
#include "platform/gdi/font.h"
#include "support/fixtures.h"
#include "support/plain_window.h"

using namespace testing_support;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO5_HAS_ASAN 1
#endif
#endif
#if !defined(LUMO5_HAS_ASAN) && defined(__SANITIZE_ADDRESS__)
#define LUMO5_HAS_ASAN 1
#endif
#ifndef LUMO5_HAS_ASAN
#define LUMO5_HAS_ASAN 0
#endif
using platform::Surface;

namespace {

HWND MakeWindow(int x, int y, int w, int h, DWORD ex = 0) { return PlainWindow("TestPlain", x, y, w, h, ex); }

std::set<std::pair<int, int>> Lit(const Surface& s, uint32_t px) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.At(x, y) == px) out.insert({x, y});
    return out;
}

void DrawLine(HDC dc, COLORREF c, std::initializer_list<POINT> pts) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, pts.begin(), static_cast<int>(pts.size()));
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(pen));
}

struct LineCase {
    POINT a, b;
    std::set<std::pair<int, int>> pixels;
};

TEST(Polyline, StartIncludedEndExcluded) {
    const LineCase cases[] = {
        {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{5, 1}, {1, 1}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {{2, 2}, {2, 5}, {{2, 2}, {2, 3}, {2, 4}}},
        {{0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {{3, 3}, {3, 3}, {}},
    };
    for (const LineCase& c : cases) {
        Bench b(16, 16);
        HWND w = MakeWindow(0, 0, 16, 16);
        HDC dc = GetDC(w);
        DrawLine(dc, RGB(255, 0, 0), {c.a, c.b});
        ReleaseDC(w, dc);
        EXPECT_EQ(Lit(b.system.Screen(), 0xFF0000), c.pixels) << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
    }
}

// The sweep's erase relies on it: the same polyline drawn again in black
// takes back exactly what it drew, also where it is clipped.
TEST(Polyline, SameLineCoversSamePixelsAndClips) {
    Bench b(40, 30);
    HWND w = MakeWindow(0, 0, 40, 30);
    HDC dc = GetDC(w);
    std::initializer_list<POINT> quad = {{-7, 3}, {39, -5}, {52, 31}, {2, 29}, {-7, 3}};
    Surface before = b.system.Screen();
    DrawLine(dc, RGB(1, 2, 3), quad);
    EXPECT_FALSE(Lit(b.system.Screen(), 0x010203).empty());
    DrawLine(dc, RGB(0, 0, 0), quad);
    EXPECT_TRUE(Lit(b.system.Screen(), 0x010203).empty());
    ReleaseDC(w, dc);
    // Nothing outside the window's rectangle, no wrap into the next row.
    Bench b2(40, 30);
    HWND small = MakeWindow(10, 10, 10, 10);
    HDC d2 = GetDC(small);
    DrawLine(d2, RGB(9, 9, 9), {{-20, 5}, {40, 5}});
    ReleaseDC(small, d2);
    std::set<std::pair<int, int>> expect;
    for (int x = 10; x < 20; ++x) expect.insert({x, 15});
    EXPECT_EQ(Lit(b2.system.Screen(), 0x090909), expect);
}

TEST(Clipping, HigherWindowIsNotDrawnOver) {
    Bench b(30, 20);
    HWND low = MakeWindow(0, 0, 30, 20);
    HWND high = MakeWindow(10, 5, 8, 6, WS_EX_TOPMOST);
    ASSERT_TRUE(high);
    HDC dc = GetDC(low);
    RECT all{0, 0, 30, 20};
    HBRUSH br = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, br);
    DrawLine(dc, RGB(255, 0, 0), {{0, 7}, {30, 7}});
    ReleaseDC(low, dc);
    DeleteObject(br);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            bool covered = x >= 10 && x < 18 && y >= 5 && y < 11;
            uint32_t px = b.system.Screen().At(x, y);
            if (covered) EXPECT_EQ(px, 0u) << x << "," << y;
            else EXPECT_EQ(px, y == 7 ? 0xFF0000u : 0x00FF00u) << x << "," << y;
        }
}

// Two rectangles: (2, 1)-(7, 5) filled blue, (8, 6)-(11, 10) hollow; one
// of no width.
void Outlines() {
    HWND w = MakeWindow(0, 0, 12, 10);
    HDC dc = GetDC(w);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, blue);
    Rectangle(dc, 2, 1, 7, 5);  // columns 2 and 6, rows 1 and 4
    LOGBRUSH lb{BS_HOLLOW, 0, HS_CROSS};
    HBRUSH hollow = CreateBrushIndirect(&lb);
    SelectObject(dc, hollow);
    Rectangle(dc, 8, 6, 11, 10);
    Rectangle(dc, 1, 7, 1, 9);  // no width: nothing
    SelectObject(dc, op);
    SelectObject(dc, ob);
    EXPECT_FALSE(DeleteObject(0));
    for (HGDIOBJ o : {(HGDIOBJ)pen, (HGDIOBJ)blue, (HGDIOBJ)hollow}) EXPECT_TRUE(DeleteObject(o));
    ReleaseDC(w, dc);
}

// A headless host that lends the screen memory whose rows are `stride`
// pixels apart (none: the platform's own); what lies past the width is the
// lender's.
struct LendingHost : host::HeadlessHost {
    explicit LendingHost(int stride) : HeadlessHost({}, std::nullopt, 0), stride(stride) {}
    std::optional<platform::Framebuffer> LendScreen(int width, int height) override {
        if (stride == width) return std::nullopt;
        memory.assign(static_cast<size_t>(stride) * height, 0xABCDEF);
        return platform::Framebuffer{memory.data(), stride};
    }
    int stride;
    std::vector<uint32_t> memory;
};

// On the system's own screen, and on memory a host lends with rows wider
// than the screen.
TEST(RectangleAndFill, OutlineWithPenInsideWithBrush) {
    for (int stride : {12, 19}) {
        LendingHost host(stride);
        platform::System system(host, 12, 10, "/nonexistent");
        Outlines();
        const std::vector<uint32_t>& lent = host.memory;
        for (int y = 0; y < 10 && !lent.empty(); ++y)
            for (int x = 12; x < stride; ++x) EXPECT_EQ(lent[y * stride + x], 0xABCDEFu) << "padding at " << x << "," << y;
        const char* expect[] = {
            "............",
            "..RRRRR.....",
            "..RBBBR.....",
            "..RBBBR.....",
            "..RRRRR.....",
            "............",
            "........RRR.",
            "........R.R.",
            "........R.R.",
            "........RRR.",
        };
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                uint32_t px = system.Screen().At(x, y);
                char c = px == 0xFF0000 ? 'R' : px == 0x0000FF ? 'B' : px == 0 ? '.' : '?';
                EXPECT_EQ(c, expect[y][x]) << x << "," << y << " at stride " << stride;
            }
    }
}

TEST(Objects, SelectedObjectsAreNotDeletedAndDcsAreFew) {
    Bench b(8, 8);
    HWND w = MakeWindow(0, 0, 8, 8);
    HDC dc = GetDC(w);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    SelectObject(dc, pen);
    EXPECT_FALSE(DeleteObject(pen)) << "a selected pen must not go";
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "stock objects ignore deletion";
    std::vector<HDC> more;
    for (HDC d; (d = GetDC(w)) != 0;) more.push_back(d);
    EXPECT_EQ(more.size(), 4u) << "the platform has five device contexts for windows";
    for (HDC d : more) ReleaseDC(w, d);
    ReleaseDC(w, dc);
    EXPECT_TRUE(DeleteObject(pen));
}

// A font goes to a slot of its own: the pen and the brush stay selected.
TEST(Objects, AFontLeavesThePenAndTheBrush) {
    Bench b(8, 8);
    HWND w = MakeWindow(0, 0, 8, 8);
    HDC dc = GetDC(w);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old_brush = SelectObject(dc, blue), old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    const HGDIOBJ font = GetStockObject(SYSTEM_FONT);
    EXPECT_EQ(SelectObject(dc, font), font) << "a context starts with the system font";
    Rectangle(dc, 0, 0, 8, 8);
    EXPECT_EQ(b.system.Screen().At(3, 3), 0x0000FFu) << "the brush still fills";
    EXPECT_EQ(SelectObject(dc, old_brush), blue);
    EXPECT_EQ(SelectObject(dc, old_pen), GetStockObject(NULL_PEN));
    ReleaseDC(w, dc);
    EXPECT_TRUE(DeleteObject(blue));
}

struct BlitCase {
    const char* name;
    int x, y, w, h, xs, ys;
    DWORD rop;
};

// The result of a block transfer, worked out from a copy of the screen taken before.
Surface Expected(const Surface& before, const BlitCase& c, uint32_t pattern) {
    Surface out = before;
    for (int j = 0; j < c.h; ++j)
        for (int i = 0; i < c.w; ++i) {
            int dx = c.x + i, dy = c.y + j, sx = c.xs + i, sy = c.ys + j;
            if (dx < 0 || dy < 0 || dx >= before.Width() || dy >= before.Height()) continue;
            if (sx < 0 || sy < 0 || sx >= before.Width() || sy >= before.Height()) continue;
            uint32_t s = before.At(sx, sy), d = before.At(dx, dy);
            uint32_t r = c.rop == SRCCOPY ? s : c.rop == SRCAND ? (s & d) : c.rop == SRCINVERT ? (s ^ d) : (s & pattern);
            out.Row(dy)[dx] = r;
        }
    return out;
}

TEST(BitBlt, RasterOperationsAndOverlapAsIfSourceReadFirst) {
    const BlitCase cases[] = {
        {"copy down, overlapping", 2, 5, 20, 15, 2, 1, SRCCOPY},
        {"copy up, overlapping", 2, 1, 20, 15, 2, 5, SRCCOPY},
        {"copy right, overlapping", 6, 3, 20, 10, 1, 3, SRCCOPY},
        {"copy left, overlapping", 1, 3, 20, 10, 6, 3, SRCCOPY},
        {"and, overlapping left", 1, 2, 12, 12, 4, 2, SRCAND},
        {"xor, overlapping right", 4, 2, 12, 12, 1, 2, SRCINVERT},
        {"xor, overlapping down", 3, 6, 12, 12, 3, 2, SRCINVERT},
        {"and, overlapping down and right", 5, 6, 14, 12, 2, 3, SRCAND},
        {"xor, overlapping up and left", 1, 1, 14, 12, 4, 3, SRCINVERT},
        {"copy right on the same rows, apart", 17, 4, 12, 10, 2, 4, SRCCOPY},
        {"and, down beside its source", 16, 9, 10, 10, 2, 4, SRCAND},
        {"merge with the default white brush", 0, 0, 10, 10, 15, 12, MERGECOPY},
        {"clipped at the screen's edge", 25, 20, 20, 20, 0, 0, SRCCOPY},
        {"empty", 3, 3, 0, 5, 0, 0, SRCCOPY},
        {"negative", 3, 3, 5, -5, 0, 0, SRCCOPY},
    };
    for (const BlitCase& c : cases) {
        Bench b(32, 28);
        Surface pic = PositionPicture(32, 28);
        for (int y = 0; y < 28; ++y) std::copy_n(pic.Row(y), 32, b.system.Screen().Row(y));
        HWND w = MakeWindow(0, 0, 32, 28);
        HDC dc = GetDC(w);
        Surface before = b.system.Screen();
        EXPECT_TRUE(BitBlt(dc, c.x, c.y, c.w, c.h, dc, c.xs, c.ys, c.rop)) << c.name;
        ReleaseDC(w, dc);
        Surface want = Expected(before, c, 0xFFFFFF);
        int wrong = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 32; ++x) wrong += want.At(x, y) != b.system.Screen().At(x, y);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(BitBlt, KnownPixelValues) {
    Bench b(4, 1);
    uint32_t* row = b.system.Screen().Row(0);
    row[0] = 0xF0F0F0;
    row[1] = 0x0FF00F;
    row[2] = 0xF0F0F0;
    row[3] = 0x0FF00F;
    HWND w = MakeWindow(0, 0, 4, 1);
    HDC dc = GetDC(w);
    BitBlt(dc, 1, 0, 1, 1, dc, 0, 0, SRCAND);
    BitBlt(dc, 3, 0, 1, 1, dc, 2, 0, SRCINVERT);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    BitBlt(dc, 0, 0, 1, 1, dc, 2, 0, MERGECOPY);
    SelectObject(dc, old);
    DeleteObject(red);
    ReleaseDC(w, dc);
    EXPECT_EQ(row[1], 0x00F000u);
    EXPECT_EQ(row[3], 0xFF00FFu);
    EXPECT_EQ(row[0], 0xF00000u);
}

}  // namespace

namespace {

TEST(StretchBlt, ShrinkingKeepsDarkPixelsGrowingRepeats) {
    Bench b(8, 4);
    uint32_t* r0 = b.system.Screen().Row(0);
    uint32_t* r1 = b.system.Screen().Row(1);
    const uint32_t top[4] = {0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x0F0F0F};
    const uint32_t bottom[4] = {0xFFFF00, 0xFFFFFF, 0xF0F0F0, 0xFFFFFF};
    for (int x = 0; x < 4; ++x) r0[x] = top[x], r1[x] = bottom[x];
    HWND w = MakeWindow(0, 0, 8, 4);
    HDC dc = GetDC(w);
    // 4x2 into 2x1 at (4, 0): each pixel the AND of a 2x2 block.
    EXPECT_TRUE(StretchBlt(dc, 4, 0, 2, 1, dc, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(r0[4], 0xFF00FFu & 0x00FFFFu & 0xFFFF00u & 0xFFFFFFu);
    EXPECT_EQ(r0[5], 0xFFFFFFu & 0x0F0F0Fu & 0xF0F0F0u & 0xFFFFFFu);
    // 2x1 into 4x2 at (0, 2): every pixel twice across and down.
    EXPECT_TRUE(StretchBlt(dc, 0, 2, 4, 2, dc, 4, 0, 2, 1, SRCCOPY));
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b.system.Screen().At(x, y), r0[4 + x / 2]) << x << "," << y;
    EXPECT_TRUE(StretchBlt(dc, 0, 0, 0, 2, dc, 0, 0, 4, 2, SRCCOPY)) << "no extent: nothing";
    ReleaseDC(w, dc);
}

// Against the rule itself, pixel by pixel, on a picture with no two
// neighbours alike: shrinks by a little (a merge every few columns, the
// zoom's case) and by a lot, sources reaching the last column or off the
// screen, destinations partly off it or under a window above, and growing,
// each in place over its own source; with each width of vectors the
// processor has.
TEST(StretchBlt, EveryPixelTheAndOfItsSourceBlock) {
    struct Case {
        int xd, yd, wd, hd, xs, ys, ws, hs;
        bool covered = false;  // a window above covers part of the destination
    };
    const int w = 203, h = 97;
    const Case cases[] = {
        {32, 32, w - 65, h - 65, 0, 0, w - 1, h - 1},  // the zoom's first step
        {64, 64, w - 129, h - 129 + 40, 32, 32, w - 65, h - 65 + 40},
        {0, 0, w - 10, h - 5, 0, 0, w, h},            // to the last column
        {3, 1, 180, 90, -7, -3, 199, 95},             // partly off the screen
        {0, 0, 181, 90, 10, 0, 200, 96},              // by one in ten, partly off the screen's right
        {10, 5, 60, 30, 0, 0, 200, 90},               // a third
        {0, 0, 150, 80, 20, 10, 100, 60},             // growing
        {5, 2, 190, 93, 4, 2, 197, 95},               // by one pixel in 33
        {2, 1, 181, 88, 0, 0, 200, 96},               // by one in ten
        {1, 3, 170, 80, 0, 0, 200, 96},               // by one in six
        {0, 0, 181, 90, 3, 0, 200, 97},               // the same to the last column
        {-9, -4, 190, 90, 0, 0, 200, 96},             // partly off the screen's top left
        {2, 1, 181, 30, 0, 0, 200, 96},               // three or four rows into one
        {32, 32, w - 65, h - 65, 0, 0, w - 1, h - 1, true},
        {0, 0, 181, 90, 3, 0, 200, 97, true},
    };
    const platform::Rect cover{50, 20, 90, 60};
    for (int lanes : {16, 8, 4})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes");
        platform::LimitStretchLanes(lanes);
        Bench b(w, h);
        HWND wnd = MakeWindow(0, 0, w, h);
        if (c.covered) MakeWindow(cover.left, cover.top, cover.Width(), cover.Height(), WS_EX_TOPMOST);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.system.Screen().Row(y)[x] = (x * 2654435761u ^ y * 40503u) & 0xFFFFFF;
        const Surface before = b.system.Screen();
        HDC dc = GetDC(wnd);
        ASSERT_TRUE(StretchBlt(dc, c.xd, c.yd, c.wd, c.hd, dc, c.xs, c.ys, c.ws, c.hs, SRCCOPY));
        ReleaseDC(wnd, dc);
        platform::LimitStretchLanes(16);
        auto span = [](int i, int n_src, int n_dst) {
            const int first = static_cast<int>(static_cast<int64_t>(i) * n_src / n_dst);
            return std::pair{first, std::max(first, static_cast<int>(static_cast<int64_t>(i + 1) * n_src / n_dst) - 1)};
        };
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t want = before.At(x, y);
                if (x >= c.xd && x < c.xd + c.wd && y >= c.yd && y < c.yd + c.hd && !(c.covered && cover.Contains(x, y))) {
                    const auto [x0, x1] = span(x - c.xd, c.ws, c.wd);
                    const auto [y0, y1] = span(y - c.yd, c.hs, c.hd);
                    want = 0xFFFFFF;
                    for (int sy = y0; sy <= y1; ++sy)
                        for (int sx = x0; sx <= x1; ++sx)
                            want &= before.At(std::clamp(c.xs + sx, 0, w - 1), std::clamp(c.ys + sy, 0, h - 1));
                }
                wrong += b.system.Screen().At(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << c.xd << "," << c.yd << " " << c.wd << "x" << c.hd << " from " << c.xs << "," << c.ys
                            << " " << c.ws << "x" << c.hs << (c.covered ? " covered" : "");
    }
}

}  // namespace

namespace {

// What a host presents: every changed pixel lies in a reported rectangle,
// and every tile reported holds a changed pixel, in the tiles the surface
// was asked for. Lines on the screen are drawn by the pointer stepped
// along; one that leaves it pixel by pixel checked, and where it is off
// the screen it marks the edge's tiles beside it; a block marks its box,
// whatever it leaves as it was.
TEST(Changes, CoverEveryChangedPixelAndNoOtherTile) {
    for (int tile : {16, 8, 4}) {
        SCOPED_TRACE("tiles of " + std::to_string(tile));
        Bench b(200, 150);
        Surface& screen = b.system.Screen();
        screen.TrackChangesIn(tile);
        ASSERT_EQ(screen.Tile(), tile);
        HWND w = MakeWindow(0, 0, 200, 150);
        screen.TakeChanges();
        const Surface before = screen;
        HDC dc = GetDC(w);
        DrawLine(dc, RGB(255, 255, 0), {{0, 0}, {199, 149}, {3, 140}, {180, 7}});
        DrawLine(dc, RGB(0, 255, 0), {{190, 20}, {260, 90}});
        HBRUSH br = CreateSolidBrush(RGB(0, 0, 255));
        RECT r{50, 60, 53, 61};
        FillRect(dc, &r, br);
        DeleteObject(br);
        BitBlt(dc, 120, 100, 30, 20, dc, 0, 0, SRCINVERT);
        ReleaseDC(w, dc);
        const std::vector<platform::Rect> changes = screen.TakeChanges();
        auto reported = [&](int x, int y) {
            return std::any_of(changes.begin(), changes.end(), [&](const platform::Rect& c) { return c.Contains(x, y); });
        };
        int uncovered = 0, idle_tiles = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) uncovered += before.At(x, y) != screen.At(x, y) && !reported(x, y);
        for (int ty = 0; ty < 150; ty += tile)
            for (int tx = 0; tx < 200; tx += tile) {
                const platform::Rect t{tx, ty, tx + tile, ty + tile}, block{120, 100, 150, 120}, edge{190, 20, 200, 91};
                if (!reported(tx, ty) || !block.Intersect(t).Empty() || !edge.Intersect(t).Empty()) continue;
                bool changed = false;
                for (int y = ty; y < std::min(ty + tile, 150); ++y)
                    for (int x = tx; x < std::min(tx + tile, 200); ++x) changed |= before.At(x, y) != screen.At(x, y);
                idle_tiles += !changed;
            }
        EXPECT_EQ(uncovered, 0);
        EXPECT_EQ(idle_tiles, 0);
        EXPECT_TRUE(screen.TakeChanges().empty());
    }
}

// A line on the screen is drawn a run of pixels at a time or a pixel at a
// time, by its slope: either way its pixels are those of the plain
// step-by-step rule (start included, end excluded, the error from half the
// major axis), and its changed tiles exactly the tiles they lie in. Lines
// of every slope and direction, flat and steep, with long and short runs,
// on screens whose tile rows take one or several words.
TEST(Polyline, EveryLineAsTheStepByStepRule) {
    struct Screen {
        int w, h;
    };
    for (const Screen& sz : {Screen{17, 13}, Screen{200, 150}, Screen{1100, 90}})
        for (int tile : {16, 8, 4}) {
            SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + ", tiles of " + std::to_string(tile));
            Bench b(sz.w, sz.h);
            Surface& screen = b.system.Screen();
            screen.TrackChangesIn(tile);
            HWND w = MakeWindow(0, 0, sz.w, sz.h);
            HDC dc = GetDC(w);
            std::mt19937 rng(7);
            auto coord = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            int wrong_pixels = 0, wrong_tiles = 0;
            for (int i = 0; i < 400; ++i) {
                POINT p0{static_cast<int16_t>(coord(sz.w)), static_cast<int16_t>(coord(sz.h))};
                POINT p1{static_cast<int16_t>(coord(sz.w)), static_cast<int16_t>(coord(sz.h))};
                if (i % 8 == 1) p1.y = p0.y;  // level, and upright, lines among them
                if (i % 8 == 2) p1.x = p0.x;
                for (int y = 0; y < sz.h; ++y) std::fill_n(screen.Row(y), sz.w, 0u);
                screen.TakeChanges();
                DrawLine(dc, RGB(255, 0, 0), {p0, p1});
                // The rule, into a plain array.
                std::vector<uint8_t> want(static_cast<size_t>(sz.w) * sz.h);
                const int dx = std::abs(p1.x - p0.x), dy = std::abs(p1.y - p0.y);
                const int sx = p1.x >= p0.x ? 1 : -1, sy = p1.y >= p0.y ? 1 : -1;
                int x = p0.x, y = p0.y;
                for (int k = 0, n = std::max(dx, dy), err = n / 2; k < n; ++k) {
                    want[static_cast<size_t>(y) * sz.w + x] = 1;
                    if (dx >= dy) {
                        x += sx;
                        if ((err -= dy) < 0) y += sy, err += dx;
                    } else {
                        y += sy;
                        if ((err -= dx) < 0) x += sx, err += dy;
                    }
                }
                std::set<std::pair<int, int>> want_tiles, got_tiles;
                for (y = 0; y < sz.h; ++y)
                    for (x = 0; x < sz.w; ++x) {
                        const bool lit = want[static_cast<size_t>(y) * sz.w + x];
                        wrong_pixels += screen.At(x, y) != (lit ? 0xFF0000u : 0u);
                        if (lit) want_tiles.insert({x / tile, y / tile});
                    }
                for (const platform::Rect& r : screen.TakeChanges())
                    for (int ty = r.top / tile; ty * tile < r.bottom; ++ty)
                        for (int tx = r.left / tile; tx * tile < r.right; ++tx) got_tiles.insert({tx, ty});
                wrong_tiles += got_tiles != want_tiles;
                if (wrong_pixels + wrong_tiles)
                    ADD_FAILURE() << "from " << p0.x << "," << p0.y << " to " << p1.x << "," << p1.y;
                if (wrong_pixels + wrong_tiles) break;
            }
            ReleaseDC(w, dc);
            EXPECT_EQ(wrong_pixels, 0);
            EXPECT_EQ(wrong_tiles, 0);
        }
}

}  // namespace

namespace {

// A host may lend the screen its window's pixels: drawing lands there,
// copies of the screen own their pixels, and taking the memory back keeps
// the picture.
// Changed tiles come back as rectangles of whole tiles: runs within a tile
// row, a run continued by the same run below extended down; a row's last
// tile and the next row's first stay apart.
TEST(Changes, TilesMergeIntoRectangles) {
    Surface s(64, 48);  // 4 x 3 tiles
    s.MarkSmall(63, 0, 63, 0);        // the top row's last tile
    s.MarkSmall(0, 16, 0, 16);        // the middle row's first
    s.MarkChanged({16, 16, 48, 48});  // two tiles across, two down
    EXPECT_EQ(s.TakeChanges(),
              (std::vector<platform::Rect>{{48, 0, 64, 16}, {0, 16, 48, 32}, {16, 32, 48, 48}}));
    EXPECT_TRUE(s.TakeChanges().empty());
    EXPECT_FALSE(s.HasChanges());
    s.MarkChanged({17, 20, 40, 47});
    s.MarkSmall(60, 40, 62, 41);
    // Row 2 holds one run of three tiles, which the run above does not continue.
    EXPECT_EQ(s.TakeChanges(), (std::vector<platform::Rect>{{16, 16, 48, 32}, {16, 32, 64, 48}}));
}

// An outline drawn where nothing clips it takes a path of its own (rows
// filled, a store a row for the sides, its tiles marked at once): it draws
// and reports what its four sides filled one by one do, for outlines one to
// a few pixels thin or wide, on tile edges and across a word of tiles.
TEST(Changes, UnclippedOutlineAsItsFourSides) {
    const platform::Rect cases[] = {
        {0, 0, 1, 1},      {5, 5, 6, 40},     {5, 5, 40, 6},       {3, 3, 5, 5},        {16, 16, 32, 32},
        {15, 15, 33, 33},  {0, 0, 1100, 70},  {1000, 2, 1040, 50}, {1023, 0, 1025, 17}, {7, 31, 1099, 33},
        {1090, 60, 1100, 70},
    };
    for (int tile : {16, 8, 4})
        for (const platform::Rect& r : cases) {
            SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
                         std::to_string(r.bottom) + " in tiles of " + std::to_string(tile));
            Surface fast(1100, 70, 0x808080), plain(1100, 70, 0x808080);
            fast.TrackChangesIn(tile), plain.TrackChangesIn(tile);
            fast.TakeChanges(), plain.TakeChanges();
            const platform::Region screen(fast.Bounds());
            platform::Canvas(fast).Frame(screen, r, 0xFF0000);
            platform::Canvas sides(plain);
            for (const platform::Rect& side : {platform::Rect{r.left, r.top, r.right, r.top + 1},
                                               platform::Rect{r.left, r.bottom - 1, r.right, r.bottom},
                                               platform::Rect{r.left, r.top, r.left + 1, r.bottom},
                                               platform::Rect{r.right - 1, r.top, r.right, r.bottom}})
                sides.Fill(screen, side, 0xFF0000);
            int differ = 0;
            for (int y = 0; y < 70; ++y)
                for (int x = 0; x < 1100; ++x) differ += fast.At(x, y) != plain.At(x, y);
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(fast.TakeChanges(), plain.TakeChanges());
        }
}

// Whatever tiles changed, the rectangles are those of the plain rule: each
// tile row's runs left to right, rows top to bottom, a run that the row
// above has too (the same tiles) extending that run's rectangle, any other
// beginning a new one. Random boxes and outlines, some of them long and
// thin, on screens whose tile rows take one word or several, whose last
// tile column is a word's last bit, and whose rows take more than a word of
// tile rows; changes taken several times over, so that what one collection
// leaves behind meets the next.
TEST(Changes, MergedAsThePlainRule) {
    struct Screen {
        int w, h, tile;
    };
    for (const Screen& sz : {Screen{64, 48, 16}, Screen{200, 150, 8}, Screen{640, 480, 16}, Screen{1024, 1100, 16},
                             Screen{256, 300, 4}, Screen{1100, 70, 16}, Screen{1030, 90, 4}}) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + " in tiles of " + std::to_string(sz.tile));
        Surface s(sz.w, sz.h);
        s.TrackChangesIn(sz.tile);
        s.TakeChanges();
        const int tx = (sz.w + sz.tile - 1) / sz.tile, ty = (sz.h + sz.tile - 1) / sz.tile;
        std::mt19937 rng(11);
        for (int round = 0; round < 60; ++round) {
            std::vector<std::vector<bool>> tiles(ty, std::vector<bool>(tx));
            auto mark = [&](platform::Rect r) {
                r = r.Intersect(s.Bounds());
                if (r.Empty()) return;
                for (int y = r.top / sz.tile; y <= (r.bottom - 1) / sz.tile; ++y)
                    for (int x = r.left / sz.tile; x <= (r.right - 1) / sz.tile; ++x) tiles[y][x] = true;
            };
            const int boxes = 1 + static_cast<int>(rng() % 12);
            for (int i = 0; i < boxes; ++i) {
                const int l = static_cast<int>(rng() % sz.w), t = static_cast<int>(rng() % sz.h);
                const int thin = static_cast<int>(rng() % 3);  // 0: a box; 1, 2: a row or a column of tiles
                const int r = thin == 2 ? l + 1 : l + 1 + static_cast<int>(rng() % (sz.w - l));
                const int b = thin == 1 ? t + 1 : t + 1 + static_cast<int>(rng() % (sz.h - t));
                if (rng() % 3 == 0) {
                    s.MarkOutline({l, t, r, b});
                    for (const platform::Rect& side : {platform::Rect{l, t, r, t + 1}, platform::Rect{l, b - 1, r, b},
                                                       platform::Rect{l, t, l + 1, b}, platform::Rect{r - 1, t, r, b}})
                        mark(side);
                } else {
                    s.MarkChanged({l, t, r, b});
                    mark({l, t, r, b});
                }
            }
            std::vector<platform::Rect> want;
            for (int y = 0; y < ty; ++y)
                for (int x = 0; x < tx;) {
                    if (!tiles[y][x]) {
                        ++x;
                        continue;
                    }
                    int end = x;
                    while (end < tx && tiles[y][end]) ++end;
                    const platform::Rect run{x * sz.tile, y * sz.tile, std::min(end * sz.tile, sz.w),
                                             std::min((y + 1) * sz.tile, sz.h)};
                    auto above = std::find_if(want.begin(), want.end(), [&](const platform::Rect& r) {
                        return r.left == run.left && r.right == run.right && r.bottom == run.top;
                    });
                    if (above != want.end()) above->bottom = run.bottom;
                    else want.push_back(run);
                    x = end;
                }
            ASSERT_EQ(s.TakeChanges(), want) << "round " << round;
            ASSERT_FALSE(s.HasChanges());
        }
    }
}

// Finer tiles asked for: changes come in those from then on, and what had
// changed before (in the old tiles) comes back as the whole surface.
TEST(Changes, FinerTilesAskedFor) {
    Surface s(64, 48);
    s.TrackChangesIn(8);
    s.MarkSmall(63, 0, 63, 0);
    s.MarkChanged({9, 17, 10, 40});
    EXPECT_EQ(s.TakeChanges(), (std::vector<platform::Rect>{{56, 0, 64, 8}, {8, 16, 16, 40}}));
    s.MarkSmall(1, 1, 2, 2);
    s.TrackChangesIn(5);  // taken as 4
    EXPECT_EQ(s.Tile(), 4);
    EXPECT_EQ(s.TakeChanges(), (std::vector<platform::Rect>{{0, 0, 64, 48}}));
    s.MarkSmall(5, 5, 5, 5);
    EXPECT_EQ(s.TakeChanges(), (std::vector<platform::Rect>{{4, 4, 8, 8}}));
    s.TrackChangesIn(16);
    EXPECT_FALSE(s.HasChanges()) << "nothing had changed";
}

// Tiles are kept 64 to a word: runs and rectangles cross from one word to
// the next, and a row's last tile (a partial one) ends the run at the edge.
TEST(Changes, RunsCrossWords) {
    Surface s(2100, 40);  // 132 x 3 tiles, three words a row, the last tile 4 pixels wide
    s.MarkChanged({1000, 0, 1040, 16});  // tiles 62 to 64 of the first row
    s.MarkChanged({0, 16, 2100, 17});    // the whole second row
    s.MarkSmall(2047, 39, 2048, 39);     // tiles 127 and 128 of the last row
    s.MarkChanged({2096, 32, 2100, 40});  // and its last
    EXPECT_EQ(s.TakeChanges(), (std::vector<platform::Rect>{
                                   {992, 0, 1040, 16}, {0, 16, 2100, 32}, {2032, 32, 2064, 40}, {2096, 32, 2100, 40}}));
    EXPECT_FALSE(s.HasChanges());
}

// Also at a width whose own rows the platform pads (Surface::StrideFor):
// the picture goes into tight rows and back.
TEST(Surface, BorrowedPixels) {
    for (const auto& [width, stride] : {std::pair{10, 16}, std::pair{256, 262}}) {
        SCOPED_TRACE(std::to_string(width) + " wide");
        Bench b(width, 6);
        std::vector<uint32_t> window(static_cast<size_t>(stride) * 6, 0xABCDEF);
        b.system.Screen().Row(2)[3] = 0x111111;
        b.system.Screen().UseMemory(window.data(), stride);
        EXPECT_EQ(window[2 * stride + 3], 0x111111u) << "the picture moved into the lent memory";
        EXPECT_EQ(window[0 * stride + width + 2], 0xABCDEFu) << "beyond the width stays the lender's";
        HWND w = MakeWindow(0, 0, width, 6);
        HDC dc = GetDC(w);
        DrawLine(dc, RGB(255, 0, 0), {{0, 5}, {10, 5}});
        BitBlt(dc, 5, 0, 3, 3, dc, 2, 1, SRCCOPY);
        ReleaseDC(w, dc);
        EXPECT_EQ(window[5 * stride + 9], 0xFF0000u);
        EXPECT_EQ(window[1 * stride + 6], 0x111111u) << "the block came along";
        Surface copy = b.system.Screen();
        EXPECT_FALSE(copy.Borrowed());
        EXPECT_EQ(copy.At(9, 5), 0xFF0000u);
        b.system.Screen().UseOwnMemory();
        window.assign(window.size(), 0);
        EXPECT_EQ(b.system.Screen().At(9, 5), 0xFF0000u);
        EXPECT_EQ(b.system.Screen().At(6, 1), 0x111111u);
    }
}

// A surface that moves into lent memory gives its own back, not only empties
// it: a desktop picture handed over to a window's pixels is not kept for the
// whole run (33 MB at 3840x2160).
TEST(Surface, LentMemoryGivesItsOwnBack) {
#if LUMO5_HAS_ASAN
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#else
    // Above the C library's largest threshold: each block is mapped for itself.
    constexpr int kSide = 3200;
    const size_t mapped = mallinfo2().hblkhd;
    Surface own(kSide, kSide, 0x123456);
    std::vector<uint32_t> lent(static_cast<size_t>(kSide) * kSide);
    own.UseMemory(lent.data(), kSide);
    EXPECT_EQ(lent[static_cast<size_t>(kSide) * kSide - 1], 0x123456u);
    EXPECT_LT(mallinfo2().hblkhd, mapped + lent.size() * sizeof(uint32_t) * 3 / 2) << "the surface's own pixels are kept";
#endif
}

}  // namespace

namespace {

// Ink of one line of text, a row of booleans per pixel row.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    bool At(int x, int y) const { return on[static_cast<size_t>(y) * width + x]; }
};

// `text` drawn at `pen` on a line `width` wide, with a margin of 4 pixels.
Ink Render(const platform::Font& f, const std::string& text, int pen = 0, int width = -1) {
    Surface s((width < 0 ? f.Width(text) : width) + 8, f.Height());
    f.Draw(platform::Canvas(s), platform::Region({0, 0, s.Width(), s.Height()}), 4 + pen, 0, text, 0xFFFFFF);
    Ink ink{s.Width(), s.Height(), {}};
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) ink.on.push_back(s.At(x, y) == 0xFFFFFF);
    return ink;
}

}  // namespace

// The template font as the platform rasterised bold "Arial" 8 pt: two-pixel
// stems, and digits that stand apart, at Arial's widths.
TEST(Faces, TemplateFontStemsAndDigits) {
    std::unique_ptr<platform::Font> f = platform::Font::Template(8);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Height(), 12);
    EXPECT_EQ(f->BaseUnitX(), 7);
    EXPECT_EQ(f->Width("Zeitintervall: 100 ms"), 110);
    Ink text = Render(*f, "Zeitintervall:");
    int runs = 0, thin = 0;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            if (!text.At(x, y) || (x > 0 && text.At(x - 1, y))) continue;
            int end = x;
            while (end < text.width && text.At(end, y)) ++end;
            ++runs;
            thin += end - x == 1;
        }
    EXPECT_LT(thin * 10, runs) << thin << " of " << runs << " ink runs are one pixel wide";
    // "100": each digit drawn alone at its place shares no pixel and no edge
    // with the next one (a corner may meet).
    const std::string digits = "100";
    std::vector<Ink> glyph;
    for (size_t i = 0; i < digits.size(); ++i)
        glyph.push_back(Render(*f, digits.substr(i, 1), f->Width(digits.substr(0, i)), f->Width(digits)));
    for (size_t i = 0; i + 1 < glyph.size(); ++i) {
        const Ink &a = glyph[i], &b = glyph[i + 1];
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.At(x, y))
                    for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                        int nx = x + dx, ny = y + dy;
                        EXPECT_FALSE(nx >= 0 && ny >= 0 && nx < b.width && ny < b.height && b.At(nx, ny))
                            << "digits " << i << " and " << i + 1 << " touch at " << x << "," << y;
                    }
    }
}

// The system font's stand-in has the VGA system font's metrics: a 16-pixel
// cell, dialog base units 8 and 16.
TEST(Faces, SystemFontCell) {
    std::unique_ptr<platform::Font> f = platform::Font::System();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Height(), 16);
    EXPECT_EQ(f->Ascent(), 13);
    EXPECT_EQ(f->BaseUnitX(), 8);
    EXPECT_EQ(f->Width("S\xE4\xDF"), f->Width("S") + f->Width("\xE4") + f->Width("\xDF"));
    EXPECT_GT(f->Width("\xE4"), 0);
}
