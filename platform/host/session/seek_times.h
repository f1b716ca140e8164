// Where a seek's wall time goes, for scripts/seek_times.py. With the
// environment's TARNVALE_SEEK_TIMES set, each seek prints one line on the
// standard error, in milliseconds from the viewer's request: the run under
// way has ended, the new run has landed (its machine ran at full speed and
// silent up to there), the landing's first picture is on the screen and its
// first sound is taken by the device. Without it each call is one load.
#pragma once

namespace host::seek_times {

// Any thread.
void Requested();    // a seek ends the run under way
void RunBegins();    // the next run's machine is made
void Landed(bool withSound);  // the new run is at its landing; without a device no sound is waited for
void PictureShown(); // the front end has put a new picture on the screen
void SoundTaken();   // the device has taken a block of the card's sound

}  // namespace host::seek_times
