// The module player's song facts: when each order begins.
#include <gtest/gtest.h>

#include <map>

#include "platform/sound/module_player.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;

// When a player first reaches each order as it plays, in seconds, to 1 ms.
std::map<int, double> OrdersReachedPlaying(const std::vector<uint8_t>& module) {
    constexpr uint32_t Rate = 44000, Piece = Rate / 1000;
    auto player = sound::ModulePlayer::Load(module, true);
    EXPECT_TRUE(player);
    std::map<int, double> reached;
    std::vector<float> scratch(Piece * 2);
    for (uint64_t frames = 0; player && !player->Ended(); frames += player->Render(Rate, 2, scratch.data(), Piece)) {
        reached.emplace(player->Order(), double(frames) / Rate);
    }
    return reached;
}

// Each song has its own starts, also when the same song is loaded again after
// another (the last song's are kept for the next load).
TEST(ModulePlayer, OrderStartsAreEachSongsOwn) {
    const std::vector<uint8_t> menu = ModuleBytes(MenuModule), game = ModuleBytes(GameModule);
    for (const std::vector<uint8_t>* module : {&menu, &game, &menu, &menu}) {
        const auto player = sound::ModulePlayer::Load(*module);
        ASSERT_TRUE(player);
        const std::vector<double>& starts = player->Info().orderStartSeconds;
        ASSERT_EQ(starts.size(), size_t(player->Info().orders));
        const std::map<int, double> reached = OrdersReachedPlaying(*module);
        ASSERT_GT(reached.size(), 2u);
        for (const auto& [order, seconds] : reached) EXPECT_NEAR(starts[size_t(order)], seconds, 0.002) << order;
    }
}

}  // namespace
