// A tracker score on one long timeline of rows, and the helpers the
// composition writes it with: pitches, chords, drum lines, melodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/music/xm_module.h"

namespace music {

constexpr int RowsPerBar = 16;  // one row is a sixteenth note

// A row on the song's timeline.
constexpr int At(int order, int row) { return order * XmRowsPerPattern + row; }

// Pitches count semitones from C-0; "C4" is middle C (48), "F#5", "Bb3".
int Pitch(std::string_view name);

struct Chord {
    int root = 0;            // pitch class 0..11
    std::vector<int> tones;  // semitones above the root
};
// "Am", "F", "G7", "Cmaj7", "Dm7", "Bm7b5", "Esus4", "Asus2", "Fadd9", "Bb", ...
Chord ParseChord(std::string_view name);

// A chord that lasts a number of rows.
struct ChordSpan {
    Chord chord;
    int rows;
};
// "Am F C G" with each chord one bar long, or "Am:32 F:16 G:16" in rows.
std::vector<ChordSpan> Progression(std::string_view text);

class Score {
public:
    Score(int channels, int rows);
    int Channels() const { return channels_; }
    int Rows() const { return rows_; }

    XmCell& Cell(int channel, int row);
    // A note with its instrument and volume (0..64); effect optional.
    void Note(int channel, int row, int pitch, int instrument, int volume, uint8_t effect = 0,
              uint8_t param = 0);
    void Off(int channel, int row);
    void Effect(int channel, int row, uint8_t effect, uint8_t param);
    // Removes every cell of the channel in [from, to).
    void Clear(int channel, int from, int to);

    // The patterns of 64 rows, one per order, identical ones shared.
    void ToModule(XmModule& module) const;

private:
    int channels_;
    int rows_;
    std::vector<XmCell> cells_;
};

// Pitch of the chord tone `degree` (0 root, 1 second tone, ...; going past the
// last tone continues an octave up) with the root placed in octave `octave`.
int ChordTone(const Chord& chord, int degree, int octave);

// The chord's tones spread over `voices` voices near the previous voicing
// (smooth voice leading); an empty previous voicing starts around `centre`.
std::vector<int> Voicing(const Chord& chord, int voices, const std::vector<int>& previous, int centre);

}  // namespace music
