/*
 * Runs the engine from loading a driver and a module to starting and stopping the mixer and the
 * song. A running mixer works in one of two modes: in step with the virtual clock, where changes
 * to the card are posted to the renderer, or through the output device, where they are made
 * directly under the mutex. Methods that touch the song therefore have a path for each mode. Song
 * and mixer may start in either order, and StartMixer picks up a song already playing.
 */
#include "platform/sound/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/dos_memory.h"
#include "platform/sound/driver_image_io.h"
#include "platform/sound/song_shape.h"

namespace sound {

namespace {

constexpr uint32_t ParagraphBytes = 16;
// The largest count a 16-bit paragraph number can hold: 65535 * 16 = 1048560 bytes.
constexpr uint32_t MaxBlockParagraphs = 0xFFFF;
constexpr uint64_t ExpandedPageBytes = 16384;

// Closes a DOS file on every way out of a load.
class OpenedFile {
public:
    explicit OpenedFile(platform::FileHandle handle) : handle_(handle) {}
    ~OpenedFile() { platform::CloseFile(handle_); }
    // A copy would close the same handle a second time.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    platform::FileHandle handle() const { return handle_; }

private:
    platform::FileHandle handle_;
};

bool ReadExactly(platform::FileHandle file, void* destination, uint32_t count) {
    uint32_t got = 0;
    // A short read counts as a failure too, so callers never go on with a partly filled buffer.
    return platform::ReadFile(file, destination, count, got) == platform::DosError::None &&
           got == count;
}

// Reads `count` bytes into the conventional block at `segment`, in pieces that
// stay inside one 64 KB segment each.
bool ReadIntoBlock(platform::FileHandle file, platform::Segment segment, uint32_t count) {
    // Half a segment, and a multiple of 16, so each piece starts at offset 0 of its own segment.
    // For 0xC000 bytes, 0x8000 go to `segment` and 0x4000 to `segment` + 0x800.
    constexpr uint32_t Piece = 0x8000;
    for (uint32_t done = 0; done < count; done += Piece) {
        const uint32_t size = std::min(Piece, count - done);
        const auto pieceSegment = platform::Segment(segment + done / ParagraphBytes);
        uint32_t got = 0;
        if (platform::ReadFileFar(file, pieceSegment, 0, size, got) != platform::DosError::None ||
            got != size) {
            return false;
        }
    }
    return true;
}

std::optional<uint16_t> ParagraphsFor(uint64_t bytes) {
    // Rounds up and asks for at least one paragraph: 0 bytes give 1, 17 bytes give 2, and 1048561
    // bytes would need 65536, which is refused.
    const uint64_t paragraphs = std::max<uint64_t>((bytes + ParagraphBytes - 1) / ParagraphBytes, 1);
    if (paragraphs > MaxBlockParagraphs) return std::nullopt;
    return uint16_t(paragraphs);
}

void PutLittleEndian(platform::ModuleHeaderRecord& header, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) header[at + i] = uint8_t(value >> (8 * i));
}

// Saturates where a plain cast would wrap: 70000 becomes 65535, not 4464.
uint16_t Clamped16(int value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); }

// The header record: 0-31 title, 32-35 format, 36-45 the counts of channels,
// orders, patterns, instruments and samples (16-bit each), 46 initial speed,
// 47 initial tempo, 48-51 the module's size in bytes, 82-113 the 32 channel
// slots (the channel's number, 255 when unused); the rest zero.
void FillModuleHeader(const ModuleInfo& info, uint32_t moduleBytes,
                      platform::ModuleHeaderRecord& header) {
    // Clearing first pads short texts with zeros. A title of 32 characters or more fills its field
    // with no terminator.
    header.fill(0);
    std::copy_n(info.title.begin(), std::min<size_t>(info.title.size(), 32), header.begin());
    std::copy_n(info.type.begin(), std::min<size_t>(info.type.size(), 4), header.begin() + 32);
    PutLittleEndian(header, 36, Clamped16(info.channels), 2);
    PutLittleEndian(header, 38, Clamped16(info.orders), 2);
    PutLittleEndian(header, 40, Clamped16(info.patterns), 2);
    PutLittleEndian(header, 42, Clamped16(info.instruments), 2);
    PutLittleEndian(header, 44, Clamped16(info.samples), 2);
    header[46] = uint8_t(std::clamp(info.speed, 0, 255));
    header[47] = uint8_t(std::clamp(info.tempo, 0, 255));
    PutLittleEndian(header, 48, moduleBytes, 4);
    for (int slot = 0; slot < 32; ++slot) {
        // A module of 4 channels gets 0, 1, 2, 3 and then 28 times 255.
        header[platform::ModuleHeaderChannelBytes + slot] = slot < info.channels ? uint8_t(slot) : 255;
    }
}

}  // namespace

Engine::Engine(pc::Machine& machine) : machine_(machine) {}

Engine::~Engine() {
    // On a failed exchange `self` is overwritten, hence the local copy. The pointer is cleared
    // only if it still names this engine, so another engine's entry survives.
    Engine* self = this;
    lastUsed.compare_exchange_strong(self, nullptr);
    // The device's thread calls into this object, so it must have stopped before any member goes.
    if (mixer_ && mixer_->throughOutput) output_->Stop();
    if (InStep()) machine_.RemoveTimedDevice(this);
    renderer_.Stop();
    if (outputOpen_) output_->Close();
}

// --- The driver ---------------------------------------------------------------

uint8_t Engine::ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                                platform::Segment& image) {
    platform::FileHandle handle = 0;
    if (platform::OpenFile(fileName, handle) != platform::DosError::None) {
        return DriverResult::ReadFailure;
    }
    // From here on each return closes the file. The image block is separate: it passes to the
    // caller on Loaded and is freed here on a failed read.
    const OpenedFile file(handle);
    DriverImageHeaderBytes bytes{};
    if (platform::SeekFile(handle, offset) != platform::DosError::None ||
        !ReadExactly(handle, bytes.data(), uint32_t(bytes.size()))) {
        return DriverResult::ReadFailure;
    }
    card = ParseDriverImageHeader(bytes);
    if (!IsValidDriverImage(card)) return DriverResult::BadIdentification;
    const std::optional<uint16_t> paragraphs = ParagraphsFor(card.imageSize);
    if (!paragraphs || !platform::AllocateMemory(*paragraphs, image)) {
        return DriverResult::NoMemoryForImage;
    }
    // Seeks back because reading the header moved the file position; the block receives the whole
    // image, header included.
    if (platform::SeekFile(handle, offset) != platform::DosError::None ||
        !ReadIntoBlock(handle, image, card.imageSize)) {
        platform::FreeMemory(image);
        return DriverResult::ReadFailure;
    }
    return DriverResult::Loaded;
}

uint8_t Engine::LoadDriver(std::string_view fileName, uint32_t offset, uint8_t mixRateKHz,
                           uint16_t mixBufferSize, uint8_t dma) {
    // The old driver goes first, so a load that fails leaves the engine with no driver at all.
    UnloadDriver();
    DriverImageHeader card{};
    platform::Segment image = 0;
    if (const uint8_t result = ReadDriverImage(fileName, offset, card, image);
        result != DriverResult::Loaded) {
        return result;
    }
    // The mask has eight bits, so larger numbers are refused before the shift. A mask of
    // 0b00001010 accepts channels 1 and 3.
    if (dma > 7 || ((card.dmaChannelMask >> dma) & 1) == 0) {
        platform::FreeMemory(image);
        return DriverResult::DmaNotSupported;
    }
    const uint32_t bufferBytes = MixBufferBytes(mixBufferSize);
    platform::Segment mixBuffer = 0;
    // The size is a multiple of 256 and at most 65280 bytes, so the division is exact and its
    // result, at most 4080, fits 16 bits.
    if (!platform::AllocateMemory(uint16_t(bufferBytes / ParagraphBytes), mixBuffer)) {
        platform::FreeMemory(image);
        return DriverResult::NoMemoryForMixingBuffers;
    }
    // The device is opened last, and each failure gives back the blocks taken so far. driver_ is
    // set only when everything has succeeded.
    if (output_ && !output_->Open()) {
        platform::FreeMemory(mixBuffer);
        platform::FreeMemory(image);
        return DriverResult::DeviceDoesNotRespond;
    }
    outputOpen_ = output_ != nullptr;
    driver_ = Driver{card, image, mixBuffer, bufferBytes, mixRateKHz};
    return DriverResult::Loaded;
}

void Engine::UnloadDriver() {
    if (!driver_) return;
    // Song and mixer stop before the device closes and the blocks are freed, so nothing is still
    // playing on a driver that is being taken down.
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
    // The previous module is gone even when this load fails.
    FreeModule();
    const uint32_t size = platform::FileSize(file);
    // An offset at or past the end gives 0 bytes instead of wrapping to a huge size.
    const uint32_t moduleBytes = size > offset ? size - offset : 0;
    // A module larger than any memory of the machine could hold is refused
    // before it is read, so that a huge file never becomes a huge allocation.
    const uint64_t expandedBytes =
        useExpandedMemory != 0 ? uint64_t(machine_.expandedMemory().FreePages()) * ExpandedPageBytes : 0;
    if (moduleBytes > std::max(expandedBytes, uint64_t(MaxBlockParagraphs) * ParagraphBytes)) {
        return ModuleResult::NoMemory;
    }
    std::vector<uint8_t> data(moduleBytes);
    if (platform::SeekFile(file, offset) != platform::DosError::None ||
        !ReadExactly(file, data.data(), moduleBytes)) {
        return ModuleResult::Corrupt;
    }
    // Checked before any of the machine's memory is taken, so a refusal here has nothing to
    // release.
    if (!ModulePlayer::FormatKnown(data)) return ModuleResult::UnknownFormat;

    Module module{};
    if (useExpandedMemory != 0 &&
        machine_.expandedMemory().Allocate(moduleBytes, module.expandedHandle)) {
        module.inExpandedMemory = true;
    } else {
        // Tells the caller through its own variable that the module went to conventional memory,
        // whether expanded memory was not wanted or could not be had.
        useExpandedMemory = 0;
        const std::optional<uint16_t> paragraphs = ParagraphsFor(moduleBytes);
        if (!paragraphs || !platform::AllocateMemory(*paragraphs, module.segment)) {
            return ModuleResult::NoMemory;
        }
    }
    // The player is built from the host's copy in `data`, not from the block just allocated.
    module.player = ModulePlayer::Load(data);
    if (!module.player) {
        ReleaseModuleMemory(module);
        return ModuleResult::Corrupt;
    }
    FillModuleHeader(module.player->Info(), moduleBytes, header);
    SongLoaded(machine_, data);
    WaitForMixing();
    const std::lock_guard lock(mutex_);
    // From here module_ owns the block, and FreeModule gives it back.
    module_ = std::move(module);
    ForgetSong();
    return ModuleResult::Loaded;
}

void Engine::ReleaseModuleMemory(const Module& module) {
    // The flag says which of the two fields holds the allocation; the other was never set.
    if (module.inExpandedMemory) {
        machine_.expandedMemory().Free(module.expandedHandle);
    } else {
        platform::FreeMemory(module.segment);
    }
}

// The song's state once its module has gone (or a new one has come).
void Engine::ForgetSong() {
    // Both callers hold mutex_, because Timing reads songStarted_ under it. Clearing that flag
    // also makes Timing report no song.
    songStarted_ = songPlaying_ = false;
    songFrames_ = 0;
    timeline_.reset();
    position_ = {0, 0};
}

void Engine::FreeModule() {
    if (!module_) return;
    // The card lets go of the player before the module goes.
    if (InStep()) {
        // The frames due until now still belong to the song, so they are settled before the stop
        // is posted. The wait then makes sure that the renderer has let go of the player.
        CatchUp();
        Mixing& mixing = *mixer_->mixing;
        renderer_.Post([&mixing] { mixing.card.StopSong(); });
        WaitForMixing();
    }
    std::optional<Module> module;
    {
        const std::lock_guard lock(mutex_);
        if (mixer_ && mixer_->throughOutput) mixer_->mixing->card.StopSong();
        // Swapped out under the lock but destroyed after it, so other threads see either the whole
        // module or none, and the lock is not held while its memory is released.
        module.swap(module_);
        ForgetSong();
    }
    ReleaseModuleMemory(*module);
}

// --- The mixer and the song ---------------------------------------------------

uint32_t Engine::StartMixer(uint16_t voices) {
    // A rate of 0 means that no driver is loaded. With a mixer already running, its rate is
    // returned and `voices` has no effect.
    if (!driver_) return 0;
    if (mixer_) return mixer_->format.rateHz;
    const OutputFormat format = CardOutputFormat(driver_->card, driver_->mixRateKHz, voices);
    const uint32_t frameBytes = format.BytesPerFrame();
    Mixer mixer{};
    mixer.format = format;
    // The mix buffer is two half-buffers: 4096 bytes of 16-bit stereo, at 4 bytes a frame, give
    // half-buffers of 512 frames and a latency of 1024.
    mixer.blockFrames = std::max<uint32_t>(driver_->mixBufferBytes / 2 / frameBytes, 1);
    mixer.latencyFrames = driver_->mixBufferBytes / frameBytes;
    mixer.throughOutput = false;
    mixer.startTime = machine_.Now();
    // Kept on the heap, so that its address stays the same when `mixer` is moved into mixer_ and
    // jobs posted to the renderer can hold a reference to it.
    mixer.mixing = std::make_unique<Mixing>(Mixing{CardMixer(format, mixer.blockFrames), 0, {}});
    // A song started without a mixer has no timeline yet, since building one needs the output
    // rate.
    if (songStarted_ && module_ && !timeline_) {
        timeline_ = PositionTimeline::Create(module_->player->Data(), format.rateHz, format.channels);
    }
    // A song started before the mixer plays on from the mixer's first frame.
    if (songPlaying_ && module_) mixer.mixing->card.PlaySong(*module_->player, timeline_, songFrames_);
    // The mixer counts its frames from 0; what the song had already played is kept apart in
    // songFramesBefore_.
    songStartFrame_ = 0;
    songFramesBefore_ = songFrames_;
    {
        const std::lock_guard lock(mutex_);
        mixer_ = std::move(mixer);
    }
    // The session is announced before any mixing starts, so listeners learn the format ahead of
    // the first samples.
    stream_.Begin(format, mixer_->startTime);
    // Each session begins in step, even with a device open; StartThroughOutput then takes over
    // from that state.
    StartInStep();
    if (outputOpen_ && !outputHeld_) StartThroughOutput();
    return format.rateHz;
}

void Engine::StartInStep() {
    // The next wake-up time and the position are set before the machine learns of the device.
    nextFrameTime_ = DueTime(mixer_->framesDue + 1);
    position_ = TimelinePosition();
    renderer_.Start();
    machine_.AddTimedDevice(this);
}

// Hands the mixing to the output device, from the frame reached so far on.
void Engine::StartThroughOutput() {
    const size_t blockBytes = size_t(mixer_->blockFrames) * mixer_->format.BytesPerFrame();
    // Settles the frames due so far, so that the device continues with the very next one.
    CatchUp();
    renderer_.Stop();
    machine_.RemoveTimedDevice(this);
    {
        const std::lock_guard lock(mutex_);
        // Set before the device starts, because its thread may ask for a block before Start
        // returns. The counters begin at framesDue, so frame numbers run on across the change.
        mixer_->throughOutput = true;
        framesTaken_.store(mixer_->framesDue);
        heardFloor_ = mixer_->framesDue;
    }
    if (!output_->Start(mixer_->format, blockBytes, *this)) {
        // The device would not play this format: mix in step with the clock
        // instead, so that the music still moves on.
        {
            const std::lock_guard lock(mutex_);
            mixer_->throughOutput = false;
        }
        StartInStep();
    }
}

void Engine::SetOutputHeld(bool held) {
    // Holding only sets the flag here. A release hands over at once if a mixer is running in step
    // and the device is open; otherwise the next StartMixer reads the flag.
    outputHeld_ = held;
    if (!held && InStep() && outputOpen_) StartThroughOutput();
}

void Engine::StopMixer() {
    if (!mixer_) return;
    if (mixer_->throughOutput) {
        // Stop returns once no FillBlock runs, so the mixer's state can be read below without the
        // lock.
        output_->Stop();
    } else {
        // Mixes what is still due first, so that the session does not end short of the current
        // time.
        CatchUp();
        renderer_.Stop();
        machine_.RemoveTimedDevice(this);
    }
    const uint64_t wrong = mixer_->mixing->card.mismatches();
    if (wrong > 0) {
        std::fprintf(stderr, "tarnvale: %llu music positions differed from the rendered ones\n",
                     static_cast<unsigned long long>(wrong));
    }
    // Summed over all sessions, as the card's own count goes with the mixer.
    mismatches_ += wrong;
    stream_.End();
    // Other threads may be asking for the format or the latency, which are read under this lock.
    const std::lock_guard lock(mutex_);
    mixer_.reset();
}

void Engine::StartSong() {
    if (!module_) return;
    songStartTime_ = machine_.Now();
    // Without a mixer there is no rate to build a timeline for, so only the player and the flags
    // are set; StartMixer does the rest.
    if (!mixer_) {
        const std::lock_guard lock(mutex_);
        module_->player->Restart();
        songStarted_ = songPlaying_ = true;
        songFrames_ = 0;
        timeline_.reset();
        return;
    }
    std::shared_ptr<PositionTimeline> timeline =
        PositionTimeline::Create(module_->player->Data(), mixer_->format.rateHz, mixer_->format.channels);
    ModulePlayer& player = *module_->player;
    if (InStep()) {
        // Frames due before this moment go to whatever was playing before.
        CatchUp();
        Mixing& mixing = *mixer_->mixing;
        // Posted rather than called, so that the restart takes its place behind the mixing already
        // queued. The lambda keeps its own copy of `timeline`, because the local one is moved away
        // below.
        renderer_.Post([&mixing, &player, timeline] {
            player.Restart();
            mixing.card.PlaySong(player, timeline, 0);
        });
        songStarted_ = songPlaying_ = true;
        songFrames_ = 0;
        songStartFrame_ = mixer_->framesDue;
        songFramesBefore_ = 0;
        // The largest value stands for a song that has not been stopped.
        songStopFrame_ = UINT64_MAX;
        timeline_ = std::move(timeline);
        position_ = TimelinePosition();
        return;
    }
    const std::lock_guard lock(mutex_);
    player.Restart();
    mixer_->mixing->card.PlaySong(player, timeline, 0);
    songStarted_ = songPlaying_ = true;
    // Through the device the song begins at the next frame to be mixed, which lies ahead of what
    // has been heard.
    songStartFrame_ = mixer_->mixing->framesMixed;
    songFramesBefore_ = 0;
    songStopFrame_ = UINT64_MAX;
    timeline_ = std::move(timeline);
}

void Engine::StopSong() {
    if (!songPlaying_) return;
    if (InStep()) {
        CatchUp();
        Mixing& mixing = *mixer_->mixing;
        renderer_.Post([&mixing] { mixing.card.StopSong(); });
        // songStarted_ stays set, so Timing goes on reporting a stopped song until its module is
        // freed or replaced.
        songPlaying_ = false;
        songStopFrame_ = mixer_->framesDue;
        return;
    }
    const std::lock_guard lock(mutex_);
    // With no mixer there is no card to silence and no frame to note, so only the flag changes.
    if (mixer_) {
        mixer_->mixing->card.StopSong();
        songStopFrame_ = mixer_->mixing->framesMixed;
    }
    songPlaying_ = false;
}

uint8_t Engine::Answer(PositionQuery query) {
    if (machine_.config().skipWaits) SkipRepeatedQueries(query);
    // The query's cost is charged before the position is read, so the answer belongs to the moment
    // when the query ends.
    machine_.Charge(machine_.costs().engineQuery);
    const MusicPosition position = Position();
    const uint8_t answer = query == PositionQuery::Order ? position.order : position.row;
    // A ring: once RememberedQueries entries exist, each new one replaces the oldest.
    asked_[askedCount_++ % RememberedQueries] = {query, answer, machine_.Operations(), machine_.Now()};
    return answer;
}

std::optional<OutputFormat> Engine::MixerFormat() const {
    const std::lock_guard lock(mutex_);
    if (!mixer_) return std::nullopt;
    return mixer_->format;
}

uint32_t Engine::LatencyFrames() const {
    const std::lock_guard lock(mutex_);
    return mixer_ ? mixer_->latencyFrames : 0;
}

// --- The host's side ----------------------------------------------------------

void Engine::SetOutput(std::unique_ptr<AudioOutput> output) {
    // The mixer may be using the old device, so it stops before that is closed and replaced. The
    // new one is opened only by the next LoadDriver; until then a mixer runs in step.
    StopMixer();
    if (outputOpen_) output_->Close();
    outputOpen_ = false;
    output_ = std::move(output);
}

void Engine::AddListener(CardListener& listener) {
    // Every frame due so far has been heard by the listeners before it joins.
    if (InStep()) {
        CatchUp();
        WaitForMixing();
    }
    const std::lock_guard lock(mutex_);
    // The first frame the listener will hear: the next to be mixed through the device, or the next
    // to fall due in step. The lock is kept until the listener has joined.
    const uint64_t next = !mixer_ ? 0 : mixer_->throughOutput ? mixer_->mixing->framesMixed : mixer_->framesDue;
    stream_.Add(listener, mixer_ ? DueTime(next) : 0);
}

void Engine::RemoveListener(CardListener& listener) {
    if (InStep()) {
        // Delivers what is due before the listener leaves, so its last sample matches the current
        // time.
        CatchUp();
        WaitForMixing();
    }
    stream_.Remove(listener);
}

SongTiming Engine::Timing() const {
    const std::lock_guard lock(mutex_);
    // The default result has `started` false, which covers both no module and a song never
    // started.
    if (!module_ || !songStarted_) return {};
    const ModuleInfo& info = module_->player->Info();
    return {true, songStartTime_, info.durationSeconds, info.orderStartSeconds};
}

}  // namespace sound
