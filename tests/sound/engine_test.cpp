// The engine playing real modules: the position it reports against libopenmpt
// playing the same module alone, row timing, the end of the module, the header
// record, where the memory comes from, and the output through a device.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pc/dos_memory.h"
#include "platform/sound/card_output.h"
#include "platform/sound/engine.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;
using sound::CardKind;
using sound::MusicPosition;

constexpr uint64_t Millisecond = pc::NanosecondsPerMillisecond;

// Gives each test a data directory with a MUSIC.DAT holding the module under test. module_ keeps
// the same bytes for ReferencePlayer, so engine and reference play one module; a test builds its
// machine from Config, which points at that directory.
class SoundEngineTest : public testing::Test {
protected:
    void SetUp() override { UseModule(MenuModule); }

    // Replaces both the bytes in module_ and the file, so it has to run before the engine loads.
    // SetUp has already written MenuModule, which a later call overwrites.
    void UseModule(const char* path) {
        module_ = ModuleBytes(path);
        WriteHostFile(directory_.path() / "MUSIC.DAT", MusicDat(module_));
    }

    pc::MachineConfig Config() const { return {.dataDirectory = directory_.path().string()}; }

    ScratchDirectory directory_;
    std::vector<uint8_t> module_;
};

// `rate` and `channels` describe the expected output and also the format the reference renders in,
// so that its frames match the card's.
struct CardCase {
    const char* name;
    EngineSetup setup;
    uint16_t voices;  // given to StartMixer; 0: the module's channel count
    uint32_t rate;
    int channels;
};

// The 32 voices bring the Gravis Ultrasound down to 617400 / 32 = 19293 Hz; the SoundBlaster Pro
// runs below its 22050 Hz because 16 kHz is asked for.
const CardCase CardCases[] = {
    {"SoundBlaster 16", {.card = CardKind::SoundBlaster16}, 0, 44100, 2},
    {"SoundBlaster 1.0", {.card = CardKind::SoundBlaster10}, 0, 22050, 1},
    {"SoundBlaster Pro at 16 kHz", {.card = CardKind::SoundBlasterPro, .mixRate = 16}, 0, 16000, 2},
    {"Gravis Ultrasound, 32 voices", {.card = CardKind::GravisUltrasound}, 32, 19293, 2},
};

// Loads the driver and the module and starts the mixer and the song at the
// same moment; returns that moment.
uint64_t StartAt(pc::Machine& machine, const CardCase& card) {
    StartedEngine started = LoadDriverAndModule(card.setup);
    EXPECT_EQ(started.driverResult, 0);
    EXPECT_EQ(started.moduleResult, 0);
    // Taken after loading and right before StartMixer, so that the card's frame 0 belongs to this
    // moment; the callers count frames from it with FramesAt.
    const uint64_t start = machine.Now();
    EXPECT_EQ(platform::StartMixer(card.voices ? card.voices : started.channelCount, 0), card.rate);
    platform::StartSong();
    return start;
}

TEST_F(SoundEngineTest, PositionIsLibopenmptsAtEveryMoment) {
    for (const CardCase& card : CardCases) {
        SCOPED_TRACE(card.name);
        pc::Machine machine(Config());
        const uint64_t start = StartAt(machine, card);
        ReferencePlayer reference(module_, card.rate, card.channels);
        // Moments at uneven steps, so that they fall anywhere inside rows and ticks.
        uint64_t moment = start;
        for (int step = 0; step < 400; ++step) {
            // Steps run from 37 to 149 ms plus a fraction below 1 ms: step 0 adds 37 ms, step 1
            // adds 37 + 7919 % 113 = 46 ms and 9973 ns. Being plain arithmetic, the moments are
            // the same on each run.
            moment += (37 + uint64_t(step) * 7919 % 113) * Millisecond + uint64_t(step) * 9973 % 1000000;
            machine.IdleUntil(moment);
            reference.RenderTo(FramesAt(start, moment, card.rate));
            ASSERT_EQ(sound::PositionNow(machine), reference.Position()) << "at " << (moment - start) / Millisecond << " ms";
        }
        // The platform calls take no machine, so the engine is stopped before the next case builds
        // another one.
        StopEngine();
    }
}

TEST_F(SoundEngineTest, QueriesChargeTheClockAndReportTheSamePosition) {
    pc::Machine machine(Config());
    StartAt(machine, CardCases[0]);
    // Five seconds in, the song has left its first row, so the comparison with {0, 0} at the end
    // can tell a real answer from a default.
    machine.IdleUntil(machine.Now() + 5000 * Millisecond);
    const uint64_t before = machine.Now();
    const uint8_t order = platform::PlayingOrder(255);
    // A query moves the clock by engineQuery. The row is therefore asked for one charge after the
    // order, and the two still have to name a single position.
    EXPECT_EQ(machine.Now(), before + machine.costs().engineQuery);
    const uint8_t row = platform::PlayingRow();
    EXPECT_EQ(machine.Now(), before + 2 * machine.costs().engineQuery);
    EXPECT_EQ((MusicPosition{order, row}), sound::PositionNow(machine));
    EXPECT_NE((MusicPosition{order, row}), (MusicPosition{0, 0}));
}

TEST_F(SoundEngineTest, RowsLastAsTheirSpeedAndTempoSay) {
    for (const CardCase& card : {CardCases[1], CardCases[3]}) {
        SCOPED_TRACE(card.name);
        pc::Machine machine(Config());
        const uint64_t start = StartAt(machine, card);
        ReferencePlayer reference(module_, card.rate, card.channels);
        MusicPosition previous = sound::PositionNow(machine);
        uint64_t rowStart = start;
        // Zero until the first row change: the row in which timing starts is not measured, since
        // its length has not been read yet.
        double rowSeconds = 0;
        int rowsTimed = 0;
        // Looking every 0.25 ms finds a row's start up to 0.25 ms late, so the measured length can
        // be off by about that much either way; the tolerance of 0.0006 s leaves room for it.
        for (uint64_t moment = start; rowsTimed < 120; moment += Millisecond / 4) {
            machine.IdleUntil(moment);
            const MusicPosition now = sound::PositionNow(machine);
            if (now == previous) continue;
            if (rowSeconds > 0) {
                EXPECT_NEAR(double(moment - rowStart) / 1e9, rowSeconds, 0.0006) << "row " << previous;
                ++rowsTimed;
            }
            // Speed and tempo of the row that has just begun, as libopenmpt plays it.
            reference.RenderTo(FramesAt(start, moment, card.rate));
            ASSERT_EQ(reference.Position(), now);
            // A tick lasts 2.5 / tempo seconds and a row `speed` ticks: speed 6 at tempo 125 gives
            // 6 * 2.5 / 125 = 0.12 s. Read as the row begins and compared when the next one does.
            rowSeconds = reference.module().get_current_speed() * 2.5 / reference.module().get_current_tempo();
            previous = now;
            rowStart = moment;
        }
    }
}

TEST_F(SoundEngineTest, AfterTheEndThePositionIsPastEveryTarget) {
    const CardCase& card = CardCases[1];
    pc::Machine machine(Config());
    const uint64_t start = StartAt(machine, card);
    ReferencePlayer reference(module_, card.rate, card.channels);
    // No module reaches that frame, so the reference renders until the song ends, and rendered()
    // is then its length in frames.
    reference.RenderTo(UINT64_MAX);
    const uint64_t lastFrame = reference.rendered();
    // Multiplied before dividing, which keeps the fraction of a second: 33075 frames at 22050 Hz
    // end 1.5 s after the start.
    const uint64_t end = start + lastFrame * 1'000'000'000 / card.rate;

    // 20 ms before the end the order is still a real one. 1 ms after it, order and row are both
    // 255, and the order is still 255 ten seconds later instead of starting a new pass.
    machine.IdleUntil(end - 20 * Millisecond);
    EXPECT_LT(sound::PositionNow(machine).order, 255);
    machine.IdleUntil(end + Millisecond);
    EXPECT_EQ(sound::PositionNow(machine), (MusicPosition{255, 255}));
    EXPECT_EQ(platform::PlayingOrder(255), 255);
    machine.IdleUntil(end + 10000 * Millisecond);
    EXPECT_EQ(platform::PlayingOrder(255), 255);

    // A new start plays from the beginning again.
    platform::StartSong();
    machine.IdleUntil(machine.Now() + 100 * Millisecond);
    EXPECT_EQ(sound::PositionNow(machine), (MusicPosition{0, 0}));
}

TEST_F(SoundEngineTest, BeforeTheSongStartsAndAfterItStops) {
    pc::Machine machine(Config());
    EXPECT_EQ(sound::PositionNow(machine), (MusicPosition{0, 0}));
    StartedEngine started = LoadDriverAndModule({});
    platform::StartMixer(started.channelCount, 0);
    // The mixer runs here without a song, and that time must not count as song time.
    machine.IdleUntil(3000 * Millisecond);
    EXPECT_EQ(sound::PositionNow(machine), (MusicPosition{0, 0}));
    platform::StartSong();
    machine.IdleUntil(machine.Now() + 3000 * Millisecond);
    platform::StopSong();
    const MusicPosition stopped = sound::PositionNow(machine);
    EXPECT_NE(stopped, (MusicPosition{0, 0}));
    machine.IdleUntil(machine.Now() + 3000 * Millisecond);
    // A stopped song keeps its last position: it neither goes back to {0, 0} nor moves on with the
    // clock.
    EXPECT_EQ(sound::PositionNow(machine), stopped);
}

TEST_F(SoundEngineTest, HeaderMarksTheModulesChannels) {
    for (const auto& [path, channels] : {std::pair{MenuModule, 8}, std::pair{GameModule, 14}}) {
        SCOPED_TRACE(path);
        UseModule(path);
        pc::Machine machine(Config());
        const StartedEngine started = LoadDriverAndModule({});
        ASSERT_EQ(started.moduleResult, 0);
        EXPECT_EQ(started.channelCount, channels);
        for (int slot = 0; slot < 32; ++slot) {
            // A used channel holds its own number and an unused one 255: with 8 channels, bytes 0
            // to 7 hold 0 to 7 and bytes 8 to 31 hold 255.
            EXPECT_EQ(started.header[platform::ModuleHeaderChannelBytes + slot], slot < channels ? slot : 255);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&started.header[32]), 2), "xm");
    }
}

TEST_F(SoundEngineTest, ModuleMemoryComesFromExpandedMemoryWhenAllowed) {
    // Both counts round up, to pages of 16384 bytes and paragraphs of 16: a module of 16385 bytes
    // would take 2 pages or 1025 paragraphs.
    const uint32_t modulePages = uint32_t((module_.size() + 16383) / 16384);
    const uint32_t moduleParagraphs = uint32_t((module_.size() + 15) / 16);
    struct Case {
        const char* name;
        bool expandedMemory;
        // 64 KB are 4 pages, too few for the module, so it goes to conventional memory and the
        // flag is 0 although the manager is there.
        uint32_t expandedMemoryKB;
        uint16_t expectedFlag;
        bool inExpandedMemory;
    };
    const Case cases[] = {
        {"manager present", true, 4096, 1, true},
        {"no manager", false, 4096, 0, false},
        {"manager with too few pages", true, 64, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::MachineConfig config = Config();
        config.expandedMemory = c.expandedMemory;
        config.expandedMemoryKB = c.expandedMemoryKB;
        pc::Machine machine(config);
        const uint32_t pagesBefore = machine.expandedMemory().FreePages();
        const uint32_t paragraphsBefore = machine.dosMemory().FreeParagraphs();
        const StartedEngine started = LoadDriverAndModule({});
        ASSERT_EQ(started.moduleResult, 0);
        EXPECT_EQ(started.useExpandedMemory, c.expectedFlag);
        // The driver's 22552 bytes take 1410 paragraphs and another 4096 bytes take 256, 1666 in
        // all. They come from conventional memory in each case, wherever the module goes.
        const uint32_t driverParagraphs = (22552 + 15) / 16 + 4096 / 16;
        EXPECT_EQ(machine.expandedMemory().FreePages(), pagesBefore - (c.inExpandedMemory ? modulePages : 0));
        EXPECT_EQ(machine.dosMemory().FreeParagraphs(),
                  paragraphsBefore - driverParagraphs - (c.inExpandedMemory ? 0 : moduleParagraphs));
        platform::StartMixer(started.channelCount, 0);
        platform::StartSong();
        StopEngine();
        EXPECT_EQ(machine.expandedMemory().FreePages(), pagesBefore);
        EXPECT_EQ(machine.dosMemory().FreeParagraphs(), paragraphsBefore);
    }
}

TEST_F(SoundEngineTest, UnloadingTwiceUnloadsOnce) {
    pc::Machine machine(Config());
    ManualOutput& output = InstallManualOutput(machine);
    const uint32_t before = machine.dosMemory().FreeParagraphs();
    StartedEngine started = LoadDriverAndModule({});
    platform::StartMixer(started.channelCount, 0);
    platform::StartSong();
    platform::FreeSongModule();
    platform::UnloadSoundDriver();
    // The second call must do nothing: closing the output again would raise closeCalls to 2, and
    // memory may be given back just once.
    platform::UnloadSoundDriver();
    EXPECT_EQ(output.openCalls, 1);
    EXPECT_EQ(output.closeCalls, 1);
    EXPECT_EQ(output.source, nullptr);
    EXPECT_EQ(machine.dosMemory().FreeParagraphs(), before);
    // Without a driver the mixer does not start and nothing plays.
    EXPECT_EQ(platform::StartMixer(8, 0), 0u);
    EXPECT_EQ(sound::PositionNow(machine), (MusicPosition{0, 0}));
}

// Through an output device the position is the one heard: what was rendered
// one mixing buffer before.
TEST_F(SoundEngineTest, ThroughAnOutputThePositionLagsByTheMixingBuffer) {
    for (const uint16_t mixBufferSize : {uint16_t(4096), uint16_t(1024), uint16_t(16384)}) {
        SCOPED_TRACE(mixBufferSize);
        pc::Machine machine(Config());
        ManualOutput& output = InstallManualOutput(machine);
        const StartedEngine started = StartEngine({.mixBufferSize = mixBufferSize});
        ASSERT_EQ(started.mixerRate, 44100u);
        ASSERT_EQ(output.format, (sound::OutputFormat{44100, 2, 16}));
        ASSERT_EQ(output.blockBytes, mixBufferSize / 2u);
        // A frame is 4 bytes and a block half the buffer: 4096 bytes give blocks of 512 frames and
        // a lag of 1024 frames, two blocks.
        const uint64_t blockFrames = mixBufferSize / 2 / 4;
        const uint64_t latencyFrames = mixBufferSize / 4;
        ReferencePlayer reference(module_, 44100, 2);
        // The position after each block, as the reference reaches it.
        std::vector<MusicPosition> afterBlock;
        for (int block = 0; block < 3000; ++block) {
            output.Pull();
            const uint64_t rendered = (block + 1) * blockFrames;
            // Rendered block by block, since the reference tells the position it has reached and
            // the earlier ones are looked up later.
            reference.RenderTo(rendered);
            afterBlock.push_back(reference.Position());
            // The counts are unsigned, so subtracting while `rendered` is below latencyFrames
            // would wrap round. For the first two blocks nothing has been heard yet and {0, 0} is
            // expected.
            const uint64_t heard = rendered > latencyFrames ? rendered - latencyFrames : 0;
            // afterBlock[n] is the position after n + 1 blocks. With 512-frame blocks, block 4
            // makes `rendered` 2560 and `heard` 1536, which is three blocks, so index 2 is looked
            // up.
            const MusicPosition expected = heard < blockFrames ? MusicPosition{0, 0} : afterBlock[heard / blockFrames - 1];
            ASSERT_EQ(sound::PositionNow(machine), expected) << "block " << block;
        }
        EXPECT_NE(sound::PositionNow(machine), (MusicPosition{0, 0}));
    }
}

// The card's samples: the module as libopenmpt renders it with the card's
// own interpolation (the Gravis Ultrasound linear, the SoundBlasters none;
// libopenmpt's default with modern mixing), mixed to mono on the mono cards
// and quantised to 8 bits on the 8-bit cards.
TEST_F(SoundEngineTest, CardsPlayTheModuleInTheirOwnFormatAndMixing) {
    using pc::SoundMixing;
    const struct {
        CardKind card;
        SoundMixing mixing;
        sound::OutputFormat format;
        int interpolation;  // libopenmpt's filter length: 1 none, 2 linear, 0 its 8-tap default
    } cases[] = {
        {CardKind::SoundBlaster16, SoundMixing::Card, {44100, 2, 16}, 1},
        {CardKind::GravisUltrasound, SoundMixing::Card, {44100, 2, 16}, 2},
        {CardKind::SoundBlaster10, SoundMixing::Card, {22050, 1, 8}, 1},
        {CardKind::SoundBlaster20, SoundMixing::Card, {44100, 1, 8}, 1},
        {CardKind::SoundBlasterPro, SoundMixing::Card, {22050, 2, 8}, 1},
        {CardKind::SoundBlaster16, SoundMixing::Modern, {44100, 2, 16}, 0},
        {CardKind::GravisUltrasound, SoundMixing::Modern, {44100, 2, 16}, 0},
        {CardKind::SoundBlaster10, SoundMixing::Modern, {22050, 1, 8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << int(c.card) << (c.mixing == SoundMixing::Modern ? ", modern" : ""));
        pc::MachineConfig config = Config();
        config.mixing = c.mixing;
        pc::Machine machine(config);
        ManualOutput& output = InstallManualOutput(machine);
        StartEngine({.card = c.card, .dma = 1});
        ASSERT_EQ(output.format, c.format);
        std::vector<uint8_t> played;
        for (int block = 0; block < 200; ++block) {
            const std::vector<uint8_t> samples = output.Pull();
            played.insert(played.end(), samples.begin(), samples.end());
        }
        ReferencePlayer reference(module_, c.format.rateHz, c.format.channels, true, c.interpolation);
        const uint64_t frames = played.size() / c.format.BytesPerFrame();
        reference.RenderTo(frames);
        std::vector<uint8_t> expected(played.size());
        sound::QuantiseSamples(reference.samples(), c.format, expected.data());
        const std::vector<int32_t> playedValues = CardSampleValues(played, c.format.bitsPerSample);
        EXPECT_LE(LargestDifference(playedValues, CardSampleValues(expected, c.format.bitsPerSample)), 1);
        // Not silence.
        EXPECT_GT(std::count_if(playedValues.begin(), playedValues.end(), [](int32_t v) { return std::abs(v) > 2; }),
                  ptrdiff_t(playedValues.size() / 4));
        StopEngine();
    }
}

// A listener that keeps what it hears, piece by piece.
struct KeptStream final : sound::CardListener {
    std::vector<std::pair<sound::OutputFormat, uint64_t>> starts;
    uint64_t firstFrame = UINT64_MAX, nextFrame = 0;
    bool inOrder = true;
    std::vector<uint8_t> bytes;
    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override {
        starts.emplace_back(format, startTime);
    }
    void OnCardSamples(uint64_t frame, const uint8_t* data, size_t count) override {
        // The first piece sets the count, so a listener that joins in the middle is in order from
        // its own first frame. Once inOrder is false it stays false.
        if (firstFrame == UINT64_MAX) firstFrame = nextFrame = frame;
        inOrder = inOrder && frame == nextFrame;
        // `count` is in bytes and becomes frames by the format of the latest start, so OnCardStart
        // has to come before the first samples.
        nextFrame = frame + count / starts.back().first.BytesPerFrame();
        bytes.insert(bytes.end(), data, data + count);
    }
};

// In step with the clock the stream carries every frame due, once and in
// order, numbered from the mixer's start; a listener that joins later hears
// from the frame due then the very samples the first one heard, and the same
// when no one listened before it (the card then had not mixed them yet).
TEST_F(SoundEngineTest, TheStreamCarriesEveryFrameDueOnceInOrder) {
    const sound::OutputFormat format{44100, 2, 16};
    std::vector<uint8_t> lateAlone;
    // The order matters: the first round leaves the late listener's bytes in lateAlone, and the
    // second compares its own with them.
    for (const bool withFirst : {true, false}) {
        SCOPED_TRACE(withFirst ? "a listener from the start" : "no listener before");
        pc::Machine machine(Config());
        KeptStream first, late;
        if (withFirst) sound::AddCardListener(machine, first);
        const uint64_t start = StartAt(machine, CardCases[0]);
        machine.IdleUntil(start + 1234 * Millisecond);
        sound::AddCardListener(machine, late);
        const uint64_t joined = machine.Now();
        machine.IdleUntil(joined + 2345 * Millisecond);
        if (withFirst) sound::RemoveCardListener(machine, first);
        // The listeners are declared after the machine and so destroyed before it; they are taken
        // off the stream while they still exist.
        sound::RemoveCardListener(machine, late);
        const uint64_t end = machine.Now();
        StopEngine();

        ASSERT_EQ(late.starts.size(), 1u);
        EXPECT_EQ(late.starts[0].first, format);
        EXPECT_EQ(late.firstFrame, FramesAt(start, joined, 44100));
        // Rounded up to the first whole nanosecond at which the frame is due: frame 54419, the
        // last one reached in 1234 ms, falls at 1,233,990,929.7 ns and so gives 1,233,990,930
        // after `start`.
        EXPECT_EQ(late.starts[0].second, start + (late.firstFrame * 1'000'000'000 + 44099) / 44100);
        EXPECT_TRUE(late.inOrder);
        EXPECT_EQ(late.nextFrame, FramesAt(start, end, 44100));
        if (!withFirst) {
            EXPECT_TRUE(late.bytes == lateAlone);
            continue;
        }
        lateAlone = late.bytes;
        ASSERT_EQ(first.starts, (std::vector<std::pair<sound::OutputFormat, uint64_t>>{{format, start}}));
        EXPECT_EQ(first.firstFrame, 0u);
        EXPECT_TRUE(first.inOrder);
        EXPECT_EQ(first.nextFrame, late.nextFrame);
        EXPECT_EQ(first.bytes.size(), first.nextFrame * 4);
        EXPECT_TRUE(
            std::equal(late.bytes.begin(), late.bytes.end(), first.bytes.begin() + ptrdiff_t(late.firstFrame * 4)));
    }
}

// A device plays behind the virtual clock (it pulls blocks when it wants
// them): when the program stops the mixer, what the device had not taken is
// mixed for the listeners, so that they hear every frame due, the very
// samples of a card without a device.
TEST_F(SoundEngineTest, ThroughADeviceTheListenersHearEveryFrameDueWhenTheMixerStops) {
    std::vector<uint8_t> withoutDevice;
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "through a device" : "in step with the clock");
        pc::Machine machine(Config());
        ManualOutput* output = device ? &InstallManualOutput(machine) : nullptr;
        KeptStream heard;
        sound::AddCardListener(machine, heard);
        const uint64_t start = StartAt(machine, CardCases[0]);
        for (int block = 0; output && block < 20; ++block) output->Pull();
        machine.IdleUntil(start + 1500 * Millisecond);
        const uint64_t end = machine.Now();
        platform::StopSong();
        platform::StopMixer();
        sound::RemoveCardListener(machine, heard);
        StopEngine();
        EXPECT_TRUE(heard.inOrder);
        EXPECT_EQ(heard.nextFrame, FramesAt(start, end, 44100));
        if (!device) {
            withoutDevice = heard.bytes;
        } else {
            EXPECT_TRUE(heard.bytes == withoutDevice);
        }
    }
}

TEST_F(SoundEngineTest, SilenceBeforeTheSongStarts) {
    pc::Machine machine(Config());
    ManualOutput& output = InstallManualOutput(machine);
    StartedEngine started = LoadDriverAndModule({.card = CardKind::SoundBlasterPro});
    platform::StartMixer(started.channelCount, 0);
    const std::vector<uint8_t> block = output.Pull();
    // The mixer runs but StartSong was not called; this card's 8-bit samples rest at 128, not at
    // 0.
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 128));
}

}  // namespace

namespace {

// Held (as --from holds it), the card renders with the virtual clock and the
// device gets nothing; released, the device plays on from the same frame,
// the position carrying on from where the clock left it.
TEST_F(SoundEngineTest, HeldOutputRendersWithTheClockThenTheDevicePlaysOn) {
    pc::Machine machine(Config());
    ManualOutput& output = InstallManualOutput(machine);
    // Held before the engine starts, so the output is given no source while the clock drives the
    // card.
    sound::HoldAudioOutput(machine, true);
    StartEngine({});
    EXPECT_EQ(output.source, nullptr);
    machine.IdleUntil(machine.Now() + 3000 * pc::NanosecondsPerMillisecond);
    const MusicPosition reached = sound::PositionNow(machine);
    EXPECT_NE(reached, (MusicPosition{0, 0}));
    sound::HoldAudioOutput(machine, false);
    ASSERT_NE(output.source, nullptr);
    EXPECT_EQ(sound::PositionNow(machine), reached);
    // The clock no longer moves the music: the device does.
    machine.IdleUntil(machine.Now() + 3000 * pc::NanosecondsPerMillisecond);
    EXPECT_EQ(sound::PositionNow(machine), reached);

    // The device's blocks move it on from there.
    const std::vector<uint8_t> block = output.Pull();
    const std::vector<int32_t> values = CardSampleValues(block, 16);
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int32_t v) { return std::abs(v) > 2; }));
    for (int pulled = 0; pulled < 400; ++pulled) output.Pull();
    const MusicPosition later = sound::PositionNow(machine);
    // The order decides first and the row second, so a lower row in a later order still counts as
    // further on.
    EXPECT_TRUE(later.order > reached.order || (later.order == reached.order && later.row > reached.row))
        << later << " after " << reached;
    StopEngine();
}

// While the machine is paused the device gets silence and the card stays
// where it is.
TEST_F(SoundEngineTest, PausedMachineGivesTheDeviceSilence) {
    pc::Machine machine(Config());
    ManualOutput& output = InstallManualOutput(machine);
    StartEngine({.card = CardKind::SoundBlasterPro});
    for (int block = 0; block < 400; ++block) output.Pull();
    const MusicPosition before = sound::PositionNow(machine);
    machine.runControl().SetPaused(true);
    for (int block = 0; block < 400; ++block) {
        const std::vector<uint8_t> silence = output.Pull();
        ASSERT_EQ(silence, std::vector<uint8_t>(silence.size(), 128));
    }
    machine.runControl().SetPaused(false);
    EXPECT_EQ(sound::PositionNow(machine), before);
    StopEngine();
}

}  // namespace
