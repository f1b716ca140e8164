/*
 * Enlarges or shrinks a frame of palette indices to a fixed output size, as 32-bit colour, 8-bit
 * indices or YUV 4:2:0. The plain path looks up, for an output row and column, the source pixel in
 * a cached map, and converts colours once per palette entry instead of once per pixel. The CRT
 * path first adds glow at the source's size, then enlarges with darkened line edges; its YUV form
 * is converted from that finished picture. Maps and work buffers are members reused from frame to
 * frame, so one scaler must not serve two threads at once.
 */
#include "platform/host/picture/frame_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/picture/dac_colours.h"

namespace host {

namespace {

struct Yuv {
    uint8_t y, cb, cr;
};

uint8_t ClampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// BT.709 in limited range, from 8-bit R'G'B'.
Yuv ToYuv(uint8_t r, uint8_t g, uint8_t b) {
    // Luma spans 16 to 235 and chroma 16 to 240 around 128. White gives y = 1 and so (235, 128,
    // 128); full blue gives y = 0.0722 and cb = 0.5, stored as 128 + 112 = 240.
    const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    const double cb = (b / 255.0 - y) / 1.8556;
    const double cr = (r / 255.0 - y) / 1.5748;
    return {ClampByte(16 + 219 * y), ClampByte(128 + 224 * cb), ClampByte(128 + 224 * cr)};
}

}  // namespace

Rectangle FourByThree(int width, int height) {
    Rectangle r{0, 0, width, height};
    // Cross-multiplied in 64 bits, so neither rounding nor overflow decides the shape. 1920x1080
    // compares 5760 with 4320 and is too wide: the picture is 1440 wide at x = 240. 1280x1024
    // compares 3840 with 4096: the picture is 960 high at y = 32.
    if (int64_t(width) * 3 > int64_t(height) * 4) {
        r.width = int(int64_t(height) * 4 / 3);
        r.x = (width - r.width) / 2;
    } else {
        r.height = int(int64_t(width) * 3 / 4);
        r.y = (height - r.height) / 2;
    }
    return r;
}

FrameScaler::FrameScaler(int width, int height, bool crt) : crt_(crt), width_(width), height_(height) {}

FrameScaler FrameScaler::Filling(int width, int height, bool crt) {
    FrameScaler scaler(width, height, crt);
    scaler.filling_ = true;
    return scaler;
}

Rectangle FrameScaler::Picture() const {
    return filling_ ? Rectangle{0, 0, width_, height_} : FourByThree(width_, height_);
}

// The source size is enough of a key because the output size and filling_ are settled before the
// first map is built. Luma and chroma have separate maps, so ToYuv420 can use both in one frame
// without rebuilding either. The reference is to a member, which a later call with another source
// size overwrites.
const FrameScaler::Map& FrameScaler::MapFor(int sourceWidth, int sourceHeight, bool chroma) {
    Map& map = chroma ? chroma_ : luma_;
    if (map.sourceWidth == sourceWidth && map.sourceHeight == sourceHeight && !map.columns.empty()) return map;
    BuildMap(map, Picture(), sourceWidth, sourceHeight, chroma);
    return map;
}

const FrameScaler::Map& FrameScaler::CrtMapFor(int sourceWidth, int sourceHeight) {
    Map& map = crtMap_;
    if (map.sourceWidth == sourceWidth && map.sourceHeight == sourceHeight && !map.columns.empty()) return map;
    // The line layout and the profile depend on the source height, so they are renewed together
    // with the map. ToBgr0Crt may read them only after this method has run for its frame.
    crtLines_ = ScanLinesFor(sourceHeight);
    lineProfile_ = ScanLineProfile(crtLines_.rowsPerLine);
    BuildMap(map, crtLines_.picture, sourceWidth, sourceHeight, false);
    return map;
}

void FrameScaler::BuildMap(Map& map, const Rectangle& picture, int sourceWidth, int sourceHeight, bool chroma) const {
    map.sourceWidth = sourceWidth;
    map.sourceHeight = sourceHeight;
    // A chroma sample stands for the 2x2 block of luma pixels it covers, and
    // shows the source pixel under that block's centre.
    const int step = chroma ? 2 : 1;
    const auto build = [&](std::vector<int>& out, int length, int origin, int extent, int source) {
        // Entries left at -1 lie outside the picture and are painted black.
        out.assign(size_t(length / step), -1);
        for (int i = 0; i < length / step; ++i) {
            if (!chroma) {
                const int at = i - origin;
                if (at >= 0 && at < extent) out[size_t(i)] = NearestSource(at, extent, source);
                continue;
            }
            // Chroma sample i covers luma pixels 2i and 2i + 1, whose common edge is at 2i + 1.
            // With the picture at x = 240, sample 119 has centre -1 and is border, while sample
            // 120 has centre 1 and is the first inside. A centre equal to the extent would give
            // one source pixel too many, hence the min.
            const int centre = 2 * i + 1 - origin;
            if (centre >= 0 && centre <= extent) {
                out[size_t(i)] = std::min(int(int64_t(centre) * source / extent), source - 1);
            }
        }
    };
    build(map.columns, width_, picture.x, picture.width, sourceWidth);
    build(map.rows, height_, picture.y, picture.height, sourceHeight);
    map.runs.clear();
    if (!chroma) {
        // Counts how many output columns show a source column, so that Scale can fill whole spans.
        // A picture 1440 wide from 320 columns has 4.5 on average; when shrinking, a count may be
        // 0 and that column is skipped. This relies on the column map never running backwards.
        // Chroma maps keep runs empty, which sends Scale to its column-by-column branch.
        map.runs.assign(size_t(sourceWidth), 0);
        for (const int column : map.columns) {
            if (column >= 0) ++map.runs[size_t(column)];
        }
    }
    map.originX = picture.x;
}

// The stride is in bytes, while the width counts pixels. The output must be aligned for Pixel and
// readable too, since repeated rows are copied from it.
template <typename Pixel>
void FrameScaler::Scale(const pc::DisplayFrame& frame, const Map& map, const std::array<Pixel, 256>& palette,
                        Pixel black, uint8_t* out, int stride) {
    const size_t width = map.columns.size();
    // Border rows are -1, so -2 matches nothing and the first row is drawn before anything can be
    // copied.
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
        } else if (!map.runs.empty()) {
            const uint8_t* source = frame.pixels.data() + size_t(row) * size_t(frame.width);
            // Left border, the source pixels' spans, then whatever remains as right border; the
            // origin and the runs together never exceed the width.
            Pixel* at = std::fill_n(pixels, map.originX, black);
            for (int x = 0; x < frame.width; ++x) at = std::fill_n(at, map.runs[size_t(x)], palette[source[x]]);
            std::fill(at, pixels + width, black);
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

void FrameScaler::ToBgr0(const pc::DisplayFrame& frame, uint8_t* out, int stride) {
    if (crt_) {
        ToBgr0Crt(frame, out, stride);
        return;
    }
    PlainBgr0(frame, out, stride);
}

void FrameScaler::PlainBgr0(const pc::DisplayFrame& frame, uint8_t* out, int stride) {
    const std::array<uint32_t, 256> palette = RgbOf(frame.dac);
    // Little-endian: the bytes of 0x00RRGGBB are blue, green, red, 0.
    Scale<uint32_t>(frame, MapFor(frame.width, frame.height, false), palette, 0, out, stride);
}

// The indices pass through unchanged and the caller gets the 256 colours in `palette`. crt_ is not
// consulted: glow and dimmed lines make colours that the palette does not hold.
void FrameScaler::ToPal8(const pc::DisplayFrame& frame, uint8_t* out, int stride, uint32_t* palette) {
    const std::array<uint32_t, 256> rgb = RgbOf(frame.dac);
    std::array<uint8_t, 256> identity;
    for (int i = 0; i < 256; ++i) {
        identity[size_t(i)] = uint8_t(i);
        palette[i] = 0xFF000000u | rgb[size_t(i)];
    }
    Scale<uint8_t>(frame, MapFor(frame.width, frame.height, false), identity, 0, out, stride);
}

void FrameScaler::ToYuv420(const pc::DisplayFrame& frame, uint8_t* const planes[3], const int strides[3]) {
    if (crt_) {
        crtPicture_.resize(size_t(width_) * size_t(height_));
        // Glow and line shading give colours outside the palette, so this path converts real
        // pixels. The picture is packed without padding, as Bgr0ToYuv420 steps through it by
        // width_.
        ToBgr0Crt(frame, reinterpret_cast<uint8_t*>(crtPicture_.data()), width_ * 4);
        Bgr0ToYuv420(crtPicture_.data(), planes, strides);
        return;
    }
    std::array<uint8_t, 256> y, cb, cr;
    for (size_t i = 0; i < 256; ++i) {
        const Rgb rgb = RgbAt(frame.dac, i);
        const Yuv c = ToYuv(rgb.red, rgb.green, rgb.blue);
        y[i] = c.y;
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    // Black in limited range is luma 16 with both chromas at 128; zeros in the border would not be
    // neutral.
    Scale<uint8_t>(frame, MapFor(frame.width, frame.height, false), y, 16, planes[0], strides[0]);
    const Map& half = MapFor(frame.width, frame.height, true);
    Scale<uint8_t>(frame, half, cb, 128, planes[1], strides[1]);
    Scale<uint8_t>(frame, half, cr, 128, planes[2], strides[2]);
}

namespace {

// The glow: what a pixel's brightness has above this (of 255) spreads, at
// this share, over a box of (2 * GlowRadius + 1) blocks of 2x2 source pixels
// each way.
constexpr int GlowThreshold = 140;
constexpr uint32_t GlowShare = 160;  // of 256
constexpr int GlowRadius = 1;
// Four pixels a block times nine blocks makes 36, so GlowScale is 160 * 65536 / (36 * 256), cut to
// 1137.
constexpr uint64_t GlowDivisor = 4 * (2 * GlowRadius + 1) * (2 * GlowRadius + 1);
// A box's sum times this, over 65536, is its mean times the share.
constexpr uint64_t GlowScale = GlowShare * 65536 / (GlowDivisor * 256);
// A scan line's edges are this much darker than its middle (of 256).
constexpr int ScanLineDepth = 150;

// The glow's three channels side by side in one word, 21 bits each: the
// blur adds and subtracts all three at once without their meeting.
constexpr int ChannelBits = 21;
// A box sum is at most 36 * 255 = 9180 a channel, far below 2^21, so no carry reaches the
// neighbouring channel.
constexpr uint64_t ChannelMask = (uint64_t(1) << ChannelBits) - 1;
constexpr uint64_t Packed(uint32_t r, uint32_t g, uint32_t b) {
    return uint64_t(r) << (2 * ChannelBits) | uint64_t(g) << ChannelBits | b;
}

// Red and blue share one multiplication, being 16 bits apart. The weight must not exceed 256: 255
// * 256 still fits in 16 bits, so blue cannot run into red. The masks drop the fractions. Weight
// 256 keeps the colour; weight 106 turns 200 into 82.
uint32_t Dimmed(uint32_t pixel, uint32_t weight) {
    const uint32_t redBlue = ((pixel & 0xFF00FFu) * weight >> 8) & 0xFF00FFu;
    const uint32_t green = ((pixel & 0x00FF00u) * weight >> 8) & 0x00FF00u;
    return redBlue | green;
}

// Each value becomes the sum of the box of values around it (edges repeated).
void BoxSumRow(uint64_t* values, int count, std::vector<uint64_t>& scratch) {
    // The sums overwrite the row in place, yet the sliding window must still subtract original
    // values, hence the copy. With radius 1, the values 1, 2, 3 become 4, 6, 8. The count must be
    // at least 1 for the clamping to have a valid range.
    scratch.assign(values, values + count);
    uint64_t sum = 0;
    for (int i = -GlowRadius; i <= GlowRadius; ++i) sum += scratch[size_t(std::clamp(i, 0, count - 1))];
    for (int i = 0; i < count; ++i) {
        values[i] = sum;
        sum += scratch[size_t(std::min(i + GlowRadius + 1, count - 1))];
        sum -= scratch[size_t(std::max(i - GlowRadius, 0))];
    }
}

}  // namespace

void FrameScaler::Bgr0ToYuv420(const uint32_t* pixels, uint8_t* const planes[3], const int strides[3]) const {
    // The BT.709 matrix in limited range, times 256.
    const auto luma = [](int32_t r, int32_t g, int32_t b) { return uint8_t((47 * r + 157 * g + 16 * b + 128 + 16 * 256) >> 8); };
    // The luma weights add up to 220, so white gives (220 * 255 + 4224) >> 8 = 235 and black 16:
    // the result fits a byte without clamping.
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(width_);
        uint8_t* out = planes[0] + size_t(y) * size_t(strides[0]);
        for (int x = 0; x < width_; ++x) out[x] = luma(int32_t(row[x] >> 16 & 0xFF), int32_t(row[x] >> 8 & 0xFF), int32_t(row[x] & 0xFF));
    }
    for (int y = 0; y < height_ / 2; ++y) {
        const uint32_t* top = pixels + size_t(2 * y) * size_t(width_);
        const uint32_t* bottom = top + width_;
        uint8_t* cb = planes[1] + size_t(y) * size_t(strides[1]);
        uint8_t* cr = planes[2] + size_t(y) * size_t(strides[2]);
        for (int x = 0; x < width_ / 2; ++x) {
            int32_t r = 0, g = 0, b = 0;
            for (const uint32_t p : {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]}) {
                r += int32_t(p >> 16 & 0xFF);
                g += int32_t(p >> 8 & 0xFF);
                b += int32_t(p & 0xFF);
            }
            // The sums are of four pixels: a quarter of them, times 256, is a shift by 10.
            cb[x] = uint8_t(std::clamp((-26 * r - 87 * g + 112 * b + 512 + 128 * 1024) >> 10, 0, 255));
            // The weights add up to zero, so a grey gives (512 + 131072) >> 10 = 128. Full red
            // gives (114240 + 131584) >> 10 = 240.
            cr[x] = uint8_t(std::clamp((112 * r - 102 * g - 10 * b + 512 + 128 * 1024) >> 10, 0, 255));
        }
    }
}

// Shrinks the picture until its height is a whole multiple of the source lines, as lines of
// unequal thickness would show as bands. 200 lines in a 1440x1080 picture at x = 240 get 5 rows
// each: the height becomes 1000, the width 1333, the corner (293, 40). With fewer than two rows a
// line there is no room for shading, and the full picture is kept.
FrameScaler::ScanLines FrameScaler::ScanLinesFor(int lines) const {
    const Rectangle full = Picture();
    const int rows = lines > 0 ? full.height / lines : 0;
    if (rows < 2) return {full, 1};
    Rectangle picture;
    picture.height = rows * lines;
    picture.width = int(int64_t(full.width) * picture.height / full.height);
    picture.x = full.x + (full.width - picture.width) / 2;
    picture.y = full.y + (full.height - picture.height) / 2;
    return {picture, rows};
}

// A line's first row lies on its edge (the darkest, between it and the line
// above), the others towards its middle: one dark row a line, whatever the
// number of rows. The row nearest the middle is drawn at full brightness
// (with an odd number of rows, the middle falls between two).
std::vector<uint16_t> FrameScaler::ScanLineProfile(int rows) {
    std::vector<uint16_t> profile(size_t(rows), 256);
    if (rows < 2) return profile;
    // 0 at the line's middle, 1 at its edges; the nearest row's distance.
    const auto fromMiddle = [rows](int r) { return std::abs(2.0 * r / rows - 1); };
    // Distances are rescaled so that the nearest row counts as 0 and the edge as 1, then squared.
    // Four rows have distances 1, 0.5, 0, 0.5 and so weights 106, 218, 256, 218. From two rows up
    // the nearest distance is below 1, so the division is never by zero.
    const double nearest = fromMiddle(rows / 2);
    for (int r = 0; r < rows; ++r) {
        const double d = (fromMiddle(r) - nearest) / (1 - nearest);
        profile[size_t(r)] = uint16_t(256 - std::lround(ScanLineDepth * d * d));
    }
    return profile;
}

// glowing_ := the frame through the DAC, plus the blurred light of its bright
// pixels, worked out on blocks of 2x2 pixels (the glow is soft anyway).
void FrameScaler::AddGlow(const pc::DisplayFrame& frame, const std::array<uint32_t, 256>& palette) {
    // The halves round up, so an odd last column or row still has a block of its own: 321 columns
    // need 161 blocks.
    const int w = frame.width, h = frame.height, halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    std::array<uint64_t, 256> excess;
    uint64_t any = 0;
    // The part above the threshold runs from 0 at luma 140 to 256 at 255 and scales the colour
    // itself, so the glow keeps its hue. A grey of 203 gives 63 * 256 / 115 = 140, and spreads 203
    // * 140 >> 8 = 111 a channel.
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = palette[i];
        const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        const uint32_t luma = (54 * r + 183 * g + 19 * b) >> 8;
        const uint32_t above = luma > GlowThreshold ? (luma - GlowThreshold) * 256 / (255 - GlowThreshold) : 0;
        excess[i] = Packed(r * above >> 8, g * above >> 8, b * above >> 8);
    }
    glowing_.resize(size_t(w) * size_t(h));
    // Blocks are added to below, so the previous frame's light must be cleared.
    glow_.assign(size_t(halfW) * size_t(halfH), 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = frame.pixels.data() + size_t(y) * size_t(w);
        uint64_t* half = glow_.data() + size_t(y / 2) * size_t(halfW);
        for (int x = 0; x < w; ++x) half[x / 2] += excess[row[x]];
    }
    for (const uint64_t v : glow_) any |= v;
    // Without bright pixels the blur is skipped, but glowing_ must still be filled, because
    // ToBgr0Crt draws from it.
    if (any == 0) {
        for (size_t i = 0; i < glowing_.size(); ++i) glowing_[i] = palette[frame.pixels[i]];
        return;
    }
    for (int y = 0; y < halfH; ++y) BoxSumRow(glow_.data() + size_t(y) * size_t(halfW), halfW, scratch_);
    // The vertical box, row after row, with a running sum per column.
    columnSums_.assign(size_t(halfW), 0);
    blurred_.resize(glow_.size());
    const auto halfRow = [&](int y) { return glow_.data() + size_t(std::clamp(y, 0, halfH - 1)) * size_t(halfW); };
    for (int dy = -GlowRadius; dy <= GlowRadius; ++dy) {
        const uint64_t* row = halfRow(dy);
        for (int x = 0; x < halfW; ++x) columnSums_[size_t(x)] += row[x];
    }
    for (int y = 0; y < halfH; ++y) {
        // The sums are stored before the window moves down. They go to a separate buffer because
        // glow_ still has to supply the rows that leave the window.
        std::copy(columnSums_.begin(), columnSums_.end(), blurred_.begin() + std::ptrdiff_t(y) * halfW);
        const uint64_t* in = halfRow(y + GlowRadius + 1);
        const uint64_t* out = halfRow(y - GlowRadius);
        // The packed difference may borrow between channels or wrap, but unsigned arithmetic
        // cancels that once it is added to the sum, which again holds three true box sums.
        for (int x = 0; x < halfW; ++x) columnSums_[size_t(x)] += in[x] - out[x];
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = frame.pixels.data() + size_t(y) * size_t(w);
        const uint64_t* light = blurred_.data() + size_t(y / 2) * size_t(halfW);
        uint32_t* out = glowing_.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = palette[row[x]];
            const uint64_t l = light[x / 2];
            if (l == 0) {
                out[x] = c;
                continue;
            }
            // Inside a large white area the sum is 9180, and 9180 * 1137 >> 16 adds 159. The cap
            // at 255 also keeps a channel from spilling into the next when the three are joined.
            const auto add = [&](uint32_t channel, int shift) {
                const uint32_t glow = uint32_t(((l >> shift & ChannelMask) * GlowScale) >> 16);
                return std::min<uint32_t>(255, channel + glow);
            };
            out[x] = add(c >> 16 & 0xFF, 2 * ChannelBits) << 16 | add(c >> 8 & 0xFF, ChannelBits) << 8 | add(c & 0xFF, 0);
        }
    }
}

void FrameScaler::ToBgr0Crt(const pc::DisplayFrame& frame, uint8_t* out, int stride) {
    const std::array<uint32_t, 256> palette = RgbOf(frame.dac);
    // Glow is added before the lines are shaded, so the dark line edges dim the glow as well.
    AddGlow(frame, palette);
    const Map& map = CrtMapFor(frame.width, frame.height);
    const int top = crtLines_.picture.y, rowsPerLine = crtLines_.rowsPerLine;
    const size_t width = map.columns.size();
    int previousRow = -2;
    uint32_t previousWeight = 0;
    uint8_t* previous = nullptr;
    for (size_t y = 0; y < map.rows.size(); ++y, out += stride) {
        const int row = map.rows[y];
        uint32_t* pixels = reinterpret_cast<uint32_t*>(out);
        if (row < 0) {
            std::fill(pixels, pixels + width, 0u);
            continue;
        }
        // Only picture rows get here, so y - top is not negative and the remainder is the row's
        // place within its source line.
        const uint32_t weight = lineProfile_[size_t((int(y) - top) % rowsPerLine)];
        // Source row and weight must both match the last row drawn. With three rows a line the
        // weights are 106, 256, 256, so the third row is a copy of the second; without line
        // shading all repeats are copies.
        if (row == previousRow && weight == previousWeight) {
            std::memcpy(out, previous, width * sizeof(uint32_t));
            continue;
        }
        const uint32_t* glowingRow = glowing_.data() + size_t(row) * size_t(frame.width);
        // Each source pixel dimmed once, then spread over its output pixels.
        dimmedRow_.resize(size_t(frame.width));
        for (int x = 0; x < frame.width; ++x) dimmedRow_[size_t(x)] = Dimmed(glowingRow[x], weight);
        const uint32_t* source = dimmedRow_.data();
        uint32_t* at = std::fill_n(pixels, map.originX, 0u);
        for (int x = 0; x < frame.width; ++x) at = std::fill_n(at, map.runs[size_t(x)], source[x]);
        std::fill(at, pixels + width, 0u);
        previousRow = row;
        previousWeight = weight;
        previous = out;
    }
}

}  // namespace host
