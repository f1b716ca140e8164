// --record: a video of the displayed frames and the card's sound, each frame
// and each sample at its own virtual time (a picture like the one before only
// makes that one last longer). The container and codecs follow the file's
// name (or --record-format): .mp4 is H.264 (yuv420p) with AAC, .mkv lossless
// ZMBV (FFV1 RGB with --crt or borders) with FLAC.
// Its pieces: the file (video_file.h), the container (recording_muxer.h), the
// picture (video_encoder.h), the sound (audio_encoder.h) and the progress
// (recording_progress.h); this class feeds them from the machine's frames and
// the card's samples, on a worker thread of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace pc {
class Machine;
}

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
};

// The container a file name asks for; nothing for any other name.
std::optional<RecordContainer> RecordContainerFor(const std::string& path);
// The container of a recording: chosen, else from the name.
inline std::optional<RecordContainer> RecordContainerOf(const RecordOptions& options) {
    return options.container ? options.container : RecordContainerFor(options.path);
}

class Recorder {
public:
    // Opens the output (a temporary file beside a regular file's name, or a
    // device or pipe in place) and the video encoder, and listens to the
    // machine's card. Null, with `error` set to one line, when it cannot.
    static std::unique_ptr<Recorder> Start(pc::Machine& machine, const RecordOptions& options,
                                           bool showProgress, std::string& error);
    // Unfinished, the recording is discarded: no file under its name.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A displayed frame, on the machine's thread.
    void OnFrame(const pc::DisplaySnapshot& frame, sound::MusicPosition position);

    // A seek: the run under way ends at its time `jumpTime` (from any thread);
    // LeaveRun, once it has stopped and before its machine goes, lets go of
    // its card. The next run's frames and sound are taken from ContinueOn,
    // at its landing moment `landing` (on its machine's thread): the
    // recording goes on there, `offset` later than the run's own times.
    void EndRunAt(uint64_t jumpTime);
    void LeaveRun();
    void ContinueOn(pc::Machine& machine, uint64_t landing, int64_t offset);

    // Ends the recording at the machine's present time: the last frame lasts
    // until then, the sound track ends with the picture. Completes the file
    // and gives it its name. Returns an error line, or an empty string.
    std::string Finish();

private:
    struct Impl;
    explicit Recorder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
