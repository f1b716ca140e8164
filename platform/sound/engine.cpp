/*
 * Carries out the program's requests to load a driver and a module, run the mixer and play a song,
 * and keeps the state these share. The mixer needs a driver and a song needs a module, but song
 * and mixer may start in either order: StartMixer takes up a song already playing. While a mixer
 * runs, changes to what the card plays are passed as closures to the path in force, which returns
 * the card frame where they take hold; the song's clock is kept in those frames. The module and
 * the mixer are put in place and taken away under mutex_.
 */
#include "platform/sound/engine.h"

#include <algorithm>
#include <cstdio>

#include "platform/sound/song_shape.h"

namespace sound {

Engine::Engine(pc::Machine& machine) : machine_(machine) {}

Engine::~Engine() {
    // The exchange needs a variable to compare with; lastUsed is cleared only if it still points
    // to this engine, not to another one used since.
    Engine* self = this;
    lastUsed.compare_exchange_strong(self, nullptr);
    // Mixing ends first, then the render thread, and the device closes last, so that nothing still
    // mixes for a closed device.
    if (mixer_) mixer_->path->Stop();
    renderer_.Stop();
    if (outputOpen_) output_->Close();
}

// --- The driver ---------------------------------------------------------------

uint8_t Engine::LoadDriver(std::string_view fileName, uint32_t offset, uint8_t mixRateKHz,
                           uint16_t mixBufferSize, uint8_t dma) {
    // The old driver goes first, with its song and mixer, so a load that fails leaves no driver at
    // all.
    UnloadDriver();
    DriverImageHeader card{};
    platform::Segment image = 0;
    if (const uint8_t result = ReadDriverImage(fileName, offset, card, image);
        result != DriverResult::Loaded) {
        return result;
    }
    // The mask has eight bits, hence the limit of 7. A mask of 0b00001010 accepts channels 1 and
    // 3, so 5 is refused.
    if (dma > 7 || ((card.dmaChannelMask >> dma) & 1) == 0) {
        platform::FreeMemory(image);
        return DriverResult::DmaNotSupported;
    }
    const uint32_t bufferBytes = MixBufferBytes(mixBufferSize);
    platform::Segment mixBuffer = 0;
    if (!AllocateBlock(bufferBytes, mixBuffer)) {
        platform::FreeMemory(image);
        return DriverResult::NoMemoryForMixingBuffers;
    }
    // The device opens last, so the failures above have only memory to give back. Having no output
    // is not an error: the driver loads without one.
    if (output_ && !output_->Open()) {
        platform::FreeMemory(mixBuffer);
        platform::FreeMemory(image);
        return DriverResult::DeviceDoesNotRespond;
    }
    outputOpen_ = output_ != nullptr;
    // From here the driver owns both blocks, and UnloadDriver frees them.
    driver_ = Driver{card, image, mixBuffer, bufferBytes, mixRateKHz};
    return DriverResult::Loaded;
}

void Engine::UnloadDriver() {
    if (!driver_) return;
    // StopSong still needs the mixer and StopMixer its path, so the device and the blocks go only
    // after both.
    StopSong();
    StopMixer();
    if (outputOpen_) output_->Close();
    outputOpen_ = false;
    platform::FreeMemory(driver_->mixBuffer);
    platform::FreeMemory(driver_->image);
    driver_.reset();
}

// --- The module ---------------------------------------------------------------

uint16_t Engine::LoadModule(platform::FileHandle file, uint32_t offset, uint16_t& useExpandedMemory,
                            platform::ModuleHeaderRecord& header) {
    // The old module is released before the new one is read, so its memory can be used again;
    // after a failure no module is loaded.
    FreeModule();
    std::vector<uint8_t> data;
    if (const uint16_t result = ReadModule(machine_, file, offset, useExpandedMemory != 0, data);
        result != ModuleResult::Loaded) {
        return result;
    }
    // Checked before any machine memory is held, so this return has nothing to release.
    if (!ModulePlayer::FormatKnown(data)) return ModuleResult::UnknownFormat;
    const uint32_t moduleBytes = uint32_t(data.size());
    const std::optional<ModuleMemory> memory = HoldModule(machine_, moduleBytes, useExpandedMemory);
    if (!memory) return ModuleResult::NoMemory;
    Module module{ModulePlayer::Load(data), *memory};
    if (!module.player) {
        ReleaseModule(machine_, module.memory);
        return ModuleResult::Corrupt;
    }
    FillModuleHeader(module.player->Info(), moduleBytes, header);
    SongLoaded(machine_, data);
    renderer_.Wait();
    const std::lock_guard lock(mutex_);
    module_ = std::move(module);
    ForgetSong();
    return ModuleResult::Loaded;
}

// The song's state once its module has gone (or a new one has come).
void Engine::ForgetSong() {
    // Both callers hold mutex_. The defaults also put stopFrame back to UINT64_MAX, meaning not
    // stopped.
    song_ = {};
    timeline_.reset();
    position_ = {0, 0};
}

void Engine::FreeModule() {
    if (!module_) return;
    // The card lets go of the player before the module goes.
    if (mixer_) {
        mixer_->path->Change([&card = mixer_->mixing->card] { card.StopSong(); });
        mixer_->path->Settle();
    }
    // Swapped out under the lock, so other threads see no module from then on; its memory and
    // player are released after the lock is dropped.
    std::optional<Module> module;
    {
        const std::lock_guard lock(mutex_);
        module.swap(module_);
        ForgetSong();
    }
    ReleaseModule(machine_, module->memory);
}

// --- The mixer and the song ---------------------------------------------------

uint32_t Engine::StartMixer(uint16_t voices) {
    if (!driver_) return 0;
    // A second start keeps the running mixer and its rate, whatever `voices` says.
    if (mixer_) return mixer_->format.rateHz;
    const OutputFormat format = CardOutputFormat(driver_->card, driver_->mixRateKHz, voices);
    const uint32_t frameBytes = format.BytesPerFrame();
    Mixer mixer{};
    mixer.format = format;
    // A block is half the buffer. With 4096 bytes and 16-bit stereo (4 bytes a frame), a block is
    // 512 frames and the latency 1024.
    mixer.blockFrames = std::max<uint32_t>(driver_->mixBufferBytes / 2 / frameBytes, 1);
    mixer.latencyFrames = driver_->mixBufferBytes / frameBytes;
    mixer.startTime = machine_.Now();
    const int interpolation = machine_.config().mixing == pc::SoundMixing::Modern
                                  ? ModernInterpolation
                                  : CardInterpolation(CardKind(driver_->card.card));
    // Held by pointer, so the card keeps its address when `mixer` is moved into mixer_; closures
    // given to the path refer to it.
    mixer.mixing = std::make_unique<Mixing>(Mixing{CardMixer(format, mixer.blockFrames, interpolation), 0, {}});
    // A song started without a mixer had no output rate to build a timeline for, so it is built
    // now.
    if (song_.started && module_ && !timeline_) {
        timeline_ = PositionTimeline::Create(module_->player->Data(), format.rateHz, format.channels);
    }
    // A song started before the mixer plays on from the mixer's first frame.
    if (song_.playing && module_) mixer.mixing->card.PlaySong(*module_->player, timeline_, song_.frames);
    // Card frame 0 now stands for song frame `frames`: if 1000 were played before, card frame 50
    // is song frame 1050.
    song_.startFrame = 0;
    song_.framesBefore = song_.frames;
    {
        const std::lock_guard lock(mutex_);
        mixer_ = std::move(mixer);
    }
    stream_.Begin(format, mixer_->startTime);
    StartInStep();
    // Every mixer starts in step with the clock; an open device that is not held back then takes
    // over.
    if (outputOpen_ && !outputHeld_) StartThroughOutput();
    return format.rateHz;
}

void Engine::SetOutputHeld(bool held) {
    // Holding does not move a mixer that already plays through the device; it counts at the next
    // start.
    outputHeld_ = held;
    if (!held && InStep() && outputOpen_) StartThroughOutput();
}

void Engine::StopMixer() {
    if (!mixer_) return;
    mixer_->path->Settle();
    mixer_->path->Stop();
    mixer_->path->CatchUp(machine_.Now());
    // Read once the path has stopped, and added to the engine's total because the card's own count
    // goes with the mixer.
    const uint64_t wrong = mixer_->mixing->card.mismatches();
    if (wrong > 0) {
        std::fprintf(stderr, "tarnvale: %llu music positions differed from the rendered ones\n",
                     static_cast<unsigned long long>(wrong));
    }
    mismatches_ += wrong;
    stream_.End();
    const std::lock_guard lock(mutex_);
    mixer_.reset();
}

void Engine::StartSong() {
    if (!module_) return;
    song_.startTime = machine_.Now();
    // With no mixer nothing else is using the player, so it is rewound directly and StartMixer
    // takes the song up later.
    if (!mixer_) {
        const std::lock_guard lock(mutex_);
        module_->player->Restart();
        song_.started = song_.playing = true;
        song_.frames = 0;
        timeline_.reset();
        return;
    }
    std::shared_ptr<PositionTimeline> timeline =
        PositionTimeline::Create(module_->player->Data(), mixer_->format.rateHz, mixer_->format.channels);
    ModulePlayer& player = *module_->player;
    // The rewind runs on the mixing side, so it cannot fall in the middle of a render. The closure
    // copies the shared pointer, so the timeline can be moved into timeline_ below.
    const uint64_t startFrame =
        mixer_->path->Change([&card = mixer_->mixing->card, &player, timeline] {
            player.Restart();
            card.PlaySong(player, timeline, 0);
        });
    {
        const std::lock_guard lock(mutex_);
        song_.started = song_.playing = true;
        song_.frames = 0;
        song_.startFrame = startFrame;
        song_.framesBefore = 0;
        song_.stopFrame = UINT64_MAX;
        timeline_ = std::move(timeline);
    }
    position_ = TimelinePosition();
}

void Engine::StopSong() {
    if (!song_.playing) return;
    // The song stops at the clock's frame, through a device as in step with
    // the clock: the listeners first hear what the device has not taken yet.
    if (mixer_) mixer_->path->CatchUp(machine_.Now());
    if (mixer_) song_.stopFrame = mixer_->path->Change([&card = mixer_->mixing->card] { card.StopSong(); });
    // `started` stays set, so Timing() still reports a stopped song.
    song_.playing = false;
}

uint8_t Engine::Answer(PositionQuery query) {
    // The order matters: the clock skips first, then the query's cost is charged, and only then is
    // the position read, so the answer belongs to the moment after the cost.
    if (machine_.config().skipWaits) SkipRepeatedQueries(query);
    machine_.Charge(machine_.costs().engineQuery);
    const MusicPosition position = Position();
    const uint8_t answer = query == PositionQuery::Order ? position.order : position.row;
    // A ring of four: the query counted as 5 goes into slot 1, over the oldest one.
    asked_[askedCount_++ % RememberedQueries] = {query, answer, machine_.Operations(), machine_.Now()};
    return answer;
}

// --- The host's side ----------------------------------------------------------

void Engine::SetOutput(std::unique_ptr<AudioOutput> output) {
    // The mixer may be playing through the old device, so it stops before that closes. The new
    // device is not opened here; LoadDriver does that.
    StopMixer();
    if (outputOpen_) output_->Close();
    outputOpen_ = false;
    output_ = std::move(output);
}

void Engine::AddListener(CardListener& listener) {
    // Every frame due so far has been heard by the listeners before it joins.
    if (mixer_) mixer_->path->Settle();
    // NextFrame needs mutex_, and keeping it through Add stops the device's thread from mixing
    // past that frame before the listener has joined.
    const std::lock_guard lock(mutex_);
    stream_.Add(listener, mixer_ ? DueTime(mixer_->path->NextFrame()) : 0);
}

void Engine::RemoveListener(CardListener& listener) {
    // The leaving listener still hears every frame due so far.
    if (mixer_) mixer_->path->Settle();
    stream_.Remove(listener);
}

SongTiming Engine::Timing() const {
    const std::lock_guard lock(mutex_);
    // The result is empty until a song of this module has been started.
    if (!module_ || !song_.started) return {};
    const ModuleInfo& info = module_->player->Info();
    return {true, song_.startTime, info.durationSeconds, info.orderStartSeconds};
}

}  // namespace sound
