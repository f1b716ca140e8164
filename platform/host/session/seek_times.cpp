/*
 * Measures how long a seek takes, from the request to the first picture and sound after its
 * landing, and prints one line to stderr. Requested opens a measurement, RunBegins and Landed note
 * its progress, and PictureShown and SoundTaken count only once it has landed. The state is one
 * set of atomics for the whole process, so one seek is measured at a time.
 */
#include "platform/host/session/seek_times.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace host::seek_times {

namespace {

const bool Enabled = std::getenv("TARNVALE_SEEK_TIMES") != nullptr;

enum Stage { Asked, Begun, Down, Picture, Sound, Stages };

struct Times {
    std::atomic<int64_t> at[Stages] = {};  // nanoseconds of the steady clock; 0: not yet
    std::atomic<bool> landed{false}, waitsForSound{false}, printed{false};
};
Times times;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Since(Stage stage) { return double(times.at[stage].load() - times.at[Asked].load()) / 1e6; }

// Once the picture and (with a device) the sound are in: the line.
void PrintWhenDone() {
    if (!times.at[Picture].load() || (times.waitsForSound.load() && !times.at[Sound].load())) return;
    // The exchange lets only one caller print, even if picture and sound complete together.
    if (times.printed.exchange(true)) return;
    std::fprintf(stderr, "tarnvale: seek: run ended %.1f ms, landed %.1f ms, picture %.1f ms, sound %.1f ms\n",
                 Since(Begun), Since(Down), Since(Picture), times.waitsForSound.load() ? Since(Sound) : 0.0);
}

void Mark(Stage stage) {
    int64_t unset = 0;
    // Only the first mark of a stage counts; later frames leave its time alone.
    if (times.at[stage].compare_exchange_strong(unset, Now())) PrintWhenDone();
}

}  // namespace

void Requested() {
    // Of seeks one after another before a landing, the first counts.
    if (!Enabled || (times.at[Asked].load() && !times.landed.load())) return;
    // Cleared before the stages, so pictures of the run being left are turned away until the next
    // landing.
    times.landed = false;
    times.printed = false;
    for (Stage stage : {Begun, Down, Picture, Sound}) times.at[stage] = 0;
    times.at[Asked] = Now();
}

void RunBegins() {
    if (Enabled && times.at[Asked].load()) Mark(Begun);
}

void Landed(bool withSound) {
    if (!Enabled || !times.at[Asked].load()) return;
    // Set before `landed`, since a picture may be marked as soon as that is true.
    times.waitsForSound = withSound;
    times.at[Down] = Now();
    times.landed = true;
}

void PictureShown() {
    if (!Enabled || !times.landed.load()) return;
    Mark(Picture);
    // Zero closes the measurement: later runs and landings are ignored until the next request.
    if (times.printed.load()) times.at[Asked] = 0;
}

void SoundTaken() {
    if (!Enabled || !times.landed.load()) return;
    Mark(Sound);
    if (times.printed.load()) times.at[Asked] = 0;
}

}  // namespace host::seek_times
