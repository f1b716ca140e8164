#include "platform/host/recording.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/frame_scaler.h"
#include "platform/host/output_file.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"

namespace host {

namespace {

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
// Timestamps of a recording at the frames' own times: microseconds, as the trace has them.
constexpr AVRational Microseconds{1, 1'000'000};
// Frames waiting for the encoder: the machine waits when this many are queued.
constexpr size_t QueuedFramesHeadless = 8;
constexpr size_t QueuedFramesInWindow = 256;
// Until the card plays, the sound track's format is unknown and the file
// cannot begin: the pictures wait, one copy of each different one. Past this
// many, the file begins without a sound track.
constexpr size_t MostWaitingPictures = 512;

std::string FfmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char s, char t) { return std::tolower(static_cast<unsigned char>(t)) == s; });
}

// (t1 - t0) in units of 1/rate s, rounded down.
int64_t SamplesBetween(uint64_t t0, uint64_t t1, uint32_t rate) {
    if (t1 <= t0) return 0;
    const uint64_t elapsed = t1 - t0;
    return int64_t(elapsed / NanosecondsPerSecond * rate + elapsed % NanosecondsPerSecond * rate / NanosecondsPerSecond);
}

// --- The file ------------------------------------------------------------------

// A regular file (or a new name) is written under a temporary name beside it
// and renamed once complete; a device or a pipe is written in place, as every
// output of the host is (output_file.h). This one also seeks, for the muxer's
// own I/O (an MP4's index is written last, at its start).
class VideoFile {
public:
    static std::unique_ptr<VideoFile> Open(const std::string& path, std::string& error) {
        auto file = std::unique_ptr<VideoFile>(new VideoFile(path));
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode)) {
                error = "cannot write '" + path + "': " + std::strerror(EISDIR);
                return nullptr;
            }
            file->fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            file->inPlace_ = true;
        } else {
            std::vector<char> pattern(path.begin(), path.end());
            for (char c : std::string(".XXXXXX")) pattern.push_back(c);
            pattern.push_back('\0');
            file->fd_ = ::mkstemp(pattern.data());
            if (file->fd_ >= 0) {
                file->temporary_ = pattern.data();
                file->live_ = LiveTemporaryFile(file->temporary_);
                // mkstemp makes the file private; give it the usual permissions.
                ::fchmod(file->fd_, 0644);
            }
        }
        if (file->fd_ < 0) {
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
        return file;
    }

    ~VideoFile() { Discard(); }

    bool seekable() const { return !inPlace_; }

    // For the muxer's own I/O.
    static int Write(void* opaque, uint8_t* bytes, int size) {
        auto* self = static_cast<VideoFile*>(opaque);
        for (int done = 0; done < size;) {
            const ssize_t written = ::write(self->fd_, bytes + done, size_t(size - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                self->errno_ = written < 0 ? errno : ENOSPC;
                return AVERROR(self->errno_);
            }
            done += int(written);
        }
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<VideoFile*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat status {};
            return ::fstat(self->fd_, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // The reason of the first failed write, if any.
    std::string WriteError() const { return errno_ ? std::strerror(errno_) : ""; }

    // Closes the file and gives it its name. Returns an error line or empty.
    std::string Commit() {
        const int fd = std::exchange(fd_, -1);
        if (!inPlace_ && ::fsync(fd) != 0 && errno != EINVAL) errno_ = errno;
        if (::close(fd) != 0 && !errno_) errno_ = errno;
        if (errno_) {
            RemoveTemporary();
            return "cannot write '" + path_ + "': " + std::strerror(errno_);
        }
        if (inPlace_) return {};
        std::error_code renameError;
        std::filesystem::rename(temporary_, path_, renameError);
        if (renameError) {
            RemoveTemporary();
            return "cannot write '" + path_ + "': " + renameError.message();
        }
        temporary_.clear();
        return {};
    }

    void Discard() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        RemoveTemporary();
    }

    const std::string& path() const { return path_; }

private:
    explicit VideoFile(std::string path) : path_(std::move(path)) {}
    void RemoveTemporary() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
    }

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool inPlace_ = false;
    int errno_ = 0;
    LiveTemporaryFile live_;
};

// --- Progress on the terminal -------------------------------------------------------

std::string Clock(double seconds) {
    const long whole = std::max(0L, long(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled), started_(std::chrono::steady_clock::now()) {}

    void Show(pc::Machine& machine, uint64_t now, sound::MusicPosition position) {
        if (!enabled_) return;
        const auto wall = std::chrono::steady_clock::now();
        if (wall < next_) return;
        next_ = wall + std::chrono::milliseconds(250);
        const sound::SongTiming song = sound::SongTimingNow(machine);
        std::string line = "recording: ";
        if (!song.started || song.durationSeconds <= 0) {
            line += "waiting for the music";
        } else {
            const double played = double(now - std::min(now, song.startTime)) / double(NanosecondsPerSecond);
            const double share = std::clamp(played / song.durationSeconds, 0.0, 1.0);
            if (share > 0 && !songSeen_) {
                songSeen_ = true;
                songWallStart_ = wall;
                songShareStart_ = share;
            }
            const double spent = std::chrono::duration<double>(wall - songWallStart_).count();
            const double gained = share - songShareStart_;
            line += "music " + Clock(played) + " of " + Clock(song.durationSeconds) + " (order " +
                    std::to_string(position.order) + ", row " + std::to_string(position.row) + "), " +
                    std::to_string(int(share * 100)) + "% done";
            if (gained > 0.01) line += ", " + Clock(spent / gained * (1 - share)) + " left";
        }
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_, next_{};
    bool songSeen_ = false;
    std::chrono::steady_clock::time_point songWallStart_{};
    double songShareStart_ = 0;
};

// --- Audio formats ----------------------------------------------------------------

AVChannelLayout LayoutFor(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

// The rate the codec takes that is nearest above the card's (the card's own when the codec takes any).
int CodecRate(const AVCodec* codec, uint32_t cardRate) {
    if (!codec->supported_samplerates) return int(cardRate);
    int best = 0;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate == int(cardRate)) return *rate;
        if (*rate > int(cardRate) && (best == 0 || *rate < best)) best = *rate;
        if (best == 0 && *rate > best) best = std::max(best, *rate);
    }
    return best;
}

}  // namespace

std::optional<RecordContainer> RecordContainerFor(const std::string& path) {
    if (EndsWith(path, ".mp4")) return RecordContainer::Mp4;
    if (EndsWith(path, ".mkv")) return RecordContainer::Mkv;
    return std::nullopt;
}

// --- The recorder ---------------------------------------------------------------

struct Recorder::Impl final : sound::CardListener {
    struct Event {
        enum class Kind { Frame, CardStart, Samples } kind = Kind::Frame;
        pc::DisplaySnapshot frame;
        sound::OutputFormat format;
        uint64_t time = 0;
        std::vector<uint8_t> samples;
    };

    pc::Machine& machine;
    RecordOptions options;
    RecordContainer container;
    Progress progress;
    std::unique_ptr<VideoFile> file;

    // Shared between the machine's thread, the audio thread and the worker.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    size_t queuedFrames = 0;
    size_t maxQueuedFrames;
    bool closing = false;
    uint64_t endTime = 0;
    std::atomic<bool> failed{false};
    std::thread worker;

    // The worker's own.
    std::string error;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    FrameScaler scaler;
    bool headerWritten = false;
    struct Waiting {
        std::shared_ptr<const pc::DisplaySnapshot> picture;
        int64_t pts, duration;
    };
    std::vector<Waiting> waiting;  // encoded once the header is written
    size_t waitingPictures = 0;
    std::map<int64_t, int64_t> durations;  // of the frames in the encoder, by pts

    bool started = false;
    uint64_t origin = 0;  // the virtual time of the recording's start: its first frame
    bool haveLast = false;
    std::shared_ptr<const pc::DisplaySnapshot> last;  // the frame on screen
    uint64_t lastTime = 0;
    int64_t nextInstant = 0;  // constant rate: the next output frame
    std::shared_ptr<const pc::DisplaySnapshot> scaled;  // what `picture` holds
    uint64_t videoEnd = 0;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* sound = nullptr;
    int audioFrameSize = 0;
    int64_t encodedSamples = 0;  // sent to the encoder
    int64_t skipSamples = 0;  // converted samples still to drop (a session that overlaps the one before)
    sound::OutputFormat sessionFormat{};
    uint64_t sessionStart = 0;         // of a session that began before the first frame
    int64_t drainedBeforeOrigin = 0;   // its samples dropped so far
    std::vector<uint8_t*> converted;
    int convertedCapacity = 0;

    Impl(pc::Machine& m, const RecordOptions& o, RecordContainer c, bool showProgress)
        : machine(m), options(o), container(c), progress(showProgress),
          maxQueuedFrames(m.config().realTime ? QueuedFramesInWindow : QueuedFramesHeadless),
          scaler(o.width, o.height, o.crt) {}

    ~Impl() {
        sound::RemoveCardListener(machine, *this);
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                closing = true;
                failed = true;  // nothing more is written
            }
            changed.notify_all();
            worker.join();
        }
        Release();
        if (file) file->Discard();
    }

    void Release() {
        waiting.clear();
        if (format) {
            format->pb = nullptr;  // our own, freed below
            avformat_free_context(std::exchange(format, nullptr));
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(std::exchange(fifo, nullptr));
        if (!converted.empty() && converted[0]) av_freep(&converted[0]);
        converted.clear();
    }

    bool Fail(const std::string& line) {
        if (error.empty()) error = line;
        if (!failed.exchange(true)) machine.RequestExit(1);
        return false;
    }
    bool Check(int result, const std::string& what) {
        if (result >= 0) return true;
        // A write that failed says why in its own words.
        if (file && !file->WriteError().empty()) return Fail("cannot write '" + options.path + "': " + file->WriteError());
        return Fail("cannot write '" + options.path + "': " + what + ": " + FfmpegError(result));
    }

    // --- Setting up ---

    bool Open() {
        const bool mp4 = container == RecordContainer::Mp4;
        const AVOutputFormat* muxer = av_guess_format(mp4 ? "mp4" : "matroska", nullptr, nullptr);
        const AVCodec* codec = mp4 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (!muxer || !codec) return Fail(std::string("this FFmpeg has no ") + (mp4 ? "MP4 muxer or H.264 encoder" : "Matroska muxer or FFV1 encoder"));
        if (avformat_alloc_output_context2(&format, muxer, nullptr, nullptr) < 0) return Fail("out of memory");
        constexpr int IoBufferBytes = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
        io = avio_alloc_context(buffer, IoBufferBytes, 1, file.get(), nullptr, &VideoFile::Write,
                                file->seekable() ? &VideoFile::Seek : nullptr);
        if (!io) return Fail("out of memory");
        io->seekable = file->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

        videoStream = avformat_new_stream(format, nullptr);
        video = avcodec_alloc_context3(codec);
        picture = av_frame_alloc();
        packet = av_packet_alloc();
        if (!videoStream || !video || !picture || !packet) return Fail("out of memory");
        video->width = options.width;
        video->height = options.height;
        video->sample_aspect_ratio = {1, 1};
        video->time_base = options.fps > 0 ? AVRational{1, options.fps} : Microseconds;
        video->framerate = {options.fps > 0 ? options.fps : 70, 1};
        video->thread_count = 0;
        AVDictionary* settings = nullptr;
        if (mp4) {
            video->pix_fmt = AV_PIX_FMT_YUV420P;
            video->color_range = AVCOL_RANGE_MPEG;
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_BT709;
            video->colorspace = AVCOL_SPC_BT709;
            video->gop_size = 150;
            av_dict_set(&settings, "preset", "superfast", 0);
            av_dict_set(&settings, "crf", "18", 0);
        } else {
            video->pix_fmt = AV_PIX_FMT_BGR0;
            video->gop_size = 70;
            av_dict_set(&settings, "level", "3", 0);
            av_dict_set(&settings, "slicecrc", "1", 0);
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        video->flags |= AV_CODEC_FLAG_BITEXACT;
        const int opened = avcodec_open2(video, codec, &settings);
        av_dict_free(&settings);
        if (opened < 0) return Fail("cannot open the video encoder: " + FfmpegError(opened));
        if (avcodec_parameters_from_context(videoStream->codecpar, video) < 0) return Fail("out of memory");
        videoStream->time_base = video->time_base;
        picture->format = video->pix_fmt;
        picture->width = video->width;
        picture->height = video->height;
        if (av_frame_get_buffer(picture, 0) < 0) return Fail("out of memory");
        return true;
    }

    // The sound track takes the format of the card's first session, as far as the codec allows.
    bool OpenAudio(const sound::OutputFormat& card) {
        const bool mp4 = container == RecordContainer::Mp4;
        const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
        if (!codec) return Fail(std::string("this FFmpeg has no ") + (mp4 ? "AAC" : "FLAC") + " encoder");
        audioStream = avformat_new_stream(format, nullptr);
        audio = avcodec_alloc_context3(codec);
        sound = av_frame_alloc();
        if (!audioStream || !audio || !sound) return Fail("out of memory");
        audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        audio->sample_rate = CodecRate(codec, card.rateHz);
        audio->ch_layout = LayoutFor(card.channels);
        audio->time_base = {1, audio->sample_rate};
        if (mp4) audio->bit_rate = card.channels == 1 ? 96000 : 160000;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audio->flags |= AV_CODEC_FLAG_BITEXACT;
        if (const int opened = avcodec_open2(audio, codec, nullptr); opened < 0) {
            return Fail("cannot open the audio encoder: " + FfmpegError(opened));
        }
        if (avcodec_parameters_from_context(audioStream->codecpar, audio) < 0) return Fail("out of memory");
        audioStream->time_base = audio->time_base;
        audioFrameSize = audio->frame_size > 0 ? audio->frame_size : 4096;
        fifo = av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, audioFrameSize * 4);
        if (!fifo) return Fail("out of memory");
        return true;
    }

    bool WriteHeader() {
        AVDictionary* settings = nullptr;
        // A stream that cannot seek back gets its index as it goes.
        if (container == RecordContainer::Mp4 && !file->seekable()) {
            av_dict_set(&settings, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        }
        const int result = avformat_write_header(format, &settings);
        av_dict_free(&settings);
        if (!Check(result, "writing failed")) return false;
        headerWritten = true;
        std::vector<Waiting> pictures;
        pictures.swap(waiting);
        for (const Waiting& w : pictures) {
            if (!EncodePicture(w.picture, w.pts, w.duration)) return false;
        }
        return true;
    }

    // --- Writing ---

    bool WritePacket(AVPacket* p, AVCodecContext* encoder, AVStream* stream) {
        av_packet_rescale_ts(p, encoder->time_base, stream->time_base);
        p->stream_index = stream->index;
        return Check(av_interleaved_write_frame(format, p), "writing failed");
    }

    // Takes the encoder's packets out; with `frame` null, drains it.
    bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
        if (!Check(avcodec_send_frame(encoder, frame), "encoding failed")) return false;
        for (;;) {
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (!Check(result, "encoding failed")) return false;
            if (encoder == video) {
                const auto duration = durations.find(packet->pts);
                if (duration != durations.end()) {
                    packet->duration = duration->second;
                    durations.erase(duration);
                }
            }
            if (!WritePacket(packet, encoder, stream)) return false;
        }
    }

    // --- The picture ---

    int64_t VfrStamp(uint64_t time) const { return int64_t(time / 1000) - int64_t(origin / 1000); }
    uint64_t Instant(int64_t k) const {
        return origin + uint64_t(k) / uint64_t(options.fps) * NanosecondsPerSecond +
               uint64_t(k) % uint64_t(options.fps) * NanosecondsPerSecond / uint64_t(options.fps);
    }

    static bool SameContent(const pc::DisplaySnapshot& a, const pc::DisplaySnapshot& b) {
        return a.width == b.width && a.height == b.height && a.dac == b.dac && a.pixels == b.pixels;
    }

    bool EncodePicture(const std::shared_ptr<const pc::DisplaySnapshot>& frame, int64_t pts, int64_t duration) {
        if (!headerWritten) {
            if (waiting.empty() || waiting.back().picture != frame) ++waitingPictures;
            waiting.push_back({frame, pts, duration});
            return waitingPictures < MostWaitingPictures || WriteHeader();
        }
        if (frame != scaled) {
            if (av_frame_make_writable(picture) < 0) return Fail("out of memory");
            if (container == RecordContainer::Mp4) {
                scaler.ToYuv420(*frame, picture->data, picture->linesize);
            } else {
                scaler.ToBgr0(*frame, picture->data[0], picture->linesize[0]);
            }
            scaled = frame;
        }
        picture->pts = pts;
        durations[pts] = std::max<int64_t>(duration, 1);
        return Encode(video, videoStream, picture);
    }

    bool OnFrameEvent(pc::DisplaySnapshot& frame) {
        if (!started) {
            started = true;
            origin = frame.time;
            KeepFromOrigin();
        }
        if (options.fps > 0) {
            for (; haveLast && Instant(nextInstant) < frame.time; ++nextInstant) {
                if (!EncodePicture(last, nextInstant, 1)) return false;
            }
        } else if (haveLast) {
            if (!EncodePicture(last, VfrStamp(lastTime), VfrStamp(frame.time) - VfrStamp(lastTime))) return false;
        }
        // A picture like the one before is kept once.
        lastTime = frame.time;
        if (!last || !SameContent(*last, frame)) last = std::make_shared<const pc::DisplaySnapshot>(std::move(frame));
        haveLast = true;
        return EncodeSound(SamplesUpTo(lastTime));
    }

    // The last frame stays on screen until `end`.
    bool EndPicture(uint64_t end) {
        if (!haveLast) return true;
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

    int64_t SamplesUpTo(uint64_t time) const {
        return audio ? SamplesBetween(origin, time, uint32_t(audio->sample_rate)) : 0;
    }
    int64_t SamplesProduced() const { return encodedSamples + (fifo ? av_audio_fifo_size(fifo) : 0); }

    bool StartSession(const sound::OutputFormat& card, uint64_t startTime) {
        if (!audio) {
            if (headerWritten) return true;  // begun without a sound track
            if (!OpenAudio(card) || !WriteHeader()) return false;
        } else if (!Resample(nullptr, 0)) {
            return false;
        }
        sessionFormat = card;
        swr_free(&resampler);
        AVChannelLayout in = LayoutFor(card.channels);
        const AVSampleFormat inFormat = card.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        if (swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &in, inFormat,
                                int(card.rateHz), 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            return Fail("cannot convert the card's sound (" + std::to_string(card.rateHz) + " Hz)");
        }
        if (!started) {
            // The recording begins with its first frame: until then only the
            // session's latest second is kept (see KeepFromOrigin).
            av_audio_fifo_reset(fifo);
            sessionStart = startTime;
            drainedBeforeOrigin = 0;
            skipSamples = 0;
            return true;
        }
        // The session's first sample belongs to its start.
        const int64_t at = SamplesUpTo(startTime);
        const int64_t produced = SamplesProduced();
        skipSamples = 0;
        if (at > produced) return AddSilence(at - produced);
        skipSamples = produced - at;
        return true;
    }

    // The card began before the first frame (as with --from): its sound up to
    // the first frame is left out.
    void KeepFromOrigin() {
        if (!audio || !resampler) return;
        const int64_t before = SamplesBetween(sessionStart, origin, uint32_t(audio->sample_rate)) - drainedBeforeOrigin;
        const int64_t drained = std::clamp<int64_t>(before, 0, av_audio_fifo_size(fifo));
        av_audio_fifo_drain(fifo, int(drained));
        skipSamples = std::max<int64_t>(before - drained, 0);
    }

    bool AddSilence(int64_t count) {
        while (count > 0) {
            const int piece = int(std::min<int64_t>(count, 1 << 14));
            if (!Reserve(piece)) return false;
            av_samples_set_silence(converted.data(), 0, piece, audio->ch_layout.nb_channels, audio->sample_fmt);
            if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted.data()), piece) < piece) {
                return Fail("out of memory");
            }
            count -= piece;
        }
        return true;
    }

    bool Reserve(int samples) {
        if (samples <= convertedCapacity) return true;
        if (!converted.empty() && converted[0]) av_freep(&converted[0]);
        converted.assign(size_t(std::max(audio->ch_layout.nb_channels, 1)), nullptr);
        if (av_samples_alloc(converted.data(), nullptr, audio->ch_layout.nb_channels, samples, audio->sample_fmt, 0) < 0) {
            convertedCapacity = 0;
            return Fail("out of memory");
        }
        convertedCapacity = samples;
        return true;
    }

    // Converts the card's bytes into the fifo; no bytes drains the resampler.
    bool Resample(const uint8_t* bytes, size_t count) {
        if (!resampler) return true;
        const int frames = bytes ? int(count / sessionFormat.BytesPerFrame()) : 0;
        const int room = swr_get_out_samples(resampler, frames);
        if (room <= 0) return true;
        if (!Reserve(room)) return false;
        const uint8_t* in[1] = {bytes};
        const int got = swr_convert(resampler, converted.data(), room, bytes ? in : nullptr, frames);
        if (got < 0) return Fail("cannot convert the card's sound");
        int skipped = int(std::min<int64_t>(skipSamples, got));
        skipSamples -= skipped;
        if (got > skipped) {
            std::vector<void*> planes(converted.size());
            const int bytesPerSample = av_get_bytes_per_sample(audio->sample_fmt);
            const bool planar = av_sample_fmt_is_planar(audio->sample_fmt);
            const int stride = planar ? bytesPerSample : bytesPerSample * audio->ch_layout.nb_channels;
            for (size_t i = 0; i < planes.size(); ++i) planes[i] = converted[i] + size_t(skipped) * size_t(stride);
            if (av_audio_fifo_write(fifo, planes.data(), got - skipped) < got - skipped) return Fail("out of memory");
        }
        if (!started && av_audio_fifo_size(fifo) > audio->sample_rate) {
            const int excess = av_audio_fifo_size(fifo) - audio->sample_rate;
            av_audio_fifo_drain(fifo, excess);
            drainedBeforeOrigin += excess;
        }
        return true;
    }

    bool OnSamplesEvent(const std::vector<uint8_t>& bytes) {
        return Resample(bytes.data(), bytes.size()) && EncodeSound(SamplesUpTo(lastTime));
    }

    // Sends whole codec frames of sound that lies before `limit`.
    bool EncodeSound(int64_t limit, bool last = false) {
        if (!audio || !started) return true;
        while (true) {
            const int64_t available = std::min<int64_t>(av_audio_fifo_size(fifo), limit - encodedSamples);
            if (available <= 0 || (available < audioFrameSize && !last)) return true;
            const int count = int(std::min<int64_t>(available, audioFrameSize));
            av_frame_unref(sound);
            sound->format = audio->sample_fmt;
            sound->sample_rate = audio->sample_rate;
            sound->nb_samples = count;
            if (av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout) < 0 || av_frame_get_buffer(sound, 0) < 0) {
                return Fail("out of memory");
            }
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), count);
            sound->pts = encodedSamples;
            encodedSamples += count;
            if (!Encode(audio, audioStream, sound)) return false;
        }
    }

    // The sound track ends with the picture: filled with silence or cut there.
    bool EndSound() {
        if (!audio) return true;
        if (!Resample(nullptr, 0)) return false;
        const int64_t end = SamplesUpTo(videoEnd);
        if (SamplesProduced() < end && !AddSilence(end - SamplesProduced())) return false;
        return EncodeSound(end, true) && Encode(audio, audioStream, nullptr);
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
            switch (event.kind) {
                case Event::Kind::Frame: OnFrameEvent(event.frame); break;
                case Event::Kind::CardStart: StartSession(event.format, event.time); break;
                case Event::Kind::Samples: OnSamplesEvent(event.samples); break;
            }
        }
        if (!failed) Complete();
    }

    void Complete() {
        if (!EndPicture(endTime) || (!headerWritten && !WriteHeader())) return;
        if (!EndSound() || !Encode(video, videoStream, nullptr)) return;
        if (!Check(av_write_trailer(format), "writing failed")) return;
        avio_flush(io);
        if (io->error < 0) Check(io->error, "writing failed");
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

    // sound::CardListener
    void OnCardStart(const sound::OutputFormat& card, uint64_t startTime) override {
        Event event;
        event.kind = Event::Kind::CardStart;
        event.format = card;
        event.time = startTime;
        Push(std::move(event));
    }
    void OnCardSamples(uint64_t, const uint8_t* bytes, size_t count) override {
        {
            std::lock_guard lock(mutex);
            if (!events.empty() && events.back().kind == Event::Kind::Samples) {
                events.back().samples.insert(events.back().samples.end(), bytes, bytes + count);
                return;
            }
        }
        Event event;
        event.kind = Event::Kind::Samples;
        event.samples.assign(bytes, bytes + count);
        Push(std::move(event));
    }
};

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;

std::unique_ptr<Recorder> Recorder::Start(pc::Machine& machine, const RecordOptions& options, bool showProgress,
                                          std::string& error) {
    const std::optional<RecordContainer> container = RecordContainerFor(options.path);
    if (!container) {
        error = "--record makes .mp4 or .mkv files, not '" + options.path + "'";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(machine, options, *container, showProgress);
    impl->file = VideoFile::Open(options.path, error);
    if (!impl->file) return nullptr;
    av_log_set_level(AV_LOG_ERROR);
    if (!impl->Open()) {
        error = impl->error;
        return nullptr;
    }
    Impl* self = impl.get();
    impl->worker = std::thread([self] { self->Run(); });
    sound::AddCardListener(machine, *impl);
    return std::unique_ptr<Recorder>(new Recorder(std::move(impl)));
}

void Recorder::OnFrame(const pc::DisplaySnapshot& frame, sound::MusicPosition position) {
    Impl& r = *impl_;
    r.progress.Show(r.machine, frame.time, position);
    if (r.failed) return;
    Impl::Event event;
    event.kind = Impl::Event::Kind::Frame;
    event.frame = frame;
    r.Push(std::move(event));
}

std::string Recorder::Finish() {
    Impl& r = *impl_;
    sound::RemoveCardListener(r.machine, r);
    {
        std::lock_guard lock(r.mutex);
        r.closing = true;
        r.endTime = r.machine.Now();
    }
    r.changed.notify_all();
    if (r.worker.joinable()) r.worker.join();
    r.progress.Clear();
    std::string result = r.error;
    r.Release();
    if (result.empty() && !r.started) {
        // Ended before its first frame: a file without a picture is no recording.
        std::fprintf(stderr, "tarnvale: no frame was shown; '%s' not written\n", r.file->path().c_str());
        r.file->Discard();
    } else if (result.empty()) {
        result = r.file->Commit();
    } else {
        r.file->Discard();
    }
    r.file.reset();
    return result;
}

}  // namespace host
