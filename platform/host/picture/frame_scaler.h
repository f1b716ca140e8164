// Nearest-neighbour scaling of a displayed frame into a video frame of any
// size: the picture fills the largest 4:3 rectangle centred in the frame, as
// every mode fills a monitor, with black around it; or, for a video whose
// pixels are not square, the whole frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host/picture/four_by_three.h"
#include "platform/pc/vga.h"

namespace host {

// The source pixel that output pixel `at` of a run of `outputLength` pixels
// shows, for a source of `sourceLength` pixels: the one under its centre.
constexpr int NearestSource(int at, int outputLength, int sourceLength) {
    return int((int64_t(at) * 2 + 1) * sourceLength / (int64_t(outputLength) * 2));
}

class FrameScaler {
public:
    // `crt`: ToBgr0 and ToYuv420 draw as ToBgr0Crt does.
    FrameScaler(int width, int height, bool crt = false);
    // The picture fills the whole frame (the video's pixel shape makes it 4:3).
    static FrameScaler Filling(int width, int height, bool crt = false);

    // 32-bit pixels, bytes blue, green, red, 0 (FFmpeg's bgr0).
    void ToBgr0(const pc::DisplaySnapshot& frame, uint8_t* out, int stride);
    // 8-bit planes Y, Cb, Cr (BT.709, limited range), the last two at half
    // width and height; each chroma sample is the source pixel under the
    // centre of its 2x2 block.
    void ToYuv420(const pc::DisplaySnapshot& frame, uint8_t* const planes[3], const int strides[3]);
    // As ToBgr0, drawn as a period monitor showed it: each of the mode's own
    // lines a scan line, brightest at its middle and darker to its edges, and
    // a soft glow around bright pixels (spread over a few source pixels).
    void ToBgr0Crt(const pc::DisplaySnapshot& frame, uint8_t* out, int stride);
    // 8-bit DAC indices, and the DAC as 256 words 0xFFRRGGBB (FFmpeg's pal8).
    void ToPal8(const pc::DisplaySnapshot& frame, uint8_t* out, int stride, uint32_t* palette);

private:
    // The source column (or row) of each output column (row); -1 outside the picture.
    struct Map {
        int sourceWidth = 0, sourceHeight = 0;
        std::vector<int> columns, rows;
        // The same columns as runs: source column i fills `runs[i]` output
        // pixels, one after the other from `originX` (nearest-neighbour
        // sampling never goes back), so a row is drawn by repeating each
        // source pixel instead of looking each output pixel up.
        std::vector<int> runs;
        int originX = 0;
    };
    const Map& MapFor(int sourceWidth, int sourceHeight, bool chroma);
    template <typename Pixel>
    static void Scale(const pc::DisplaySnapshot& frame, const Map& map, const std::array<Pixel, 256>& palette,
                      Pixel black, uint8_t* out, int stride);

    // Where the picture lies in the output.
    Rectangle Picture() const;
    // How bright output row y of the picture is drawn, out of 256.
    std::vector<uint16_t> ScanLineWeights(int sourceHeight) const;
    void AddGlow(const pc::DisplaySnapshot& frame, const std::array<uint32_t, 256>& palette);
    void PlainBgr0(const pc::DisplaySnapshot& frame, uint8_t* out, int stride);
    // BT.709 limited range from 32-bit pixels; each chroma sample the mean of its 2x2 block.
    void Bgr0ToYuv420(const uint32_t* pixels, uint8_t* const planes[3], const int strides[3]) const;

    bool crt_ = false;
    std::vector<uint32_t> crtPicture_;
    int width_, height_;
    bool filling_ = false;
    Map luma_, chroma_;
    std::vector<uint32_t> glowing_;  // the frame with its glow, at its own size
    std::vector<uint64_t> glow_, blurred_, columnSums_, scratch_;  // the glow's working space
    std::vector<uint16_t> weights_;
    int weightsHeight_ = 0;
    std::vector<uint32_t> dimmedRow_;
};

}  // namespace host
