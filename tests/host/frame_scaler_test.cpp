// The recorder's picture: every mode scaled with nearest-neighbour sampling to
// fill the 4:3 frame, black around it in a frame of another shape.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/host/picture/frame_scaler.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/host/front/window.h"

namespace {

// A picture whose every pixel index differs from its neighbours', and a DAC
// that gives each index its own colour.
pc::DisplaySnapshot Pattern(int width, int height) {
    pc::DisplaySnapshot frame;
    frame.kind = pc::DisplaySnapshot::Kind::Graphics;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) frame.pixels.push_back(uint8_t(x * 7 + y * 13 + 1));
    }
    for (int i = 0; i < 256; ++i) {
        frame.dac[size_t(i) * 3] = uint8_t(i & 63);
        frame.dac[size_t(i) * 3 + 1] = uint8_t((i >> 2) & 63);
        frame.dac[size_t(i) * 3 + 2] = uint8_t(((i >> 6) | (i << 2)) & 63);
    }
    return frame;
}

uint32_t Colour(const pc::DisplaySnapshot& frame, int x, int y) {
    const uint8_t* rgb = &frame.dac[size_t(frame.pixels[size_t(y) * frame.width + x]) * 3];
    return uint32_t(host::Expand6To8(rgb[0])) << 16 | uint32_t(host::Expand6To8(rgb[1])) << 8 |
           host::Expand6To8(rgb[2]);
}

struct Case {
    int sourceWidth, sourceHeight, width, height;
    int pictureX, pictureY, pictureWidth, pictureHeight;  // where the picture must land
};

// Every displayed mode, at the default size and in frames of other shapes.
constexpr Case Cases[] = {
    {320, 200, 1440, 1080, 0, 0, 1440, 1080},  // mode 13h
    {360, 480, 1440, 1080, 0, 0, 1440, 1080},  // the planar mode
    {256, 256, 1440, 1080, 0, 0, 1440, 1080},  // the 256x256 mode
    {720, 400, 1440, 1080, 0, 0, 1440, 1080},  // text mode
    {320, 200, 640, 480, 0, 0, 640, 480},      // smaller than a mode's width
    {320, 200, 1920, 1080, 240, 0, 1440, 1080},  // a wide frame: black at the sides
    {720, 400, 720, 720, 0, 90, 720, 540},       // a square frame: black above and below
    // Whole multiples of the width, drawn by repeating pixels: the window at 3x,
    // and 4x with black above and below, and at the sides.
    {320, 200, 960, 720, 0, 0, 960, 720},
    {320, 200, 1280, 1024, 0, 32, 1280, 960},
    {320, 200, 1600, 900, 200, 0, 1200, 900},
};

TEST(FrameScaler, EveryModeFillsTheFourByThreePictureByNearestNeighbour) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " in " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const pc::DisplaySnapshot frame = Pattern(c.sourceWidth, c.sourceHeight);
        host::FrameScaler scaler(c.width, c.height);
        std::vector<uint32_t> out(size_t(c.width) * c.height, 0xFFFFFFFFu);
        scaler.ToBgr0(frame, reinterpret_cast<uint8_t*>(out.data()), c.width * 4);
        // How often each source column and row shows: every one, all about as often.
        std::map<int, int> columnRuns, rowRuns;
        int mismatches = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const uint32_t got = out[size_t(y) * c.width + x];
                const int px = x - c.pictureX, py = y - c.pictureY;
                uint32_t want = 0;
                if (px >= 0 && px < c.pictureWidth && py >= 0 && py < c.pictureHeight) {
                    // The source pixel under the output pixel's centre.
                    const int sx = int(std::floor((px + 0.5) * c.sourceWidth / c.pictureWidth));
                    const int sy = int(std::floor((py + 0.5) * c.sourceHeight / c.pictureHeight));
                    want = Colour(frame, sx, sy);
                    if (py == 0) ++columnRuns[sx];
                    if (px == 0) ++rowRuns[sy];
                }
                if (got != want && ++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(int(columnRuns.size()), std::min(c.sourceWidth, c.pictureWidth));
        EXPECT_EQ(int(rowRuns.size()), std::min(c.sourceHeight, c.pictureHeight));
    }
}

// The H.264 path: its luma is the BT.709 brightness of the RGB picture, its
// chroma that of a pixel of its 2x2 block.
TEST(FrameScaler, TheYuvPictureIsTheRgbPictureInBt709) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " in " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const pc::DisplaySnapshot frame = Pattern(c.sourceWidth, c.sourceHeight);
        host::FrameScaler scaler(c.width, c.height);
        std::vector<uint32_t> rgb(size_t(c.width) * c.height);
        scaler.ToBgr0(frame, reinterpret_cast<uint8_t*>(rgb.data()), c.width * 4);
        std::vector<uint8_t> y(size_t(c.width) * c.height), cb(y.size() / 4), cr(y.size() / 4);
        uint8_t* const planes[3] = {y.data(), cb.data(), cr.data()};
        const int strides[3] = {c.width, c.width / 2, c.width / 2};
        scaler.ToYuv420(frame, planes, strides);
        const auto luma = [](uint32_t p) {
            return 16 + 219 * (0.2126 * (p >> 16) + 0.7152 * ((p >> 8) & 255) + 0.0722 * (p & 255)) / 255;
        };
        const auto blue = [&](uint32_t p) { return 128 + 224 * (((p & 255) - (luma(p) - 16) * 255 / 219) / 255) / 1.8556; };
        int mismatches = 0;
        for (int row = 0; row < c.height; ++row) {
            for (int x = 0; x < c.width; ++x) {
                const uint32_t p = rgb[size_t(row) * c.width + x];
                if (std::abs(y[size_t(row) * c.width + x] - luma(p)) > 0.51 && ++mismatches < 5) {
                    ADD_FAILURE() << "luma at " << x << "," << row;
                }
            }
        }
        for (int row = 0; row < c.height / 2; ++row) {
            for (int x = 0; x < c.width / 2; ++x) {
                const double got = cb[size_t(row) * (c.width / 2) + x];
                bool near = false;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t p = rgb[size_t(row * 2 + k / 2) * c.width + x * 2 + k % 2];
                    near = near || std::abs(got - blue(p)) <= 0.51;
                }
                if (!near && ++mismatches < 5) ADD_FAILURE() << "chroma at " << x << "," << row;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace

namespace {

// One colour index everywhere but `bright` pixels of another.
pc::DisplaySnapshot Plain(int width, int height, uint8_t grey) {
    pc::DisplaySnapshot frame;
    frame.kind = pc::DisplaySnapshot::Kind::Graphics;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(size_t(width) * size_t(height), 1);
    frame.dac[3] = frame.dac[4] = frame.dac[5] = grey;
    frame.dac[6] = frame.dac[7] = frame.dac[8] = 63;  // index 2: white
    return frame;
}

// The CRT look: one scan line per line of the mode, darker between lines,
// never brighter than the picture where nothing is bright; light around a
// bright pixel; black around the 4:3 picture.
TEST(FrameScaler, TheCrtLookHasAScanLinePerLineOfTheModeAndAGlow) {
    struct Size {
        int sourceWidth, sourceHeight, width, height;
    };
    for (const Size& s : {Size{320, 200, 960, 720}, Size{360, 480, 1440, 1080}, Size{256, 256, 1280, 720}}) {
        SCOPED_TRACE(std::to_string(s.sourceWidth) + "x" + std::to_string(s.sourceHeight));
        const pc::DisplaySnapshot grey = Plain(s.sourceWidth, s.sourceHeight, 32);
        host::FrameScaler scaler(s.width, s.height, true);
        std::vector<uint32_t> out(size_t(s.width) * size_t(s.height));
        scaler.ToBgr0(grey, reinterpret_cast<uint8_t*>(out.data()), s.width * 4);
        const host::Rectangle picture = host::FourByThree(s.width, s.height);
        const uint32_t full = host::Expand6To8(32);
        // Down the middle column: each row is as bright as where it falls
        // within its line of the mode, brightest at the line's middle.
        int middles = 0, edges = 0;
        for (int y = picture.y; y < picture.y + picture.height; ++y) {
            const uint32_t value = out[size_t(y) * s.width + size_t(s.width / 2)] & 0xFF;
            const double at = (y - picture.y + 0.5) * s.sourceHeight / picture.height;
            const double fromMiddle = std::abs(at - std::floor(at) - 0.5) * 2;
            EXPECT_LE(value, full) << "row " << y;
            if (fromMiddle < 0.2) {
                ++middles;
                EXPECT_GE(value, full * 95 / 100) << "row " << y;
            } else if (fromMiddle > 0.8) {
                ++edges;
                EXPECT_LE(value, full * 70 / 100) << "row " << y;
            }
        }
        EXPECT_GT(middles, s.sourceHeight / 8);
        EXPECT_GT(edges, s.sourceHeight / 8);
        if (picture.x > 0) {
            EXPECT_EQ(out[size_t(s.height / 2) * s.width], 0u);
        }
    }

    // One white pixel in the middle of a black mode 13h picture lights its surroundings.
    pc::DisplaySnapshot dark = Plain(320, 200, 0);
    dark.pixels[size_t(100) * 320 + 160] = 2;
    host::FrameScaler scaler(960, 720, true);
    std::vector<uint32_t> out(size_t(960) * 720);
    scaler.ToBgr0(dark, reinterpret_cast<uint8_t*>(out.data()), 960 * 4);
    const auto at = [&](int x, int y) { return out[size_t(y) * 960 + size_t(x)] & 0xFF; };
    // Row 361 is the middle of line 100 (output rows 360 to 363).
    EXPECT_GT(at(481, 361), 240u);     // the pixel itself
    EXPECT_GT(at(481 + 6, 361), 0u);   // two source pixels to its right: its glow
    EXPECT_EQ(at(481 + 30, 361), 0u);  // ten to its right: dark
}

}  // namespace
