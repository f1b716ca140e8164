#include "platform/sound/engine.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/dos_memory.h"
#include "platform/sound/driver_image_io.h"

namespace sound {

namespace {

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint32_t ParagraphBytes = 16;
constexpr uint32_t MaxBlockParagraphs = 0xFFFF;
constexpr uint64_t ExpandedPageBytes = 16384;

// Closes a DOS file on every way out of a load.
class OpenedFile {
public:
    explicit OpenedFile(platform::FileHandle handle) : handle_(handle) {}
    ~OpenedFile() { platform::CloseFile(handle_); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    platform::FileHandle handle() const { return handle_; }

private:
    platform::FileHandle handle_;
};

bool ReadExactly(platform::FileHandle file, void* destination, uint32_t count) {
    uint32_t got = 0;
    return platform::ReadFile(file, destination, count, got) == platform::DosError::None &&
           got == count;
}

// Reads `count` bytes into the conventional block at `segment`, in pieces that
// stay inside one 64 KB segment each.
bool ReadIntoBlock(platform::FileHandle file, platform::Segment segment, uint32_t count) {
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
    const uint64_t paragraphs = std::max<uint64_t>((bytes + ParagraphBytes - 1) / ParagraphBytes, 1);
    if (paragraphs > MaxBlockParagraphs) return std::nullopt;
    return uint16_t(paragraphs);
}

void PutLittleEndian(platform::ModuleHeaderRecord& header, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) header[at + i] = uint8_t(value >> (8 * i));
}

uint16_t Clamped16(int value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); }

// The header record: 0-31 title, 32-35 format, 36-45 the counts of channels,
// orders, patterns, instruments and samples (16-bit each), 46 initial speed,
// 47 initial tempo, 48-51 the module's size in bytes, 82-113 the 32 channel
// slots (the channel's number, 255 when unused); the rest zero.
void FillModuleHeader(const ModuleInfo& info, uint32_t moduleBytes,
                      platform::ModuleHeaderRecord& header) {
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
        header[platform::ModuleHeaderChannelBytes + slot] = slot < info.channels ? uint8_t(slot) : 255;
    }
}

}  // namespace

Engine::Engine(pc::Machine& machine) : machine_(machine) {}

Engine::~Engine() {
    Engine* self = this;
    lastUsed.compare_exchange_strong(self, nullptr);
    if (mixer_ && mixer_->throughOutput) output_->Stop();
    if (mixer_ && !mixer_->throughOutput) machine_.RemoveTimedDevice(this);
    if (outputOpen_) output_->Close();
}

// --- The driver ---------------------------------------------------------------

uint8_t Engine::ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                                platform::Segment& image) {
    platform::FileHandle handle = 0;
    if (platform::OpenFile(fileName, handle) != platform::DosError::None) {
        return DriverResult::ReadFailure;
    }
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
    if (platform::SeekFile(handle, offset) != platform::DosError::None ||
        !ReadIntoBlock(handle, image, card.imageSize)) {
        platform::FreeMemory(image);
        return DriverResult::ReadFailure;
    }
    return DriverResult::Loaded;
}

uint8_t Engine::LoadDriver(std::string_view fileName, uint32_t offset, uint8_t mixRateKHz,
                           uint16_t mixBufferSize, uint8_t dma) {
    UnloadDriver();
    DriverImageHeader card{};
    platform::Segment image = 0;
    if (const uint8_t result = ReadDriverImage(fileName, offset, card, image);
        result != DriverResult::Loaded) {
        return result;
    }
    if (dma > 7 || ((card.dmaChannelMask >> dma) & 1) == 0) {
        platform::FreeMemory(image);
        return DriverResult::DmaNotSupported;
    }
    const uint32_t bufferBytes = MixBufferBytes(mixBufferSize);
    platform::Segment mixBuffer = 0;
    if (!platform::AllocateMemory(uint16_t(bufferBytes / ParagraphBytes), mixBuffer)) {
        platform::FreeMemory(image);
        return DriverResult::NoMemoryForMixingBuffers;
    }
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
    FreeModule();
    const uint32_t size = platform::FileSize(file);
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
    if (!ModulePlayer::FormatKnown(data)) return ModuleResult::UnknownFormat;

    Module module{};
    if (useExpandedMemory != 0 &&
        machine_.expandedMemory().Allocate(moduleBytes, module.expandedHandle)) {
        module.inExpandedMemory = true;
    } else {
        useExpandedMemory = 0;
        const std::optional<uint16_t> paragraphs = ParagraphsFor(moduleBytes);
        if (!paragraphs || !platform::AllocateMemory(*paragraphs, module.segment)) {
            return ModuleResult::NoMemory;
        }
    }
    module.player = ModulePlayer::Load(data);
    if (!module.player) {
        ReleaseModuleMemory(module);
        return ModuleResult::Corrupt;
    }
    FillModuleHeader(module.player->Info(), moduleBytes, header);
    const std::lock_guard lock(mutex_);
    module_ = std::move(module);
    songStarted_ = false;
    songPlaying_ = false;
    return ModuleResult::Loaded;
}

void Engine::ReleaseModuleMemory(const Module& module) {
    if (module.inExpandedMemory) {
        machine_.expandedMemory().Free(module.expandedHandle);
    } else {
        platform::FreeMemory(module.segment);
    }
}

void Engine::FreeModule() {
    std::optional<Module> module;
    {
        const std::lock_guard lock(mutex_);
        if (!module_) return;
        if (mixer_ && !mixer_->throughOutput) RenderUpTo(machine_.Now());
        module.swap(module_);
        songStarted_ = false;
        songPlaying_ = false;
    }
    ReleaseModuleMemory(*module);
}

// --- The mixer and the song ---------------------------------------------------

uint32_t Engine::StartMixer(uint16_t voices) {
    if (!driver_) return 0;
    if (mixer_) return mixer_->format.rateHz;
    const OutputFormat format = CardOutputFormat(driver_->card, driver_->mixRateKHz, voices);
    const uint32_t frameBytes = format.BytesPerFrame();
    Mixer mixer{};
    mixer.format = format;
    mixer.blockFrames = std::max<uint32_t>(driver_->mixBufferBytes / 2 / frameBytes, 1);
    mixer.latencyFrames = driver_->mixBufferBytes / frameBytes;
    mixer.throughOutput = false;
    mixer.startTime = machine_.Now();
    mixer.capturing = capture_ && capture_->Begin(format);
    {
        const std::lock_guard lock(mutex_);
        mixer_ = mixer;
    }
    if (outputOpen_ && !outputHeld_) {
        StartThroughOutput();
    } else {
        machine_.AddTimedDevice(this);
    }
    return format.rateHz;
}

// Hands the rendering to the output device, from the frame reached so far on.
void Engine::StartThroughOutput() {
    const size_t blockBytes = size_t(mixer_->blockFrames) * mixer_->format.BytesPerFrame();
    {
        const std::lock_guard lock(mutex_);
        RenderUpTo(machine_.Now());
        mixer_->throughOutput = true;
        marks_.assign(1, PositionMark{mixer_->framesRendered, PlayerPosition()});
    }
    machine_.RemoveTimedDevice(this);
    if (!output_->Start(mixer_->format, blockBytes, *this)) {
        // The device would not play this format: render in step with the
        // clock instead, so that the music still moves on.
        {
            const std::lock_guard lock(mutex_);
            mixer_->throughOutput = false;
        }
        machine_.AddTimedDevice(this);
    }
}

void Engine::SetOutputHeld(bool held) {
    outputHeld_ = held;
    if (!held && mixer_ && !mixer_->throughOutput && outputOpen_) StartThroughOutput();
}

void Engine::StopMixer() {
    if (!mixer_) return;
    if (mixer_->throughOutput) {
        output_->Stop();
    } else {
        {
            const std::lock_guard lock(mutex_);
            RenderUpTo(machine_.Now());
        }
        machine_.RemoveTimedDevice(this);
    }
    const std::lock_guard lock(mutex_);
    mixer_.reset();
    marks_.clear();
}

void Engine::StartSong() {
    const std::lock_guard lock(mutex_);
    if (!module_) return;
    if (mixer_ && !mixer_->throughOutput) RenderUpTo(machine_.Now());
    module_->player->Restart();
    songStarted_ = true;
    songPlaying_ = true;
}

void Engine::StopSong() {
    const std::lock_guard lock(mutex_);
    if (mixer_ && !mixer_->throughOutput) RenderUpTo(machine_.Now());
    songPlaying_ = false;
}

MusicPosition Engine::Position() {
    const std::lock_guard lock(mutex_);
    if (mixer_ && mixer_->throughOutput) {
        // What is heard now left the mixer one buffer ago.
        const uint64_t rendered = mixer_->framesRendered;
        const uint64_t heard = rendered > mixer_->latencyFrames ? rendered - mixer_->latencyFrames : 0;
        while (marks_.size() >= 2 && marks_[1].frame <= heard) marks_.pop_front();
        return marks_.front().position;
    }
    if (mixer_) RenderUpTo(machine_.Now());
    return PlayerPosition();
}

MusicPosition Engine::PlayerPosition() const {
    if (!module_ || !songStarted_) return {0, 0};
    const ModulePlayer& player = *module_->player;
    if (player.Ended()) return PositionAfterEnd;
    return {player.Order(), player.Row()};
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

// --- Rendering ----------------------------------------------------------------

void Engine::RenderFrames(size_t frames, uint8_t* out) {
    const OutputFormat& format = mixer_->format;
    mixSamples_.resize(frames * format.channels);
    size_t played = 0;
    if (songPlaying_ && module_) {
        played = module_->player->Render(format.rateHz, format.channels, mixSamples_.data(), frames);
    }
    std::fill(mixSamples_.begin() + ptrdiff_t(played * format.channels), mixSamples_.end(), 0.0f);
    QuantiseSamples(mixSamples_, format, out);
    if (mixer_->capturing) capture_->Append(out, frames * format.BytesPerFrame());
    mixer_->framesRendered += frames;
}

uint64_t Engine::FramesDue(uint64_t time) const {
    if (time <= mixer_->startTime) return 0;
    const uint64_t elapsed = time - mixer_->startTime;
    const uint64_t rate = mixer_->format.rateHz;
    return elapsed / NanosecondsPerSecond * rate + elapsed % NanosecondsPerSecond * rate / NanosecondsPerSecond;
}

void Engine::RenderUpTo(uint64_t time) {
    const uint64_t due = FramesDue(time);
    while (mixer_->framesRendered < due) {
        const size_t frames = size_t(std::min<uint64_t>(due - mixer_->framesRendered, mixer_->blockFrames));
        cardSamples_.resize(frames * mixer_->format.BytesPerFrame());
        RenderFrames(frames, cardSamples_.data());
    }
}

uint64_t Engine::NextEventTime() const {
    if (!mixer_ || mixer_->throughOutput) return pc::Never;
    const uint64_t block = mixer_->blockFrames;
    const uint64_t frame = (mixer_->framesRendered / block + 1) * block;
    const uint64_t rate = mixer_->format.rateHz;
    // The moment the frame is due: the smallest time t with FramesDue(t) >= frame.
    const uint64_t offset = frame / rate * NanosecondsPerSecond +
                            (frame % rate * NanosecondsPerSecond + rate - 1) / rate;
    return mixer_->startTime + offset;
}

void Engine::OnEvent(uint64_t now) {
    const std::lock_guard lock(mutex_);
    if (mixer_ && !mixer_->throughOutput) RenderUpTo(now);
}

void Engine::FillBlock(uint8_t* block, size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (!mixer_) {
        std::memset(block, 0, bytes);
        return;
    }
    if (machine_.Paused()) {
        // The card holds where it is while the machine is paused.
        std::memset(block, mixer_->format.bitsPerSample == 8 ? 0x80 : 0, bytes);
        return;
    }
    RenderFrames(bytes / mixer_->format.BytesPerFrame(), block);
    marks_.push_back(PositionMark{mixer_->framesRendered, PlayerPosition()});
    // Keep the marks from the one being heard on.
    const uint64_t rendered = mixer_->framesRendered;
    const uint64_t heard = rendered > mixer_->latencyFrames ? rendered - mixer_->latencyFrames : 0;
    while (marks_.size() >= 2 && marks_[1].frame <= heard) marks_.pop_front();
}

// --- The host's side ----------------------------------------------------------

void Engine::SetOutput(std::unique_ptr<AudioOutput> output) {
    StopMixer();
    if (outputOpen_) output_->Close();
    outputOpen_ = false;
    output_ = std::move(output);
}

void Engine::StartCapture(CaptureSink& sink) {
    const std::lock_guard lock(mutex_);
    capture_ = &sink;
    if (mixer_) mixer_->capturing = capture_->Begin(mixer_->format);
}

void Engine::FinishCapture() {
    StopMixer();
    const std::lock_guard lock(mutex_);
    capture_ = nullptr;
}

}  // namespace sound
