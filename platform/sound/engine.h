// The sound engine of one machine: the loaded card driver, the module, the
// card's mixer and the position being heard.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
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
#include "platform/sound/dos_loading.h"
#include "platform/sound/driver_image.h"
#include "platform/sound/module_player.h"
#include "platform/sound/position.h"
#include "platform/sound/position_timeline.h"
#include "platform/sound/render_thread.h"
#include "platform/sound_engine.h"

namespace sound {

// The position once the song has played to its end: past every target.
constexpr MusicPosition PositionAfterEnd = {255, 255};

// The two queries the program makes of the position.
enum class PositionQuery : uint8_t { Order, Row };

// The card mixes as a real one does, in whole half-buffers (CardMixer), and
// hands every frame to one stream of listeners (CardStream). Its frames fall
// due along one of two paths, chosen when the mixer starts or the device takes
// over: with the virtual clock (no device, or a device held back), where the
// machine's thread counts them and the render thread mixes them at each
// half-buffer's end; or as the host's device takes them, in a window. Every
// position answer comes from the PositionTimeline, which knows the frame at
// which each row begins, so no query ever waits for or cuts a render.
class Engine final {
public:
    explicit Engine(pc::Machine& machine);
    ~Engine();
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

    // Half-buffers whose position the rendering did not confirm (none,
    // unless libopenmpt's positions depend on more than the frame count).
    uint64_t PositionMismatches() const { return mismatches_; }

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
        ModuleMemory memory;
    };
    // The mixing side: touched only by the thread that mixes (the render
    // thread, or the device's with mutex_ held).
    struct Mixing {
        CardMixer card;
        uint64_t framesMixed = 0;
        std::vector<uint8_t> buffer;
        bool heard = false;  // as last mixed: then the render thread renders ahead
    };

    // Where the card's frames are mixed (engine_mixing.cpp). Every operation
    // that touches the mixing side goes through the path in force.
    class MixingPath {
    public:
        virtual ~MixingPath() = default;
        // Runs `change` on the mixing side right after the frames due so far;
        // returns the card's frame from which it holds.
        virtual uint64_t Change(std::function<void()> change) = 0;
        // Returns once every frame due so far has reached the listeners.
        virtual void Settle() = 0;
        // The card's next frame, the first a listener joining now hears
        // (with mutex_ held).
        virtual uint64_t NextFrame() const = 0;
        virtual MusicPosition Position() = 0;
        // The frames fall due with the virtual clock (so a repeated query
        // may skip it ahead).
        virtual bool FollowsClock() const = 0;
        // No more frames are mixed; those due and not mixed yet stay so.
        virtual void Stop() = 0;
        // As the song or the mixer stops: the listeners hear every frame due
        // by `now`. A device plays behind the virtual clock; it goes on from
        // there, the frames it had not taken left out.
        virtual void CatchUp(uint64_t /*now*/) {}
    };
    class InStepPath;
    class DevicePath;

    struct Mixer {
        OutputFormat format;
        uint32_t blockFrames;
        uint32_t latencyFrames;
        uint64_t startTime;  // virtual time of frame 0
        // In step with the clock: the frames due so far, those the render
        // thread has been asked to mix, and when the next frame falls due.
        uint64_t framesDue = 0;
        uint64_t framesPosted = 0;
        uint64_t nextFrameTime = 0;
        std::unique_ptr<Mixing> mixing;
        std::unique_ptr<MixingPath> path;
    };
    // The song's clock.
    struct SongClock {
        bool started = false;
        bool playing = false;
        uint64_t startTime = 0;  // virtual time of the start
        // The card's frames at which the song started (or the mixer took it
        // up, `framesBefore` frames into it) and stopped.
        uint64_t startFrame = 0;
        uint64_t framesBefore = 0;
        uint64_t stopFrame = UINT64_MAX;
        // In step with the clock: the frames played since the start.
        uint64_t frames = 0;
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

    void ForgetSong();
    void StartInStep();
    void StartThroughOutput();
    bool InStep() const { return mixer_ && mixer_->path->FollowsClock(); }

    // The render thread's side of the clock (engine_mixing.cpp).
    void PostMixing();
    bool Heard();
    void MixTo(Mixing& mixing, uint64_t frame, bool heard);
    void CatchUp();

    // The position answers (engine_positions.cpp).
    uint64_t FramesDue(uint64_t time) const;
    // The first moment at which `frame` frames are due.
    uint64_t DueTime(uint64_t frame) const;
    void RenderUpTo(uint64_t time);
    void AskFrames(uint64_t due);
    MusicPosition TimelinePosition();
    const AskedQuery& Asked(size_t back) const;
    size_t RepeatingCycle(PositionQuery next) const;
    void SkipRepeatedQueries(PositionQuery next);

    pc::Machine& machine_;
    mutable std::mutex mutex_;  // between the device's thread and the machine's
    std::optional<Driver> driver_;
    std::optional<Module> module_;
    std::optional<Mixer> mixer_;
    SongClock song_;
    std::array<AskedQuery, RememberedQueries> asked_{};
    size_t askedCount_ = 0;

    std::shared_ptr<PositionTimeline> timeline_;
    MusicPosition position_;  // in step: after the frames due so far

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
