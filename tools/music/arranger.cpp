/*
 * Turns short text patterns and chord progressions into cells of a score, each method laying one
 * part over a range of rows. The chord-following parts look up their harmony in a ChordTimeline
 * built for the call. The last pad and stab voicings are kept between calls and passed to the next
 * Voicing, so the order of calls can change the notes chosen. Echo, Pan and Fade work on cells
 * already written, and Hit clears and inspects them, so these come after the parts they act on.
 */
#include "tools/music/arranger.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace music {

const DrumLane KickLane{track::Kick, ins::Kick, 54};
const DrumLane SnareLane{track::Snare, ins::Snare, 62};
const DrumLane ClapLane{track::Clap, ins::Clap, 40};
const DrumLane HatLane{track::Hat, ins::HatClosed, 60};
const DrumLane OpenHatLane{track::OpenHat, ins::HatOpen, 40};
const DrumLane RideLane{track::Ride, ins::Ride, 28};
const DrumLane ShakerLane{track::Perc, ins::Shaker, 40};

namespace {

// Digits step by 7, so '1' is 7 and '9' is 63, just under 'X'. Zero doubles as the mark of a rest,
// which callers test for.
int CharVolume(char c) {
    switch (c) {
        case 'X': return 64;
        case 'x': return 46;
        case 'o': return 26;
        default: return (c >= '1' && c <= '9') ? (c - '0') * 7 : 0;
    }
}

// The gain is the volume a full 64 comes out at: an 'x' of 46 on a lane with gain 40 gives 28.75,
// rounded to 29.
int Scaled(int volume, int gain) { return int(std::lround(volume * gain / 64.0)); }

// The chord sounding at each row of a progression laid from `from` on.
class ChordTimeline {
public:
    ChordTimeline(int from, std::string_view text) : from_(from) {
        int row = from;
        for (ChordSpan& span : Progression(text)) {
            starts_.push_back(row);
            row += span.rows;
            chords_.push_back(std::move(span.chord));
        }
        end_ = row;
    }
    int End() const { return end_; }
    int Size() const { return int(chords_.size()); }
    int Start(int i) const { return starts_[size_t(i)]; }
    // Takes the last chord starting at or before the row: with starts 64 and 80, row 79 gives the
    // first and row 80 the second. Rows before the first start also get the first chord, and rows
    // past the end the last.
    const Chord& At(int row) const {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
        return chords_[size_t(std::max<std::ptrdiff_t>(0, it - starts_.begin() - 1))];
    }
    const Chord& Index(int i) const { return chords_[size_t(i)]; }

private:
    int from_;
    int end_ = 0;
    // Ascending and parallel to chords_: entry i is the first row of chord i.
    std::vector<int> starts_;
    std::vector<Chord> chords_;
};

// Bass roots lie between E-1 and D#-2.
int BassRoot(const Chord& chord) { return 16 + (chord.root - 4 + 12) % 12; }

// Chord tones are semitones above the root. Third and fifth follow the chord, with a major third
// and perfect fifth where it lacks them; ninth, fourth and sixth are fixed distances whatever the
// chord.
int BassDegree(const Chord& chord, char symbol) {
    const int root = BassRoot(chord);
    const auto tone = [&](size_t i, int fallback) {
        return i < chord.tones.size() ? chord.tones[i] : fallback;
    };
    switch (symbol) {
        case '1': return root;
        case '3': return root + tone(1, 4);
        case '5': return root + tone(2, 7);
        // A fourth tone of 12 or more is an added note above the octave, not a seventh, so tones 0
        // 4 7 14 give the minor seventh, 10, while 0 4 7 11 give 11.
        case '7': return root + (chord.tones.size() > 3 && chord.tones[3] < 12 ? chord.tones[3] : 10);
        case '8': return root + 12;
        case '2': return root + 14;
        case '4': return root + 5;
        case '6': return root + 9;
        default: throw std::invalid_argument("bad bass symbol");
    }
}

}  // namespace

// The pattern, which must not be empty, is counted from the starting row. So are the odd rows that
// swing delays, which means a swung line has to start on an even row to delay the offbeat
// sixteenths.
void Arranger::Drums(const DrumLane& lane, int from, int bars, std::string_view pattern, bool swing) {
    for (int i = 0; i < bars * RowsPerBar; ++i) {
        const int volume = CharVolume(pattern[size_t(i) % pattern.size()]);
        if (!volume) continue;
        const bool late = swing && (i % 2 == 1);
        s_.Note(lane.track, from + i, DrumNote, lane.instrument, Scaled(volume, lane.gain),
                late ? fx::Extended : 0, late ? 0xD1 : 0);
    }
}

void Arranger::Toms(int from, std::string_view pattern, int volume) {
    // Hits are counted first so that the fall in pitch spreads over them however they are spaced:
    // four hits give 43, 40, 37 and 33. A single hit stays at 43.
    int hits = 0;
    for (const char c : pattern) hits += CharVolume(c) ? 1 : 0;
    int k = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const int v = CharVolume(pattern[i]);
        if (!v) continue;
        const int pitch = 43 - (k * 10) / std::max(hits - 1, 1);  // G-3 down to A-2
        s_.Note(track::Perc, from + int(i), pitch, ins::Tom, Scaled(v, volume));
        ++k;
    }
}

void Arranger::Roll(int from, int to, int volumeFrom, int volumeTo) {
    for (int row = from; row < to; ++row) {
        // Dividing by one less than the row count makes the last row reach volumeTo exactly: 20 to
        // 64 over five rows gives 20, 31, 42, 53, 64. A single row takes the final volume.
        const double f = to - from > 1 ? double(row - from) / (to - from - 1) : 1.0;
        s_.Note(track::Snare, row, DrumNote, ins::Snare, int(std::lround(volumeFrom + (volumeTo - volumeFrom) * f)));
    }
}

void Arranger::BassLine(int from, std::string_view progression, std::string_view pattern, int instrument,
                        int volume, int track) {
    const ChordTimeline chords(from, progression);
    for (int row = from; row < chords.End(); ++row) {
        const char symbol = pattern[size_t(row - from) % pattern.size()];
        if (symbol == '-') {
            s_.Off(track, row);
        } else if (symbol != '.') {
            // Notes off the beat are softer: a volume of 40 becomes 34 on rows that are not a
            // multiple of four from the start.
            const int v = (row - from) % 4 == 0 ? volume : int(std::lround(volume * 0.85));
            s_.Note(track, row, BassDegree(chords.At(row), symbol), instrument, v);
        }
    }
    s_.Off(track, chords.End());
}

void Arranger::Pads(int from, std::string_view progression, int instrument, int volume, int centre,
                    const std::vector<int>& tracks) {
    const ChordTimeline chords(from, progression);
    // Local to the call, so the first chord strikes all voices even if the previous section ended
    // on the same notes. After that a voice is struck only when its pitch changes.
    std::vector<int> held;
    for (int i = 0; i < chords.Size(); ++i) {
        // A reference into the map: assigning to it below hands this voicing to the next chord and
        // to the next call with the same first track.
        std::vector<int>& last = lastVoicing_[tracks.front()];
        const std::vector<int> voicing = Voicing(chords.Index(i), int(tracks.size()), last, centre);
        for (size_t v = 0; v < tracks.size(); ++v)
            if (held.empty() || held[v] != voicing[v])
                s_.Note(tracks[v], chords.Start(i), voicing[v], instrument, volume);
        held = voicing;
        last = voicing;
    }
    for (const int t : tracks) s_.Off(t, chords.End());
}

void Arranger::Stabs(int from, std::string_view progression, std::string_view pattern, int instrument,
                     int volume, int centre) {
    const ChordTimeline chords(from, progression);
    static constexpr int Tracks[] = {track::Stab1, track::Stab2, track::Stab3};
    for (int row = from; row < chords.End(); ++row) {
        const int v = CharVolume(pattern[size_t(row - from) % pattern.size()]);
        if (!v) continue;
        // Each stab is voiced from the one before, including one left by an earlier call or by
        // Hit.
        lastStabs_ = Voicing(chords.At(row), 3, lastStabs_, centre);
        for (int i = 0; i < 3; ++i) s_.Note(Tracks[i], row, lastStabs_[size_t(i)], instrument, Scaled(v, volume));
    }
}

void Arranger::Arpeggio(int from, std::string_view progression, const std::vector<int>& degrees, int step,
                        int octave, int instrument, int volume, int track) {
    const ChordTimeline chords(from, progression);
    // Counts notes, not rows or chords, so the figure runs on across bar lines and chord changes:
    // three degrees at step 2 repeat every 6 rows.
    int k = 0;
    for (int row = from; row < chords.End(); row += step, ++k) {
        const int pitch = ChordTone(chords.At(row), degrees[size_t(k) % degrees.size()], octave);
        const int v = (row - from) % 4 == 0 ? volume : int(std::lround(volume * 0.78));
        s_.Note(track, row, pitch, instrument, v);
    }
    s_.Off(track, chords.End());
}

int Arranger::Melody(int track, int from, std::string_view text, int instrument, int volume, int transpose) {
    std::istringstream words{std::string(text)};
    std::string word;
    int row = from;
    bool sounding = false;
    while (words >> word) {
        if (word == "|") continue;
        // Marks are stripped from the outside in: a leading '>', then a trailing '!' (8 louder, at
        // most 64) or ',' (10 softer, at least 0), leaving name and length. At volume 50, "E5:4!"
        // plays at 58.
        const bool glide = word[0] == '>';
        if (glide) word.erase(0, 1);
        int v = volume;
        if (word.back() == '!') {
            v = std::min(64, volume + 8);
            word.pop_back();
        } else if (word.back() == ',') {
            v = std::max(0, volume - 10);
            word.pop_back();
        }
        const size_t colon = word.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("melody note without length: " + word);
        const std::string name = word.substr(0, colon);
        const int rows = std::stoi(word.substr(colon + 1));
        if (name == "-") {
            if (sounding) s_.Off(track, row);
            // With nothing sounding there is nothing to glide from, so a '>' note after a rest is
            // struck as an ordinary one.
            sounding = false;
        } else if (glide && sounding) {
            // The cell is filled by hand to leave out the instrument, so the sounding note slides
            // instead of being struck anew. XM counts notes from 1, and its volume column holds
            // volumes as 0x10 to 0x50.
            XmCell& cell = s_.Cell(track, row);
            cell = XmCell{};
            cell.note = uint8_t(Pitch(name) + transpose + 1);
            cell.volume = uint8_t(0x10 + v);
            cell.effect = fx::TonePortamento;
            cell.param = 0x10;  // a semitone a tick, carried on over the next rows
            // A zero parameter repeats the last glide speed. The slide runs for at most two more
            // rows and stays within the note: a length of 2 adds one row, a length of 8 adds two.
            for (int r = row + 1; r < row + std::min(rows, 3); ++r)
                if (s_.Cell(track, r).Empty()) s_.Effect(track, r, fx::TonePortamento, 0);
        } else {
            s_.Note(track, row, Pitch(name) + transpose, instrument, v);
            sounding = true;
        }
        row += rows;
    }
    if (sounding) s_.Off(track, row);
    return row;
}

void Arranger::Hit(int row, std::string_view chordName, double strength, int gap, int choke) {
    const Chord chord = ParseChord(chordName);
    if (gap > 0) {
        for (const int t : {track::Kick, track::Snare, track::Clap, track::Hat, track::OpenHat, track::Ride,
                            track::Perc})
            s_.Clear(t, row - gap, row);
        // Pitched tracks also need a key-off, or a note begun earlier would sustain through the
        // gap. It must follow the clearing, which covers the same row.
        for (const int t : {track::Bass, track::Arp, track::Stab1, track::Stab2, track::Stab3}) {
            s_.Clear(t, row - gap, row);
            s_.Off(t, row - gap);
        }
    }
    // Strength runs from 0 to 1 between the two volumes: 0.5 gives a crash of 49 and a boom of 32.
    const auto level = [strength](int low, int high) { return int(std::lround(low + (high - low) * strength)); };
    s_.Note(track::Crash, row, DrumNote, ins::Crash, level(34, 64));
    s_.Note(track::Boom, row, DrumNote, ins::Boom, level(8, 56));
    static constexpr int StabTracks[] = {track::Stab1, track::Stab2, track::Stab3};
    if (strength >= 0.6) {
        s_.Note(track::Kick, row, DrumNote, ins::Kick, 64);
        // Voiced without a predecessor, so the hit does not depend on earlier stabs, but later
        // stabs lead on from it.
        lastStabs_ = Voicing(chord, 3, {}, 60);
        for (int i = 0; i < 3; ++i) s_.Note(StabTracks[i], row, lastStabs_[size_t(i)], ins::Stab, level(28, 50));
        s_.Note(track::Bass, row, BassRoot(chord), ins::Bass, 46);
        // Where the section has no bassline of its own, the hit's note ends after a bar.
        bool followed = false;
        // Any bass note or key-off within the next bar counts, so the bassline has to be in the
        // score before this is called.
        for (int r = row + 1; r <= row + RowsPerBar && r < s_.Rows(); ++r) followed |= s_.Cell(track::Bass, r).note != 0;
        if (!followed) s_.Off(track::Bass, row + RowsPerBar);
    }
    if (choke > 0) {
        s_.Effect(track::Crash, row + choke, fx::Extended, 0xC0);
        s_.Effect(track::Boom, row + choke, fx::Extended, 0xC0);
        for (const int t : StabTracks) s_.Off(t, row + choke);
        s_.Off(track::Bass, row + choke);
    }
}

void Arranger::Riser(int end, int rows, int volume) {
    // The sample lasts 16 rows (3000 frames a row); shorter risers start into it.
    const int offset = std::clamp(int(std::lround((RowsPerBar - rows) * 3000 / 256.0)), 0, 255);
    // The offset counts units of 256 frames: 8 rows skip 24000 frames, about 94 units. The effect
    // is left out at zero because in XM a zero parameter recalls the previous offset.
    s_.Note(track::Fx, end - rows, DrumNote, ins::Riser, volume, offset ? fx::SampleOffset : 0, uint8_t(offset));
}

void Arranger::Fade(int track, int from, int to, int volumeFrom, int volumeTo) {
    for (int row = from; row < to && row < s_.Rows(); ++row) {
        const double f = to - from > 1 ? double(row - from) / (to - from - 1) : 1.0;
        const int v = int(std::lround(volumeFrom + (volumeTo - volumeFrom) * f));
        // Replaces the volume column only, so notes inside the range still play, at the fade's
        // level instead of their own.
        s_.Cell(track, row).volume = uint8_t(0x10 + std::clamp(v, 0, 64));
    }
}

void Arranger::Echo(int source, int target, int delay, double level) {
    for (int row = 0; row + delay < s_.Rows(); ++row) {
        const XmCell cell = s_.Cell(source, row);
        XmCell& echo = s_.Cell(target, row + delay);
        // Tested first because a key-off is also a nonzero note and would otherwise be copied as
        // one.
        if (cell.note == XmKeyOff) {
            echo = XmCell{};
            echo.note = XmKeyOff;
        } else if (!cell.note && !cell.volume && cell.effect == fx::TonePortamento) {
            echo = XmCell{};
            echo.effect = cell.effect;
            echo.param = cell.param;
        } else if (cell.note || cell.volume) {
            echo = XmCell{};
            echo.note = cell.note;
            echo.instrument = cell.instrument;
            // Only plain volumes are scaled: 0x40, a volume of 48, becomes 0x28 at level 0.5.
            // Other volume commands are dropped, as are effects except glides, so an echo track
            // needs its own Pan afterwards.
            if (cell.volume >= 0x10 && cell.volume <= 0x50)
                echo.volume = uint8_t(0x10 + std::lround((cell.volume - 0x10) * level));
            if (cell.effect == fx::TonePortamento) {
                echo.effect = cell.effect;
                echo.param = cell.param;
            }
        }
    }
}

void Arranger::Pan(int track, uint8_t panning) {
    for (int row = 0; row < s_.Rows(); ++row) {
        XmCell& cell = s_.Cell(track, row);
        // Notes whose effect column is taken, such as swung hits or risers with an offset, keep
        // their effect and get no panning. Glides carry no instrument and are passed over too.
        if (cell.note >= 1 && cell.note <= 96 && cell.instrument && !cell.effect && !cell.param) {
            cell.effect = fx::SetPanning;
            cell.param = panning;
        }
    }
}

}  // namespace music
