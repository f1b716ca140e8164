// --record: a video of the displayed frames and the card's sound, each frame
// and each sample at its own virtual time (a picture like the one before only
// makes that one last longer), with a chapter mark at each chapter's first
// frame. The container and codecs follow the file's name (or --record-format):
// .mp4 is H.264 (yuv420p) with AAC, .mkv lossless with FLAC: ZMBV (the DAC's
// indices and the DAC), or FFV1 (RGB) where the frame also holds borders or
// the CRT look. Its pieces: the worker's encoder (recording_encoder.h), the
// file (video_file.h), the container (recording_muxer.h), the picture
// (video_encoder.h), the sound (audio_encoder.h) and the progress
// (recording_progress.h); this class queues the machine's frames and the
// card's samples for a worker thread of its own, which hands them on in order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/outputs/output.h"
#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace host {

enum class RecordContainer { Mp4, Mkv };

struct RecordOptions {
    std::string path;  // empty: no recording
    // From the name, or --record-format for a stream; unset: from the name.
    std::optional<RecordContainer> container;
    int width = 1440, height = 1080;
    bool sizeGiven = false;  // by --record-size; else the container's own size (video_encoder.h)
    int fps = 0;  // 0: every displayed frame at its own time; else a constant rate
    bool crt = false;  // --crt: the picture as a period monitor showed it
    std::optional<sound::MusicPosition> showEnd;  // what the progress counts to
    std::vector<std::string> chapterNames;  // chapter k's at k - 1: a mark at each one's first frame
};

// The container a file name asks for; nothing for any other name.
std::optional<RecordContainer> RecordContainerFor(const std::string& path);
// The container of a recording: chosen, else from the name.
inline std::optional<RecordContainer> RecordContainerOf(const RecordOptions& options) {
    return options.container ? options.container : RecordContainerFor(options.path);
}

class Recorder final : public Output {
public:
    // Opens the output (a temporary file beside a regular file's name, or a
    // device or pipe in place) and the video encoder. `realTime`: the frames
    // come as they are watched, and may wait for the encoder longer. Null,
    // with `error` set to one line, when it cannot.
    static std::unique_ptr<Recorder> Open(const RecordOptions& options, bool showProgress, bool realTime,
                                          std::string& error);
    // Unfinished, the recording is discarded: no file under its name.
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The first run is heard from power-on, every later one from its
    // landing, `viewerOffset` later than its own times: the recording goes
    // on there, at the viewer's time.
    void RunPrepared(pc::Machine& machine, bool firstRun) override;
    void Landed(const Landing& landing) override;
    // The frames shown, on the machine's thread.
    void Frame(const ShownFrame& shown) override;
    // A seek: the run under way ends at its time `runTime` (from any thread);
    // once it has stopped, and before its machine goes, its card is let go.
    void Jumped(uint64_t runTime) override;
    void RunEnded(pc::Machine& machine, const std::string& why) override;

    // Ends the recording at the last machine's present time: the last frame
    // lasts until then, the sound track ends with the picture. Completes the
    // file and gives it its name. Returns an error line, or an empty string.
    std::string Complete(pc::Machine& last) override;
    void Discard(pc::Machine& last) override;
    // True once the file can no longer be written: the session ends at once,
    // as the rest of the show would be lost.
    bool Failed() const override;

private:
    struct Impl;
    explicit Recorder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
