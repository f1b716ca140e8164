#include "effects/smoke.h"

#include <array>

#include "demo/music_sync.h"
#include "effects/tumbling_model.h"
#include "engine/lines.h"
#include "engine/triangles.h"
#include "platform/memory.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t SmokePoints = 30;
constexpr uint16_t SmokeFaces = 24;
constexpr uint8_t SmokeColour = 63;

// A cube with four thin triangles on each face, meeting at the face's centre.
constexpr std::array<Point3, SmokePoints> SmokeShape = {{
    {-40, -40, -10}, {-40, -40, 10}, {0, -40, 0},    {40, -40, -10}, {40, -40, 10},
    {-10, -40, 40},  {10, -40, 40},  {-10, -40, -40}, {10, -40, -40}, {0, 0, -40},
    {-10, 40, -40},  {10, 40, -40},  {-40, -10, -40}, {-40, 10, -40}, {40, -10, -40},
    {40, 10, -40},   {40, 0, 0},     {40, -10, 40},  {40, 10, 40},   {0, 0, 40},
    {-40, -10, 40},  {-40, 10, 40},  {-40, 0, 0},    {-10, 40, 40},  {10, 40, 40},
    {40, 40, -10},   {40, 40, 10},   {-40, 40, -10}, {-40, 40, 10},  {0, 40, 0},
}};

constexpr std::array<Face, SmokeFaces> SmokeShapeFaces = {{
    {1, 3, 2},    {3, 4, 5},    {3, 7, 6},    {8, 9, 3},    {8, 9, 10},   {10, 12, 11},
    {13, 10, 14}, {10, 15, 16}, {4, 5, 17},   {15, 17, 16}, {17, 18, 19}, {7, 6, 20},
    {18, 20, 19}, {20, 21, 22}, {2, 1, 23},   {21, 23, 22}, {23, 13, 14}, {20, 24, 25},
    {17, 27, 26}, {23, 28, 29}, {11, 12, 30}, {30, 26, 27}, {30, 25, 24}, {28, 30, 29},
}};

// The working data of one frame: the placed points and the sorted faces.
struct SmokeWork {
    std::array<Point3, SmokePoints> placed;
    std::array<DepthEntry, SmokeFaces> depths;
};

uint8_t BlurredByte(uint8_t left, uint8_t right, uint8_t above, uint8_t below) {
    return uint8_t(uint8_t(left + right + above + below) / 4);
}

void BlurThroughFarMemory(ScreenBuffer buffer) {
    for (uint32_t o = ScreenWidth; o < FrameBytes; ++o) {
        const auto at = [&](uint32_t offset) { return platform::PeekByte(buffer, uint16_t(offset)); };
        platform::PokeByte(buffer, uint16_t(o),
                           BlurredByte(at(o - 1), at(o + 1), at(o - ScreenWidth), at(o + ScreenWidth)));
    }
}

// Steps 2 to 11 of a frame: blur, draw the outlines into the smoke, blur
// again, copy the smoke inside the faces to the frame and show it.
void SmokeFrame(TumbleAngles& angles, SmokeWork& work, ScreenBuffer smoke, ScreenBuffer frame) {
    SmokeBlur(smoke);
    PlaceModel(SmokeShape.data(), work.placed.data(), SmokePoints, angles, 175);
    SortFacesByDepth(SmokeShapeFaces.data(), SmokeFaces, work.placed.data(), work.depths.data());
    for (const DepthEntry& entry : work.depths) {
        const FaceCorners p = CornersOf(SmokeShapeFaces[entry.face - 1], work.placed.data());
        OutlineTriangle(Low16(p.a.x), Low16(p.a.y), Low16(p.b.x), Low16(p.b.y), Low16(p.c.x), Low16(p.c.y),
                        SmokeColour, smoke);
    }
    SmokeBlur(smoke);
    for (const DepthEntry& entry : work.depths) {
        const FaceCorners p = CornersOf(SmokeShapeFaces[entry.face - 1], work.placed.data());
        CopyTriangle(Low16(p.a.x), Low16(p.a.y), Low16(p.b.x), Low16(p.b.y), Low16(p.c.x), Low16(p.c.y), smoke,
                     frame);
    }
    CopyScreen(frame, VisibleScreen);
    angles.Advance(9, 9, 9);
}

}  // namespace

// In place, in memory order: a byte's left and upper neighbours are already
// blurred, its right and lower ones not yet. A row's right, upper and lower
// sums come first; the left neighbour then carries from byte to byte.
void SmokeBlur(ScreenBuffer buffer) {
    uint8_t* bytes = platform::PlainMemory(buffer);
    if (!bytes) return BlurThroughFarMemory(buffer);
    std::array<uint8_t, ScreenWidth> others{};
    uint8_t left = bytes[ScreenWidth - 1];
    for (uint32_t row = ScreenWidth; row < FrameBytes; row += ScreenWidth) {
        uint8_t* here = bytes + row;
        const uint8_t* above = here - ScreenWidth;
        const uint8_t* below = here + ScreenWidth;
        for (uint32_t x = 0; x < ScreenWidth; ++x) others[x] = uint8_t(here[x + 1] + above[x] + below[x]);
        for (uint32_t x = 0; x < ScreenWidth; ++x) {
            left = uint8_t(uint8_t(left + others[x]) / 4);
            here[x] = left;
        }
    }
}

void Smoke() {
    ScreenBuffer frame = 0, smoke = 0;
    AllocScreen(frame);
    ClearScreen(0, frame);
    AllocScreen(smoke);
    ClearScreen(0, smoke);
    // The blur of row 199 reads the row after the frame, which nothing else
    // writes: clear it too, whatever the block held before.
    platform::FillBytes(smoke, uint16_t(FrameBytes), 0, ScreenWidth);
    for (int i = 0; i < 64; ++i) SetColor(uint8_t(i), 0, uint8_t(i), uint8_t(i));
    TumbleAngles angles;
    SmokeWork work;

    do {
        if (EscapeFlag) return;
        ClearScreen(0, frame);
        SmokeFrame(angles, work, smoke, frame);
    } while (!MusicReached(40, 0));

    for (int fade = 0; fade < SmokeFadeFrames; ++fade) {
        if (EscapeFlag) return;
        ClearScreen(0, frame);
        DarkenStep();
        SmokeFrame(angles, work, smoke, frame);
    }

    BlackPalette();
    ClearScreen(0, VisibleScreen);
    FreeScreen(frame);
    FreeScreen(smoke);
    WaitForMusic({42, 0});
}
