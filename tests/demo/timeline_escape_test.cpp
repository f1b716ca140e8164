// ESC at every step of the timeline, and the normal end, on a sound engine of
// the test's whose position moves on two rows at every query: what the
// program leaves behind in the machine when it ends.
#include <gtest/gtest.h>

#include "demo/demo_main.h"
#include "demo/music_sync.h"
#include "engine/transform.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_heap.h"
#include "platform/pc/program_runtime.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/show/escape_cases.h"

namespace {

constexpr int RowsPerQuery = 2;
constexpr uint32_t BufferParagraphs = 4096;

struct Outcome {
    int exitCode;
    int buffersHeld;
    uint32_t heapUsed;
    uint8_t trigBits;
    bool textMode;
    std::string screen;
    bool keyboardVectorBack;
};

// Plays the show with the music moving on at every query; ESC arrives at the
// first query at or past (escapeOrder, escapeRow), or never when order < 0.
Outcome Play(int16_t escapeOrder, int16_t escapeRow) {
    fake_engine::Reset();
    static int16_t targetOrder, targetRow;
    targetOrder = escapeOrder;
    targetRow = escapeRow;
    fake_engine::Get().onOrderQuery = [](int) {
        auto& s = fake_engine::Get();
        const int position = s.order * 64 + s.row + RowsPerQuery;
        if (position < 64 * 255) s.order = uint8_t(position / 64), s.row = uint8_t(position % 64);
        if (targetOrder >= 0 && (s.order > targetOrder || (s.order == targetOrder && s.row >= targetRow))) {
            EscapeFlag = 1;
        }
    };
    pc::MachineConfig config;
    config.dataDirectory = TARNVALE_DATA;
    config.profile = pc::CostProfile::Unlimited;
    pc::Machine machine(config);
    FakeBoard board(machine);
    const platform::FarPointer powerOnVector = platform::GetInterruptVector(9);
    const uint32_t freeAtStart = machine.dosMemory().FreeParagraphs();
    Outcome outcome{};
    outcome.exitCode = pc::RunProgram(machine, DemoMain);
    outcome.buffersHeld = int((freeAtStart - machine.dosMemory().FreeParagraphs()) / BufferParagraphs);
    outcome.heapUsed = machine.heap().Used();
    outcome.trigBits = TrigBits;
    const uint8_t mode = platform::BiosVideoMode();
    outcome.textMode = mode <= 3 || mode == 7;
    outcome.screen = pc::TextScreenAsText(machine);
    outcome.keyboardVectorBack = platform::GetInterruptVector(9) == powerOnVector;
    return outcome;
}

class EscapeInTheTimeline : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeInTheTimeline, EndsWithTheTablesFreedAndOnlyTheCutShortEffectsBuffers) {
    const EscapeCase c = GetParam();
    const Outcome outcome = Play(c.order, c.row);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.heapUsed, 0u) << "the trig tables are freed at the size they have";
    EXPECT_EQ(outcome.trigBits, c.trigBits);
    EXPECT_EQ(outcome.buffersHeld, c.buffersHeld);
    EXPECT_TRUE(outcome.textMode);
    EXPECT_EQ(outcome.screen, "");
    EXPECT_TRUE(outcome.keyboardVectorBack);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, EscapeInTheTimeline, ::testing::ValuesIn(EscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return "Step" + std::to_string(info.param.step) + info.param.name;
                         });

TEST(NormalEnd, LeavesNoBufferAndKeepsTheFullTables) {
    const Outcome outcome = Play(-1, 0);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.buffersHeld, 0);
    EXPECT_EQ(outcome.trigBits, 10);
    EXPECT_EQ(outcome.heapUsed, 2 * 2048u);  // the normal end does not free the tables
    EXPECT_TRUE(outcome.textMode);
    EXPECT_TRUE(outcome.keyboardVectorBack);
}

}  // namespace
