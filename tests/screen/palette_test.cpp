// The DAC operations and fades: what the DAC holds after them, how many
// retraces they wait for, and how long they take.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/machine.h"
#include "screen/palette.h"
#include "tests/screen/fake_display.h"

namespace {

using Dac = std::array<std::array<uint8_t, 3>, 256>;

// Runs the palette calls against a FakeDisplay, whose DAC array the tests preset directly and read
// back afterwards. DacOf turns a flat 768-byte palette into that array's shape, taking component c
// of entry i from byte 3 * i + c. The display's counters tell how many retraces were waited for
// and how often an index was written, and the machine's virtual clock gives the durations.
Dac DacOf(const Palette& palette) {
    Dac dac{};
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) dac[i][c] = palette[3 * i + c];
    }
    return dac;
}

// Components spread over 0..63, each of the three channels differently.
Palette Mixed(int seed) {
    // With seed 1, byte 5 is (185 + 11 + 1) % 64 = 5. The first two bytes are then fixed at 63 and
    // 0, so both ends of the range occur whatever the seed: one component needs all 63 steps down,
    // another must not move below 0.
    Palette palette{};
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t((i * 37 + seed * 11 + i / 3) % 64);
    palette[0] = 63;
    palette[1] = 0;
    return palette;
}

Palette White() {
    Palette palette;
    palette.fill(63);
    return palette;
}

Dac Uniform(uint8_t value) {
    Dac dac;
    for (auto& entry : dac) entry = {value, value, value};
    return dac;
}

class PaletteTest : public ::testing::Test {
protected:
    // The clock counts nanoseconds of virtual time, so dividing by 1e6 gives milliseconds,
    // independent of how fast the test itself runs.
    double ElapsedMs(uint64_t since) const { return double(machine.Now() - since) / 1e6; }

    pc::Machine machine;
    // Declared after the machine because its constructor maps its ports into it.
    test_support::FakeDisplay display{machine};
};

TEST_F(PaletteTest, ColorsGoThroughTheDacPortsWithTheirOwnIndex) {
    SetColor(200, 1, 2, 3);
    SetColor(17, 40, 50, 63);
    uint8_t r, g, b;
    GetColor(200, r, g, b);
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{1, 2, 3}));
    GetColor(17, r, g, b);
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{40, 50, 63}));
    // One index write per call, on the write side for SetColor and on the read side for GetColor.
    EXPECT_EQ(display.writeIndexWrites, 2);
    EXPECT_EQ(display.readIndexWrites, 2);
}

TEST_F(PaletteTest, LoadsWaitOnlyWhereTheyShould) {
    const Palette target = Mixed(1);
    SetPalette(target);
    EXPECT_EQ(display.dac, DacOf(target));
    // One wait serves the whole load, although the index is written anew for each of the 256
    // entries.
    EXPECT_EQ(display.retraceStarts, 1);
    EXPECT_EQ(display.writeIndexWrites, 256);

    WhitePalette();
    EXPECT_EQ(display.dac, Uniform(63));
    BlackPalette();
    EXPECT_EQ(display.dac, Uniform(0));
    // Still 1 from SetPalette: neither WhitePalette nor BlackPalette waited.
    EXPECT_EQ(display.retraceStarts, 1);
}

TEST_F(PaletteTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
    using test_support::FakeDisplay;
    for (uint64_t offset : {uint64_t{0}, FakeDisplay::RetraceNs / 2, FakeDisplay::FrameNs / 2}) {
        // The next whole frame, so that IdleUntil has a moment ahead of the clock to run to.
        const uint64_t frame = machine.Now() / FakeDisplay::FrameNs + 1;
        machine.IdleUntil(frame * FakeDisplay::FrameNs + offset);
        WaitRetrace();
        // Inside a retrace (or right at its start) the wait lets it finish first.
        EXPECT_EQ(machine.Now() / FakeDisplay::FrameNs, frame + 1) << offset;
        EXPECT_LT(machine.Now() % FakeDisplay::FrameNs, 10'000u) << offset;
    }
}

TEST_F(PaletteTest, FadesEndWhereTheyShouldAfter64RetracesAndTheirDelays) {
    struct Case {
        const char* name;
        Palette start;
        void (*fade)(int16_t delay);
        int16_t delay;
        Dac end;
        double minimumMs;
    };
    // Static, so that the lambdas below can use it without a capture and still convert to the
    // plain function pointer in Case.
    static const Palette target = Mixed(2);
    const Case cases[] = {
        {"fade out of a mixed palette", Mixed(3), FadeOut, 10, Uniform(0), 640},
        {"fade out of a black palette", Palette{}, FadeOut, 5, Uniform(0), 320},
        {"fade out without delay", Mixed(4), FadeOut, 0, Uniform(0), 0},
        {"fade to white", Mixed(5), FadeToWhite, 10, Uniform(63), 640},
        {"fade to white of a white palette", White(), FadeToWhite, 0, Uniform(63), 0},
        {"fade in from black", Palette{}, [](int16_t d) { FadeIn(target, d); }, 25, DacOf(target), 1600},
        {"fade in without delay", Palette{}, [](int16_t d) { FadeIn(target, d); }, 0, DacOf(target), 0},
    };
    for (const Case& c : cases) {
        // Setting the array directly bypasses the ports, so the preset costs no time and no
        // retrace.
        display.dac = DacOf(c.start);
        display.retraceStarts = 0;
        const uint64_t start = machine.Now();
        c.fade(c.delay);
        EXPECT_EQ(display.dac, c.end) << c.name;
        // The count is 64 even for a palette that is already at its end value: a fade does not
        // stop early.
        EXPECT_EQ(display.retraceStarts, 64) << c.name;
        EXPECT_GE(ElapsedMs(start), c.minimumMs) << c.name;
        // Each pass waits its delay and then a retrace: at most a frame more.
        EXPECT_LE(ElapsedMs(start), 64 * (c.delay + 14.3 + 3)) << c.name;
    }
}

// The DAC as each pass finds it: pass p of a fade in from black has raised
// every component to min(target, p - 1) before its own step.
TEST_F(PaletteTest, FadeInRaisesOneStepPerPassAndReachesSixtyThreeInPass63) {
    Palette target{};
    for (int i = 0; i < 768; ++i) target[i] = uint8_t(i % 64);
    std::vector<Dac> seen;
    // The callback runs when the status port first reports a retrace, before the pass changes the
    // DAC, so each entry of seen is the state the pass starts from.
    display.onRetraceStart = [&] { seen.push_back(display.dac); };
    FadeIn(target, 0);
    ASSERT_EQ(seen.size(), 64u);
    for (int pass = 1; pass <= 64; ++pass) {
        for (int i = 0; i < 768; ++i) {
            // A component with target 10 is found at 0 by pass 1, at 5 by pass 6, and at 10 from
            // pass 11 on.
            const int expected = std::min<int>(target[i], pass - 1);
            ASSERT_EQ(seen[pass - 1][i / 3][i % 3], expected) << "pass " << pass << " byte " << i;
        }
    }
    EXPECT_EQ(display.dac[21][0], 63);  // byte 63 of the target
}

TEST_F(PaletteTest, FadeInNeverLowersAComponent) {
    Palette target{};
    // Starting from 30, the even bytes have to climb to 50, while the odd ones are already above
    // their target of 10 and must stay.
    for (int i = 0; i < 768; ++i) target[i] = uint8_t(i % 2 ? 10 : 50);
    display.dac = Uniform(30);
    FadeIn(target, 0);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(display.dac[i / 3][i % 3], i % 2 ? 30 : 50) << i;
}

TEST_F(PaletteTest, DarkenStepLowersEachComponentOnceWithoutWaiting) {
    display.dac = DacOf(Mixed(7));
    const Dac before = display.dac;
    DarkenStep();
    for (int i = 0; i < 256; ++i) {
        // A component at 0 stays there instead of wrapping to 255.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(display.dac[i][c], std::max(0, before[i][c] - 1));
    }
    // These 62 calls and the one above make 63, just enough to bring the 63 in the mixed palette
    // down to 0.
    for (int step = 1; step < 63; ++step) DarkenStep();
    EXPECT_EQ(display.dac, Uniform(0));
    EXPECT_EQ(display.retraceStarts, 0);
}

TEST_F(PaletteTest, RotatePaletteMovesEveryEntryUpOnePlace) {
    // The first component holds i / 4 and the third i % 64, so no two entries are alike and a
    // misplaced one shows. Entry 5 is {1, 62, 5}.
    for (int i = 0; i < 256; ++i) display.dac[i] = {uint8_t(i / 4), uint8_t(63 - i / 4), uint8_t(i % 64)};
    const Dac start = display.dac;
    RotatePalette();
    EXPECT_EQ(display.dac[0], start[255]);
    EXPECT_EQ(display.dac[255], start[254]);
    for (int k = 1; k < 256; ++k) EXPECT_EQ(display.dac[k], start[k - 1]) << k;
    // With the call above this makes 256 rotations, a full circle back to the start.
    for (int call = 1; call < 256; ++call) RotatePalette();
    EXPECT_EQ(display.dac, start);
    EXPECT_EQ(display.retraceStarts, 0);
}

}  // namespace
