// The program's 6-byte real: its bytes, its rounding, and sums that drift as
// the program's do.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/real48.h"

namespace {

// `v` rounded to 40 significant bits, ties to even, by the host's own rounding.
double RoundTo40Bits(double v) {
    if (v == 0) return 0;
    const int exponent = std::ilogb(v);
    return std::ldexp(std::nearbyint(std::ldexp(v, 39 - exponent)), exponent - 39);
}

TEST(Real48, BytesAreExponentThenFractionAndSign) {
    struct Case {
        double value;
        Real48::Bytes bytes;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {0x81, 0, 0, 0, 0, 0}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        {-2.5, {0x82, 0, 0, 0, 0, 0xA0}},
        {0.0174, {0x7B, 0x6A, 0xDE, 0x71, 0x8A, 0x0E}},
        {160, {0x88, 0, 0, 0, 0, 0x20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real48::FromDouble(c.value).ToBytes(), c.bytes) << c.value;
        EXPECT_EQ(Real48::FromBytes(c.bytes).ToDouble(), c.value == 0.0174 ? 0.017400000000009186 : c.value);
    }
}

TEST(Real48, HoldsFortySignificantBitsRoundingHalvesToEven) {
    const double ulp = std::ldexp(1.0, -39);  // of values in [1, 2)
    struct Case {
        double value, stored;
    };
    const Case cases[] = {
        {1 + ulp, 1 + ulp},
        {1 + ulp / 2, 1},                 // tie, down to even
        {1 + 3 * ulp / 2, 1 + 2 * ulp},   // tie, up to even
        {1 + ulp / 2 + ulp / 1024, 1 + ulp},
        {-(1 + 3 * ulp / 2), -(1 + 2 * ulp)},
        {2 - ulp / 4, 2},                 // carries into the next power of two
    };
    for (const Case& c : cases) EXPECT_EQ(Real48::FromDouble(c.value).ToDouble(), c.stored) << c.value;
}

TEST(Real48, OutOfRangeValuesClampOrVanish) {
    EXPECT_EQ(Real48::FromDouble(1e-50).ToDouble(), 0);
    EXPECT_EQ(Real48::FromDouble(std::nan("")).ToDouble(), 0);
    const double largest = Real48::FromDouble(1e60).ToDouble();
    EXPECT_EQ(largest, std::ldexp(1.0 - std::ldexp(1.0, -40), 127));
    EXPECT_EQ(Real48::FromDouble(-INFINITY).ToDouble(), -largest);
}

TEST(Real48, SumsAreRoundedOnceAndMatchTheHostsRounding) {
    const Real48 step = Real48::FromDouble(0.0174);
    Real48 t;
    double reference = 0;
    for (int i = 0; i < 100000; ++i) {
        t += step;
        reference = RoundTo40Bits(reference + step.ToDouble());  // exact sum, then rounded
        ASSERT_EQ(t.ToDouble(), reference) << "step " << i;
    }
    // A double would not have drifted the same way.
    double inDouble = 0;
    for (int i = 0; i < 100000; ++i) inDouble += 0.0174;
    EXPECT_NE(t.ToDouble(), inDouble);
}

TEST(Real48, SumsOfMixedSignsAndScales) {
    struct Case {
        double a, b, sum;
    };
    const double ulp = std::ldexp(1.0, -39);
    const Case cases[] = {
        {1, -1, 0},
        {1, -0.25, 0.75},
        {-3, 1, -2},
        {1, std::ldexp(1.0, -60), 1},       // far below the last bit
        {1, ulp / 2, 1},                    // a tie, to even
        {1 + ulp, ulp / 2, 1 + 2 * ulp},    // a tie, to even
        {2, -ulp, 2 - ulp},                 // exact: below 2 the last bit is half as big
        {2, -ulp / 2, 2},                   // a tie there, to even
        {0, 5, 5},
    };
    for (const Case& c : cases) {
        const Real48 a = Real48::FromDouble(c.a), b = Real48::FromDouble(c.b);
        EXPECT_EQ((a + b).ToDouble(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ((b + a).ToDouble(), c.sum) << c.b << " + " << c.a;
    }
}

}  // namespace
