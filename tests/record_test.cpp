// Recordings, read back by giflib's own decoder: every frame opens, lies on
// the screen, and the pictures it builds up are the screens that were shown.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/media/png.h"
#include "support/fixtures.h"

using namespace testing_support;
using platform::Surface;

namespace {

struct Decoded {
    int width = 0, height = 0;
    int frames = 0;
    std::vector<uint32_t> starts_cs;  // when each frame is shown
    std::vector<Surface> pictures;    // what a viewer shows after each frame
    std::string error;
};

// Composes the frames as a viewer does: a frame's transparent pixels keep
// what was there, and no frame is disposed of.
Decoded Decode(const std::string& path) {
    Decoded d;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) {
        d.error = GifErrorString(err);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        d.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.frames = gif->ImageCount;
    Surface screen(d.width, d.height, 0);
    uint32_t cs = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& r = im.ImageDesc;
        if (!map || r.Left + r.Width > d.width || r.Top + r.Height > d.height || map->ColorCount > 256) {
            d.error = "frame " + std::to_string(i) + " lies off the screen or has no fit colour map";
            break;
        }
        for (int y = 0; y < r.Height; ++y)
            for (int x = 0; x < r.Width; ++x) {
                int k = im.RasterBits[y * r.Width + x];
                if (k == gcb.TransparentColor) continue;
                const GifColorType& c = map->Colors[k];
                screen.Row(r.Top + y)[r.Left + x] = (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
            }
        d.starts_cs.push_back(cs);
        d.pictures.push_back(screen);
        cs += static_cast<uint32_t>(gcb.DelayTime);
    }
    DGifCloseFile(gif, &err);
    return d;
}

// What the viewer shows at `cs`.
const Surface& ShownAt(const Decoded& d, uint32_t cs) {
    size_t k = 0;
    while (k + 1 < d.starts_cs.size() && d.starts_cs[k + 1] <= cs) ++k;
    return d.pictures[k];
}

// A desktop of few colours: every frame exact, so each snapshot must be
// the picture the recording shows at its time.
// Also at a width whose rows the platform pads (Surface::StrideFor).
TEST(Recording, FramesShowTheScreensThatWereShown) {
    for (const int w : {200, 256}) {
        SCOPED_TRACE(std::to_string(w) + " wide");
        Surface desktop(w, 150);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < w; ++x) desktop.Row(y)[x] = ((x / 20 + y / 15) % 3) * 0x402010u;
        TempDir out;
        std::string script;
        const uint32_t times[] = {1050, 1550, 2050, 3050, 4550};
        for (uint32_t t : times) script += std::to_string(t) + " snapshot " + out.File(std::to_string(t) + ".png") + "\n";
        auto run = ScriptedRun()
                       .Ini("[Screen Saver.Telvora]\nintroType=5\n")
                       .Desktop(desktop)
                       .Script(script)
                       .Options({"--clock", "1000", "--ticks", "50", "--record", out.File("run.gif")})
                       .Run("/s");
        ASSERT_EQ(run.status, 0);
        Decoded d = Decode(out.File("run.gif"));
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, 150);
        EXPECT_GT(d.frames, 40);
        for (uint32_t t : times) {
            Surface shot;
            std::string error;
            ASSERT_TRUE(app::ReadPng(out.File(std::to_string(t) + ".png"), shot, error)) << error;
            const Surface& shown = ShownAt(d, t / 10);
            int wrong = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < w; ++x) wrong += shown.At(x, y) != shot.At(x, y);
            EXPECT_EQ(wrong, 0) << "at " << t << " ms";
        }
        int wrong = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < w; ++x) wrong += d.pictures.back().At(x, y) != run.screen.At(x, y);
        EXPECT_EQ(wrong, 0) << "the last frame is the last screen";
    }
}

// A first frame of more than 255 colours (the built-in desktop) is
// quantised into one colour map of at most 256 entries; every frame opens.
TEST(Recording, ManyColoursAreQuantised) {
    TempDir out;
    for (const char* screen : {"320x200", "1280x720"}) {
        auto run = ScriptedRun()
                       .Options({"--screen", screen, "--clock", "7", "--ticks", "30", "--record", out.File("q.gif")})
                       .Run("/s");
        ASSERT_EQ(run.status, 0);
        Decoded d = Decode(out.File("q.gif"));
        ASSERT_EQ(d.error, "") << screen;
        EXPECT_EQ(std::to_string(d.width) + "x" + std::to_string(d.height), screen);
        EXPECT_GT(d.frames, 20) << screen;
        // Close to the screen it recorded: the quantiser keeps every channel near.
        const Surface& last = d.pictures.back();
        long far = 0;
        for (int y = 0; y < last.Height(); y += 3)
            for (int x = 0; x < last.Width(); x += 3) {
                uint32_t a = last.At(x, y), b = run.screen.At(x, y);
                for (int sh : {0, 8, 16}) far += std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)) > 48;
            }
        EXPECT_LT(far, last.Width() * last.Height() / 9 / 50) << screen;
    }
}

}  // namespace
