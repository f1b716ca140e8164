// The soundtrack's instruments, synthesised: drums, basses, leads, pads, keys.
#pragma once

#include <vector>

#include "tools/music/xm_module.h"

namespace music {

// XM instrument numbers (1-based), in the order InstrumentSet returns them.
namespace ins {
enum Instrument : uint8_t {
    Kick = 1,
    Snare,
    Clap,
    HatClosed,
    HatOpen,
    Crash,
    Ride,
    Tom,
    Shaker,
    Riser,
    Boom,
    Bass,
    AcidBass,
    SubBass,
    Lead,
    Pluck,
    Pad,
    Choir,
    ElectricPiano,
    Bell,
    Stab,
    Count = Stab,
};
}  // namespace ins

// Pitched instruments sound at the pitch of the note played (C-4 is middle C);
// drums and effects sound as recorded at C-5.
constexpr int DrumNote = 5 * 12;

std::vector<XmInstrument> InstrumentSet();

}  // namespace music
