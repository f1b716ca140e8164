// Every drawing operation gives the display the same bytes as an off-screen
// buffer, through the platform's video memory path and its bus cost.
#include <functional>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace {

// Runs each operation twice from equal starting contents, once with the display as destination or
// source and once with plain buffers, and compares the whole 64 KB. The table holds each operation
// as a callable taking a destination and a source, so both tests serve all entries. A new entry
// must draw the same result on each call, since the two runs are compared with each other.
struct Drawing {
    const char* name;
    std::function<void(ScreenBuffer destination, ScreenBuffer source)> draw;
};

const Drawing drawings[] = {
    {"FillTriangle", [](auto d, auto) { FillTriangle(-40, -30, 350, 20, 100, 230, 77, d); }},
    {"AddTriangle", [](auto d, auto) { AddTriangle(-40, -30, 350, 20, 100, 230, 200, d); }},
    {"CopyTriangle", [](auto d, auto s) { CopyTriangle(-40, -30, 350, 20, 100, 230, s, d); }},
    {"GouraudTriangle", [](auto d, auto) { GouraudTriangle(-40, -30, 0, 350, 20, 300, 100, 230, 90, d); }},
    {"TextureTriangle",
     [](auto d, auto s) { TextureTriangle(-40, -30, 350, 20, 100, 230, 0, 0, 319, 30, 100, 199, {0, s}, d); }},
    {"DrawClippedLine", [](auto d, auto) {
         // One horizontal line, one vertical, one steep and one flat, each with both ends outside
         // the frame and its own colour.
         DrawClippedLine(-10, 5, 400, 5, 1, d);
         DrawClippedLine(7, -10, 7, 400, 2, d);
         DrawClippedLine(-30, -20, 200, 300, 3, d);
         DrawClippedLine(-30, 190, 400, 20, 4, d);
     }},
    {"OutlineTriangle", [](auto d, auto) { OutlineTriangle(10, 10, 300, 50, 60, 190, 9, d); }},
    {"OutlineRectangle", [](auto d, auto) { OutlineRectangle(-5, 3, 200, 250, 9, d); }},
    {"PutSprite", [](auto d, auto s) {
         PutSprite(-8, 190, 32, 32, {0, s}, 0x40, d);
         PutSprite(150, 40, 64, 20, {7, s}, 0x41, d);
     }},
    {"ClearBuffer", [](auto d, auto) { ClearBuffer(d); }},
};

void PrintTo(const Drawing& drawing, std::ostream* out) { *out << drawing.name; }

// EngineTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class EngineOnTheDisplay : public EngineTest, public ::testing::WithParamInterface<Drawing> {};

TEST_P(EngineOnTheDisplay, DrawsTheSameBytesAsIntoABuffer) {
    FillPattern(first, 1);
    // The destinations must start equal because AddTriangle's result depends on the bytes already
    // there.
    FillPattern(VisibleScreen, 1);
    FillPattern(third, 2);
    GetParam().draw(first, third);
    // The clock is read after the buffer run, so the increase checked below belongs to the display
    // run alone. Contents reads the display's bytes directly, without the bus.
    const uint64_t before = machine.Now();
    GetParam().draw(VisibleScreen, third);
    EXPECT_EQ(Contents(VisibleScreen), Contents(first));
    EXPECT_GT(machine.Now(), before);  // the bus was charged
}

TEST_P(EngineOnTheDisplay, ReadsTheDisplayAsASource) {
    FillPattern(first, 1);
    FillPattern(second, 1);
    FillPattern(third, 2);
    FillPattern(VisibleScreen, 2);
    GetParam().draw(first, third);
    GetParam().draw(second, VisibleScreen);
    EXPECT_EQ(Contents(second), Contents(first));
    // Serving as a source must leave the display unchanged, and third still holds the same
    // pattern.
    EXPECT_EQ(Contents(VisibleScreen), Contents(third));
}

INSTANTIATE_TEST_SUITE_P(Operations, EngineOnTheDisplay, ::testing::ValuesIn(drawings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
