// Plain reference forms of the rasterisers and lines: every row stepped one at
// a time from the first corner, every pixel bounds-checked and written as one
// byte. The engine's clipped and wide-store paths must give the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace reference {

using Frame = std::vector<uint8_t>;  // 65536 bytes, like a buffer
using Plot = std::function<void(int32_t x, int32_t y)>;

// Keeps the low 32 bits, as a 32-bit register would. The sum or difference is formed in 64 bits
// first, because signed 32-bit overflow is undefined in C++: 2147483647 + 1 becomes -2147483648.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Integer to 16.16 fixed point. Values outside -32768 to 32767 wrap.
inline int32_t Fixed(int32_t k) { return Wrap(int64_t(k) * 65536); }
// Nearest integer, halves toward plus infinity: 1.5 gives 2 and -1.5 gives -1. The 64-bit sum
// keeps the added half from overflowing near the top of the range.
inline int32_t Round(int32_t v) { return int32_t((int64_t(v) + 32768) >> 16); }
// Truncates toward zero, and b must not be 0. The 64-bit quotient lets INT32_MIN / -1 wrap instead
// of trapping.
inline int32_t Divide(int32_t a, int32_t b) { return Wrap(int64_t(a) / b); }
inline int32_t Sub(int32_t a, int32_t b) { return Wrap(int64_t(a) - b); }
inline int32_t Add(int32_t a, int32_t b) { return Wrap(int64_t(a) + b); }

struct P {
    int32_t x, y, a = 0, b = 0;  // a, b: colour, or source position
};

// Swaps only on a strictly greater y, so three corners on one row keep their argument order.
// Gouraud and Texture depend on that for their single-row result.
inline void SortByY(P& p1, P& p2, P& p3) {
    if (p1.y > p2.y) std::swap(p1, p2);
    if (p1.y > p3.y) std::swap(p1, p3);
    if (p2.y > p3.y) std::swap(p2, p3);
}

inline void FlatTriangle(P p1, P p2, P p3, const Plot& plot) {
    SortByY(p1, p2, p3);
    // A single row spans the smallest to the largest x of all three corners, unlike the shaded
    // forms, which use the first two. Returning here also keeps the divisor of s13 from being 0.
    if (p1.y == p3.y) {
        if (p1.y < 0 || p1.y > 199) return;
        int32_t l = std::min({p1.x, p2.x, p3.x}), r = std::max({p1.x, p2.x, p3.x});
        if (r < 0 || l > 319) return;
        for (int32_t x = std::max(l, 0); x <= std::min(r, 319); ++x) plot(x, p1.y);
        return;
    }
    const int32_t x1 = Fixed(p1.x), x2 = Fixed(p2.x), x3 = Fixed(p3.x);
    const int32_t s12 = p1.y == p2.y ? 0 : Divide(Sub(x2, x1), p2.y - p1.y);
    const int32_t s23 = p2.y == p3.y ? 0 : Divide(Sub(x3, x2), p3.y - p2.y);
    const int32_t s13 = Divide(Sub(x3, x1), p3.y - p1.y);
    // `a` follows the long edge from p1 to p3 and `b` the two short ones. With a flat top the
    // first short edge has no height, so `b` starts at p2.
    int32_t a = x1, b = p1.y == p2.y ? x2 : x1;
    for (int32_t y = p1.y; y <= p3.y; ++y) {
        if (y > 199) break;
        if (y >= 0) {
            int32_t l = Round(std::min(a, b)), r = Round(std::max(a, b));
            if (!(r < 0 || l > 319)) {
                for (int32_t x = std::max(l, 0); x <= std::min(r, 319); ++x) plot(x, y);
            }
        }
        // At row p2.y `b` turns to the second short edge without being reloaded from x2, so the
        // truncation of the first slope carries on: 10 pixels over 3 rows step by 218453 and
        // arrive at 655359, one unit short of 655360.
        b = Add(b, y < p2.y ? s12 : s23);
        a = Add(a, s13);
    }
}

inline void Gouraud(P p1, P p2, P p3, Frame& frame) {
    SortByY(p1, p2, p3);
    const auto slope = [](const P& f, const P& t, bool colour) {
        if (f.y == t.y) return 0;
        return Divide(Sub(Fixed(colour ? t.a : t.x), Fixed(colour ? f.a : f.x)), t.y - f.y);
    };
    const int32_t sx12 = slope(p1, p2, false), sc12 = slope(p1, p2, true);
    const int32_t sx23 = slope(p2, p3, false), sc23 = slope(p2, p3, true);
    const int32_t sx13 = slope(p1, p3, false), sc13 = slope(p1, p3, true);
    // On a single row the slopes are 0, so the span runs from p1 to p2 with their colours and p3
    // plays no part.
    int32_t ax = Fixed(p1.x), ac = Fixed(p1.a);
    int32_t bx = p1.y == p2.y ? Fixed(p2.x) : ax, bc = p1.y == p2.y ? Fixed(p2.a) : ac;
    for (int32_t y = p1.y;; ++y) {
        // Rows above the frame only step the edges. A triangle wholly above it leaves at row 0
        // through y > p3.y.
        if (y >= 0) {
            if (y > 199 || y > p3.y) return;
            const bool aLeft = ax <= bx;
            const int32_t xl = aLeft ? ax : bx, cl = aLeft ? ac : bc;
            const int32_t xr = aLeft ? bx : ax, cr = aLeft ? bc : ac;
            const int32_t l = Round(xl), r = Round(xr);
            // The colour step uses the unclipped width: 100 to 50 over 4 steps is -12.5, giving
            // 100, 88, 75, 63, 50. A span of one pixel has no step and would divide by 0.
            const int32_t dc = l == r ? 0 : Divide(Sub(cr, cl), r - l);
            int32_t c = cl;
            // Starts at l even when it is negative, so that the colour has advanced correctly by
            // column 0.
            for (int32_t x = l; x <= 319 && x <= r; ++x, c = Add(c, dc)) {
                if (x >= 0) frame[uint32_t(y * 320 + x)] = uint8_t(Round(c));
            }
        }
        ax = Add(ax, sx13), ac = Add(ac, sc13);
        if (y < p2.y) {
            bx = Add(bx, sx12), bc = Add(bc, sc12);
        } else {
            bx = Add(bx, sx23), bc = Add(bc, sc23);
        }
    }
}

// `source` is the 64 KB segment of the picture, `start` its offset there.
inline void Texture(P p1, P p2, P p3, const Frame& source, uint16_t start, Frame& frame) {
    SortByY(p1, p2, p3);
    if (p1.y > 199 || p3.y < 0) return;
    if (std::max({p1.x, p2.x, p3.x}) < 0 || std::min({p1.x, p2.x, p3.x}) > 319) return;
    struct E {
        int32_t x, s, t;
    };
    const auto slope = [](const P& f, const P& to) {
        if (f.y == to.y) return E{0, 0, 0};
        const int32_t n = to.y - f.y;
        return E{Divide(Sub(Fixed(to.x), Fixed(f.x)), n), Divide(Sub(Fixed(to.a), Fixed(f.a)), n),
                 Divide(Sub(Fixed(to.b), Fixed(f.b)), n)};
    };
    const auto step = [](E& e, const E& d) { e = {Add(e.x, d.x), Add(e.s, d.s), Add(e.t, d.t)}; };
    const E s12 = slope(p1, p2), s23 = slope(p2, p3), s13 = slope(p1, p3);
    E a{Fixed(p1.x), Fixed(p1.a), Fixed(p1.b)};
    E b = p1.y == p2.y ? E{Fixed(p2.x), Fixed(p2.a), Fixed(p2.b)} : a;
    for (int32_t y = p1.y;;) {
        if (y >= 0) {
            if (y > 199) return;
            // When both edges are at the same x, `b` counts as left and supplies the source
            // position; Gouraud takes `a` in that case.
            const E& left = a.x < b.x ? a : b;
            const E& right = a.x < b.x ? b : a;
            const int32_t l = Round(left.x);
            int32_t r = Round(right.x);
            // Divides by the number of pixels, not of steps, so the divisor is at least 1 and the
            // last pixel stops short of the right end: 0 to 3 over four pixels gives 0, 0.75, 1.5,
            // 2.25, which shows texels 0, 1, 2, 2.
            const int32_t ds = Divide(Sub(right.s, left.s), r - l + 1);
            const int32_t dt = Divide(Sub(right.t, left.t), r - l + 1);
            // Must follow the divisions: clipping r earlier would change the step and shift the
            // texels of the visible part.
            r = std::min(r, 319);
            int32_t s = left.s, t = left.t;
            for (int32_t x = l; x <= r; ++x, s = Add(s, ds), t = Add(t, dt)) {
                if (x >= 0) {
                    // The source has 320 bytes a row. The offset is cut to 16 bits and so is its
                    // sum with `start`, so positions outside the picture still read within the
                    // segment.
                    const uint16_t offset = uint16_t(Round(t) * 320 + Round(s));
                    frame[uint32_t(y * 320 + x)] = source[uint16_t(start + offset)];
                }
            }
        }
        step(a, s13);
        step(b, y < p2.y ? s12 : s23);
        ++y;
        if (y > 199 || y > p3.y) return;
    }
}

inline void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Plot& plot) {
    if (y1 == y2) {
        if (y1 < 0 || y1 > 199) return;
        int32_t a = std::min(x1, x2), b = std::max(x1, x2);
        if (a > 319 || b < 0) return;
        for (int32_t x = std::max(a, 0); x <= std::min(b, 319); ++x) plot(x, y1);
    } else if (x1 == x2) {
        if (x1 < 0 || x1 > 319) return;
        int32_t a = std::min(y1, y2), b = std::max(y1, y2);
        if (a > 199 || b < 0) return;
        for (int32_t y = std::max(a, 0); y <= std::min(b, 199); ++y) plot(x1, y);
    } else if (std::abs(y2 - y1) > std::abs(x2 - x1)) {
        // Steep lines step y and always run downward, so swapped ends give the same pixels. An
        // exact diagonal is not steep and goes to the x loop below.
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        int32_t xf = Fixed(x1);
        const int32_t s = Divide(Sub(Fixed(x2), Fixed(x1)), y2 - y1);
        for (int32_t y = y1; y <= y2; ++y, xf = Add(xf, s)) {
            // y only grows, so nothing after this row can be visible; rows above the frame still
            // have to step xf.
            if (y > 199) return;
            const int32_t x = Round(xf);
            if (x >= 0 && x <= 319 && y >= 0) plot(x, y);
        }
    } else {
        // The same with the axes exchanged: left to right, one pixel per column. x1 and x2 differ
        // here, so the divisor is positive.
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        int32_t yf = Fixed(y1);
        const int32_t s = Divide(Sub(Fixed(y2), Fixed(y1)), x2 - x1);
        for (int32_t x = x1; x <= x2; ++x, yf = Add(yf, s)) {
            if (x > 319) return;
            const int32_t y = Round(yf);
            if (x >= 0 && y >= 0 && y <= 199) plot(x, y);
        }
    }
}

}  // namespace reference
