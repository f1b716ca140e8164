// The sound engine of one machine: the loaded card driver, the module, the
// mixer that renders the card's samples and the position being heard.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/card_output.h"
#include "platform/sound/driver_image.h"
#include "platform/sound/module_player.h"
#include "platform/sound/position.h"
#include "platform/sound/position_timeline.h"
#include "platform/sound_engine.h"

namespace sound {

// Result codes, as the program's two error tables know them.
namespace DriverResult {
constexpr uint8_t Loaded = 0;
constexpr uint8_t DmaNotSupported = 4;
constexpr uint8_t DeviceDoesNotRespond = 6;
constexpr uint8_t NoMemoryForMixingBuffers = 8;
constexpr uint8_t NoMemoryForImage = 9;
constexpr uint8_t BadIdentification = 10;
constexpr uint8_t ReadFailure = 11;
}  // namespace DriverResult

namespace ModuleResult {
constexpr uint16_t Loaded = 0;
constexpr uint16_t Corrupt = 1;
constexpr uint16_t UnknownFormat = 3;
constexpr uint16_t NoMemory = 4;
}  // namespace ModuleResult

// The position once the song has played to its end: past every target.
constexpr MusicPosition PositionAfterEnd = {255, 255};

// The two queries the program makes of the position.
enum class PositionQuery : uint8_t { Order, Row };

// Without an output device the engine runs in step with the virtual clock.
// The frames fall due as the clock passes them and are rendered in exactly the
// pieces in which they were asked for (a query, the end of a half buffer, a
// start or stop of the song ask for all frames due then, a block at a time):
// libopenmpt's samples differ in their last bits with the pieces they are
// rendered in, so the pieces are what keeps the sound the same from run to
// run. The rendering itself happens on a thread of its own, in order; the
// machine's thread never waits for it, because a position query is answered
// from a PositionTimeline, whose silent players know the position after any
// number of frames without rendering the sound. The render thread checks
// every answer against the audible player (PositionMismatches).
class Engine final : public pc::TimedDevice, public BlockSource {
public:
    explicit Engine(pc::Machine& machine);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uint8_t LoadDriver(std::string_view fileName, uint32_t offset, uint8_t mixRateKHz,
                       uint16_t mixBufferSize, uint8_t dma);
    void UnloadDriver();
    uint16_t LoadModule(platform::FileHandle file, uint32_t offset, uint16_t& useExpandedMemory,
                        platform::ModuleHeaderRecord& header);
    void FreeModule();
    uint32_t StartMixer(uint16_t voices);
    void StopMixer();
    void StartSong();
    void StopSong();
    MusicPosition Position();
    // One query of the program: charges its cost, then answers from the
    // position at that moment. A query that a wait repeats lets the clock
    // skip to where an answer changes (see pc::Machine, "Skipping a wait").
    uint8_t Answer(PositionQuery query);

    void SetOutput(std::unique_ptr<AudioOutput> output);
    void SetOutputHeld(bool held);
    void StartCapture(CaptureSink& sink);
    void FinishCapture();
    void SetListener(CardListener* listener);
    SongTiming Timing() const;

    // The mixer's output while it runs.
    std::optional<OutputFormat> MixerFormat() const;
    uint32_t LatencyFrames() const;

    // Positions answered in step with the clock that the rendering did not
    // confirm (none, unless libopenmpt's positions depend on more than the
    // frame count).
    uint64_t PositionMismatches() const { return mismatches_.load(); }

    // pc::TimedDevice: without an output device the mixer renders one block
    // each time the virtual clock passes the end of a half buffer.
    uint64_t NextEventTime() const override;
    void OnEvent(uint64_t now) override;

    // BlockSource: the output device's interrupt.
    void FillBlock(uint8_t* block, size_t bytes) override;

    pc::Machine& machine() const { return machine_; }
    // The engine last asked for (see EngineOf).
    static inline std::atomic<Engine*> lastUsed = nullptr;

private:
    struct Driver {
        DriverImageHeader card;
        platform::Segment image;
        platform::Segment mixBuffer;
        uint32_t mixBufferBytes;
        uint8_t mixRateKHz;
    };
    struct Module {
        std::unique_ptr<ModulePlayer> player;
        bool inExpandedMemory;
        uint16_t expandedHandle;
        platform::Segment segment;
    };
    struct Mixer {
        OutputFormat format;
        uint32_t blockFrames;
        uint32_t latencyFrames;
        bool throughOutput;     // rendered by the output device's thread
        uint64_t startTime;     // virtual time of frame 0, when rendered in step with the clock
        // Through a device: the frames rendered. In step with the clock: the
        // frames due so far, which the render thread renders in the pieces
        // they were asked for.
        uint64_t framesRendered = 0;
        bool capturing = false;
    };
    // The position after a frame of the output, as played through a device.
    struct PositionMark {
        uint64_t frame;
        MusicPosition position;
    };

    uint8_t ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                            platform::Segment& image);
    void ReleaseModuleMemory(const Module& module);
    void StartThroughOutput();
    void StartInStep();
    // A query as answered: its answer, the operations charged and the clock
    // right after it.
    struct AskedQuery {
        PositionQuery query;
        uint8_t answer;
        uint64_t operations;
        uint64_t time;
    };
    static constexpr size_t RememberedQueries = 4;  // two cycles of two queries

    // One task of the render thread, in the order the clock asked for them.
    struct RenderTask {
        enum class Kind : uint8_t { Render, Restart, Pause } kind;
        uint32_t piece = 0;         // Render: at most this many frames at a time
        uint64_t frames = 0;        // Render: the frames in all
        MusicPosition expected{};   // Render: the position answered after them
    };

    // The following run with mutex_ held, on the device's thread or before it starts.
    void RenderFrames(size_t frames, uint8_t* out, bool playing);
    void HandOnCardSamples(const uint8_t* bytes, size_t count);
    MusicPosition PlayerPosition() const;
    uint64_t FramesDue(uint64_t time) const;
    // The first moment at which `frame` frames are due.
    uint64_t DueTime(uint64_t frame) const;

    // In step with the clock (no device): the machine's thread asks for the
    // frames as they fall due, and answers the position from the timeline;
    // the render thread renders them.
    bool InStep() const { return mixer_ && !mixer_->throughOutput; }
    void RenderUpTo(uint64_t time);
    void AskFrames(uint64_t due, uint32_t piece);
    MusicPosition PositionInStep();
    MusicPosition TimelinePosition();
    void Post(const RenderTask& task);
    void WaitForRenderer();
    void StartRenderer();
    void StopRenderer();
    void RunRenderer();
    void Perform(const RenderTask& task);

    const AskedQuery& Asked(size_t back) const;
    size_t RepeatingCycle(PositionQuery next) const;
    void SkipRepeatedQueries(PositionQuery next);

    pc::Machine& machine_;
    mutable std::mutex mutex_;
    std::optional<Driver> driver_;
    std::optional<Module> module_;
    std::optional<Mixer> mixer_;
    bool songStarted_ = false;
    bool songPlaying_ = false;
    uint64_t songStartTime_ = 0;
    std::deque<PositionMark> marks_;
    std::array<AskedQuery, RememberedQueries> asked_{};
    size_t askedCount_ = 0;

    // In step with the clock, the machine's side.
    std::unique_ptr<PositionTimeline> timeline_;
    uint64_t songFrames_ = 0;      // frames the song has played since its start
    MusicPosition position_;       // after the frames due so far
    uint64_t nextFrameTime_ = 0;   // when the next frame falls due
    // The render thread and its queue.
    std::thread renderer_;
    std::mutex tasksMutex_;
    std::condition_variable tasksWake_, tasksDone_;
    std::deque<RenderTask> tasks_;
    bool rendererBusy_ = false, rendererWaiting_ = false, rendererQuit_ = false;
    // The render thread's own view of the song.
    bool renderStarted_ = false, renderPlaying_ = false;
    std::atomic<uint64_t> mismatches_{0};
    std::vector<float> mixSamples_;
    std::vector<uint8_t> cardSamples_;
    std::unique_ptr<AudioOutput> output_;
    bool outputOpen_ = false;
    bool outputHeld_ = false;
    CaptureSink* capture_ = nullptr;
    CardListener* listener_ = nullptr;
};

// The machine's engine, made on first use.
Engine& EngineOf(pc::Machine& machine);

}  // namespace sound
