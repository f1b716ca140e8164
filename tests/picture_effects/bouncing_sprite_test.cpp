// The sprite's path and time, its stamps, and the brightening to white.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/bouncing_sprite.h"
#include "engine/lines.h"
#include "tests/picture_effects/effect_fixture.h"

namespace {

using BouncingSpriteTest = EffectTest;

// The time at which 160 cos(1.8 t) or 100 sin(1.44 t) equals `product`
// (near the first quarter turn).
Real48 TimeWhereCosineProductIs(double product) { return Real48::FromDouble(std::acos(product / 160) / 1.8); }
// Half a turn is added because sin(pi + asin(-p / 100)) is p / 100: the time stays positive for
// products of both signs, where asin(p / 100) alone would give a negative time for -0.7.
Real48 TimeWhereSineProductIs(double product) { return Real48::FromDouble((std::numbers::pi + std::asin(-product / 100)) / 1.44); }

// At t = 0 the cosine is 1 and the sine 0, so the corner is (144 + 160, 84 + 0).
TEST(SpritePath, StartsAtTheRightEdgeMidHeight) {
    const SpriteCorner corner = SpriteCornerAt(Real48());
    EXPECT_EQ(corner.x, 304);
    EXPECT_EQ(corner.y, 84);
}

TEST(SpritePath, ProductsAreTruncatedTowardZero) {
    struct Case {
        double product;
        int16_t corner;
    };
    // The x corner is 144 plus the product cut toward zero: -0.7 gives 144, where rounding down
    // would give 143, and -159.5 gives 144 - 159 = -15. The y corner is 84 plus its product, hence
    // the 60 taken off below.
    const Case cases[] = {{-0.7, 144}, {0.7, 144}, {-1.3, 143}, {1.3, 145}, {-159.5, -15}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpriteCornerAt(TimeWhereCosineProductIs(c.product)).x, c.corner) << c.product;
        if (std::fabs(c.product) < 100) {
            EXPECT_EQ(SpriteCornerAt(TimeWhereSineProductIs(c.product)).y, c.corner - 60) << c.product;
        }
    }
}

TEST(SpritePath, CornerStaysWithinItsBoundsAlongThePath) {
    Real48 t;
    int minX = 999, maxX = -999, minY = 999, maxY = -999;
    for (int step = 0; step < 20000; ++step) {
        const SpriteCorner c = SpriteCornerAt(t);
        minX = std::min<int>(minX, c.x), maxX = std::max<int>(maxX, c.x);
        minY = std::min<int>(minY, c.y), maxY = std::max<int>(maxY, c.y);
        t += SpriteTimeStep;
    }
    // The lower bounds have slack because -16 needs a product of exactly -160 or -100; anything
    // just short of that is cut to -15. The x maximum is exact, since the first step, at t = 0,
    // already gives 304.
    EXPECT_GE(minX, -16);
    EXPECT_LE(minX, -14);
    EXPECT_EQ(maxX, 304);
    EXPECT_GE(minY, -16);
    EXPECT_LE(minY, -14);
    EXPECT_GE(maxY, 182);
    EXPECT_LE(maxY, 184);
}

TEST_F(BouncingSpriteTest, StampAtMinus16ShowsOnlyTheSpritesLowerRightQuarter) {
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    uint8_t* bytes = platform::PlainMemory(buffer);
    std::memset(bytes, 0xEE, BufferBytes);
    std::array<uint8_t, 1024> sprite{};
    // Column 20 is transparent and lands on screen column 4, which must keep 0xEE; the other
    // values run from 1 to 251, so none of them is 0 by accident.
    for (int i = 0; i < 1024; ++i) sprite[i] = (i % 32 == 20) ? 0 : uint8_t(i % 251 + 1);
    PutSprite(-16, -16, 32, 32, sprite.data(), 0, buffer);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inside = x < 16 && y < 16;
            const uint8_t own = inside ? sprite[(y + 16) * 32 + x + 16] : 0;
            const uint8_t expected = inside && own != 0 ? own : 0xEE;
            ASSERT_EQ(bytes[y * 320 + x], expected) << x << "," << y;
        }
    }
}

TEST_F(BouncingSpriteTest, TrailOfStampsBuildsUpOverThePicture) {
    MusicAt(42, 0);
    std::vector<std::vector<uint8_t>> shown;
    for (int i = 1; i <= 4; ++i) music.Add({Seconds(0.5 * i), 42, uint8_t(i), [&] { shown.push_back(Screen()); }});
    music.Add({Seconds(2.5), 48, 0, {}});
    BouncingSprite();
    ASSERT_EQ(shown.size(), 4u);
    const std::vector<uint8_t> picture = Block(data_files::SpriteScenePicture, FrameBytes);
    // One 32 by 32 stamp with a clear diagonal changes at most 992 pixels, so a first count above
    // 1000 takes more than one stamp.
    int previous = 1000;
    for (const auto& frame : shown) {
        int stamped = 0;
        for (uint32_t i = 0; i < FrameBytes; ++i) stamped += frame[i] != picture[i];
        EXPECT_GT(stamped, previous);  // more of the picture is covered each time
        previous = stamped;
    }
}

TEST_F(BouncingSpriteTest, PaletteReachesWhiteWhetherOrNotTheFirstPhaseBrightened) {
    // (48, 0) at once, after about 800 frames (none brightened), after about 1200.
    for (double end : {0.0, 4.0, 6.0}) {
        // Times count from here because the machine's clock runs on through the three rounds;
        // MusicAt must also put the order back to 42, as the previous round left it at 48.
        const uint64_t start = machine.Now();
        MusicAt(42, 0);
        std::vector<uint8_t> atTheEnd;
        music.Add({start + Seconds(end), 48, 0, [&] { atTheEnd = Dac(); }});
        const uint32_t before = FreeParagraphs();
        BouncingSprite();
        const std::vector<uint8_t> palette = Block(data_files::SpriteScenePalette, 768);
        if (end == 0) {
            // the first frame alone, before any brightening
        } else if (end < 5) {
            EXPECT_EQ(atTheEnd, palette) << end;
        } else {
            EXPECT_NE(atTheEnd, palette);
            for (int i = 0; i < 768; ++i) ASSERT_GE(atTheEnd[i], palette[i]);
        }
        EXPECT_EQ(Dac(), Repeated(63, 768)) << end;
        EXPECT_EQ(Screen(), Repeated(0, FrameBytes)) << end;
        EXPECT_EQ(FreeParagraphs(), before);
    }
}

TEST_F(BouncingSpriteTest, EscEndsItWithTheThreeBuffersHeld) {
    const uint32_t before = FreeParagraphs();
    MusicAt(42, 0);
    music.Add({Seconds(0.3), 42, 3, [] { EscapeFlag = 1; }});
    music.Add({Seconds(1), 48, 0, {}});
    BouncingSprite();
    EXPECT_LT(machine.Now(), Seconds(0.4));
    // A buffer is 4096 paragraphs of 16 bytes, 64 KB. The palette compared next is still the
    // loaded one, so no brightening has touched it.
    EXPECT_EQ(FreeParagraphs(), before - 3 * 4096);
    EXPECT_EQ(Dac(), Block(data_files::SpriteScenePalette, 768));
}

}  // namespace
