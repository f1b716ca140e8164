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

#include "platform/host/outputs/record/audio_encoder.h"
#include "platform/host/outputs/card_span.h"
#include "platform/host/outputs/record/recording_muxer.h"
#include "platform/host/outputs/record/recording_progress.h"
#include "platform/host/outputs/record/video_encoder.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"

namespace host {

namespace {

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
// Frames waiting for the encoder: the machine waits when this many are queued.
constexpr size_t QueuedFramesHeadless = 8;
constexpr size_t QueuedFramesInWindow = 256;
// Until the card plays, the sound track's format is unknown and the file
// cannot begin: the pictures wait, one copy of each different one. Past this
// many, the file begins without a sound track.
constexpr size_t MostWaitingPictures = 512;

bool SameContent(const pc::DisplaySnapshot& a, const pc::DisplaySnapshot& b) {
    return a.width == b.width && a.height == b.height && a.dac == b.dac && a.pixels == b.pixels;
}

}  // namespace

// The machine's thread (frames) and the card's (samples) queue events; one
// worker thread encodes them in order.
struct Recorder::Impl final : sound::CardListener {
    struct Event {
        enum class Kind { Frame, Samples } kind = Kind::Frame;
        pc::DisplaySnapshot frame;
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
    std::atomic<bool> failed{false};
    std::thread worker;

    // The card's thread's own: the session being heard, from its first frame heard.
    sound::OutputFormat cardFormat{};
    uint64_t cardStart = 0;
    std::optional<uint64_t> firstFrameHeard;

    // The worker's own.
    std::string error;
    std::unique_ptr<Muxer> muxer;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    bool noSound = false;  // the file began before the card played
    struct Waiting {
        std::shared_ptr<const pc::DisplaySnapshot> picture;
        int64_t pts, duration;
    };
    std::vector<Waiting> waiting;  // encoded once the header is written
    size_t waitingPictures = 0;

    bool started = false;
    uint64_t origin = 0;  // the virtual time of the recording's start: its first frame
    std::shared_ptr<const pc::DisplaySnapshot> last;  // the frame on screen
    uint64_t lastTime = 0;                            // since when
    int64_t nextInstant = 0;                          // constant rate: the next output frame
    uint64_t videoEnd = 0;
    int chapter = 0;  // of the frame on screen
    std::vector<Muxer::ChapterMark> chapterMarks;

    Impl(const RecordOptions& o, bool showProgress, bool realTime)
        : options(o),
          progress(showProgress, o.showEnd),
          maxQueuedFrames(realTime ? QueuedFramesInWindow : QueuedFramesHeadless) {}

    ~Impl() {
        if (machine) sound::RemoveCardListener(*machine, span);
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                closing = true;
                failed = true;  // nothing more is written
            }
            changed.notify_all();
            worker.join();
        }
    }

    bool Fail(const std::string& what) {
        if (error.empty()) {
            error = what.rfind("cannot write", 0) == 0 ? what : "cannot write '" + options.path + "': " + what;
        }
        failed = true;
        return false;
    }
    bool Failed(const std::string& partError) { return Fail(partError.empty() ? "encoding failed" : partError); }

    bool Open() {
        muxer = Muxer::Open(options.path, *RecordContainerFor(options.path), error);
        if (!muxer) return false;
        video = VideoEncoder::Open(*muxer, options, error);
        return video != nullptr;
    }

    // --- The file begins once its streams are known ---

    bool WriteHeader() {
        if (!muxer->WriteHeader()) return Failed(muxer->error());
        std::vector<Waiting> pictures;
        pictures.swap(waiting);
        for (const Waiting& w : pictures) {
            if (!EncodePicture(w.picture, w.pts, w.duration)) return false;
        }
        return true;
    }

    bool OpenSound(const sound::OutputFormat& card) {
        std::string openError;
        audio = AudioEncoder::Open(*muxer, card, openError);
        if (!audio) return Fail(openError);
        if (started) audio->Begin(origin);
        return WriteHeader();
    }

    // --- The picture ---

    // Microseconds since the first frame, as the trace has them.
    int64_t VfrStamp(uint64_t time) const { return int64_t(time / 1000) - int64_t(origin / 1000); }
    uint64_t Instant(int64_t k) const {
        return origin + uint64_t(k) / uint64_t(options.fps) * NanosecondsPerSecond +
               uint64_t(k) % uint64_t(options.fps) * NanosecondsPerSecond / uint64_t(options.fps);
    }

    bool EncodePicture(const std::shared_ptr<const pc::DisplaySnapshot>& frame, int64_t pts, int64_t duration) {
        if (!muxer->headerWritten()) {
            if (waiting.empty() || waiting.back().picture != frame) ++waitingPictures;
            waiting.push_back({frame, pts, duration});
            if (waitingPictures < MostWaitingPictures) return true;
            noSound = true;
            return WriteHeader();
        }
        return video->Encode(frame, pts, duration) || Failed(video->error());
    }

    // A mark where the chapter on screen changes (also across seeks, at the
    // viewer's time).
    void MarkChapter(int frameChapter, uint64_t time) {
        if (frameChapter == chapter) return;
        chapter = frameChapter;
        if (chapter < 1) return;
        const size_t index = size_t(chapter - 1);
        std::string title = index < options.chapterNames.size() ? options.chapterNames[index]
                                                                 : "Chapter " + std::to_string(chapter);
        chapterMarks.push_back({VfrStamp(time), std::move(title)});
    }

    bool OnFrameEvent(pc::DisplaySnapshot& frame, int frameChapter) {
        if (!started) {
            started = true;
            origin = frame.time;
            if (audio) audio->Begin(origin);
        }
        MarkChapter(frameChapter, frame.time);
        const bool same = last && SameContent(*last, frame);
        if (options.fps > 0) {
            for (; last && Instant(nextInstant) < frame.time; ++nextInstant) {
                if (!EncodePicture(last, nextInstant, 1)) return false;
            }
        } else if (same) {
            // At their own times, a picture like the one before only makes that one last longer.
            return EncodeSound(frame.time);
        } else if (last) {
            if (!EncodePicture(last, VfrStamp(lastTime), VfrStamp(frame.time) - VfrStamp(lastTime))) return false;
        }
        lastTime = frame.time;
        if (!same) last = std::make_shared<const pc::DisplaySnapshot>(std::move(frame));
        return EncodeSound(lastTime);
    }

    // The last frame stays on screen until `end`.
    bool EndPicture(uint64_t end) {
        if (!last) return true;
        end = std::max(end, lastTime + 1000);
        if (options.fps > 0) {
            do {
                if (!EncodePicture(last, nextInstant, 1)) return false;
                ++nextInstant;
            } while (Instant(nextInstant) < end);
            videoEnd = Instant(nextInstant);
        } else {
            const int64_t duration = std::max<int64_t>(VfrStamp(end) - VfrStamp(lastTime), 1);
            if (!EncodePicture(last, VfrStamp(lastTime), duration)) return false;
            videoEnd = origin + uint64_t(VfrStamp(lastTime) + duration) * 1000;
        }
        return true;
    }

    // --- The sound ---

    bool EncodeSound(uint64_t upTo) { return !audio || audio->EncodeUpTo(upTo) || Failed(audio->error()); }

    bool OnSamplesEvent(const Event& event) {
        if (noSound) return true;
        if (!audio && !OpenSound(event.format)) return false;
        const size_t frames = event.samples.size() / event.format.BytesPerFrame();
        if (!audio->Add(event.format, event.sessionStart, event.firstFrame, event.samples.data(), frames)) {
            return Failed(audio->error());
        }
        return !started || EncodeSound(lastTime);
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
            if (failed) continue;
            if (event.kind == Event::Kind::Frame) {
                OnFrameEvent(event.frame, event.chapter);
            } else {
                OnSamplesEvent(event);
            }
        }
        if (!failed) Complete();
    }

    void Complete() {
        if (!started) return;  // no picture: nothing to keep
        if (!EndPicture(endTime) || (!muxer->headerWritten() && !WriteHeader())) return;
        if (audio && !audio->Finish(videoEnd)) {
            Failed(audio->error());
            return;
        }
        if (!video->Drain()) {
            Failed(video->error());
            return;
        }
        if (!muxer->SetChapters(chapterMarks, VfrStamp(videoEnd))) {
            Fail("out of memory");
            return;
        }
        if (!muxer->Finish()) Failed(muxer->error());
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
    if (!RecordContainerFor(options.path)) {
        error = "--record makes .mp4 or .mkv files, not '" + options.path + "'";
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>(options, showProgress, realTime);
    if (!impl->Open()) {
        error = impl->error;
        return nullptr;
    }
    Impl* self = impl.get();
    impl->worker = std::thread([self] { self->Run(); });
    return std::unique_ptr<Recorder>(new Recorder(std::move(impl)));
}

void Recorder::RunPrepared(pc::Machine& machine, bool firstRun) {
    if (!firstRun) return;
    impl_->machine = &machine;
    sound::AddCardListener(machine, impl_->span);
}

void Recorder::Landed(const Landing& landing) {
    if (landing.firstRun) return;
    Impl& r = *impl_;
    r.machine = &landing.machine;
    r.offset = landing.viewerOffset;
    r.span.StartRun(landing.time, landing.viewerOffset);
    sound::AddCardListener(landing.machine, r.span);
}

void Recorder::Frame(const ShownFrame& shown) {
    if (shown.phase != FramePhase::Showing) return;
    Impl& r = *impl_;
    r.progress.Show(sound::SongTimingNow(*r.machine), shown.frame.time, shown.music);
    if (r.failed) return;
    Impl::Event event;
    event.kind = Impl::Event::Kind::Frame;
    event.frame = shown.frame;
    event.frame.time = uint64_t(int64_t(shown.frame.time) + r.offset);
    event.chapter = shown.chapter;
    r.Push(std::move(event));
}

void Recorder::Jumped(uint64_t runTime) { impl_->span.EndAt(runTime); }

void Recorder::RunEnded(pc::Machine&, const std::string&) {
    Impl& r = *impl_;
    if (r.machine) sound::RemoveCardListener(*r.machine, r.span);
    r.machine = nullptr;
}

void Recorder::Discard(pc::Machine&) { impl_.reset(); }

std::string Recorder::Complete(pc::Machine&) {
    Impl& r = *impl_;
    const uint64_t end = r.machine ? uint64_t(int64_t(r.machine->Now()) + r.offset) : 0;
    if (r.machine) sound::RemoveCardListener(*r.machine, r.span);
    r.machine = nullptr;
    {
        std::lock_guard lock(r.mutex);
        r.closing = true;
        r.endTime = end;
    }
    r.changed.notify_all();
    if (r.worker.joinable()) r.worker.join();
    if (!r.error.empty()) {
        r.progress.Clear();
        r.muxer->Discard();
        return r.error;
    }
    if (!r.started) {
        // Ended before its first frame: a file without a picture is no recording.
        r.progress.Clear();
        r.muxer->Discard();
        std::fprintf(stderr, "tarnvale: no frame was shown; '%s' not written\n", r.options.path.c_str());
        return {};
    }
    r.progress.Close(r.options.path, r.muxer->bytesWritten(),
                     double(r.videoEnd - std::min(r.videoEnd, r.origin)) / double(NanosecondsPerSecond));
    return {};
}

}  // namespace host
