/*
 * Turns note and chord names into semitone numbers, keeps a song as one grid of cells, and cuts
 * that grid into XM patterns. Name parsing runs in two steps: the note name is stripped off the
 * front of a view, and the caller interprets the rest as an octave or a chord quality. A chord
 * stays relative (root plus offsets) until ChordTone or Voicing places it in an octave. Later
 * writes to a cell replace earlier ones, so call order matters, and ToModule copies the cells as
 * they stand when it runs.
 */
#include "tools/music/score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace music {

namespace {

// Consumes the letter and one optional accidental from the caller's view, leaving the octave or
// chord quality in it.
int PitchClass(std::string_view& text) {
    static const std::map<char, int> Naturals = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                 {'G', 7}, {'A', 9}, {'B', 11}};
    if (text.empty() || !Naturals.count(text[0])) throw std::invalid_argument("bad note name");
    int pc = Naturals.at(text[0]);
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '#') {
        ++pc;
        text.remove_prefix(1);
    } else if (!text.empty() && text[0] == 'b') {
        --pc;
        text.remove_prefix(1);
    }
    return pc;  // -1 for Cb, 12 for B#: the octave stays the one written
}

}  // namespace

int Pitch(std::string_view name) {
    std::string_view rest = name;
    const int pc = PitchClass(rest);
    if (rest.size() != 1 || rest[0] < '0' || rest[0] > '7')
        throw std::invalid_argument("bad note name: " + std::string(name));
    // "Bb3" gives 3 * 12 + 10 = 46, and "Cb4" gives 48 - 1 = 47, just below C4.
    return (rest[0] - '0') * 12 + pc;
}

Chord ParseChord(std::string_view name) {
    // The order of the offsets matters: OmissionCost takes index 0 as the root, 1 as the third and
    // 2 as the fifth. A ninth is 14, not 2, so it sounds above the octave.
    static const std::map<std::string_view, std::vector<int>> Qualities = {
        {"", {0, 4, 7}},          {"m", {0, 3, 7}},           {"7", {0, 4, 7, 10}},
        {"m7", {0, 3, 7, 10}},    {"maj7", {0, 4, 7, 11}},    {"m7b5", {0, 3, 6, 10}},
        {"dim", {0, 3, 6}},       {"sus2", {0, 2, 7}},        {"sus4", {0, 5, 7}},
        {"add9", {0, 4, 7, 14}},  {"madd9", {0, 3, 7, 14}},   {"6", {0, 4, 7, 9}},
        {"m9", {0, 3, 7, 10, 14}}, {"maj9", {0, 4, 7, 11, 14}}, {"7sus4", {0, 5, 7, 10}}};
    std::string_view rest = name;
    Chord chord;
    // Wraps the two edge cases into 0..11: Cb goes from -1 to 11, B# from 12 to 0.
    chord.root = (PitchClass(rest) + 12) % 12;
    const auto quality = Qualities.find(rest);
    if (quality == Qualities.end()) throw std::invalid_argument("bad chord: " + std::string(name));
    chord.tones = quality->second;
    return chord;
}

std::vector<ChordSpan> Progression(std::string_view text) {
    std::vector<ChordSpan> spans;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        const size_t colon = word.find(':');
        // stoi throws when no number follows the colon.
        const int rows = colon == std::string::npos ? RowsPerBar : std::stoi(word.substr(colon + 1));
        spans.push_back({ParseChord(word.substr(0, colon)), rows});
    }
    return spans;
}

Score::Score(int channels, int rows)
    : channels_(channels), rows_(rows), cells_(size_t(channels) * size_t(rows)) {}

XmCell& Score::Cell(int channel, int row) {
    if (channel < 0 || channel >= channels_ || row < 0 || row >= rows_)
        throw std::out_of_range("cell outside the score");
    // Row by row, so the cells of one pattern are contiguous and ToModule can copy them as a
    // single slice.
    return cells_[size_t(row) * size_t(channels_) + size_t(channel)];
}

void Score::Note(int channel, int row, int pitch, int instrument, int volume, uint8_t effect,
                 uint8_t param) {
    if (row >= rows_) return;  // notes running past the song's end are dropped
    if (pitch < 0 || pitch > 95) throw std::out_of_range("pitch outside the XM range");
    XmCell& cell = Cell(channel, row);
    // XM counts notes from 1, as 0 means no note: C4 (48) is stored as 49.
    cell.note = uint8_t(pitch + 1);
    cell.instrument = uint8_t(instrument);
    // In the XM volume column 0x10..0x50 sets volume 0..64, so 40 becomes 0x38.
    cell.volume = uint8_t(0x10 + std::clamp(volume, 0, 64));
    // With both zero, an effect already in the cell survives the note.
    if (effect || param) {
        cell.effect = effect;
        cell.param = param;
    }
}

void Score::Off(int channel, int row) {
    if (row >= rows_) return;
    XmCell& cell = Cell(channel, row);
    // Wipes the whole cell, including any effect set earlier on this row.
    cell = XmCell{};
    cell.note = XmKeyOff;
}

void Score::Effect(int channel, int row, uint8_t effect, uint8_t param) {
    if (row >= rows_) return;
    XmCell& cell = Cell(channel, row);
    cell.effect = effect;
    cell.param = param;
}

void Score::Clear(int channel, int from, int to) {
    for (int row = std::max(from, 0); row < std::min(to, rows_); ++row) Cell(channel, row) = XmCell{};
}

void Score::ToModule(XmModule& module) const {
    if (rows_ % XmRowsPerPattern) throw std::logic_error("score is not whole patterns");
    module.channels = channels_;
    module.orders.clear();
    module.patterns.clear();
    const size_t patternCells = size_t(XmRowsPerPattern) * size_t(channels_);
    for (int order = 0; order < rows_ / XmRowsPerPattern; ++order) {
        XmPattern pattern;
        const auto begin = cells_.begin() + std::ptrdiff_t(size_t(order) * patternCells);
        pattern.cells.assign(begin, begin + std::ptrdiff_t(patternCells));
        // Repeated patterns are stored once: if the first and third of three orders match, the
        // orders are 0, 1, 0. The indices are bytes, so at most 256 distinct patterns can be
        // addressed.
        const auto same = std::find(module.patterns.begin(), module.patterns.end(), pattern);
        if (same != module.patterns.end()) {
            module.orders.push_back(uint8_t(same - module.patterns.begin()));
        } else {
            module.orders.push_back(uint8_t(module.patterns.size()));
            module.patterns.push_back(std::move(pattern));
        }
    }
}

int ChordTone(const Chord& chord, int degree, int octave) {
    const int count = int(chord.tones.size());
    // Rounds down for negative degrees too, keeping the index within the tones. For Am in octave
    // 4, degree -1 gives wraps -1 and index 2: 48 + 9 + 7 - 12 = 52, the E below the root. The
    // chord must have at least one tone.
    const int wraps = degree >= 0 ? degree / count : -((-degree + count - 1) / count);
    const int index = degree - wraps * count;
    return octave * 12 + chord.root + chord.tones[size_t(index)] + 12 * wraps;
}

namespace {

// How much leaving out a tone of the chord costs: the third least of all.
double OmissionCost(int toneIndex, int tones) {
    if (toneIndex == 1) return 4.0;
    if (toneIndex == 0) return 3.0;
    if (toneIndex == 2) return tones > 3 ? 0.8 : 2.5;
    return 2.0;
}

}  // namespace

// Exhaustive search: gathers the chord tones near the centre, scores each ascending choice of them
// and keeps the cheapest.
std::vector<int> Voicing(const Chord& chord, int voices, const std::vector<int>& previous, int centre) {
    struct Candidate {
        int pitch;
        int toneIndex;
    };
    std::vector<Candidate> candidates;
    for (int octave = 0; octave < 8; ++octave)
        for (size_t t = 0; t < chord.tones.size(); ++t) {
            const int pitch = octave * 12 + chord.root + chord.tones[t];
            // The window is tied to the centre, not to the previous voicing, so a long progression
            // cannot drift away.
            if (std::abs(pitch - centre) <= 9) candidates.push_back({pitch, int(t)});
        }
    // Ascending pitches let voice v be compared with voice v of the previous chord.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.pitch < b.pitch; });

    std::vector<int> best;
    double bestCost = 1e9;
    std::vector<int> pick;
    const int n = int(candidates.size());
    const int tones = int(chord.tones.size());
    // Every ascending choice of `voices` candidates, scored.
    std::function<void(int)> choose = [&](int from) {
        if (int(pick.size()) == voices) {
            std::vector<bool> used(size_t(tones), false);
            std::vector<int> pitches;
            double cost = 0;
            for (const int i : pick) {
                // Doubling a tone is allowed only when the chord has fewer tones than there are
                // voices.
                if (used[size_t(candidates[size_t(i)].toneIndex)] && tones >= voices) return;
                used[size_t(candidates[size_t(i)].toneIndex)] = true;
                pitches.push_back(candidates[size_t(i)].pitch);
            }
            for (int t = 0; t < tones; ++t)
                if (!used[size_t(t)]) cost += OmissionCost(t, tones);
            for (size_t v = 1; v < pitches.size(); ++v)
                if (pitches[v] - pitches[v - 1] < 3 && pitches[v] < 57) cost += 1.5;  // muddy low seconds
            double mean = 0;
            for (const int p : pitches) mean += p;
            mean /= voices;
            cost += 0.25 * std::abs(mean - centre);
            // Ignored if the voice count differs. With centre 60, going from Am 57 60 64 to F 57
            // 60 65 costs 0.5 for movement plus about 0.17 for the mean.
            if (int(previous.size()) == voices)
                for (int v = 0; v < voices; ++v) cost += 0.5 * std::abs(pitches[size_t(v)] - previous[size_t(v)]);
            // Strict comparison: on a tie the choice found first stays.
            if (cost < bestCost) {
                bestCost = cost;
                best = pitches;
            }
            return;
        }
        for (int i = from; i < n; ++i) {
            pick.push_back(i);
            choose(i + 1);
            pick.pop_back();
        }
    };
    choose(0);
    // Reached, for example, when fewer candidates than voices lie in the window.
    if (best.empty()) throw std::logic_error("no voicing found");
    return best;
}

}  // namespace music
