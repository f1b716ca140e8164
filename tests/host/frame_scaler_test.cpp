// The recorder's picture: every mode scaled with nearest-neighbour sampling to
// fill the 4:3 frame, black around it in a frame of another shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/host/picture/frame_scaler.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/host/front/window.h"

namespace {

// A picture whose every pixel index differs from its neighbours', and a DAC
// that gives each index its own colour.
pc::DisplayFrame Pattern(int width, int height) {
    pc::DisplayFrame frame;
    frame.kind = pc::DisplayFrame::Kind::Graphics;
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

uint32_t Colour(const pc::DisplayFrame& frame, int x, int y) {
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
        const pc::DisplayFrame frame = Pattern(c.sourceWidth, c.sourceHeight);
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
        const pc::DisplayFrame frame = Pattern(c.sourceWidth, c.sourceHeight);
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
pc::DisplayFrame Plain(int width, int height, uint8_t grey) {
    pc::DisplayFrame frame;
    frame.kind = pc::DisplayFrame::Kind::Graphics;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(size_t(width) * size_t(height), 1);
    frame.dac[3] = frame.dac[4] = frame.dac[5] = grey;
    frame.dac[6] = frame.dac[7] = frame.dac[8] = 63;  // index 2: white
    return frame;
}

// The CRT look: one scan line per line of the mode, each line the same whole
// number of rows with one darkest row, the dark rows evenly spaced (a line of
// 2.4 or 3.6 rows would beat into a pattern); the picture letterboxed to the
// height the lines divide, black around it; never brighter than the picture
// where nothing is bright. Where a line would get fewer than two rows, the
// whole 4:3 picture without scan lines.
TEST(FrameScaler, TheCrtLookHasEvenScanLinesAndAGlow) {
    struct Size {
        int sourceWidth, sourceHeight, width, height;
        bool filling;
        host::Rectangle picture;  // where the picture must land
        int rowsPerLine;          // 1: no scan lines
    };
    const Size sizes[] = {
        {320, 200, 720, 480, true, {60, 40, 600, 400}, 2},  // the .mkv's frame
        {320, 200, 960, 720, false, {80, 60, 800, 600}, 3},  // the window at 3x
        {320, 200, 1440, 1080, false, {53, 40, 1333, 1000}, 5},
        {360, 480, 1440, 1080, false, {80, 60, 1280, 960}, 2},
        {256, 256, 1280, 720, false, {299, 104, 682, 512}, 2},
        {360, 480, 960, 720, false, {0, 0, 960, 720}, 1},
        {256, 256, 720, 480, true, {0, 0, 720, 480}, 1},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.sourceWidth) + "x" + std::to_string(s.sourceHeight) + " in " +
                     std::to_string(s.width) + "x" + std::to_string(s.height));
        const pc::DisplayFrame grey = Plain(s.sourceWidth, s.sourceHeight, 32);
        host::FrameScaler scaler = s.filling ? host::FrameScaler::Filling(s.width, s.height, true)
                                             : host::FrameScaler(s.width, s.height, true);
        std::vector<uint32_t> out(size_t(s.width) * size_t(s.height), 0xFFFFFFFFu);
        scaler.ToBgr0(grey, reinterpret_cast<uint8_t*>(out.data()), s.width * 4);
        const host::Rectangle& p = s.picture;
        const uint32_t full = host::Expand6To8(32);
        // Black around the picture; within it each row one grey, at most the picture's own.
        std::vector<uint32_t> rows;
        int wrong = 0;
        for (int y = 0; y < s.height; ++y) {
            const bool inRows = y >= p.y && y < p.y + p.height;
            const uint32_t shown = out[size_t(y) * s.width + size_t(p.x + p.width / 2)];
            if (inRows) rows.push_back(shown & 0xFF);
            for (int x = 0; x < s.width; ++x) {
                const bool inside = inRows && x >= p.x && x < p.x + p.width;
                const uint32_t want = inside ? shown : 0;
                if (out[size_t(y) * s.width + size_t(x)] != want && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
            if (inRows) {
                EXPECT_EQ(shown, (shown & 0xFF) * 0x010101u) << "row " << y;
                EXPECT_LE(shown & 0xFF, full) << "row " << y;
            }
        }
        EXPECT_EQ(wrong, 0);
        const uint32_t darkest = *std::min_element(rows.begin(), rows.end());
        const uint32_t brightest = *std::max_element(rows.begin(), rows.end());
        if (s.rowsPerLine == 1) {
            EXPECT_EQ(darkest, full);
            EXPECT_EQ(brightest, full);
            continue;
        }
        EXPECT_GE(brightest, full * 95 / 100);
        EXPECT_LE(darkest, full * 70 / 100);
        // The same profile on every line, and its darkest row once a line.
        for (size_t y = size_t(s.rowsPerLine); y < rows.size(); ++y) {
            EXPECT_EQ(rows[y], rows[y - size_t(s.rowsPerLine)]) << "row " << y;
        }
        std::vector<int> darkRows;
        for (size_t y = 0; y < rows.size(); ++y) {
            if (rows[y] == darkest) darkRows.push_back(int(y));
        }
        EXPECT_EQ(int(darkRows.size()), s.sourceHeight);
        for (size_t k = 1; k < darkRows.size(); ++k) {
            EXPECT_EQ(darkRows[k] - darkRows[k - 1], s.rowsPerLine) << "dark rows " << darkRows[k - 1] << ", " << darkRows[k];
        }
    }

    // One white pixel in the middle of a black mode 13h picture lights its surroundings.
    pc::DisplayFrame dark = Plain(320, 200, 0);
    dark.pixels[size_t(100) * 320 + 160] = 2;
    host::FrameScaler scaler(960, 720, true);
    std::vector<uint32_t> out(size_t(960) * 720);
    scaler.ToBgr0(dark, reinterpret_cast<uint8_t*>(out.data()), 960 * 4);
    const auto at = [&](int x, int y) { return out[size_t(y) * 960 + size_t(x)] & 0xFF; };
    // Line 100 is output rows 360 to 362 (row 361 near its middle), column
    // 160 output columns 480 to 482.
    EXPECT_GT(at(481, 361), 230u);     // the pixel itself
    EXPECT_GT(at(481 + 5, 361), 0u);   // two source pixels to its right: its glow
    EXPECT_EQ(at(481 + 25, 361), 0u);  // ten to its right: dark
}

}  // namespace
