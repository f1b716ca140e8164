/*
 * Keeps a status line on standard error, rewritten in place at most four times a second, and ends
 * with a summary of size and speed. The time left is estimated from the share of the show gained
 * since the music was first seen moving. shown_ tells whether a line still stands that Clear must
 * wipe.
 */
#include "platform/host/outputs/record/recording_progress.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr double NanosecondsPerSecond = 1e9;

}  // namespace

// Drops fractions, turns negative times into 0:00 and has no hours: 125.9 gives 2:05, and 3725
// gives 62:05.
std::string Clock(double seconds) {
    const long whole = std::max(0L, long(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Only the order of `showEnd` counts, not its row. An order outside the table, or one starting at
// 0, falls back to the whole song's length.
double ShowSeconds(const sound::SongTiming& song, std::optional<sound::MusicPosition> showEnd) {
    if (showEnd && showEnd->order < song.orderStartSeconds.size()) {
        const double end = song.orderStartSeconds[showEnd->order];
        if (end > 0) return end;
    }
    return song.durationSeconds;
}

RecordingProgress::RecordingProgress(bool enabled, std::optional<sound::MusicPosition> showEnd)
    : enabled_(enabled), showEnd_(showEnd), started_(std::chrono::steady_clock::now()) {}

void RecordingProgress::Show(const sound::SongTiming& song, uint64_t now, sound::MusicPosition position) {
    if (!enabled_) return;
    const auto wall = std::chrono::steady_clock::now();
    if (wall < next_) return;
    next_ = wall + std::chrono::milliseconds(250);
    const double length = ShowSeconds(song, showEnd_);
    std::string line = "recording: ";
    if (!song.started || length <= 0) {
        line += "waiting for the music";
    } else {
        // The minimum gives 0 before the song's start, where the unsigned difference would wrap.
        const double played = double(now - std::min(now, song.startTime)) / NanosecondsPerSecond;
        const double share = std::clamp(played / length, 0.0, 1.0);
        // The estimate starts at the first progress seen, so the wait for the music does not slow
        // it.
        if (share > 0 && !songSeen_) {
            songSeen_ = true;
            songWallStart_ = wall;
            songShareStart_ = share;
        }
        const double spent = std::chrono::duration<double>(wall - songWallStart_).count();
        const double gained = share - songShareStart_;
        line += "music " + Clock(std::min(played, length)) + " of " + Clock(length) + " (order " +
                std::to_string(position.order) + ", row " + std::to_string(position.row) + "), " +
                std::to_string(int(share * 100)) + "% done";
        // If 30 s brought a gain of 0.25 and the share is 0.30, 30 / 0.25 * 0.70 gives 84 s, shown
        // as 1:24. Below a gain of 0.01 the small divisor would make it jump.
        if (gained > 0.01) line += ", " + Clock(spent / gained * (1 - share)) + " left";
    }
    Print("\r" + line + "\033[K");
}

void RecordingProgress::Close(const std::string& path, uint64_t bytes, double showSeconds) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char text[256];
    std::snprintf(text, sizeof text, "%.1f MB, %s of show in %s (%.2f× real time)", double(bytes) / 1e6,
                  Clock(showSeconds).c_str(), Clock(wall).c_str(), wall > 0 ? showSeconds / wall : 0.0);
    // The closing line is written wherever the standard error goes; only a
    // terminal gets the line rewritten in place.
    const std::string line = "recorded " + path + ": " + text;
    Print(enabled_ ? "\r" + line + "\033[K\n" : line + "\n");
    // Print has just set this; cleared again, it keeps a later Clear from wiping the summary.
    shown_ = false;
}

void RecordingProgress::Clear() {
    if (!shown_) return;
    Print("\r\033[K");
    shown_ = false;
}

void RecordingProgress::Print(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace host
