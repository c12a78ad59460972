// The intro transitions: which one runs, how many ticks each takes, the
// exact pictures their steps leave, and their black end.
#include <gtest/gtest.h>

#include "app/media/png.h"
#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;
using platform::Surface;

namespace {

// Shared by both sides of the comparison: RunIntro hands it to the saver as --clock, and the tests
// call SeedRandom with it to replay the same draws. If the two seeds differed, the expected random
// pictures and the drawn transition type would no longer match.
constexpr int kClock = 4660;  // seeds the generator with 4660

// What one run leaves: status, hook report and final screen in `run`, and in `ini` the profile's
// text afterwards, empty when the fixture reports "(none)".
struct IntroRun {
    SaverRun run;
    std::string ini;
};

// A run with "introType" set to `value` (or absent), over the position picture.
IntroRun RunIntro(const char* value, int w, int h, int ticks, std::string* report_out = nullptr) {
    IntroRun r;
    auto run = ScriptedRun()
                   .Ini(value ? std::string("[Screen Saver.Telvora]\nintroType=") + value + "\n" : "")
                   .Desktop(PositionPicture(w, h))
                   .Options({"--clock", std::to_string(kClock), "--ticks", std::to_string(ticks)})
                   .Hooks(
                     [](app::RunHooks& hooks, std::string& report) {
                         hooks.on_dispatched = [&report](platform::System& s, const MSG& m) {
                             if (m.message != WM_TIMER) return;
                             // Static, so it counts on for as long as the process lives; the
                             // expected "end=" values need it to start at 0 in each run.
                             static int tick = 0;
                             ++tick;
                             // Records only the first timer tick that finds IntroActive clear,
                             // since the search for "end=" shuts out later ones. The space after
                             // the number matters to the tests: "end=1 " cannot match "end=12 ".
                             if (!IntroActive && report.find("end=") == std::string::npos && IntroType != 0xED99)
                                 report += "end=" + std::to_string(tick) + " ";
                             // Looked at on every timer tick, during the transition as well as at
                             // its end. CountsAndBlackEnd fails on the word "cursor" anywhere in
                             // the report.
                             if (s.queue.cursor_count != 0) report += "cursor left hidden ";
                         };
                         // IntroType is read after the run has ended, so the report shows the
                         // value the setting was finally turned into, not the text in the profile.
                         hooks.after_end = [&report](platform::System&, int) {
                             report += "type=" + std::to_string(IntroType);
                         };
                     })
                   .Run("/s");
    r.run = {run.status, run.report, std::move(run.screen)};
    r.ini = run.ini == "(none)" ? "" : run.ini;
    if (report_out) *report_out = r.run.report;
    return r;
}

int Count(const Surface& s, const std::function<bool(int, int, uint32_t)>& pred) {
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) n += pred(x, y, s.At(x, y));
    return n;
}

// Values are reduced mod 14 with the sign kept, and a negative remainder shows up as 16 bits
// unsigned: 27 gives 13, 26 gives 12, -14 gives 0, but -4 gives 65536 - 4 = 65532. Type 13 and
// those large values black the screen on the first tick; -3 and text that is no number end as type
// 0.
TEST(IntroChoice, SettingValues) {
    struct Case {
        const char* value;
        const char* type;  // IntroType at the end
        bool black_first_tick;
    } cases[] = {
        {"-3", "type=0", false}, {"-2", "type=13", true}, {"13", "type=13", true}, {"27", "type=13", true},
        {"-4", "type=65532", true}, {"-13", "type=65523", true}, {"14", "type=0", false}, {"26", "type=12", false},
        {"-14", "type=0", false}, {"0", "type=0", false}, {"abc", "type=0", false},
    };
    for (const Case& c : cases) {
        IntroRun r = RunIntro(c.value, 40, 30, 1);
        ASSERT_EQ(r.run.status, 0) << c.value;
        EXPECT_NE(r.run.report.find(c.type), std::string::npos) << c.value << ": " << r.run.report;
        int black = Count(r.run.screen, [](int, int, uint32_t px) { return px == 0; });
        // Compares two truths, so it also fails when a value expected to leave some picture blacks
        // all 1200 pixels.
        EXPECT_EQ(black == 40 * 30, c.black_first_tick) << c.value;
        EXPECT_EQ(r.ini, std::string("[Screen Saver.Telvora]\nintroType=") + c.value + "\n") << "not written back";
    }
    // Absent, or -1: "-1" is written, and the type is the first draw mod 14.
    SeedRandom(kClock);
    // Has to be the first draw after seeding; another draw in between would predict a different
    // type.
    int expected = NextRandom() % 14;
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // compile here.
    for (const char* value : {static_cast<const char*>(nullptr), "-1"}) {
        IntroRun r = RunIntro(value, 40, 30, 1);
        EXPECT_NE(r.run.report.find("type=" + std::to_string(expected)), std::string::npos) << r.run.report;
        EXPECT_NE(r.ini.find("[Screen Saver.Telvora]\nintroType=-1\n"), std::string::npos) << r.ini;
    }
}

// "-3": no intro at all; the sweep's black pass leaves black lines across
// the picture.
TEST(IntroChoice, NoIntroSweepsOverThePicture) {
    IntroRun r = RunIntro("-3", 40, 30, 3);
    Surface pic = PositionPicture(40, 30);
    // Only a lower bound, as the sweep's lines have already replaced some pixels: more than 600 of
    // the 1200 must still be the picture's.
    EXPECT_GT(Count(r.run.screen, [&](int x, int y, uint32_t px) { return px == pic.At(x, y); }), 40 * 30 / 2);
    EXPECT_GT(Count(r.run.screen, [](int, int, uint32_t px) { return px == 0; }), 0);
}

// Tick 1 ends the "-2" transition in black, and tick 2 is the sweep's first drawing, which colours
// exactly the outermost frame and nothing inside it.
TEST(IntroChoice, SweepStartsOnTheTickAfterTheEnd) {
    IntroRun r = RunIntro("-2", 40, 30, 2);
    EXPECT_NE(r.run.report.find("end=1 "), std::string::npos) << r.run.report;
    int border = Count(r.run.screen, [](int x, int y, uint32_t px) {
        return (x == 0 || y == 0 || x == 39 || y == 29) && px != 0;
    });
    // The frame of 40x30: two full rows of 40, and two columns of 28 because the corners already
    // belong to the rows.
    EXPECT_EQ(border, 2 * 40 + 2 * 28);
    EXPECT_EQ(Count(r.run.screen, [](int x, int y, uint32_t px) {
                  return !(x == 0 || y == 0 || x == 39 || y == 29) && px != 0;
              }),
              0);
}

// Drawing steps before the black last tick, on three screen sizes; every
// transition ends with the whole client area black and the cursor shown.
TEST(IntroSteps, CountsAndBlackEnd) {
    struct Size {
        int w, h;
        // Indexed by type. Some counts follow the size: type 0 takes h/2, types 3 and 4 h/4, types
        // 5 and 6 w/8. Type 11 fits the number of 32-pixel insets k that keep h - 64k - 1
        // positive: 11 at height 768, where a twelfth would leave -1. The others are the same at
        // all three sizes.
        int steps[13];
    } sizes[] = {
        {640, 480, {240, 32, 128, 120, 120, 80, 80, 127, 127, 127, 127, 7, 384}},
        {800, 600, {300, 32, 128, 150, 150, 100, 100, 127, 127, 127, 127, 9, 384}},
        {1024, 768, {384, 32, 128, 192, 192, 128, 128, 127, 127, 127, 127, 11, 384}},
    };
    for (const Size& sz : sizes)
        for (int type = 0; type < 13; ++type) {
            int steps = sz.steps[type];
            // One tick more than the drawing steps, for the black one that ends the transition:
            // type 0 at 640x480 draws 240 times and reports "end=241 ".
            IntroRun r = RunIntro(std::to_string(type).c_str(), sz.w, sz.h, steps + 1);
            EXPECT_NE(r.run.report.find("end=" + std::to_string(steps + 1) + " "), std::string::npos)
                << sz.w << "x" << sz.h << " type " << type << ": " << r.run.report;
            EXPECT_EQ(r.run.report.find("cursor"), std::string::npos) << r.run.report;
            // Pixels are counted at 640x480 alone; the larger sizes check the tick number and the
            // cursor.
            if (sz.w == 640) {
                EXPECT_EQ(Count(r.run.screen, [](int, int, uint32_t px) { return px != 0; }), 0) << "type " << type;
            }
        }
}

// The picture after k steps, worked out independently, for the effects
// whose result is exact.
Surface Frames0(const Surface& pic, int k) {
    Surface s = pic;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            // Distance to the nearest edge, 0 on the border. After k steps rings 0 to k - 1 are
            // black, so a height of 480, whose innermost ring is 239, needs 240 steps.
            int ring = std::min({x, y, s.Width() - 1 - x, s.Height() - 1 - y});
            if (ring < k) s.Row(y)[x] = 0;
        }
    return s;
}

Surface Frames1(const Surface& pic, int k) {
    Surface s = pic;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            int ring = std::min({x, y, s.Width() - 1 - x, s.Height() - 1 - y});
            // Frames start at every 32nd ring and thicken inwards together: k = 3 blacks rings
            // 0-2, 32-34, 64-66 and so on, and k = 32 leaves nothing.
            if (ring % 32 < k) s.Row(y)[x] = 0;
        }
    return s;
}

// Works backwards from each target pixel to the one that moved there. Type 3 moves the picture
// down, 4 up, 5 right and 6 left; with type 3 and k = 3, row 12 shows row 0 and rows 0 to 11 are
// black.
Surface Slide(const Surface& pic, int type, int k) {
    Surface s = pic;
    int w = s.Width(), h = s.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x, sy = y;
            if (type == 3) sy = y - 4 * k;
            if (type == 4) sy = y + 4 * k;
            if (type == 5) sx = x - 8 * k;
            if (type == 6) sx = x + 8 * k;
            bool gone = sy < 0 || sy >= h || sx < 0 || sx >= w;
            s.Row(y)[x] = gone ? 0 : pic.At(sx, sy);
        }
    return s;
}

// Replays the generator's draws of the random effects. A side longer than
// the client area is high or wide is cut to what fits.
Surface Random(const Surface& pic, int type, int k) {
    // Number and order of the draws must mirror the saver's, including draws whose result cannot
    // matter: one too few or too many shifts everything after it.
    Surface s = pic;
    int w = s.Width(), h = s.Height();
    SeedRandom(kClock);
    for (int step = 0; step < k; ++step) {
        if (type == 2) {
            // A side of 64 to 128, cut to the screen. At height 120 a draw of 128 becomes 120, and
            // y is then drawn mod 1, which is always 0 but still uses up a draw.
            int side = std::min({NextRandom() % 65 + 64, w, h});
            int x = NextRandom() % (w - side + 1), y = NextRandom() % (h - side + 1);
            for (int j = y; j < y + side; ++j)
                for (int i = x; i < x + side; ++i) s.Row(j)[i] = 0;
        } else if (type == 12) {
            // A strip from x1 up to but not including x2 drops by 1 to 8 rows, with black filling
            // the top. Equal ends make it empty, and that step changes nothing.
            int hh = NextRandom() % 8 + 1, a = NextRandom() % (w + 1), b = NextRandom() % (w + 1);
            int x1 = std::min(a, b), x2 = std::max(a, b);
            Surface before = s;
            for (int j = 0; j < h; ++j)
                for (int i = x1; i < x2; ++i) s.Row(j)[i] = j < hh ? 0 : before.At(i, j - hh);
        } else {
            int side = std::min({NextRandom() % 65 + 64, w, h});
            int xs = NextRandom() % (w - side + 1), ys = NextRandom() % (h - side + 1);
            int xd = NextRandom() % (w - side + 1), yd = NextRandom() % (h - side + 1);
            // Source and target squares may overlap, so pixels are read from a copy taken before
            // the step, never from ones it has just written.
            Surface before = s;
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i) {
                    uint32_t src = before.At(xs + i, ys + j), dst = before.At(xd + i, yd + j);
                    // Type 8 ANDs the source onto the target, type 9 XORs it, and types 7 and 10
                    // copy it plainly.
                    uint32_t v = type == 8 ? (src & dst) : type == 9 ? (src ^ dst) : src;
                    s.Row(yd + j)[xd + i] = v;
                }
        }
    }
    return s;
}

// The zoom's first step: the picture shrunk (ANDing merged pixels) into the
// block 32 further in, one column and row short, and a black ring of 32.
Surface Zoom1(const Surface& pic) {
    Surface s = pic;
    int w = s.Width(), h = s.Height(), g = 32;
    // At 160x120 the block is 95x55, made from 159x119 source pixels. It fills columns 32-126 and
    // rows 32-86, so column 127 and row 87, which the black ring does not reach either, keep the
    // original picture where they border the block.
    int wd = w - 2 * g - 1, hd = h - 2 * g - 1, ws = w - 1, hs = h - 1;
    for (int j = 0; j < hd; ++j)
        for (int i = 0; i < wd; ++i) {
            // The source rows merged into target row j. With hs = 119 and hd = 55, row 0 takes
            // rows 0-1 and row 1 takes 2-3; the last, 54, takes 116-118, so source row 119 is
            // never used.
            int y0 = j * hs / hd, y1 = std::max(y0, (j + 1) * hs / hd - 1);
            int x0 = i * ws / wd, x1 = std::max(x0, (i + 1) * ws / wd - 1);
            uint32_t v = 0xFFFFFFFF;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) v &= pic.At(x, y);
            s.Row(g + j)[g + i] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::min({x, y, w - 1 - x, h - 1 - y}) < g) s.Row(y)[x] = 0;
    return s;
}

// Also at a width whose rows the platform pads (Surface::StrideFor), where
// whole rows moved at once carry the gaps between them along.
TEST(IntroPictures, ExactAfterOneAndAFewSteps) {
    for (const int w : {160, 256}) {
        const int h = 120;
        // Guards the choice of widths: 160 must have no padding and 256 must have some, or the
        // padded case would go untested.
        ASSERT_EQ(Surface::StrideFor(w) != w, w == 256);
        Surface pic = PositionPicture(w, h);
        for (int type = 0; type < 13; ++type)
            for (int k : {1, 3}) {
                // Zoom1 models the first step only, and at height 120 an inset of 64 would leave
                // no rows to draw.
                if (type == 11 && k == 3) continue;
                // Types 2, 7 to 10 and 12 fall through to Random, which reseeds the generator
                // itself, so each picture is independent of the loop's order.
                Surface want = type == 0 ? Frames0(pic, k)
                               : type == 1 ? Frames1(pic, k)
                               : type <= 6 && type >= 3 ? Slide(pic, type, k)
                               : type == 11 ? Zoom1(pic)
                                            : Random(pic, type, k);
                IntroRun r = RunIntro(std::to_string(type).c_str(), w, h, k);
                ASSERT_EQ(r.run.screen.Width(), w);
                int wrong = Count(r.run.screen, [&](int x, int y, uint32_t px) { return px != want.At(x, y); });
                EXPECT_EQ(wrong, 0) << w << " wide, type " << type << " after " << k << " steps";
            }
    }
}

// Narrower or lower than the squares: their side is limited to what fits.
TEST(IntroSmallScreens, RandomEffectsFitAndEndBlack) {
    // All three sizes are lower than the smallest square of 64, so every side is cut: to 60, 1 and
    // 2.
    for (auto [w, h] : {std::pair{100, 60}, std::pair{1, 1}, std::pair{130, 2}})
        for (int type : {2, 7, 8, 9, 10, 12, 11, 0, 3, 6}) {
            // 400 ticks outlast the longest count in CountsAndBlackEnd, 384 steps and the black
            // tick, so each transition has time to report its end.
            IntroRun r = RunIntro(std::to_string(type).c_str(), w, h, 400);
            EXPECT_EQ(r.run.status, 0) << w << "x" << h << " type " << type;
            EXPECT_NE(r.run.report.find("end="), std::string::npos) << w << "x" << h << " type " << type;
        }
}

}  // namespace
