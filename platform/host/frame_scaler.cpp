/*
 * Scales a palette-indexed frame to the output size given at construction, as BGR0 or as planar
 * YUV 4:2:0. Each conversion first turns the 256 DAC entries into output values, then Scale looks
 * pixels up through a Map of source columns and rows. MapFor caches one map for luma and one for
 * chroma in the object, so conversions change the scaler and must not run on it concurrently.
 */
#include "platform/host/frame_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/snapshots.h"
#include "platform/host/window.h"

namespace host {

namespace {

struct Yuv {
    uint8_t y, cb, cr;
};

uint8_t ClampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// BT.709 in limited range, from 8-bit R'G'B'.
Yuv ToYuv(uint8_t r, uint8_t g, uint8_t b) {
    // White gives y = 1 and no colour difference, so 235, 128, 128; black gives 16, 128, 128.
    const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    const double cb = (b / 255.0 - y) / 1.8556;
    const double cr = (r / 255.0 - y) / 1.5748;
    return {ClampByte(16 + 219 * y), ClampByte(128 + 224 * cb), ClampByte(128 + 224 * cr)};
}

}  // namespace

FrameScaler::FrameScaler(int width, int height) : width_(width), height_(height) {}

FrameScaler FrameScaler::Filling(int width, int height) {
    FrameScaler scaler(width, height);
    scaler.filling_ = true;
    return scaler;
}

const FrameScaler::Map& FrameScaler::MapFor(int sourceWidth, int sourceHeight, bool chroma) {
    Map& map = chroma ? chroma_ : luma_;
    // The output size and filling_ are not part of this test, so they must be settled before the
    // first conversion, as Filling does.
    if (map.sourceWidth == sourceWidth && map.sourceHeight == sourceHeight && !map.columns.empty()) return map;
    map.sourceWidth = sourceWidth;
    map.sourceHeight = sourceHeight;
    const Rectangle picture = filling_ ? Rectangle{0, 0, width_, height_} : FourByThree(width_, height_);
    // A chroma sample stands for the 2x2 block of luma pixels it covers, and
    // shows the source pixel under that block's centre.
    const int step = chroma ? 2 : 1;
    const auto build = [&](std::vector<int>& out, int length, int origin, int extent, int source) {
        // -1 marks output outside the picture, which Scale paints black. An odd length rounds down
        // for chroma: 5 luma columns give 2 samples.
        out.assign(size_t(length / step), -1);
        for (int i = 0; i < length / step; ++i) {
            if (!chroma) {
                const int at = i - origin;
                if (at >= 0 && at < extent) out[size_t(i)] = NearestSource(at, extent, source);
                continue;
            }
            // Block i covers luma pixels 2i and 2i + 1, whose shared edge is at 2i + 1. With
            // origin 0, extent 640 and source 320, sample 10 has centre 21 and shows source pixel
            // 10.
            const int centre = 2 * i + 1 - origin;
            if (centre >= 0 && centre <= extent) {
                // A centre exactly on the far edge would give `source`, one past the end; the min
                // brings it back to the last pixel.
                out[size_t(i)] = std::min(int(int64_t(centre) * source / extent), source - 1);
            }
        }
    };
    build(map.columns, width_, picture.x, picture.width, sourceWidth);
    build(map.rows, height_, picture.y, picture.height, sourceHeight);
    return map;
}

// `stride` counts bytes, not pixels, and must hold at least one full row of Pixel.
template <typename Pixel>
void FrameScaler::Scale(const pc::DisplaySnapshot& frame, const Map& map, const std::array<Pixel, 256>& palette,
                        Pixel black, uint8_t* out, int stride) {
    const size_t width = map.columns.size();
    // -2 matches no map entry, not even the -1 of a black row, so the first row is always drawn
    // and `previous` is set before any copy.
    int previousRow = -2;
    uint8_t* previous = nullptr;
    for (size_t y = 0; y < map.rows.size(); ++y, out += stride) {
        const int row = map.rows[y];
        // Rows of the picture repeat several times: copy the one before.
        if (row == previousRow) {
            std::memcpy(out, previous, width * sizeof(Pixel));
            continue;
        }
        Pixel* pixels = reinterpret_cast<Pixel*>(out);
        if (row < 0) {
            std::fill(pixels, pixels + width, black);
        } else {
            const uint8_t* source = frame.pixels.data() + size_t(row) * size_t(frame.width);
            for (size_t x = 0; x < width; ++x) {
                const int column = map.columns[x];
                pixels[x] = column < 0 ? black : palette[source[column]];
            }
        }
        previousRow = row;
        previous = out;
    }
}

void FrameScaler::ToBgr0(const pc::DisplaySnapshot& frame, uint8_t* out, int stride) {
    std::array<uint32_t, 256> palette;
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i)] = uint32_t(Expand6To8(frame.dac[size_t(i) * 3])) << 16 |
                             uint32_t(Expand6To8(frame.dac[size_t(i) * 3 + 1])) << 8 |
                             Expand6To8(frame.dac[size_t(i) * 3 + 2]);
    }
    // Little-endian: the bytes of 0x00RRGGBB are blue, green, red, 0.
    Scale<uint32_t>(frame, MapFor(frame.width, frame.height, false), palette, 0, out, stride);
}

// The bars use 16 for luma and 128 for chroma, the values ToYuv gives for black. Both chroma
// planes share one map, stored apart from the luma map.
void FrameScaler::ToYuv420(const pc::DisplaySnapshot& frame, uint8_t* const planes[3], const int strides[3]) {
    std::array<uint8_t, 256> y, cb, cr;
    for (size_t i = 0; i < 256; ++i) {
        const Yuv c = ToYuv(Expand6To8(frame.dac[i * 3]), Expand6To8(frame.dac[i * 3 + 1]),
                            Expand6To8(frame.dac[i * 3 + 2]));
        y[i] = c.y;
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    Scale<uint8_t>(frame, MapFor(frame.width, frame.height, false), y, 16, planes[0], strides[0]);
    const Map& half = MapFor(frame.width, frame.height, true);
    Scale<uint8_t>(frame, half, cb, 128, planes[1], strides[1]);
    Scale<uint8_t>(frame, half, cr, 128, planes[2], strides[2]);
}

}  // namespace host
