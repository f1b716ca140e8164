// Integer helpers of the engine: 16.16 fixed point and the 16- and 32-bit
// two's-complement wrap-around, computed through unsigned types.
#pragma once

#include <cstdint>

namespace engine {

// A 16-bit integer as a 16.16 value (k becomes k * 65536).
constexpr int32_t ToFixed(int32_t k) { return int32_t(uint32_t(k) << 16); }

// floor(v / 65536 + 1/2): the arithmetic shift by 16 plus bit 15, so exact
// halves round up, also for negative values.
constexpr int32_t RoundFixed(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

// The low 8 bits of RoundFixed(v), for pixel values that wrap.
constexpr uint8_t RoundFixedLow8(uint32_t v) { return uint8_t((v + 0x8000u) >> 16); }

constexpr int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Signed 32-bit division truncating toward zero. The one quotient that does
// not fit (INT32_MIN / -1) wraps to INT32_MIN instead of trapping.
constexpr int32_t DivideTruncating(int32_t dividend, int32_t divisor) {
    if (divisor == -1) return WrapSub(0, dividend);
    return dividend / divisor;
}

// The slope of a 16.16 quantity over `steps` rows or columns: the difference
// divided by the steps, or 0 when there are none.
constexpr int32_t Slope(int32_t from, int32_t to, int32_t steps) {
    return steps == 0 ? 0 : DivideTruncating(WrapSub(to, from), steps);
}

// The value reached from `start` after `steps` additions of `step`, with the
// same wrap-around as adding one step at a time.
constexpr int32_t Advance(int32_t start, int32_t step, int32_t steps) {
    return WrapAdd(start, WrapMul(step, steps));
}

}  // namespace engine
