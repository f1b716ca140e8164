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
    void ToBgr0(const pc::DisplayFrame& frame, uint8_t* out, int stride);
    // 8-bit planes Y, Cb, Cr (BT.709, limited range), the last two at half
    // width and height; each chroma sample is the source pixel under the
    // centre of its 2x2 block.
    void ToYuv420(const pc::DisplayFrame& frame, uint8_t* const planes[3], const int strides[3]);
    // As ToBgr0, drawn as a period monitor showed it: each of the mode's own
    // lines a scan line, brightest at its middle and darker to its edges, and
    // a soft glow around bright pixels (spread over a few source pixels).
    // Every line gets the same whole number of rows, so that the scan lines
    // are evenly spaced: the 4:3 picture shrinks to the largest height that
    // the mode's lines divide, centred, black around it. Where that would
    // leave a line fewer than two rows (no room for the dark between lines)
    // the picture is drawn at its full size without scan lines.
    void ToBgr0Crt(const pc::DisplayFrame& frame, uint8_t* out, int stride);
    // 8-bit DAC indices, and the DAC as 256 words 0xFFRRGGBB (FFmpeg's pal8).
    void ToPal8(const pc::DisplayFrame& frame, uint8_t* out, int stride, uint32_t* palette);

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
    // The map of `picture` within the frame.
    void BuildMap(Map& map, const Rectangle& picture, int sourceWidth, int sourceHeight, bool chroma) const;
    template <typename Pixel>
    static void Scale(const pc::DisplayFrame& frame, const Map& map, const std::array<Pixel, 256>& palette,
                      Pixel black, uint8_t* out, int stride);

    // Where the picture lies in the output.
    Rectangle Picture() const;
    // The CRT look's picture for a mode of `lines` lines, and how many rows
    // each line gets (1: no scan lines).
    struct ScanLines {
        Rectangle picture;
        int rowsPerLine = 1;
    };
    ScanLines ScanLinesFor(int lines) const;
    // How bright each row of a scan line of `rows` rows is drawn, out of 256.
    static std::vector<uint16_t> ScanLineProfile(int rows);
    const Map& CrtMapFor(int sourceWidth, int sourceHeight);
    void AddGlow(const pc::DisplayFrame& frame, const std::array<uint32_t, 256>& palette);
    void PlainBgr0(const pc::DisplayFrame& frame, uint8_t* out, int stride);
    // BT.709 limited range from 32-bit pixels; each chroma sample the mean of its 2x2 block.
    void Bgr0ToYuv420(const uint32_t* pixels, uint8_t* const planes[3], const int strides[3]) const;

    bool crt_ = false;
    std::vector<uint32_t> crtPicture_;
    int width_, height_;
    bool filling_ = false;
    Map luma_, chroma_, crtMap_;
    ScanLines crtLines_;
    std::vector<uint32_t> glowing_;  // the frame with its glow, at its own size
    std::vector<uint64_t> glow_, blurred_, columnSums_, scratch_;  // the glow's working space
    std::vector<uint16_t> lineProfile_;
    std::vector<uint32_t> dimmedRow_;
};

}  // namespace host
