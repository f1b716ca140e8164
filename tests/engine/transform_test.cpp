// Trig tables, the point pipeline, and the two whole-frame operations.
#include <array>
#include <vector>

#include "engine/transform.h"
#include "engine_fixture.h"
#include "platform/pc/program_heap.h"
#include "platform/pc/program_runtime.h"
#include "platform/program.h"

namespace {

using TrigAndTransform = EngineTest;

std::vector<int16_t> Table(const int16_t* table, uint32_t count) {
    return std::vector<int16_t>(table, table + count);
}

// Sizes outside 1 to 14 bits are clamped: 0 builds 2 angles and 20 builds 16384. The heap count
// shows that exactly two tables of 2-byte entries were allocated.
TEST_F(TrigAndTransform, TablesAreBuiltForTheClampedSize) {
    struct Case {
        uint8_t n, bits;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{10, 10}, Case{14, 14}, Case{20, 14}}) {
        BuildTrigTables(c.n);
        const uint32_t count = 1u << c.bits;
        EXPECT_EQ(TrigBits, c.bits) << int(c.n);
        EXPECT_EQ(AngleMask, count - 1) << int(c.n);
        EXPECT_EQ(machine.heap().Used(), 2 * pc::ProgramHeap::Rounded(2 * count)) << int(c.n);
        // A quarter turn later the sine is the cosine.
        for (uint32_t i = 0; i < count && c.bits >= 2; ++i) {
            // Needs at least 4 angles, since with 2 a quarter turn is not a whole index. The
            // modulo wraps the last quarter round to the start.
            ASSERT_EQ(CosTable[i], SinTable[(i + count / 4) % count]) << int(c.n) << " " << i;
        }
        // Gets the size as asked for, not the clamped one, so freeing must clamp in the same way
        // to give back the right number of bytes.
        FreeTrigTables(c.n);
        EXPECT_EQ(machine.heap().Used(), 0u) << int(c.n);
    }
}

TEST_F(TrigAndTransform, TableValuesAreRoundedSinesAndCosines) {
    BuildTrigTables(0);
    EXPECT_EQ(Table(SinTable, 2), (std::vector<int16_t>{0, 0}));
    // Entries are scaled by 256. With two angles, 0 and half a turn, the cosine is 256 and -256
    // while both sines are 0.
    EXPECT_EQ(Table(CosTable, 2), (std::vector<int16_t>{256, -256}));
    FreeTrigTables(0);

    BuildTrigTables(5);
    // The first quarter of 32 angles, 11.25 degrees apart: 256 sin(11.25) = 49.9 is stored as 50.
    EXPECT_EQ(Table(SinTable, 9), (std::vector<int16_t>{0, 50, 98, 142, 181, 213, 237, 251, 256}));
    EXPECT_EQ(SinTable[16], 0);
    EXPECT_EQ(SinTable[24], -256);
    EXPECT_EQ(SinTable[31], -50);
    FreeTrigTables(5);

    BuildTrigTables(10);
    EXPECT_EQ(SinTable[1], 2);  // 256 sin(2 pi / 1024) = 1.57
    EXPECT_EQ(SinTable[256], 256);
    EXPECT_EQ(CosTable[512], -256);
    // Rounded to the nearest integer on the negative side too: -1.57 becomes -2, where truncation
    // would give -1.
    EXPECT_EQ(SinTable[1023], -2);
    FreeTrigTables(10);
}

// The heap left free before the tables are built: each table of 1024 angles
// takes 2048 bytes, so both fail to fit or only the second does.
class TablesOnAFullHeap : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TablesOnAFullHeap, StopWithRunTimeError203) {
    pc::Machine machine;
    // Static because the program body below is a lambda without captures, and the test still needs
    // both values after the run.
    static void* filler;
    static uint32_t fillerBytes;
    // Leaves exactly GetParam() bytes free. With 1000 the first table of 2048 already fails; with
    // 3000 it fits and leaves 952, too few for the second.
    fillerBytes = machine.heap().Cap() - GetParam();
    filler = nullptr;
    SinTable = nullptr;
    const int exitCode = pc::RunProgram(machine, [] {
        filler = platform::GetMem(fillerBytes);
        BuildTrigTables(10);
        // Reached only if the tables were built after all; the exit code would then be 0 and the
        // check below would fail.
        platform::Halt(0);
    });
    EXPECT_EQ(exitCode, platform::RuntimeError::HeapOverflow);
    EXPECT_NE(pc::TextScreenAsText(machine).find("Runtime error 203"), std::string::npos);
    // The blocks are still held after the run has stopped, so they are given back by hand, with
    // the sizes they were requested with.
    platform::FreeMem(filler, fillerBytes);
    if (GetParam() >= 2048) platform::FreeMem(SinTable, 2048);  // the first table did fit
}

INSTANTIATE_TEST_SUITE_P(FreeBytes, TablesOnAFullHeap, ::testing::Values(1000u, 3000u));

// Angles are table indices, not degrees: a full turn is 1 << bits, so with 5 bits a quarter turn
// is 8.
struct Rotation {
    uint8_t bits;
    uint16_t ax, ay, az;
    Point3 in, out;
};

void PrintTo(const Rotation& r, std::ostream* out) {
    *out << int(r.bits) << " bits, angles " << r.ax << " " << r.ay << " " << r.az << ", point " << r.in.x
         << " " << r.in.y << " " << r.in.z;
}

class RotatePointsTest : public EngineTest, public ::testing::WithParamInterface<Rotation> {};

TEST_P(RotatePointsTest, TurnsEachPoint) {
    const Rotation& r = GetParam();
    // RotatePoints reads the global tables, so they have to exist before the call and are freed
    // only after it.
    BuildTrigTables(r.bits);
    Point3 out{};
    RotatePoints(&r.in, &out, 1, r.ax, r.ay, r.az);
    EXPECT_EQ(out.x, r.out.x);
    EXPECT_EQ(out.y, r.out.y);
    EXPECT_EQ(out.z, r.out.z);
    FreeTrigTables(r.bits);
}

// Traced for one step about x with 32 angles, cosine 251 and sine 50: y = 1 gives 251 >> 8 = 0 and
// z = -50 >> 8 = -1. In the last case the x turn makes (3, 7, -5) and the z turn (7, -3, -5); the
// other order would give (5, 7, 3).
INSTANTIATE_TEST_SUITE_P(
    Cases, RotatePointsTest,
    ::testing::Values(
        // No angle: (v * 256) >> 8 is v exactly.
        Rotation{5, 0, 0, 0, {123, -45, 678}, {123, -45, 678}},
        Rotation{5, 0, 0, 0, {-1, -255, -257}, {-1, -255, -257}},
        // One shift of the whole sum, rounding toward minus infinity.
        Rotation{5, 1, 0, 0, {0, -1, 0}, {0, -1, 0}},
        Rotation{5, 1, 0, 0, {0, 1, 0}, {0, 0, -1}},
        // Quarter turns about each axis.
        Rotation{5, 8, 0, 0, {3, 5, 7}, {3, 7, -5}},
        Rotation{5, 0, 8, 0, {3, 5, 7}, {7, 5, -3}},
        Rotation{5, 0, 0, 8, {3, 5, 7}, {5, -3, 7}},
        // Angles are masked: 32 is 0 and 65535 is 31 with 32 angles.
        Rotation{5, 32, 0, 0, {3, 5, 7}, {3, 5, 7}},
        Rotation{5, 0, 0, 65535, {0, 256, 0}, {-50, 251, 0}},
        // x axis first, then y, then z.
        Rotation{5, 8, 0, 8, {3, 5, 7}, {7, -3, -5}}));

TEST_F(TrigAndTransform, AnglesWrapAtTheTableSize) {
    BuildTrigTables(10);
    // 40000 does not fit in 16 bits, so the third point also checks that coordinates are handled
    // at full width.
    const std::array<Point3, 3> model{{{100, -200, 300}, {-7, 8, 9}, {40000, 0, -40000}}};
    const auto rotated = [&](uint16_t ax, uint16_t ay, uint16_t az) {
        std::array<Point3, 3> out{};
        RotatePoints(model.data(), out.data(), 3, ax, ay, az);
        return std::vector<int32_t>{out[0].x, out[0].y, out[0].z, out[1].x, out[1].y,
                                    out[1].z, out[2].x, out[2].y, out[2].z};
    };
    EXPECT_EQ(rotated(1024, 2048, 1024 * 7), rotated(0, 0, 0));
    // Negative angles wrap through the mask: -300 as 16 bits is 65236, and its low 10 bits are
    // 724, which is 1024 - 300.
    EXPECT_EQ(rotated(uint16_t(-1), 5, uint16_t(-300)), rotated(1023, 5, 724));
    // In place gives the same as into another list.
    std::array<Point3, 3> inPlace = model;
    // With source and target the same, a point's three coordinates must be read before the first
    // result is stored.
    RotatePoints(inPlace.data(), inPlace.data(), 3, 100, 200, 300);
    const std::vector<int32_t> expected = rotated(100, 200, 300);
    EXPECT_EQ((std::vector<int32_t>{inPlace[0].x, inPlace[0].y, inPlace[0].z, inPlace[1].x,
                                    inPlace[1].y, inPlace[1].z, inPlace[2].x, inPlace[2].y,
                                    inPlace[2].z}),
              expected);
    FreeTrigTables(10);
}

TEST(TranslatePointsTest, AddsWithWrapAround) {
    std::array<Point3, 3> points{{{1, 2, 3}, {INT32_MAX, INT32_MIN, 0}, {9, 9, 9}}};
    // The count is 2, so the third point must stay as it is. The second overflows in both
    // directions and has to wrap.
    TranslatePoints(points.data(), 2, 1, -1, 160);
    EXPECT_EQ(points[0].x, 2);
    EXPECT_EQ(points[0].y, 1);
    EXPECT_EQ(points[0].z, 163);
    EXPECT_EQ(points[1].x, INT32_MIN);
    EXPECT_EQ(points[1].y, INT32_MAX);
    EXPECT_EQ(points[2].x, 9);  // beyond the count
}

// x and y become (v << shift) / (z + distance), while z is kept.
struct Projection {
    Point3 in;
    uint8_t shift;
    int32_t distance;
    Point3 out;
};

void PrintTo(const Projection& p, std::ostream* out) {
    *out << "point " << p.in.x << " " << p.in.y << " " << p.in.z << ", shift " << int(p.shift)
         << ", distance " << p.distance;
}

class ProjectPointsTest : public ::testing::TestWithParam<Projection> {};

TEST_P(ProjectPointsTest, DividesByDepth) {
    const Projection& p = GetParam();
    Point3 point = p.in;
    ProjectPoints(&point, 1, p.shift, p.distance);
    EXPECT_EQ(point.x, p.out.x);
    EXPECT_EQ(point.y, p.out.y);
    EXPECT_EQ(point.z, p.out.z);
}

// Behind the eye the divisor is negative: z = -900 with distance 850 gives -50, so 2560 / -50 =
// -51. A shift of 40 acts as 8, hence 1 becomes 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectPointsTest,
    ::testing::Values(
        Projection{{100, -50, 0}, 8, 850, {30, -15, 0}},     // 25600 / 850 = 30.1
        Projection{{-3, 3, 0}, 8, 500, {-1, 1, 0}},          // truncated toward zero
        Projection{{10, 20, 150}, 8, -150, {10, 20, 150}},   // zero divisor: left alone
        Projection{{10, 20, -900}, 8, 850, {-51, -102, -900}},  // behind the eye: mirrored
        Projection{{1, 1, 0}, 40, 1, {256, 256, 0}},         // the shift is taken modulo 32
        Projection{{0x01000000, 0, 0}, 8, 1, {0, 0, 0}},     // bits shifted out are lost
        Projection{{INT32_MIN, 0, 0}, 0, -1, {INT32_MIN, 0, 0}}));  // the quotient that wraps

// The middle point has z + distance = 0 and is skipped, but the loop must go on: the last one
// still becomes 25600 / 900 = 28.
TEST(ProjectPointsList, ZeroDivisorOnlyLeavesItsOwnPoint) {
    std::array<Point3, 3> points{{{100, 100, 0}, {100, 100, -450}, {100, 100, 450}}};
    ProjectPoints(points.data(), 3, 8, 450);
    EXPECT_EQ(points[0].x, 56);
    EXPECT_EQ(points[1].x, 100);
    EXPECT_EQ(points[1].y, 100);
    EXPECT_EQ(points[2].x, 28);
}

TEST_F(TrigAndTransform, ClearBufferLeavesTheTailOfTheBlock) {
    Fill(first, 0x55);
    ClearBuffer(first);
    // Only the frame is cleared; the bytes of the block behind it keep their 0x55, and the first
    // of them is checked by itself.
    EXPECT_EQ(CountNot(first, 0), int(BufferBytes - FrameBytes));
    EXPECT_EQ(Bytes(first)[FrameBytes], 0x55);
}

TEST_F(TrigAndTransform, ShowBufferCopiesTheFrameToTheDisplay) {
    FillPattern(first, 1);
    Fill(VisibleScreen, 0xEE);
    // Taken after the fills, so the difference further down holds only the cost of the copy.
    const uint64_t before = machine.Now();
    ShowBuffer(first);
    EXPECT_TRUE(std::equal(Bytes(first), Bytes(first) + FrameBytes, Bytes(VisibleScreen)));
    EXPECT_EQ(Bytes(VisibleScreen)[FrameBytes], 0xEE);
    // The copy is charged as 4-byte moves to video memory, one for each 4 bytes of the frame.
    EXPECT_EQ(machine.Now() - before, uint64_t(FrameBytes / 4) * machine.costs().videoDwordCopy);

    // The display can be cleared like any other buffer, and its tail keeps the 0xEE from above.
    ClearBuffer(VisibleScreen);
    EXPECT_EQ(CountNot(VisibleScreen, 0), int(BufferBytes - FrameBytes));
}

}  // namespace
