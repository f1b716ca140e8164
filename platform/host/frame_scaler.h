// Nearest-neighbour scaling of a displayed frame into a video frame of any
// size: the picture fills the largest 4:3 rectangle centred in the frame, as
// every mode fills a monitor, with black around it; or, for a video whose
// pixels are not square, the whole frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/vga.h"

namespace host {

// The source pixel that output pixel `at` of a run of `outputLength` pixels
// shows, for a source of `sourceLength` pixels: the one under its centre.
constexpr int NearestSource(int at, int outputLength, int sourceLength) {
    return int((int64_t(at) * 2 + 1) * sourceLength / (int64_t(outputLength) * 2));
}

class FrameScaler {
public:
    FrameScaler(int width, int height);
    // The picture fills the whole frame (the video's pixel shape makes it 4:3).
    static FrameScaler Filling(int width, int height);

    // 32-bit pixels, bytes blue, green, red, 0 (FFmpeg's bgr0).
    void ToBgr0(const pc::DisplaySnapshot& frame, uint8_t* out, int stride);
    // 8-bit planes Y, Cb, Cr (BT.709, limited range), the last two at half
    // width and height; each chroma sample is the source pixel under the
    // centre of its 2x2 block.
    void ToYuv420(const pc::DisplaySnapshot& frame, uint8_t* const planes[3], const int strides[3]);

private:
    // The source column (or row) of each output column (row); -1 outside the picture.
    struct Map {
        int sourceWidth = 0, sourceHeight = 0;
        std::vector<int> columns, rows;
    };
    const Map& MapFor(int sourceWidth, int sourceHeight, bool chroma);
    template <typename Pixel>
    static void Scale(const pc::DisplaySnapshot& frame, const Map& map, const std::array<Pixel, 256>& palette,
                      Pixel black, uint8_t* out, int stride);

    int width_, height_;
    bool filling_ = false;
    Map luma_, chroma_;
};

}  // namespace host
