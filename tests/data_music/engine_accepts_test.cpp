// The sound engine takes the built MUSIC.DAT for every card of the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../sound/sound_test_support.h"
#include "platform/sound/driver_image_io.h"

namespace {

using sound::CardKind;

// Each slot's bytes in the built file must equal what MakeDriverImage produces for that slot, so a
// change to either the builder or the engine's format shows here.
TEST(BuiltMusicDat, ImagesAreTheEnginesOwnFormat) {
    const std::vector<uint8_t> file = soundtest::ReadHostFile(TARNVALE_MUSIC_DAT);
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        // The iterator range below would run past the end of a short file, so the size check has
        // to abort the test.
        ASSERT_GE(file.size(), slot.offset + slot.room);
        const std::vector<uint8_t> image(file.begin() + slot.offset, file.begin() + slot.offset + slot.room);
        EXPECT_EQ(image, sound::MakeDriverImage(slot)) << "image at " << slot.offset;
    }
}

class BuiltMusicDatInEngine : public testing::TestWithParam<CardKind> {};

TEST_P(BuiltMusicDatInEngine, LoadsDriverAndModule) {
    pc::Machine machine(
        {.dataDirectory = std::filesystem::path(TARNVALE_MUSIC_DAT).parent_path().string()});
    const soundtest::StartedEngine started = soundtest::LoadDriverAndModule({.card = GetParam()});
    EXPECT_EQ(started.driverResult, 0);
    EXPECT_EQ(started.moduleResult, 0);
    EXPECT_EQ(started.useExpandedMemory, 1) << "the module belongs in expanded memory";
    EXPECT_GT(started.channelCount, 0);
    EXPECT_LE(started.channelCount, 32);
    // The module goes first, while the driver it was loaded through is still in place.
    platform::FreeSongModule();
    platform::UnloadSoundDriver();
}

// GoogleTest appends this name to the test's, so it must be unique and free of spaces or dashes.
// The table is indexed by the enumerator's number: its order has to follow CardKind, and a new
// card needs an entry here.
std::string CardName(const testing::TestParamInfo<CardKind>& info) {
    static const char* const Names[] = {"", "GravisUltrasound", "SoundBlaster10", "SoundBlaster20",
                                        "SoundBlasterPro", "SoundBlaster16"};
    return Names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryCard, BuiltMusicDatInEngine,
                         testing::Values(CardKind::GravisUltrasound, CardKind::SoundBlaster10,
                                         CardKind::SoundBlaster20, CardKind::SoundBlasterPro,
                                         CardKind::SoundBlaster16),
                         CardName);

}  // namespace
