// The program's 6-byte real: an exponent byte, then 39 fraction bits and the
// sign bit, little-endian (the Real of the Pascal compilers of its time). It
// holds 40 significant bits, the leading 1 implied; every result is rounded
// once to the nearest of them, ties to even. A sum repeated step by step drifts
// as the program's did only in this type, not in a float or a double.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

class Real48 {
public:
    using Bytes = std::array<uint8_t, 6>;
    static constexpr int SignificantBits = 40;

    constexpr Real48() = default;  // 0

    // The nearest Real48 to `value`. Magnitudes below the smallest normal one
    // become 0, those above the largest become the largest; NaN becomes 0.
    static Real48 FromDouble(double value) {
        if (std::isnan(value) || value == 0) return {};
        if (std::isinf(value)) return Rounded(value < 0, 1, 1 << 12);
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(value), &exponent);
        const auto mantissa = uint64_t(std::ldexp(fraction, 53));
        return Rounded(value < 0, mantissa, exponent - 53);
    }

    static Real48 FromBytes(const Bytes& bytes) {
        if (bytes[0] == 0) return {};
        uint64_t word = 0;
        for (int i = 5; i >= 1; --i) word = (word << 8) | bytes[i];
        Real48 r;
        r.negative_ = (word >> 39) & 1;
        r.mantissa_ = (word & FractionMask) | HiddenBit;
        r.exponent_ = int(bytes[0]) - ExponentBias;
        return r;
    }

    // Exact: 40 bits fit a double's 53.
    double ToDouble() const {
        const double magnitude = std::ldexp(double(mantissa_), exponent_);
        return negative_ ? -magnitude : magnitude;
    }

    Bytes ToBytes() const {
        Bytes bytes{};
        if (mantissa_ == 0) return bytes;
        bytes[0] = uint8_t(exponent_ + ExponentBias);
        const uint64_t word = (mantissa_ & FractionMask) | (uint64_t(negative_) << 39);
        for (int i = 1; i <= 5; ++i) bytes[i] = uint8_t(word >> (8 * (i - 1)));
        return bytes;
    }

    // The exact sum, rounded once.
    friend Real48 operator+(const Real48& a, const Real48& b) {
        if (a.mantissa_ == 0) return b;
        if (b.mantissa_ == 0) return a;
        const Real48& larger = a.exponent_ >= b.exponent_ ? a : b;
        const Real48& smaller = a.exponent_ >= b.exponent_ ? b : a;
        const int distance = larger.exponent_ - smaller.exponent_;
        // So far below the larger one's last bit, the smaller one cannot move
        // the rounded sum.
        if (distance > 2 * SignificantBits) return larger;
        const Wide aligned = Wide(larger.mantissa_) << distance;
        const Wide other = smaller.mantissa_;
        if (larger.negative_ == smaller.negative_) {
            return Rounded(larger.negative_, aligned + other, smaller.exponent_);
        }
        if (aligned >= other) return Rounded(larger.negative_, aligned - other, smaller.exponent_);
        return Rounded(smaller.negative_, other - aligned, smaller.exponent_);
    }
    Real48& operator+=(const Real48& other) { return *this = *this + other; }

    friend bool operator==(const Real48&, const Real48&) = default;

private:
    __extension__ using Wide = unsigned __int128;

    // value = (-1)^negative * mantissa * 2^exponent, 2^39 <= mantissa < 2^40, or 0.
    static constexpr uint64_t HiddenBit = uint64_t(1) << (SignificantBits - 1);
    static constexpr uint64_t FractionMask = HiddenBit - 1;
    // The exponent byte of mantissa * 2^exponent is exponent + 168: the byte's
    // bias of 129 plus the 39 fraction bits.
    static constexpr int ExponentBias = 129 + SignificantBits - 1;

    static int BitLength(Wide v) {
        const auto high = uint64_t(v >> 64);
        return high ? 64 + std::bit_width(high) : std::bit_width(uint64_t(v));
    }

    // magnitude * 2^exponent rounded to 40 bits, ties to even.
    static Real48 Rounded(bool negative, Wide magnitude, int exponent) {
        if (magnitude == 0) return {};
        int excess = BitLength(magnitude) - SignificantBits;
        if (excess > 0) {
            const Wide kept = magnitude >> excess;
            const Wide rest = magnitude - (kept << excess);
            const Wide half = Wide(1) << (excess - 1);
            magnitude = kept + ((rest > half || (rest == half && (kept & 1))) ? 1 : 0);
            if (magnitude >> SignificantBits) {
                magnitude >>= 1;
                ++excess;
            }
        } else {
            magnitude <<= -excess;
        }
        exponent += excess;
        Real48 r;
        if (exponent + ExponentBias < 1) return r;
        r.negative_ = negative;
        if (exponent + ExponentBias > 255) {
            r.mantissa_ = HiddenBit | FractionMask;
            r.exponent_ = 255 - ExponentBias;
            return r;
        }
        r.mantissa_ = uint64_t(magnitude);
        r.exponent_ = exponent;
        return r;
    }

    bool negative_ = false;
    uint64_t mantissa_ = 0;
    int exponent_ = 0;
};
