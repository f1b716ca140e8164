// The sound engine of one machine: the loaded card driver, the module, the
// mixer that renders the card's samples and the position being heard.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

    void SetOutput(std::unique_ptr<AudioOutput> output);
    void SetOutputHeld(bool held);
    void StartCapture(CaptureSink& sink);
    void FinishCapture();

    // The mixer's output while it runs.
    std::optional<OutputFormat> MixerFormat() const;
    uint32_t LatencyFrames() const;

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
    // The following run with mutex_ held.
    void RenderFrames(size_t frames, uint8_t* out);
    void RenderUpTo(uint64_t time);
    MusicPosition PlayerPosition() const;
    uint64_t FramesDue(uint64_t time) const;

    pc::Machine& machine_;
    mutable std::mutex mutex_;
    std::optional<Driver> driver_;
    std::optional<Module> module_;
    std::optional<Mixer> mixer_;
    bool songStarted_ = false;
    bool songPlaying_ = false;
    std::deque<PositionMark> marks_;
    std::vector<float> mixSamples_;
    std::vector<uint8_t> cardSamples_;
    std::unique_ptr<AudioOutput> output_;
    bool outputOpen_ = false;
    bool outputHeld_ = false;
    CaptureSink* capture_ = nullptr;
};

// The machine's engine, made on first use.
Engine& EngineOf(pc::Machine& machine);

}  // namespace sound
