#include "platform/sound/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/dos_memory.h"
#include "platform/sound/driver_image_io.h"
#include "platform/sound/song_shape.h"

namespace sound {

namespace {

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint32_t ParagraphBytes = 16;
constexpr uint32_t MaxBlockParagraphs = 0xFFFF;
constexpr uint64_t ExpandedPageBytes = 16384;
constexpr size_t CaptureBufferBytes = 64 * 1024;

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
    StopRenderer();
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
    SongLoaded(machine_, data);
    WaitForRenderer();
    const std::lock_guard lock(mutex_);
    module_ = std::move(module);
    songStarted_ = songPlaying_ = false;
    renderStarted_ = renderPlaying_ = false;
    songFrames_ = 0;
    timeline_.reset();
    position_ = {0, 0};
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
    if (!module_) return;
    if (InStep()) RenderUpTo(machine_.Now());
    WaitForRenderer();
    std::optional<Module> module;
    {
        const std::lock_guard lock(mutex_);
        module.swap(module_);
        songStarted_ = songPlaying_ = false;
        renderStarted_ = renderPlaying_ = false;
        songFrames_ = 0;
        timeline_.reset();
        position_ = {0, 0};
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
        if (listener_) listener_->OnCardStart(format, mixer.startTime);
    }
    if (songStarted_ && module_ && !timeline_) {
        timeline_ = PositionTimeline::Create(module_->player->Data(), format.rateHz, format.channels);
    }
    nextFrameTime_ = DueTime(1);
    StartInStep();
    if (outputOpen_ && !outputHeld_) StartThroughOutput();
    return format.rateHz;
}

void Engine::StartInStep() {
    marks_.clear();
    renderStarted_ = songStarted_;
    renderPlaying_ = songPlaying_;
    position_ = TimelinePosition();
    StartRenderer();
    machine_.AddTimedDevice(this);
}

// Hands the rendering to the output device, from the frame reached so far on.
void Engine::StartThroughOutput() {
    const size_t blockBytes = size_t(mixer_->blockFrames) * mixer_->format.BytesPerFrame();
    RenderUpTo(machine_.Now());
    StopRenderer();
    machine_.RemoveTimedDevice(this);
    {
        const std::lock_guard lock(mutex_);
        mixer_->throughOutput = true;
        marks_.assign(1, PositionMark{mixer_->framesRendered, PlayerPosition()});
    }
    if (!output_->Start(mixer_->format, blockBytes, *this)) {
        // The device would not play this format: render in step with the
        // clock instead, so that the music still moves on.
        {
            const std::lock_guard lock(mutex_);
            mixer_->throughOutput = false;
        }
        StartInStep();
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
        RenderUpTo(machine_.Now());
        StopRenderer();
        machine_.RemoveTimedDevice(this);
        if (const uint64_t wrong = mismatches_.load(); wrong > 0) {
            std::fprintf(stderr, "tarnvale: %llu music positions differed from the rendered ones\n",
                         static_cast<unsigned long long>(wrong));
        }
    }
    const std::lock_guard lock(mutex_);
    mixer_.reset();
    marks_.clear();
}

void Engine::StartSong() {
    if (!module_) return;
    if (InStep()) {
        RenderUpTo(machine_.Now());
        Post({RenderTask::Kind::Restart});
        songStarted_ = songPlaying_ = true;
        songFrames_ = 0;
        timeline_ = PositionTimeline::Create(module_->player->Data(), mixer_->format.rateHz,
                                             mixer_->format.channels);
        position_ = TimelinePosition();
        return;
    }
    const std::lock_guard lock(mutex_);
    module_->player->Restart();
    songStarted_ = true;
    songStartTime_ = machine_.Now();
    songPlaying_ = true;
    songFrames_ = 0;
    timeline_.reset();
}

void Engine::StopSong() {
    if (InStep()) {
        RenderUpTo(machine_.Now());
        Post({RenderTask::Kind::Pause});
        songPlaying_ = false;
        return;
    }
    const std::lock_guard lock(mutex_);
    songPlaying_ = false;
}

MusicPosition Engine::Position() {
    // Only the machine's thread asks an engine that runs in step with the clock.
    if (InStep()) return PositionInStep();
    const std::lock_guard lock(mutex_);
    if (mixer_) {
        // What is heard now left the mixer one buffer ago.
        const uint64_t rendered = mixer_->framesRendered;
        const uint64_t heard = rendered > mixer_->latencyFrames ? rendered - mixer_->latencyFrames : 0;
        while (marks_.size() >= 2 && marks_[1].frame <= heard) marks_.pop_front();
        return marks_.front().position;
    }
    return PlayerPosition();
}

MusicPosition Engine::PlayerPosition() const {
    if (!module_ || !songStarted_) return {0, 0};
    const ModulePlayer& player = *module_->player;
    if (player.Ended()) return PositionAfterEnd;
    return {player.Order(), player.Row()};
}

uint8_t Engine::Answer(PositionQuery query) {
    if (machine_.config().skipWaits) SkipRepeatedQueries(query);
    machine_.Charge(machine_.costs().engineQuery);
    const MusicPosition position = Position();
    const uint8_t answer = query == PositionQuery::Order ? position.order : position.row;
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

// --- In step with the clock ---------------------------------------------------

uint64_t Engine::FramesDue(uint64_t time) const {
    if (time <= mixer_->startTime) return 0;
    const uint64_t elapsed = time - mixer_->startTime;
    const uint64_t rate = mixer_->format.rateHz;
    return elapsed / NanosecondsPerSecond * rate + elapsed % NanosecondsPerSecond * rate / NanosecondsPerSecond;
}

uint64_t Engine::DueTime(uint64_t frame) const {
    const uint64_t rate = mixer_->format.rateHz;
    // The smallest time t with FramesDue(t) >= frame.
    const uint64_t offset = frame / rate * NanosecondsPerSecond +
                            (frame % rate * NanosecondsPerSecond + rate - 1) / rate;
    return mixer_->startTime + offset;
}

// The frames due by `time`, in pieces of at most a block, as the mixer's
// interrupt would take them.
void Engine::RenderUpTo(uint64_t time) {
    const uint64_t due = FramesDue(time);
    if (due > mixer_->framesRendered) AskFrames(due, mixer_->blockFrames);
}

void Engine::AskFrames(uint64_t due, uint32_t piece) {
    const uint64_t frames = due - mixer_->framesRendered;
    if (songPlaying_) songFrames_ += frames;
    mixer_->framesRendered = due;
    nextFrameTime_ = DueTime(due + 1);
    position_ = TimelinePosition();
    Post({RenderTask::Kind::Render, piece, frames, position_});
}

MusicPosition Engine::TimelinePosition() {
    if (!module_ || !songStarted_ || !timeline_) return {0, 0};
    return timeline_->At(songFrames_);
}

MusicPosition Engine::PositionInStep() {
    if (machine_.Now() >= nextFrameTime_) RenderUpTo(machine_.Now());
    return position_;
}

uint64_t Engine::NextEventTime() const {
    if (!mixer_ || mixer_->throughOutput) return pc::Never;
    const uint64_t block = mixer_->blockFrames;
    return DueTime((mixer_->framesRendered / block + 1) * block);
}

void Engine::OnEvent(uint64_t now) {
    if (InStep()) RenderUpTo(now);
}

// --- Skipping a repeated query ------------------------------------------------

const Engine::AskedQuery& Engine::Asked(size_t back) const {
    return asked_[(askedCount_ - back) % RememberedQueries];
}

// The length of the cycle of queries that the queries so far repeat, when the
// next one, `next`, starts it again right after the last: the last two cycles
// asked the same in the same order, got the same answers, and nothing but
// their own charges came between them. 0 when there is no such cycle.
size_t Engine::RepeatingCycle(PositionQuery next) const {
    if (askedCount_ == 0) return 0;
    const uint64_t cost = machine_.costs().engineQuery;
    if (machine_.Operations() != Asked(1).operations || machine_.Now() != Asked(1).time) return 0;
    for (size_t length = 1; 2 * length <= std::min(askedCount_, RememberedQueries); ++length) {
        if (Asked(length).query != next) continue;
        bool repeats = true;
        for (size_t j = 1; j <= length && repeats; ++j) {
            repeats = Asked(j).query == Asked(j + length).query && Asked(j).answer == Asked(j + length).answer;
        }
        for (size_t j = 1; j < 2 * length && repeats; ++j) {
            repeats = Asked(j).operations == Asked(j + 1).operations + 1 && Asked(j).time == Asked(j + 1).time + cost;
        }
        if (repeats) return length;
    }
    return 0;
}

// Query m of the cycle (counted from 1 from now) is answered at t0 + m * cost,
// in iteration (m - 1) / length. The iterations that end before the machine's
// next event and see none of their answers change are skipped. The queries
// are less than a frame apart, so each frame falls due at a query of its own
// and is rendered alone: the skipped frames are asked for one at a time, and
// the sound is the same.
void Engine::SkipRepeatedQueries(PositionQuery next) {
    const uint64_t cost = machine_.costs().engineQuery;
    if (cost == 0 || (mixer_ && mixer_->throughOutput)) return;
    const size_t length = RepeatingCycle(next);
    if (length == 0) return;
    const uint64_t t0 = machine_.Now();
    const uint64_t period = length * cost;
    const uint64_t quiet = machine_.QuietUntil();
    if (quiet == pc::Never || quiet <= t0 + period) return;
    uint64_t iterations = (quiet - 1 - t0) / period;
    if (mixer_) {
        if (cost * mixer_->format.rateHz > NanosecondsPerSecond) return;
        const uint64_t rendered = mixer_->framesRendered;
        const uint64_t last = FramesDue(t0 + iterations * period);
        if (songPlaying_ && timeline_ && last > rendered) {
            const auto differs = [&](const MusicPosition& position) {
                for (size_t j = 1; j <= length; ++j) {
                    const AskedQuery& asked = Asked(j);
                    const uint8_t now = asked.query == PositionQuery::Order ? position.order : position.row;
                    if (now != asked.answer) return true;
                }
                return false;
            };
            const uint64_t change = timeline_->FirstChange(songFrames_, songFrames_ + (last - rendered), differs);
            if (change != 0) {
                const uint64_t due = DueTime(rendered + (change - songFrames_));
                const uint64_t query = std::max<uint64_t>((due - t0 + cost - 1) / cost, 1);
                iterations = std::min(iterations, (query - 1) / length);
            }
        }
        const uint64_t due = FramesDue(t0 + iterations * period);
        if (due > rendered) AskFrames(due, 1);
    }
    machine_.SkipTo(t0 + iterations * period);
}

// --- Rendering ----------------------------------------------------------------

// The --audio-out copy and the listener hear the samples the card plays.
void Engine::HandOnCardSamples(const uint8_t* bytes, size_t count) {
    if (mixer_->capturing) capture_->Append(bytes, count);
    if (listener_) listener_->OnCardSamples(bytes, count);
}

void Engine::RenderFrames(size_t frames, uint8_t* out, bool playing) {
    const OutputFormat& format = mixer_->format;
    mixSamples_.resize(frames * format.channels);
    size_t played = 0;
    if (playing && module_) {
        played = module_->player->Render(format.rateHz, format.channels, mixSamples_.data(), frames);
    }
    std::fill(mixSamples_.begin() + ptrdiff_t(played * format.channels), mixSamples_.end(), 0.0f);
    QuantiseSamples(mixSamples_, format, out);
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
    const size_t frames = bytes / mixer_->format.BytesPerFrame();
    RenderFrames(frames, block, songPlaying_);
    HandOnCardSamples(block, bytes);
    mixer_->framesRendered += frames;
    if (songPlaying_) songFrames_ += frames;
    marks_.push_back(PositionMark{mixer_->framesRendered, PlayerPosition()});
    // Keep the marks from the one being heard on.
    const uint64_t rendered = mixer_->framesRendered;
    const uint64_t heard = rendered > mixer_->latencyFrames ? rendered - mixer_->latencyFrames : 0;
    while (marks_.size() >= 2 && marks_[1].frame <= heard) marks_.pop_front();
}

// --- The render thread --------------------------------------------------------

void Engine::StartRenderer() {
    rendererQuit_ = false;
    renderer_ = std::thread([this] { RunRenderer(); });
}

void Engine::StopRenderer() {
    if (!renderer_.joinable()) return;
    {
        const std::lock_guard lock(tasksMutex_);
        rendererQuit_ = true;
    }
    tasksWake_.notify_one();
    renderer_.join();
}

void Engine::Post(const RenderTask& task) {
    // A listener (the recorder) hears the samples in step with the frames, as
    // they fall due: rendered here, on the machine's thread, in the same pieces.
    if (listener_) {
        WaitForRenderer();
        Perform(task);
        return;
    }
    bool wake = false;
    {
        const std::lock_guard lock(tasksMutex_);
        tasks_.push_back(task);
        wake = rendererWaiting_;
    }
    if (wake) tasksWake_.notify_one();
}

void Engine::WaitForRenderer() {
    std::unique_lock lock(tasksMutex_);
    tasksDone_.wait(lock, [&] { return tasks_.empty() && !rendererBusy_; });
}

// Performs the tasks in order; on quitting, those still queued first.
void Engine::RunRenderer() {
    std::unique_lock lock(tasksMutex_);
    for (;;) {
        if (tasks_.empty()) {
            rendererBusy_ = false;
            tasksDone_.notify_all();
            if (rendererQuit_) return;
            rendererWaiting_ = true;
            tasksWake_.wait(lock, [&] { return rendererQuit_ || !tasks_.empty(); });
            rendererWaiting_ = false;
            continue;
        }
        const RenderTask task = tasks_.front();
        tasks_.pop_front();
        rendererBusy_ = true;
        lock.unlock();
        Perform(task);
        lock.lock();
    }
}

void Engine::Perform(const RenderTask& task) {
    switch (task.kind) {
        case RenderTask::Kind::Restart:
            module_->player->Restart();
            renderStarted_ = renderPlaying_ = true;
            return;
        case RenderTask::Kind::Pause: renderPlaying_ = false; return;
        case RenderTask::Kind::Render: break;
    }
    // The pieces go to the capture together, up to a buffer at a time.
    const size_t frameBytes = mixer_->format.BytesPerFrame();
    const size_t bufferFrames = std::max<size_t>(CaptureBufferBytes / frameBytes, task.piece);
    cardSamples_.resize(size_t(std::min<uint64_t>(task.frames, bufferFrames)) * frameBytes);
    size_t buffered = 0;
    for (uint64_t left = task.frames; left > 0;) {
        const size_t frames = size_t(std::min<uint64_t>(left, task.piece));
        if ((buffered + frames) * frameBytes > cardSamples_.size()) {
            HandOnCardSamples(cardSamples_.data(), buffered * frameBytes);
            buffered = 0;
        }
        RenderFrames(frames, cardSamples_.data() + buffered * frameBytes, renderPlaying_);
        buffered += frames;
        left -= frames;
    }
    HandOnCardSamples(cardSamples_.data(), buffered * frameBytes);
    MusicPosition rendered{0, 0};
    if (module_ && renderStarted_) {
        const ModulePlayer& player = *module_->player;
        rendered = player.Ended() ? PositionAfterEnd : MusicPosition{player.Order(), player.Row()};
    }
    if (rendered != task.expected) mismatches_.fetch_add(1);
}

// --- The host's side ----------------------------------------------------------

void Engine::SetOutput(std::unique_ptr<AudioOutput> output) {
    StopMixer();
    if (outputOpen_) output_->Close();
    outputOpen_ = false;
    output_ = std::move(output);
}

void Engine::StartCapture(CaptureSink& sink) {
    WaitForRenderer();
    const std::lock_guard lock(mutex_);
    capture_ = &sink;
    if (mixer_) mixer_->capturing = capture_->Begin(mixer_->format);
}

void Engine::SetListener(CardListener* listener) {
    // Every frame asked for so far has been rendered (and heard by the old
    // listener) before the new one starts.
    WaitForRenderer();
    const std::lock_guard lock(mutex_);
    listener_ = listener;
    if (listener_ && mixer_) listener_->OnCardStart(mixer_->format, DueTime(mixer_->framesRendered));
}

SongTiming Engine::Timing() const {
    const std::lock_guard lock(mutex_);
    if (!module_ || !songStarted_) return {};
    return {true, songStartTime_, module_->player->Info().durationSeconds};
}

void Engine::FinishCapture() {
    StopMixer();
    const std::lock_guard lock(mutex_);
    capture_ = nullptr;
}

}  // namespace sound
