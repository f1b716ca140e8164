// The models, colour ramps, phases and angle sequences of the 3D effects, and
// the two whole-screen helpers (the smoke's blur, the tunnel's dissolve).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/chequered_sphere.h"
#include "effects/smoke.h"
#include "effects/torus_over_picture.h"
#include "effects/triangle_tunnel.h"
#include "effects/tumbling_model.h"
#include "platform/random.h"
#include "screen/palette.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Points are numbered from 1, as the corners in the faces are, so number n is found at index n -
// 1.
struct PointCase {
    int number;
    Point3 point;
};

void ExpectPoints(const RingPoints& points, const std::vector<PointCase>& cases, const char* model) {
    for (const PointCase& c : cases) {
        const Point3& p = points[c.number - 1];
        EXPECT_EQ(std::vector<int32_t>({p.x, p.y, p.z}), std::vector<int32_t>({c.point.x, c.point.y, c.point.z}))
            << model << " point " << c.number;
    }
}

// The tube is centred 170 from the axis and reaches 90 in x but 45 in z: point 1 is at 170 + 90 =
// 260, point 6 at 170 - 90 = 80. Each group of ten points is one ring. For point 11, 260 sin(1 /
// 2.546) is 99.52 and rounds to 100, while the finer divisor gives 99.498 and so 99.
TEST(RingModels, TorusPointsFollowTheirFourDivisors) {
    RingPoints points;
    RingFaces faces;
    BuildTorus(points, faces);
    ExpectPoints(points,
                 {{1, {260, 0, 0}}, {2, {243, 0, 26}}, {3, {198, 0, 43}}, {4, {142, 0, 43}}, {5, {97, 0, 26}},
                  {6, {80, 0, 0}}, {7, {97, 0, -26}}, {8, {142, 0, -43}}, {9, {198, 0, -43}}, {10, {243, 0, -26}}},
                 "torus");
    // The tube's turn divides by 2.546, not 2.546479089: with one common divisor
    // these would be (240, 99, 0) and (-99, 240, 0).
    ExpectPoints(points, {{11, {240, 100, 0}}, {51, {-100, 240, 0}}, {91, {-240, -100, 0}}}, "torus");
}

// The radius is 90 around x = 1, which puts point 1 at 1 + 90 = 91 and point 6 at 1 - 90 = -89.
TEST(RingModels, SphereIsOneUnitOffCentreInX) {
    RingPoints points;
    RingFaces faces;
    BuildSphere(points, faces);
    ExpectPoints(points,
                 {{1, {91, 0, 0}}, {2, {74, 0, 53}}, {3, {29, 0, 86}}, {4, {-27, 0, 86}}, {5, {-72, 0, 53}},
                  {6, {-89, 0, 0}}, {7, {-72, 0, -53}}, {8, {-27, 0, -86}}, {9, {29, 0, -86}}, {10, {74, 0, -53}}},
                 "sphere");
    // Checks the points not listed above too: none may be farther out than 90 + 1, with half a
    // unit left for rounding.
    for (const Point3& p : points) {
        EXPECT_LE(std::hypot(p.x, p.y, p.z), 91.5) << p.x << " " << p.y << " " << p.z;
    }
}

// Point n gives faces 2n - 1 and 2n, so 160 points make 320 faces. Point 10 gives 19 and 20, which
// close its ring by going back to points 1 and 11. Point 160 gives 319 and 320, which close the
// ring at 151 and the whole model at points 10 and 1 of the first ring.
TEST(RingModels, FacesJoinTheLastRingToTheFirst) {
    RingPoints points;
    RingFaces torus, sphere;
    BuildTorus(points, torus);
    BuildSphere(points, sphere);
    struct FaceCase {
        int number;
        Face face;
    };
    for (const FaceCase& c : {FaceCase{1, {11, 2, 1}}, FaceCase{2, {11, 12, 2}}, FaceCase{19, {20, 1, 10}},
                              FaceCase{20, {20, 11, 1}}, FaceCase{319, {10, 151, 160}},
                              FaceCase{320, {10, 1, 151}}}) {
        for (const RingFaces* faces : {&torus, &sphere}) {
            const Face& f = (*faces)[c.number - 1];
            EXPECT_EQ(std::vector<int32_t>({f.v1, f.v2, f.v3}), std::vector<int32_t>({c.face.v1, c.face.v2, c.face.v3}))
                << "face " << c.number;
        }
    }
}

// The torus values are 156 - depth / 8. The sphere's are 156 - depth / 2 on odd faces and 28 -
// depth / 2 on even ones. Depth -7 shows the truncation: -7 / 2 is -3 and gives 159, where
// rounding down would give 160. Results are not clamped, so 286 and -17 come out as they are.
TEST(CornerColours, RampsFromTheDepthTruncatedTowardZero) {
    struct Case {
        int16_t face;
        int32_t depth;
        int32_t torus, sphere;
    };
    for (const Case c : {Case{1, 0, 156, 156}, Case{1, 260, 124, 26}, Case{1, -260, 188, 286},
                         Case{1, -7, 156, 159}, Case{1, 91, 145, 111}, Case{1, -91, 167, 201},
                         Case{2, 91, 145, -17}, Case{2, -91, 167, 73}, Case{2, 57, 149, 0},
                         Case{2, 58, 149, -1}, Case{2, -1, 156, 28}}) {
        EXPECT_EQ(TorusCornerColour(c.depth), c.torus) << c.depth;
        EXPECT_EQ(SphereCornerColour(c.face, c.depth), c.sphere) << c.face << " " << c.depth;
    }
}

using ShadedFaces = EngineTest;

// A negative corner colour reaches the rasteriser as its 16-bit value and shows
// as its low 8 bits; an odd face of the same depth takes the other ramp.
TEST_F(ShadedFaces, EvenAndOddFacesTakeTheirOwnRamps) {
    const std::array<Point3, 3> placed = {{{100, 50, 100}, {100, 80, 100}, {130, 50, 100}}};
    const std::array<Face, 2> faces = {{{1, 2, 3}, {1, 2, 3}}};
    // Both faces have the same corners, all at depth 100, so only the parity of the number changes
    // the colour: 156 - 50 = 106 for face 1, and 28 - 50 = -22, shown as 234, for face 2. The
    // second triangle covers the first.
    for (int16_t number : {1, 2}) {
        const DepthEntry sorted[1] = {{number, 300}};
        DrawShadedFaces(faces.data(), placed.data(), sorted, 1, SphereCornerColour, first);
        EXPECT_EQ(Pixel(first, 105, 55), number == 2 ? uint8_t(28 - 50) : uint8_t(156 - 50)) << number;
    }
    // The same corners clockwise on the screen are left out.
    Fill(first, 0);
    // Swapping two corners reverses the winding without moving the triangle.
    const std::array<Face, 1> clockwise = {{{1, 3, 2}}};
    const DepthEntry sorted[1] = {{1, 300}};
    DrawShadedFaces(clockwise.data(), placed.data(), sorted, 1, SphereCornerColour, first);
    EXPECT_EQ(CountNot(first, 0), 0);
}

// The sums are 10 - 20 + 5 = -5 for face 1, 10 + 300 + 5 = 315 for face 2 and 3 * -20 = -60 for
// face 3. The largest comes first, and each entry keeps its face's number.
TEST_F(ShadedFaces, DepthListSumsTheCornersAndSortsFarthestFirst) {
    const std::array<Point3, 4> placed = {{{0, 0, 10}, {0, 0, -20}, {0, 0, 300}, {0, 0, 5}}};
    const std::array<Face, 3> faces = {{{1, 2, 4}, {1, 3, 4}, {2, 2, 2}}};
    std::array<DepthEntry, 3> list;
    SortFacesByDepth(faces.data(), 3, placed.data(), list.data());
    EXPECT_EQ(std::vector<int>({list[0].face, list[1].face, list[2].face}), std::vector<int>({2, 1, 3}));
    EXPECT_EQ(std::vector<int>({list[0].depth, list[1].depth, list[2].depth}), std::vector<int>({315, -5, -60}));
}

// The angle indices handed to RotatePoints frame after frame.
std::vector<std::vector<int>> AngleSequence(uint16_t s1, uint16_t s2, uint16_t s3, bool backwards, int frames) {
    std::vector<std::vector<int>> sequence(3);
    TumbleAngles angles;
    for (int k = 0; k < frames; ++k) {
        // Backwards mirrors the angles for this frame only, and the counters themselves go on
        // forwards: counts of 0, 9 and 18 are used as 1023, 1014 and 1005.
        const TumbleAngles used = backwards ? angles.Backwards() : angles;
        sequence[0].push_back(used.a1);
        sequence[1].push_back(used.a2);
        sequence[2].push_back(used.a3);
        // Advancing after the angles are taken makes the first frame use the counters at 0.
        angles.Advance(s1, s2, s3);
    }
    return sequence;
}

TEST_F(ShadedFaces, AngleSequencesOfTheTumblingModels) {
    BuildTrigTables(10);
    using Rows = std::vector<std::vector<int>>;
    // The torus and the sphere turn backwards through the tables.
    EXPECT_EQ(AngleSequence(9, 11, 13, true, 4), (Rows{{1023, 1014, 1005, 996}, {1023, 1012, 1001, 990},
                                                       {1023, 1010, 997, 984}}));
    EXPECT_EQ(AngleSequence(5, 7, 9, true, 3), (Rows{{1023, 1018, 1013}, {1023, 1016, 1009}, {1023, 1014, 1005}}));
    // The smoke and the fans turn forwards.
    EXPECT_EQ(AngleSequence(9, 9, 9, false, 3), (Rows{{0, 9, 18}, {0, 9, 18}, {0, 9, 18}}));
    EXPECT_EQ(AngleSequence(5, 7, 9, false, 3), (Rows{{0, 5, 10}, {0, 7, 14}, {0, 9, 18}}));
    // The counters wrap inside the table: 1023 - 9k mod 1024.
    const Rows long_run = AngleSequence(9, 11, 13, true, 200);
    // At k = 114 the counter is at 1026, which wraps to 2, and the angle used is 1021.
    for (int k = 0; k < 200; ++k) EXPECT_EQ(long_run[0][k], (1023 - 9 * k % 1024 + 1024) % 1024) << k;
    // The tables are shared by the whole program, so they are freed here with the same bit count
    // they were built with.
    FreeTrigTables(10);
}

// With 32 angles, p moves on by 5 and r by 1 each frame, both modulo 32: after 30, p is 35 - 32 =
// 3. As 5 and 32 have no common factor, p takes all 32 values before it returns to 0.
TEST_F(ShadedFaces, TunnelPhasesOnThirtyTwoAngles) {
    BuildTrigTables(5);
    TunnelPhase phase;
    std::vector<int> depthPhases, turns;
    // Both start outside the expected range, so the first frame replaces them.
    int smallest = 1000, largest = 0;
    for (int frame = 0; frame < 32; ++frame) {
        depthPhases.push_back(phase.p);
        turns.push_back(phase.TurnOf(1));
        // The nearest layer's triangle lies at z = 10.
        smallest = std::min(smallest, 10 + phase.DistanceOf(1));
        largest = std::max(largest, 10 + phase.DistanceOf(1));
        EXPECT_EQ(phase.TurnOf(25), (phase.r + 25) % 32);
        phase.Advance();
    }
    EXPECT_EQ(std::vector<int>(depthPhases.begin(), depthPhases.begin() + 9),
              std::vector<int>({0, 5, 10, 15, 20, 25, 30, 3, 8}));
    // The turn of layer 1 is one ahead of r, so it reaches 0 in the last of the 32 frames.
    std::vector<int> expectedTurns = Range(1, 31);
    expectedTurns.push_back(0);
    EXPECT_EQ(turns, expectedTurns);
    EXPECT_EQ(smallest, 29);
    EXPECT_EQ(largest, 60);
    // Back at the start after 32 frames.
    EXPECT_EQ(phase.p, 0);
    EXPECT_EQ(phase.r, 0);
    FreeTrigTables(5);
}

using SmokeBlurPass = EngineTest;

// The blur works in place, row by row from the left, and makes each pixel a quarter of the sum of
// its four neighbours. The pixels above and to the left are therefore already new. Pixel (100, 49)
// gets 63 / 4 = 15 from below, (99, 50) gets 15 from its right, and (100, 50) then becomes (15 +
// 15) / 4 = 7.
TEST_F(SmokeBlurPass, SinglePixelSpreadsUpAndLeft) {
    const int x = 100, y = 50;
    Pixel(first, x, y) = 63;
    SmokeBlur(first);
    struct Expected {
        int dx, dy, value;
    };
    // The new values carry on to the right and down: (101, 50) gets (7 + 3) / 4 = 2, and (102, 50)
    // gets 2 / 4 = 0, where the trail ends.
    const std::vector<Expected> lit = {{0, -1, 15}, {-1, 0, 15}, {0, 0, 7}, {1, -1, 3}, {-1, 1, 3},
                                       {1, 0, 2},   {0, 1, 2},   {1, 1, 1}};
    for (const Expected& e : lit) EXPECT_EQ(Pixel(first, x + e.dx, y + e.dy), e.value) << e.dx << "," << e.dy;
    EXPECT_EQ(CountNot(first, 0), int(lit.size()));
}

TEST_F(SmokeBlurPass, RowZeroIsReadOnlyAndRow199ReadsPastTheFrame) {
    Pixel(first, 10, 0) = 63;
    // Row 199 has no row of the frame below it, so its lower neighbours are the 320 bytes that
    // follow the 64000.
    Bytes(first)[64000 + 200] = 63;  // below pixel (200, 199)
    SmokeBlur(first);
    EXPECT_EQ(Pixel(first, 10, 0), 63);
    EXPECT_EQ(Pixel(first, 10, 1), 15);
    EXPECT_EQ(Pixel(first, 200, 199), 15);
    EXPECT_EQ(Bytes(first)[64000 + 200], 63);
}

// The neighbours to the left and above are still 0 when (50, 50) is formed. A wider sum would give
// 300 / 4 = 75 instead.
TEST_F(SmokeBlurPass, SumIsFormedInEightBits) {
    Pixel(first, 51, 50) = 200;
    Pixel(first, 50, 51) = 100;
    SmokeBlur(first);
    // (0 + 200 + 0 + 100) mod 256 = 44, divided by 4.
    EXPECT_EQ(Pixel(first, 50, 50), 11);
}

class Dissolve : public EngineTest {
protected:
    Palette Dac() {
        Palette dac;
        for (int i = 0; i < 256; ++i) GetColor(uint8_t(i), dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]);
        return dac;
    }
    // The generator's next value after `draws` draws from the seed 0.
    uint16_t NextAfter(uint32_t draws) {
        // Comparing the next value shows how many draws the dissolve has used. This reseeds the
        // generator, so the dissolve's own next value has to be taken before the call.
        platform::SetRandomSeed(0);
        for (uint32_t k = 0; k < draws; ++k) platform::Random(64000);
        return platform::Random(64000);
    }
};

// With nothing lit the dissolve uses one draw and leaves the palette as it was.
TEST_F(Dissolve, EmptyScreenEndsAfterTheFirstDraw) {
    WhitePalette();
    const Palette before = Dac();
    platform::SetRandomSeed(0);
    RandomDissolve();
    const uint16_t next = platform::Random(64000);
    EXPECT_EQ(next, NextAfter(1));
    EXPECT_EQ(Dac(), before);
}

// White is 63 in each component, so 63 steps bring it to black, and that ends the dissolve
// although pixels are still lit.
TEST_F(Dissolve, FullScreenStopsAfterSixtyThreeDarkeningSteps) {
    Fill(VisibleScreen, 9);
    WhitePalette();
    platform::SetRandomSeed(0);
    RandomDissolve();
    const uint16_t next = platform::Random(64000);
    // The first step follows the 3499th draw, the 63rd the 220499th.
    EXPECT_EQ(next, NextAfter(3499 + 62 * 3500));
    Palette black{};
    EXPECT_EQ(Dac(), black);
    // Fill and CountNot cover the whole 64 KB, but draws stay below 64000, so the 1536 bytes after
    // the frame keep their 9 and are taken off.
    const int left = CountNot(VisibleScreen, 0) - (65536 - 64000);
    // The 220499 draws hit many pixels more than once, which leaves some of the 64000 untouched.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 64000);
}

TEST_F(Dissolve, ClearsEveryLitPixelOfAFewAndDarkensOnTheWay) {
    WhitePalette();
    for (int x : {3, 250}) Pixel(VisibleScreen, x, 100) = 3;
    RandomDissolve();
    EXPECT_EQ(CountNot(VisibleScreen, 0), 0);
    uint8_t r, g, b;
    GetColor(17, r, g, b);
    EXPECT_LT(r, 63);  // two pixels take far more than 3500 draws
    EXPECT_EQ(r, g);
}

}  // namespace
