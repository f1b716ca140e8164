// The lines a tracker musician writes again and again: drum lines, basslines,
// pad chords, arpeggios, melodies with their echo, and accents on the band.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "tools/music/instruments.h"
#include "tools/music/score.h"

namespace music {

// The channels of the soundtrack, one role each.
namespace track {
enum : int {
    Kick,
    Snare,
    Clap,
    Hat,
    OpenHat,
    Crash,
    Ride,
    Perc,
    Bass,
    Sub,
    Lead,
    LeadEcho,
    Counter,
    CounterEcho,
    Pad1,
    Pad2,
    Pad3,
    Choir,
    Arp,
    ArpEcho,
    Stab1,
    Stab2,
    Stab3,
    Keys,
    Fx,
    Boom,
    Count,
};
}  // namespace track

// XM effect numbers used by the arrangement.
namespace fx {
constexpr uint8_t TonePortamento = 0x3;
constexpr uint8_t SetPanning = 0x8;
constexpr uint8_t SampleOffset = 0x9;
constexpr uint8_t Tempo = 0xF;  // param 0x20 and above: beats a minute
constexpr uint8_t Extended = 0xE;  // param 0xC0 | t cuts at tick t, 0xD0 | t delays, 0x90 | t retriggers
}  // namespace fx

struct DrumLane {
    int track;
    int instrument;
    int gain;  // volume of an 'X'
};
extern const DrumLane KickLane, SnareLane, ClapLane, HatLane, OpenHatLane, RideLane, ShakerLane;

class Arranger {
public:
    explicit Arranger(Score& score) : s_(score) {}
    Score& score() { return s_; }

    // A drum line over `bars` bars; the pattern repeats, one character a row:
    // 'X' full, 'x' medium, 'o' ghost, '1'..'9' in between, anything else rests.
    // With swing, the second sixteenth of each eighth comes one tick late.
    void Drums(const DrumLane& lane, int from, int bars, std::string_view pattern, bool swing = false);
    // A fill of descending toms on the given rows ('X', 'x', 'o' as above).
    void Toms(int from, std::string_view pattern, int volume);
    // Sixteenths on the snare rising from one volume to another.
    void Roll(int from, int to, int volumeFrom, int volumeTo);

    // A bassline following the chords: '1' root, '3' third, '5' fifth,
    // '7' seventh, '8' octave, '2' ninth, '4' fourth, '6' sixth, '-' off.
    void BassLine(int from, std::string_view progression, std::string_view pattern, int instrument,
                  int volume, int track = track::Bass);
    // Sustained chords over the pad tracks, common tones held.
    void Pads(int from, std::string_view progression, int instrument, int volume, int centre,
              const std::vector<int>& tracks);
    // Chord stabs (or comping) on the rows of a pattern repeated every bar.
    void Stabs(int from, std::string_view progression, std::string_view pattern, int instrument,
               int volume, int centre);
    // Chord tones one after the other: degrees index the chord upward.
    void Arpeggio(int from, std::string_view progression, const std::vector<int>& degrees, int step,
                  int octave, int instrument, int volume, int track = track::Arp);
    // "E5:4 A5:2 -:2 >C6:4": pitch and length in rows; '-' rests, '>' glides,
    // a trailing '!' accents. Bars may be separated by '|'. Returns the end row.
    int Melody(int track, int from, std::string_view text, int instrument, int volume, int transpose = 0);

    // The accent of a music position: crash, boom and a hit of the whole band
    // on the chord. The drums and bass fall silent `gap` rows before it; with
    // choke > 0 the hit is cut off that many rows after.
    void Hit(int row, std::string_view chord, double strength, int gap, int choke);
    // A reversed cymbal swelling over `rows` rows and stopping at `end`.
    void Riser(int end, int rows, int volume);
    // Volume-only cells every row, from one volume to another.
    void Fade(int track, int from, int to, int volumeFrom, int volumeTo);

    // The delayed, quieter copy of a track on its echo track.
    void Echo(int source, int target, int delay, double level);
    // Fixed stereo positions: a panning effect on every note of the track.
    void Pan(int track, uint8_t panning);

private:
    Score& s_;
    std::map<int, std::vector<int>> lastVoicing_;  // per group of pad tracks, by its first track
    std::vector<int> lastStabs_;
};

}  // namespace music
