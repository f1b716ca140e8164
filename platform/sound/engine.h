// The sound engine of one machine: the loaded card driver, the module, the
// card's mixer and the position being heard.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/card_mixer.h"
#include "platform/sound/card_output.h"
#include "platform/sound/card_stream.h"
#include "platform/sound/driver_image.h"
#include "platform/sound/module_player.h"
#include "platform/sound/position.h"
#include "platform/sound/position_timeline.h"
#include "platform/sound/render_thread.h"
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

// The card mixes as a real one does, in whole half-buffers (CardMixer), and
// hands every frame to one stream of listeners (CardStream). Its frames fall
// due either with the virtual clock (no device, or a device held back): the
// machine's thread counts them and the render thread mixes them at each
// half-buffer's end; or as the host's device takes them, in a window. Every
// position answer comes from the PositionTimeline, which knows the frame at
// which each row begins, so no query ever waits for or cuts a render.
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
    void AddListener(CardListener& listener);
    void RemoveListener(CardListener& listener);
    SongTiming Timing() const;

    // The mixer's output while it runs.
    std::optional<OutputFormat> MixerFormat() const;
    uint32_t LatencyFrames() const;

    // Half-buffers whose position the rendering did not confirm (none,
    // unless libopenmpt's positions depend on more than the frame count).
    uint64_t PositionMismatches() const { return mismatches_; }

    // pc::TimedDevice: in step with the clock, the render thread mixes the
    // frames due each time the clock passes the end of a half buffer.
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
    // The mixing side: touched only by the thread that mixes (the render
    // thread, or the device's with mutex_ held).
    struct Mixing {
        CardMixer card;
        uint64_t framesMixed = 0;
        std::vector<uint8_t> buffer;
    };
    struct Mixer {
        OutputFormat format;
        uint32_t blockFrames;
        uint32_t latencyFrames;
        bool throughOutput;  // the device's thread takes the frames
        uint64_t startTime;  // virtual time of frame 0
        // In step with the clock: the frames due so far, and those the
        // render thread has been asked to mix.
        uint64_t framesDue = 0;
        uint64_t framesPosted = 0;
        std::unique_ptr<Mixing> mixing;
    };
    // A query as answered: its answer, the operations charged and the clock
    // right after it.
    struct AskedQuery {
        PositionQuery query;
        uint8_t answer;
        uint64_t operations;
        uint64_t time;
    };
    static constexpr size_t RememberedQueries = 4;  // two cycles of two queries

    uint8_t ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                            platform::Segment& image);
    void ReleaseModuleMemory(const Module& module);
    void ForgetSong();
    void StartInStep();
    void StartThroughOutput();
    bool InStep() const { return mixer_ && !mixer_->throughOutput; }

    // The mixing side (engine_mixing.cpp).
    void PostMixing();
    bool Heard();
    void MixTo(Mixing& mixing, uint64_t frame, bool heard);
    void CatchUp();
    void WaitForMixing();

    // The position answers (engine_positions.cpp).
    uint64_t FramesDue(uint64_t time) const;
    // The first moment at which `frame` frames are due.
    uint64_t DueTime(uint64_t frame) const;
    void RenderUpTo(uint64_t time);
    void AskFrames(uint64_t due);
    MusicPosition PositionInStep();
    MusicPosition PositionThroughOutput();
    MusicPosition TimelinePosition();
    const AskedQuery& Asked(size_t back) const;
    size_t RepeatingCycle(PositionQuery next) const;
    void SkipRepeatedQueries(PositionQuery next);

    pc::Machine& machine_;
    mutable std::mutex mutex_;  // between the device's thread and the machine's
    std::optional<Driver> driver_;
    std::optional<Module> module_;
    std::optional<Mixer> mixer_;
    bool songStarted_ = false;
    bool songPlaying_ = false;
    uint64_t songStartTime_ = 0;
    // The card's frames at which the song started (or the mixer took it up,
    // `songFramesBefore_` frames into it) and stopped.
    uint64_t songStartFrame_ = 0;
    uint64_t songFramesBefore_ = 0;
    uint64_t songStopFrame_ = UINT64_MAX;
    std::array<AskedQuery, RememberedQueries> asked_{};
    size_t askedCount_ = 0;

    std::shared_ptr<PositionTimeline> timeline_;
    // In step with the clock.
    uint64_t songFrames_ = 0;      // frames the song has played since its start
    MusicPosition position_;       // after the frames due so far
    uint64_t nextFrameTime_ = 0;   // when the next frame falls due
    // Through a device: the frames it has taken, and the least heard frame
    // (the one reached when the device took over).
    std::atomic<uint64_t> framesTaken_{0};
    uint64_t heardFloor_ = 0;

    RenderThread renderer_;
    CardStream stream_;
    uint64_t mismatches_ = 0;
    std::unique_ptr<AudioOutput> output_;
    bool outputOpen_ = false;
    bool outputHeld_ = false;
};

// The machine's engine, made on first use.
Engine& EngineOf(pc::Machine& machine);

}  // namespace sound
