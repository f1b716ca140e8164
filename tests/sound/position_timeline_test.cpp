// The silent players' timeline of positions against libopenmpt playing the
// module audibly, frame by frame, to its end.
#include <gtest/gtest.h>

#include "platform/sound/position_timeline.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;
using sound::MusicPosition;

// The position after every frame of the whole song, as an audible player
// rendering one frame at a time reports it; (255, 255) after the end.
std::vector<MusicPosition> PositionsFrameByFrame(const std::vector<uint8_t>& module, uint32_t rate) {
    std::ostringstream log;
    // With "stop" and a repeat count of 0, read returns 0 once the song has ended, which is what
    // ends the loop below.
    openmpt::module player(module, log, std::map<std::string, std::string>{{"play.at_end", "stop"}});
    player.set_repeat_count(0);
    // Entry 0 is the position before anything is rendered, so entry n is the position after n
    // frames. A song of N frames gives N + 2 entries, with the end marker at N + 1.
    std::vector<MusicPosition> positions{{0, 0}};
    float sample = 0;
    while (player.read(int32_t(rate), 1, &sample) == 1) {
        positions.push_back({uint8_t(player.get_current_order()), uint8_t(player.get_current_row())});
    }
    positions.push_back({255, 255});
    return positions;
}

TEST(PositionTimeline, EveryFrameHasThePositionOfTheAudiblePlayer) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    for (const uint32_t rate : {11025u, 19293u}) {
        SCOPED_TRACE(rate);
        const std::vector<MusicPosition> expected = PositionsFrameByFrame(module, rate);
        auto timeline = sound::PositionTimeline::Create(module, rate, 1);
        ASSERT_TRUE(timeline);
        size_t changes = 0;
        for (uint64_t frames = 0; frames < expected.size(); ++frames) {
            // ASSERT rather than EXPECT: stops at the first wrong frame instead of reporting every
            // later one too.
            ASSERT_EQ(timeline->At(frames), expected[frames]) << "after " << frames << " frames";
            if (frames > 0 && expected[frames] != expected[frames - 1]) ++changes;
        }
        // Guards against a comparison that passes only because the position hardly ever moves.
        EXPECT_GT(changes, 500u);
        EXPECT_EQ(timeline->At(expected.size() + 100000), (MusicPosition{255, 255}));
    }
}

TEST(PositionTimeline, FirstChangeIsTheFirstFrameWhereThePositionDiffers) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    const uint32_t rate = 11025;
    const std::vector<MusicPosition> expected = PositionsFrameByFrame(module, rate);
    // The plain search that FirstChange is checked against. It starts at from + 1, so a found
    // frame is at least 1 and 0 is free to mean "none".
    const auto firstFrom = [&](uint64_t from, auto differs) -> uint64_t {
        for (uint64_t frames = from + 1; frames < expected.size(); ++frames) {
            if (differs(expected[frames])) return frames;
        }
        return 0;
    };
    auto timeline = sound::PositionTimeline::Create(module, rate, 1);
    for (const uint64_t from : {uint64_t(0), uint64_t(40000), uint64_t(300000)}) {
        // The song must last beyond 300000 frames, about 27.2 seconds at 11025 Hz, for the last
        // start to have an entry.
        const MusicPosition at = expected[from];
        const auto orderDiffers = [&](const MusicPosition& p) { return p.order != at.order; };
        const auto rowDiffers = [&](const MusicPosition& p) { return p.row != at.row; };
        const uint64_t nextOrder = firstFrom(from, orderDiffers);
        // Rules out the 0 of a failed search, so nextOrder - 1 below can't wrap round and is never
        // before `from`.
        ASSERT_GT(nextOrder, from);
        EXPECT_EQ(timeline->FirstChange(from, UINT64_MAX, rowDiffers), firstFrom(from, rowDiffers));
        EXPECT_EQ(timeline->FirstChange(from, UINT64_MAX, orderDiffers), nextOrder);
        // Not found up to a frame before the change.
        EXPECT_EQ(timeline->FirstChange(from, nextOrder - 1, orderDiffers), 0u);
    }
}

}  // namespace
