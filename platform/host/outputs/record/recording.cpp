#include "platform/host/outputs/record/recording.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/outputs/card_span.h"
#include "platform/host/outputs/record/recording_encoder.h"
#include "platform/host/outputs/record/recording_progress.h"
#include "platform/pc/machine.h"
#include "platform/pc/time_units.h"
#include "platform/sound/audio_capture.h"

namespace host {

namespace {

// Frames waiting for the encoder: the machine waits when this many are queued.
constexpr size_t QueuedFramesHeadless = 8;
constexpr size_t QueuedFramesInWindow = 256;

}  // namespace

// The machine's thread (frames) and the card's (samples) queue events; one
// worker thread hands them to the encoder in order.
struct Recorder::Impl final : sound::CardListener {
    struct Event {
        enum class Kind { Frame, Samples } kind = Kind::Frame;
        pc::DisplayFrame frame;
        sound::OutputFormat format;  // of the samples
        uint64_t sessionStart = 0;   // the virtual time of the session's frame 0
        uint64_t firstFrame = 0;     // of the samples, in the session
        std::vector<uint8_t> samples;
        int chapter = 0;  // of the frame
    };

    pc::Machine* machine = nullptr;  // of the run under way
    int64_t offset = 0;     // the recording's time minus the run's (machine's thread)
    CardSpan span{*this};   // the card's sound of each run, at the recording's times
    RecordOptions options;
    RecordingProgress progress;

    // Shared between the machine's thread, the card's thread and the worker.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    size_t queuedFrames = 0;
    size_t maxQueuedFrames;
    bool closing = false;
    uint64_t endTime = 0;
    std::atomic<bool> abandoned{false};  // unfinished: nothing more is written
    std::thread worker;
    RecordingEncoder encoder;  // the worker's

    // The card's thread's own: the session being heard, from its first frame heard.
    sound::OutputFormat cardFormat{};
    uint64_t cardStart = 0;
    std::optional<uint64_t> firstFrameHeard;

    Impl(const RecordOptions& o, bool showProgress, bool realTime)
        : options(o),
          progress(showProgress, o.showEnd),
          maxQueuedFrames(realTime ? QueuedFramesInWindow : QueuedFramesHeadless),
          encoder(o) {}

    ~Impl() {
        if (machine) sound::RemoveCardListener(*machine, span);
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                closing = true;
                abandoned = true;
            }
            changed.notify_all();
            worker.join();
        }
    }

    // The run has stopped: its card is let go, and what the span kept is
    // passed on.
    void LeaveRun() {
        if (!machine) return;
        sound::RemoveCardListener(*machine, span);
        span.Flush();
        machine = nullptr;
    }

    // --- The worker ---

    void Run() {
        for (;;) {
            Event event;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closing || !events.empty(); });
                if (events.empty()) break;
                event = std::move(events.front());
                events.pop_front();
                if (event.kind == Event::Kind::Frame) --queuedFrames;
            }
            changed.notify_all();
            if (abandoned) continue;
            if (event.kind == Event::Kind::Frame) {
                encoder.OnFrame(event.frame, event.chapter);
            } else {
                encoder.OnSamples(event.format, event.sessionStart, event.firstFrame, event.samples);
            }
        }
        if (!abandoned) encoder.Complete(endTime);
    }


    void Push(Event event) {
        {
            std::unique_lock lock(mutex);
            if (event.kind == Event::Kind::Frame) {
                changed.wait(lock, [&] { return queuedFrames < maxQueuedFrames || closing; });
                if (closing) return;
                ++queuedFrames;
            }
            events.push_back(std::move(event));
        }
        changed.notify_all();
    }

    // sound::CardListener: each piece of samples, with its place in its session.
    void OnCardStart(const sound::OutputFormat& card, uint64_t startTime) override {
        cardFormat = card;
        cardStart = startTime;
        firstFrameHeard.reset();
    }
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override {
        if (cardFormat.BytesPerFrame() == 0 || frame < firstFrameHeard.value_or(frame)) return;
        if (!firstFrameHeard) firstFrameHeard = frame;
        const uint64_t first = frame - *firstFrameHeard;
        // Each piece stays one event: the resampler's output depends (in its
        // last bits) on where its input is cut, and the card's pieces are the
        // same from run to run.
        Event event;
        event.kind = Event::Kind::Samples;
        event.format = cardFormat;
        event.sessionStart = cardStart;
        event.firstFrame = first;
        event.samples.assign(bytes, bytes + count);
        Push(std::move(event));
    }
};

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;

std::unique_ptr<Recorder> Recorder::Open(const RecordOptions& options, bool showProgress, bool realTime,
                                         std::string& error) {
    if (!RecordContainerOf(options)) {
        error = "--record makes .mp4 or .mkv files, not '" + options.path + "'";
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>(options, showProgress, realTime);
    if (!impl->encoder.Open()) {
        error = impl->encoder.error();
        return nullptr;
    }
    Impl* self = impl.get();
    impl->worker = std::thread([self] { self->Run(); });
    return std::unique_ptr<Recorder>(new Recorder(std::move(impl)));
}

void Recorder::RunPrepared(pc::Machine& machine, bool firstRun) {
    Impl& r = *impl_;
    r.machine = &machine;
    r.span.StartRun();
    // The first run's sound is kept from power-on: the track begins with the
    // first picture, and the encoder leaves out what came before it.
    if (firstRun) r.span.LandAt(0, 0);
    sound::AddCardListener(machine, r.span);
}

void Recorder::Landed(const Landing& landing) {
    if (landing.firstRun) return;
    Impl& r = *impl_;
    r.offset = landing.viewerOffset;
    r.span.LandAt(landing.time, landing.viewerOffset);
}

void Recorder::Frame(const ShownFrame& shown) {
    if (shown.phase != FramePhase::Showing) return;
    Impl& r = *impl_;
    r.progress.Show(sound::SongTimingNow(*r.machine), shown.frame.time, shown.music);
    if (r.encoder.failed()) return;
    Impl::Event event;
    event.kind = Impl::Event::Kind::Frame;
    event.frame = shown.frame;
    event.frame.time = uint64_t(int64_t(shown.frame.time) + r.offset);
    event.chapter = shown.chapter;
    r.Push(std::move(event));
}

void Recorder::Jumped(uint64_t runTime) { impl_->span.EndAt(runTime); }

void Recorder::RunEnded(pc::Machine&, const std::string&) { impl_->LeaveRun(); }

void Recorder::Discard(pc::Machine&) { impl_.reset(); }

bool Recorder::Failed() const { return impl_ && impl_->encoder.failed(); }

std::string Recorder::Complete(pc::Machine&) {
    Impl& r = *impl_;
    const uint64_t end = r.machine ? uint64_t(int64_t(r.machine->Now()) + r.offset) : 0;
    r.LeaveRun();
    {
        std::lock_guard lock(r.mutex);
        r.closing = true;
        r.endTime = end;
    }
    r.changed.notify_all();
    if (r.worker.joinable()) r.worker.join();
    Muxer& muxer = r.encoder.muxer();
    if (r.encoder.failed()) {
        r.progress.Clear();
        const bool readerGone = muxer.readerGone();
        muxer.Discard();
        // A pipe whose reader stopped reading is no failure to report.
        return readerGone ? std::string() : r.encoder.error();
    }
    if (!r.encoder.started()) {
        // Ended before its first frame: a file without a picture is no recording.
        r.progress.Clear();
        muxer.Discard();
        std::fprintf(stderr, "tarnvale: no frame was shown; '%s' not written\n", r.options.path.c_str());
        return {};
    }
    r.progress.Close(r.options.path, muxer.bytesWritten(), r.encoder.Seconds());
    return {};
}

}  // namespace host
