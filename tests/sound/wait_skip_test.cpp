// Busy waits on the music position, run with the machine skipping them and
// step by step: the same exit moments, answers, frames and sound.
#include <gtest/gtest.h>

#include "platform/host/outputs/wav_writer.h"
#include "platform/pc/vga.h"
#include "platform/ports.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/engine.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;
using sound::CardKind;
using sound::MusicPosition;

constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t RetraceBit = 0x08;

// Raises a flag at a fixed moment, as a keyboard hook raises the ESC flag.
class FlagAt final : public pc::TimedDevice {
public:
    explicit FlagAt(uint64_t time) : time_(time) {}
    uint64_t NextEventTime() const override { return raised ? pc::Never : time_; }
    void OnEvent(uint64_t) override { raised = true; }
    bool raised = false;

private:
    uint64_t time_;
};

bool Reached(MusicPosition target) {
    const uint8_t order = platform::PlayingOrder(255);
    if (order != target.order) return order > target.order;
    return platform::PlayingRow() >= target.row;
}

struct Outcome {
    std::vector<uint64_t> exits;            // the clock when each wait ended
    std::vector<MusicPosition> answers;     // the position each wait ended on
    std::vector<std::pair<uint64_t, MusicPosition>> frames;  // retraces and the position then
    std::vector<uint8_t> sound;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The waits of a show: plain ones, one with a flag check that a device event
// ends, order-only ones (the order is below the target), retrace waits
// between them, and a passed target that returns at once.
Outcome PlayWaits(const fs::path& directory, CardKind card, bool skipWaits) {
    pc::MachineConfig config{.dataDirectory = directory.string(), .skipWaits = skipWaits};
    pc::Machine machine(config);
    Outcome outcome;
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& frame) {
        outcome.frames.emplace_back(frame.time, sound::PositionNow(machine));
    });
    const fs::path wav = directory / (skipWaits ? "skipped.wav" : "stepped.wav");
    std::string error;
    const std::unique_ptr<host::WavWriter> capture = host::WavWriter::Create(wav.string(), error);
    EXPECT_TRUE(capture) << error;
    if (!capture) return outcome;
    sound::AddCardListener(machine, *capture);
    EXPECT_EQ(StartEngine({.card = card}).mixerRate != 0, true);
    const auto ended = [&] {
        outcome.exits.push_back(machine.Now());
        outcome.answers.push_back(sound::PositionNow(machine));
    };
    for (const MusicPosition target : {MusicPosition{0, 3}, MusicPosition{0, 17}, MusicPosition{1, 0},
                                       MusicPosition{0, 40}, MusicPosition{2, 1}}) {
        while (!Reached(target)) {
        }
        ended();
        platform::InByteWhile(InputStatusPort, RetraceBit, RetraceBit);
        platform::InByteWhile(InputStatusPort, RetraceBit, 0);
        ended();
    }
    FlagAt flag(machine.Now() + 1'234'567'891);
    machine.AddTimedDevice(&flag);
    while (!flag.raised && !Reached({9, 0})) {
    }
    ended();
    machine.RemoveTimedDevice(&flag);
    while (platform::PlayingOrder(255) < 3) {
    }
    ended();
    sound::RemoveCardListener(machine, *capture);
    EXPECT_EQ(capture->Finish(), "");
    StopEngine();
    EXPECT_EQ(sound::EngineOf(machine).PositionMismatches(), 0u);
    machine.vga().SetFrameSink(nullptr);
    outcome.sound = ReadHostFile(wav);
    return outcome;
}

TEST(WaitSkip, SkippedWaitsEndAsTheStepByStepOnes) {
    const ScratchDirectory directory;
    WriteHostFile(directory.path() / "MUSIC.DAT", MusicDat(ModuleBytes(GameModule)));
    for (const CardKind card : {CardKind::SoundBlaster16, CardKind::SoundBlaster10}) {
        SCOPED_TRACE(int(card));
        const Outcome skipped = PlayWaits(directory.path(), card, true);
        const Outcome stepped = PlayWaits(directory.path(), card, false);
        ASSERT_EQ(skipped.exits.size(), 12u);
        EXPECT_EQ(skipped.exits, stepped.exits);
        EXPECT_EQ(skipped.answers, stepped.answers);
        EXPECT_EQ(skipped.frames, stepped.frames);
        EXPECT_GT(skipped.frames.size(), 100u);
        EXPECT_GT(skipped.sound.size(), 100000u);
        EXPECT_TRUE(skipped.sound == stepped.sound) << "the sound differs";
    }
}

}  // namespace
