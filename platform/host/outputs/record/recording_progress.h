// The recording's progress on the terminal: one line rewritten in place (how
// far the music has come towards the show's end, the share done, the time
// left), then one closing line (the file, its size, the show's length, the
// speed). The progress is for a terminal alone; the closing line is always
// written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sound/audio_capture.h"
#include "platform/sound/position.h"

namespace host {

// "M:SS".
std::string Clock(double seconds);

// The music's length up to `showEnd` (the program's last wait for the music),
// or the song's own length when the show's end is not known.
double ShowSeconds(const sound::SongTiming& song, std::optional<sound::MusicPosition> showEnd);

class RecordingProgress {
public:
    // `enabled`: the standard error is a terminal that shows the progress.
    RecordingProgress(bool enabled, std::optional<sound::MusicPosition> showEnd);

    // At most four times a second: the line for the frame at virtual `now`.
    void Show(const sound::SongTiming& song, uint64_t now, sound::MusicPosition position);
    // Replaces the line with the closing one.
    void Close(const std::string& path, uint64_t bytes, double showSeconds);
    // Erases the line (the recording failed).
    void Clear();

private:
    void Print(const std::string& line);

    bool enabled_;
    std::optional<sound::MusicPosition> showEnd_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_, next_{};
    bool songSeen_ = false;
    std::chrono::steady_clock::time_point songWallStart_{};
    double songShareStart_ = 0;
};

}  // namespace host
