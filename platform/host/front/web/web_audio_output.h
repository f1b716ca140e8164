// The card's sound in a web page, through WebAudio.
#pragma once

namespace pc {
class Machine;
}

namespace host {

// Plays the machine's sound through the page's audio context.
void InstallWebAudioOutput(pc::Machine& machine);

}  // namespace host
