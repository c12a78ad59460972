// The sweep's vertex arithmetic and the shared random generator.
#include <gtest/gtest.h>

#include "shell/lumo5.h"

namespace {

struct Quad {
    int x0, y0, x1, y1, x2, y2, x3, y3;
    bool operator==(const Quad&) const = default;
};

Quad Now() {
    return {PolygonVertices[0].x, PolygonVertices[0].y, PolygonVertices[1].x, PolygonVertices[1].y,
            PolygonVertices[2].x, PolygonVertices[2].y, PolygonVertices[3].x, PolygonVertices[3].y};
}

TEST(Vertices, WorkedPositionsOn640x480) {
    RECT rc{0, 0, 640, 480};
    POINT prev[4];
    ResetVertices(&rc);
    struct {
        int position;
        Quad quad;
    } expect[] = {
        {0, {0, 0, 639, 0, 639, 479, 0, 479}},
        {1, {1, 0, 639, 1, 639, 479, 0, 479}},
        {240, {319, 0, 639, 240, 321, 479, 0, 240}},
        {480, {639, 0, 639, 480, 1, 479, 0, 0}},
    };
    EXPECT_EQ(Now(), expect[0].quad);
    for (int pos = 1, k = 1; pos <= 480; ++pos) {
        Quad before = Now();
        AdvanceVertices(&rc, prev);
        EXPECT_EQ((Quad{prev[0].x, prev[0].y, prev[1].x, prev[1].y, prev[2].x, prev[2].y, prev[3].x, prev[3].y}),
                  before);
        EXPECT_EQ(SweepPosition, pos);
        if (k < 4 && expect[k].position == pos) {
            EXPECT_EQ(Now(), expect[k].quad) << pos;
            ++k;
        }
    }
    AdvanceVertices(&rc, prev);
    EXPECT_EQ(SweepPosition, 0) << "a cycle is H + 1 ticks";
    EXPECT_EQ(Now(), expect[0].quad);
}

// The product W1 x position passes 16 bits on large screens; the quotient
// still lands on the far corner at the cycle's last position.
TEST(Vertices, ThirtyTwoBitProductOnLargeScreens) {
    RECT rc{0, 0, 3840, 2160};
    POINT prev[4];
    ResetVertices(&rc);
    for (int i = 0; i < 2160; ++i) AdvanceVertices(&rc, prev);
    EXPECT_EQ(SweepPosition, 2160);
    EXPECT_EQ(PolygonVertices[0].x, 3839);  // 3841 * 2160 / 2161
    EXPECT_EQ(PolygonVertices[1].y, 2160);
    EXPECT_EQ(PolygonVertices[2].x, 1);
    EXPECT_EQ(PolygonVertices[3].y, 0);
}

// The C run-time's generator: the sequence its rand() gives after srand(1),
// and the first value after the largest 16-bit seed.
TEST(Random, GeneratorSequence) {
    SeedRandom(1);
    for (WORD want : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}) EXPECT_EQ(NextRandom(), want);
    SeedRandom(0xFFFF);
    EXPECT_EQ(NextRandom(), 17440);
}

}  // namespace
