// Whether the host has a sound device, asked at the start so that the
// terminal says so before the questions, not after them.
#pragma once

#include <string>

namespace host {

// Keeps the sound library's own messages (ALSA's, which SDL's audio start-up
// sets off when there is no card) off the terminal: SDL's error says why.
void QuietSoundLibraries();

// Opens the default audio device and closes it again: the reason it cannot
// be opened, or empty.
std::string AudioDeviceProblem();

// One line on the standard error, with the hint of --mute; said once per run.
void SayNoAudioDevice(const std::string& reason);

}  // namespace host
