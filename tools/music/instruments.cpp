/*
 * Synthesises the samples and playing parameters of the instruments by arithmetic, with fixed
 * noise seeds. Percussive sounds are computed frame by frame, faded at the edges and wrapped by
 * OneShot, while sustained ones give the strength of each harmonic as a function, which Tone and
 * Additive turn into an attack plus a loop for Pitched. Both paths meet in ToSample, which sets
 * the level and quantises, and in Transpose, which stores the tuning. The bell is pitched but
 * unlooped and fills in its instrument itself. InstrumentSet calls the makers in the order of the
 * instrument numbers.
 */
#include "tools/music/instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>

namespace music {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double XmBaseRate = 8363.0;  // rate of an untransposed sample at C-4

using Signal = std::vector<double>;

// A small deterministic noise source, so that every build writes the same bytes.
class Noise {
public:
    // A zero state would stay zero through the shifts and xors and give a constant -1, so seed 0
    // becomes 1.
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
    double Next() {  // uniform in [-1, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

// Second-order filter sections of the usual cookbook forms.
class Biquad {
public:
    enum class Kind { LowPass, HighPass, BandPass };
    Biquad(Kind kind, double hz, double q, double rate) {
        // The corner frequency as an angle per frame: 11025 Hz at a rate of 44100 is a quarter
        // turn, pi/2. It has to stay below half the rate.
        const double w = TwoPi * hz / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        double b0 = 0, b1 = 0, b2 = 0;
        switch (kind) {
            case Kind::LowPass: b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; break;
            case Kind::HighPass: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; break;
            case Kind::BandPass: b0 = alpha; b1 = 0; b2 = -alpha; break;
        }
        const double a0 = 1 + alpha;
        // Dividing by a0 once here spares Run a division on every frame.
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b2 / a0;
        a1_ = -2 * c / a0;
        a2_ = (1 - alpha) / a0;
    }
    double Run(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        // The older value must be moved before the newer one overwrites it, or both history slots
        // would hold the same frame.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The filter is taken by value, so its history advances in a copy; chained calls each run a filter
// of their own over the whole signal.
Signal Filtered(Signal s, Biquad filter) {
    for (double& x : s) x = filter.Run(x);
    return s;
}

int Frames(double seconds, double rate) { return int(std::lround(seconds * rate)); }

// Short fades at both ends keep one-shot samples free of clicks.
void FadeEdges(Signal& s, double rate, double inSeconds, double outSeconds) {
    // Limited to the signal's length, so a fade longer than the sample cannot index outside it.
    const int in = std::min(int(s.size()), Frames(inSeconds, rate));
    const int out = std::min(int(s.size()), Frames(outSeconds, rate));
    // A fade of 0 seconds has 0 frames, so the loop and its division are skipped and a drum keeps
    // its hard attack. Otherwise the outermost frame becomes exactly 0.
    for (int i = 0; i < in; ++i) s[size_t(i)] *= double(i) / in;
    for (int i = 0; i < out; ++i) s[s.size() - 1 - size_t(i)] *= double(i) / out;
}

// Periodic tones built from harmonics: voices with whole numbers of cycles in
// a loop of loopLength frames, so that any stretch of loopLength frames loops
// seamlessly once the amplitudes stop changing.
struct Voice {
    // Cycles of the fundamental within the loop; the voice sounds at rate * cycles / loopLength.
    int cycles;
    double gain;
};
using HarmonicAmplitude = std::function<double(int harmonic, double hz, double seconds)>;

// Adds one sine per harmonic and voice, read from a table that holds a single cycle over
// loopLength entries. The seed settles the starting phases, so the same arguments give the same
// signal.
Signal Additive(int loopLength, const std::vector<Voice>& voices, int frames, double rate,
                double maxHz, const HarmonicAmplitude& amplitude, uint32_t seed) {
    Signal table(size_t(loopLength), 0.0);
    for (int i = 0; i < loopLength; ++i) table[size_t(i)] = std::sin(TwoPi * i / loopLength);
    Noise phases(seed);
    Signal out(size_t(frames), 0.0);
    constexpr int Block = 16;  // amplitudes change slowly: evaluate them per block
    for (const Voice& voice : voices) {
        const double fundamental = rate * voice.cycles / loopLength;
        // Harmonics above maxHz are left out, which prevents aliasing as long as maxHz is below
        // half the rate. The bass has 9000 / 65.43 = 137.5, so 137 harmonics.
        const int harmonics = int(maxHz / fundamental);
        for (int k = 1; k <= harmonics; ++k) {
            // A whole number of table entries per frame: after loopLength frames the index has
            // advanced by a multiple of loopLength and is back at its offset, which makes the loop
            // exact. Fractional cycles would break this.
            const uint64_t step = uint64_t(k) * uint64_t(voice.cycles);
            // Scattered starting phases keep the harmonics from all peaking on the same frame. One
            // value is drawn per harmonic even if its amplitude is zero, so changing maxHz or the
            // voices also changes the phases of later voices.
            const uint64_t offset =
                uint64_t((phases.Next() + 1) * 0.5 * loopLength) % uint64_t(loopLength);
            double gain = 0;
            for (int i = 0; i < frames; ++i) {
                // The value holds for the next 16 frames, about 0.36 ms at 44100, because calling
                // the function per frame and harmonic would be costly.
                if (i % Block == 0) gain = voice.gain * amplitude(k, k * fundamental, i / rate);
                if (gain == 0) continue;
                out[size_t(i)] += gain * table[(step * uint64_t(i) + offset) % uint64_t(loopLength)];
            }
        }
    }
    return out;
}

// Gain of a low-pass slope at one frequency: 0.707 at the cutoff whatever the order, and with
// order 2 an octave higher 1 / sqrt(1 + 16) = 0.24. The order may be fractional, since it only
// enters the exponent.
double LowPassResponse(double hz, double cutoff, double order) {
    return 1.0 / std::sqrt(1.0 + std::pow(hz / cutoff, 2 * order));
}

// A bump around the cutoff that LowPassResponse is multiplied with. With amount 2.5 the gain is
// 3.5 at the cutoff, about 1.92 a quarter of the cutoff away, and close to 1 far off.
double Resonance(double hz, double cutoff, double amount) {
    const double d = (hz - cutoff) / (0.25 * cutoff);
    return 1.0 + amount * std::exp(-d * d);
}

// Metallic noise of a cymbal: detuned square waves, as the drum machines make it.
Signal MetalSquares(int frames, double rate, double scale) {
    // Frequencies in Hz before scaling: with scale 1.9 the lowest is 390 Hz and the highest 1520
    // Hz. The sum of the six squares reaches -6 to 6, so callers scale it down before mixing.
    static constexpr double Ratios[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Signal out(size_t(frames), 0.0);
    for (const double ratio : Ratios) {
        const double hz = ratio * scale;
        for (int i = 0; i < frames; ++i)
            out[size_t(i)] += std::fmod(hz * i / rate, 1.0) < 0.5 ? 1.0 : -1.0;
    }
    return out;
}

// Brings the loudest frame to 0.98 of full scale, so the absolute gains used in the makers do not
// matter, only their proportions within one sound.
XmSample ToSample(const std::string& name, Signal s, bool sixteenBit) {
    double peak = 0;
    for (const double x : s) peak = std::max(peak, std::abs(x));
    // A silent or empty signal has no peak to divide by and stays silent.
    const double scale = peak > 0 ? 0.98 / peak : 0;
    XmSample sample;
    sample.name = name;
    sample.sixteenBit = sixteenBit;
    sample.frames.reserve(s.size());
    for (const double x : s) {
        const double v = x * scale;
        // Eight-bit samples are rounded to 8 bits but kept in the high byte, so both widths share
        // one scale: the peak 0.98 becomes 32112 in 16 bits and 124 * 256 = 31744 in 8.
        const long q = sixteenBit ? std::lround(v * 32767) : std::lround(v * 127) * 256;
        sample.frames.push_back(int16_t(std::clamp<long>(q, -32768, 32767)));
    }
    return sample;
}

// Transposition so that note n plays at `rate` * 2^((n - reference) / 12).
void Transpose(XmSample& sample, double semitonesAboveBase) {
    // Splits the transposition into whole semitones and 128ths. A drum at 44100 needs 16.784,
    // rounded to 16 + 100/128; 100 is over the limit, so it is stored as 17 and -28. Rounding
    // first keeps the fraction below a full 128.
    const double rounded = std::round(semitonesAboveBase * 128) / 128;
    int relative = int(std::floor(rounded));
    int finetune = int(std::lround((rounded - relative) * 128));
    if (finetune >= 64) {  // keep the fine tune in -64..63
        ++relative;
        finetune -= 128;
    }
    sample.relativeNote = int8_t(relative);
    sample.finetune = int8_t(finetune);
}

// A pitched sample whose wave has its fundamental at contentHz.
void TunePitched(XmSample& sample, double rate, double contentHz) {
    // The 9 semitones lead from the A at 440 Hz down to C-4, where the fundamental must land. A
    // wave with twice the contentHz gets 12 semitones less, so both sound alike for the same note.
    Transpose(sample, 12 * std::log2(rate * 440.0 / (contentHz * XmBaseRate)) - 9);
}

// A drum sample that plays as recorded at DrumNote.
void TuneDrum(XmSample& sample, double rate) {
    // C-4 is note 48 and plays at XmBaseRate when untransposed; DrumNote is 12 higher, so an
    // octave is taken off again.
    Transpose(sample, 12 * std::log2(rate / XmBaseRate) - (DrumNote - 48));
}

// Start and length count frames, not bytes, and must lie within the sample.
void SetLoop(XmSample& sample, uint32_t start, uint32_t length) {
    sample.loop = XmLoop::Forward;
    sample.loopStart = start;
    sample.loopLength = length;
}

// The sustain is a 0-based index into the points, where the envelope waits until the note is
// released; -1 means it runs on to its last point.
XmEnvelope Envelope(std::vector<XmEnvelope::Point> points, int sustain = -1) {
    XmEnvelope e;
    e.points = std::move(points);
    e.sustain = sustain;
    return e;
}

XmInstrument OneShot(const std::string& name, Signal s, double rate, bool sixteenBit,
                     uint8_t panning) {
    XmInstrument instrument;
    instrument.name = name;
    instrument.sample = ToSample(name, std::move(s), sixteenBit);
    instrument.sample.panning = panning;
    // Tuned for DrumNote here; MakeTom replaces this tuning afterwards.
    TuneDrum(instrument.sample, rate);
    return instrument;
}

// ---- drums ---------------------------------------------------------------

XmInstrument MakeKick() {
    const double rate = 44100;
    const int n = Frames(0.5, rate);
    Signal s(size_t(n), 0.0);
    Noise noise(11);
    Biquad clickFilter(Biquad::Kind::LowPass, 3000, 0.7, rate);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // The pitch drops from 532 Hz to about 100 Hz after 20 ms and settles at 47 Hz. The phase
        // is summed step by step, because sin(2 pi hz t) with a changing hz would give the wrong
        // pitch.
        const double hz = 47 + 105 * std::exp(-t / 0.028) + 380 * std::exp(-t / 0.0035);
        phase += TwoPi * hz / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.2);
        const double click = clickFilter.Run(noise.Next()) * std::exp(-t / 0.004) * 0.6;
        // The tanh rounds off peaks where body and click add up, which also thickens the tone with
        // harmonics.
        s[size_t(i)] = std::tanh(1.7 * (body + click));
    }
    FadeEdges(s, rate, 0, 0.03);
    return OneShot("kick", s, rate, true, 128);
}

XmInstrument MakeSnare() {
    const double rate = 44100;
    const int n = Frames(0.38, rate);
    Noise noise(23);
    Signal hiss(size_t(n), 0.0);
    for (double& x : hiss) x = noise.Next();
    // Two filters in a row leave the noise between about 900 and 9000 Hz, clear of the drum's body
    // below.
    hiss = Filtered(Filtered(hiss, Biquad(Biquad::Kind::HighPass, 900, 0.7, rate)),
                    Biquad(Biquad::Kind::LowPass, 9000, 0.7, rate));
    Signal s(size_t(n), 0.0);
    double p1 = 0, p2 = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        p1 += TwoPi * (182 + 70 * std::exp(-t / 0.012)) / rate;
        p2 += TwoPi * (331 + 90 * std::exp(-t / 0.01)) / rate;
        const double body = 0.75 * std::sin(p1) * std::exp(-t / 0.055) +
                            0.35 * std::sin(p2) * std::exp(-t / 0.035);
        // Two decays on the same noise: a 12 ms burst for the stroke over a 110 ms rattle.
        const double snap = hiss[size_t(i)] * (0.9 * std::exp(-t / 0.11) + 0.5 * std::exp(-t / 0.012));
        s[size_t(i)] = std::tanh(1.4 * (body + snap));
    }
    FadeEdges(s, rate, 0, 0.03);
    return OneShot("snare", s, rate, true, 124);
}

XmInstrument MakeClap() {
    const double rate = 44100;
    const int n = Frames(0.3, rate);
    Noise noise(37);
    Signal s(size_t(n), 0.0);
    for (double& x : s) x = noise.Next();
    s = Filtered(Filtered(s, Biquad(Biquad::Kind::BandPass, 1200, 0.9, rate)),
                 Biquad(Biquad::Kind::HighPass, 500, 0.7, rate));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        double env = 0;
        for (int burst = 0; burst < 3; ++burst) {
            const double dt = t - burst * 0.011;
            // Only the bursts at 0 and 11 ms are added here; the third stroke, at 22 ms, is the
            // longer tail that follows below.
            if (dt >= 0 && burst < 2) env += std::exp(-dt / 0.004);
        }
        if (t >= 0.022) env += std::exp(-(t - 0.022) / 0.075);
        s[size_t(i)] *= env;
    }
    FadeEdges(s, rate, 0.0005, 0.02);
    return OneShot("clap", s, rate, false, 140);
}

Signal Cymbal(int frames, double rate, double metalScale, double highPass, uint32_t seed,
              const std::function<double(double)>& envelope, double noiseMix) {
    Signal metal = MetalSquares(frames, rate, metalScale);
    Noise noise(seed);
    // Division by 6 brings the squares back to -1 to 1, so noiseMix is relative to their full
    // level.
    for (double& x : metal) x = x / 6 + noiseMix * noise.Next();
    // Running the high-pass twice doubles its slope, to about 24 dB per octave. The envelope comes
    // afterwards, so the filters see a steady signal.
    metal = Filtered(Filtered(metal, Biquad(Biquad::Kind::HighPass, highPass, 0.7, rate)),
                     Biquad(Biquad::Kind::HighPass, highPass, 0.7, rate));
    for (int i = 0; i < frames; ++i) metal[size_t(i)] *= envelope(i / rate);
    return metal;
}

XmInstrument MakeHat(bool open) {
    const double rate = 44100;
    const double length = open ? 0.6 : 0.12;
    // An open hat is still at about 6.5% of its level when the sample ends, so it gets a longer
    // fade than the closed one.
    const double decay = open ? 0.22 : 0.032;
    Signal s = Cymbal(Frames(length, rate), rate, 1.9, 4500, open ? 41 : 43,
                      [decay](double t) { return std::exp(-t / decay); }, 0.8);
    FadeEdges(s, rate, 0.0003, open ? 0.05 : 0.01);
    return OneShot(open ? "open hat" : "closed hat", s, rate, false, 168);
}

XmInstrument MakeCrash() {
    const double rate = 32000;
    // A short 50 ms burst for the stroke lies on a 600 ms wash.
    Signal s = Cymbal(Frames(2.4, rate), rate, 2.6, 2600, 53,
                      [](double t) { return 0.6 * std::exp(-t / 0.05) + std::exp(-t / 0.6); },
                      1.1);
    FadeEdges(s, rate, 0.0005, 0.2);
    return OneShot("crash", s, rate, false, 96);
}

XmInstrument MakeRide() {
    const double rate = 32000;
    const int n = Frames(1.3, rate);
    Signal s = Cymbal(n, rate, 3.4, 4000, 59,
                      [](double t) { return 0.35 * std::exp(-t / 0.4); }, 0.5);
    for (int i = 0; i < n; ++i) {  // the bell of the ride
        const double t = i / rate;
        // Added after Cymbal, whose 4000 Hz high-pass would otherwise remove much of the 1230 Hz
        // partial.
        s[size_t(i)] += 0.25 * std::exp(-t / 0.3) *
                        (std::sin(TwoPi * 1230 * t) + 0.6 * std::sin(TwoPi * 3050 * t) +
                         0.4 * std::sin(TwoPi * 5170 * t));
    }
    FadeEdges(s, rate, 0.0005, 0.1);
    return OneShot("ride", s, rate, false, 176);
}

XmInstrument MakeTom() {
    const double rate = 44100;
    const double base = 100;
    const int n = Frames(0.55, rate);
    Signal s(size_t(n), 0.0);
    Noise noise(61);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // Starts at 150 Hz and settles at base, the frequency given to TunePitched below.
        phase += TwoPi * base * (1 + 0.5 * std::exp(-t / 0.05)) / rate;
        s[size_t(i)] = std::tanh(1.3 * (std::sin(phase) * std::exp(-t / 0.17) +
                                        0.15 * noise.Next() * std::exp(-t / 0.01)));
    }
    FadeEdges(s, rate, 0, 0.04);
    XmInstrument tom = OneShot("tom", s, rate, true, 128);
    // Overrides the drum tuning from OneShot, so that the tom follows the note played.
    TunePitched(tom.sample, rate, base);
    return tom;
}

XmInstrument MakeShaker() {
    const double rate = 44100;
    const int n = Frames(0.12, rate);
    Noise noise(67);
    Signal s(size_t(n), 0.0);
    for (double& x : s) x = noise.Next();
    s = Filtered(Filtered(s, Biquad(Biquad::Kind::BandPass, 7500, 1.2, rate)),
                 Biquad(Biquad::Kind::HighPass, 3000, 0.7, rate));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // Rises in a straight line for 12 ms, then decays: 0.5 at 6 ms, 1 at 12 ms and 0.37 at 42
        // ms. The min and max each switch one half off.
        s[size_t(i)] *= std::min(1.0, t / 0.012) * std::exp(-std::max(0.0, t - 0.012) / 0.03);
    }
    FadeEdges(s, rate, 0, 0.01);
    return OneShot("shaker", s, rate, false, 72);
}

// A reversed cymbal: noise swelling over one bar (1.5 s) and stopping dead.
XmInstrument MakeRiser() {
    const double rate = 32000;
    const int n = Frames(1.5, rate);
    Noise noise(71);
    Signal s(size_t(n), 0.0);
    Biquad high(Biquad::Kind::HighPass, 1500, 0.7, rate);
    Signal metal = MetalSquares(n, rate, 2.6);
    for (int i = 0; i < n; ++i) {
        // Here t is the fraction of the sample, not seconds, so the cubic swell has reached only
        // 0.125 halfway through.
        const double t = double(i) / n;
        s[size_t(i)] = high.Run(noise.Next() + metal[size_t(i)] / 8) * std::pow(t, 3.0);
    }
    FadeEdges(s, rate, 0, 0.004);
    return OneShot("riser", s, rate, false, 128);
}

XmInstrument MakeBoom() {
    const double rate = 32000;
    const int n = Frames(2.2, rate);
    Noise noise(73);
    Biquad rumble(Biquad::Kind::LowPass, 400, 0.7, rate);
    Signal s(size_t(n), 0.0);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // Falls from 80 Hz to 36 Hz, while the filtered noise dies away faster than the tone.
        phase += TwoPi * (36 + 44 * std::exp(-t / 0.09)) / rate;
        s[size_t(i)] = std::tanh(1.5 * (std::sin(phase) * std::exp(-t / 0.7) +
                                        0.8 * rumble.Run(noise.Next()) * std::exp(-t / 0.25)));
    }
    FadeEdges(s, rate, 0.001, 0.2);
    return OneShot("boom", s, rate, true, 128);
}

// ---- pitched instruments -------------------------------------------------

struct LoopedTone {
    // Holds loopStart + loopLength frames, so the loop ends exactly with the signal.
    Signal signal;
    int loopStart;
    int loopLength;
};

// attackFrames of changing timbre, then one loop of its settled state.
LoopedTone Tone(int loopLength, const std::vector<Voice>& voices, double attackSeconds,
                double rate, double maxHz, const HarmonicAmplitude& amplitude, uint32_t seed) {
    // The attack is rounded to whole frames and converted back, so the time at which the timbre
    // freezes matches the first frame of the loop.
    const int attack = Frames(attackSeconds, rate);
    const double settled = attack / rate;
    // Holding time at the end of the attack stops the amplitudes changing, which the loop needs.
    // With an attack of 0 the timbre is that of time 0 throughout and the whole sample is loop.
    // The references captured stay valid because Additive only uses the function during the call.
    const HarmonicAmplitude frozen = [&](int k, double hz, double t) {
        return amplitude(k, hz, std::min(t, settled));
    };
    Signal s = Additive(loopLength, voices, attack + loopLength, rate, maxHz, frozen, seed);
    return {std::move(s), attack, loopLength};
}

// The contentHz is the pitch of the main voice, not the repeat rate of the loop, which may span
// hundreds of periods.
XmInstrument Pitched(const std::string& name, const LoopedTone& tone, double rate,
                     double contentHz, bool sixteenBit, uint8_t panning) {
    XmInstrument instrument;
    instrument.name = name;
    instrument.sample = ToSample(name, tone.signal, sixteenBit);
    instrument.sample.panning = panning;
    SetLoop(instrument.sample, uint32_t(tone.loopStart), uint32_t(tone.loopLength));
    TunePitched(instrument.sample, rate, contentHz);
    return instrument;
}

double Saw(int k) { return 1.0 / k; }
double Square(int k) { return (k % 2) ? 1.0 / k : 0.0; }
double Pulse(int k, double duty) { return std::abs(std::sin(Pi * k * duty)) / k; }

XmInstrument MakeBass(bool acid) {
    const double rate = 44100;
    const int period = 674;  // 65.43 Hz, near C-2
    const double hz = rate / period;
    const HarmonicAmplitude amplitude = [acid](int k, double f, double t) {
        // The acid filter closes from 2860 Hz to about 313 Hz by the end of its 0.35 s attack, and
        // the loop keeps that last setting.
        const double cutoff = acid ? 260 + 2600 * std::exp(-t / 0.09) : 420 + 2200 * std::exp(-t / 0.05);
        const double wave = acid ? Saw(k) : 0.6 * Saw(k) + 0.5 * Square(k);
        // Added outside the resonance, to strengthen the fundamental of the plain bass alone.
        const double sub = (k == 1 && !acid) ? 0.6 : 0.0;
        return (wave * Resonance(f, cutoff, acid ? 2.5 : 0.6) + sub) * LowPassResponse(f, cutoff, 2);
    };
    const LoopedTone tone =
        Tone(period * 4, {{4, 1.0}}, acid ? 0.35 : 0.25, rate, 9000, amplitude, acid ? 81 : 83);
    XmInstrument bass = Pitched(acid ? "acid bass" : "bass", tone, rate, hz, true, 128);
    bass.volumeEnvelope = Envelope({{0, 64}, {6, 58}, {30, 50}}, 2);
    bass.fadeout = 2400;
    return bass;
}

XmInstrument MakeSubBass() {
    const double rate = 44100;
    const int period = 674;
    // The sample is one period of 674 frames, looped from the start. Since it begins at a random
    // phase, the volume envelope opens from 0 to avoid a click.
    const LoopedTone tone = Tone(period, {{1, 1.0}}, 0, rate, 300,
                                 [](int k, double, double) { return k == 1 ? 1.0 : k == 2 ? 0.12 : 0.0; },
                                 85);
    XmInstrument sub = Pitched("sub bass", tone, rate, rate / period, true, 128);
    sub.volumeEnvelope = Envelope({{0, 0}, {2, 64}, {60, 56}}, 2);
    sub.fadeout = 900;
    return sub;
}

XmInstrument MakeLead() {
    const double rate = 44100;
    const int period = 84;  // 525 Hz, near C-5
    const int cycles = 200;
    const HarmonicAmplitude amplitude = [](int k, double f, double) {
        return Saw(k) * LowPassResponse(f, 5200, 1.5);
    };
    // The side voices make one cycle more or less per loop, about 8.6 cents apart, and beat at
    // 44100 / 16800 = 2.6 Hz. A longer loop would be needed for slower beating.
    const LoopedTone tone = Tone(period * cycles, {{cycles, 1.0}, {cycles + 1, 0.8}, {cycles - 1, 0.45}},
                                 0, rate, 10000, amplitude, 91);
    XmInstrument lead = Pitched("lead", tone, rate, rate / period, true, 128);
    lead.volumeEnvelope = Envelope({{0, 0}, {1, 64}, {8, 54}, {40, 46}}, 3);
    lead.fadeout = 1400;
    lead.vibratoType = 0;
    lead.vibratoSweep = 48;
    lead.vibratoDepth = 5;
    lead.vibratoRate = 10;
    return lead;
}

XmInstrument MakePluck() {
    const double rate = 44100;
    const int period = 84;
    const HarmonicAmplitude amplitude = [](int k, double f, double t) {
        // Higher harmonics fade faster: after the 0.25 s attack the first is at 0.18 and the 20th
        // at 0.0025. The constant 0.25 added below leaves a tone for the loop.
        const double bright = std::exp(-t * (6 + 0.9 * k));
        return Pulse(k, 0.3) * (0.25 + bright) * LowPassResponse(f, 3000, 1);
    };
    const LoopedTone tone = Tone(period * 4, {{4, 1.0}}, 0.25, rate, 10000, amplitude, 93);
    XmInstrument pluck = Pitched("pluck", tone, rate, rate / period, true, 176);
    // Without a sustain point the envelope runs to 0, so even a held note dies away although its
    // sample loops.
    pluck.volumeEnvelope = Envelope({{0, 64}, {4, 44}, {12, 24}, {28, 10}, {60, 0}});
    pluck.fadeout = 3000;
    return pluck;
}

XmInstrument MakePad() {
    const double rate = 32000;
    const int period = 122;  // 262.3 Hz, near C-4
    const int cycles = 256;
    const HarmonicAmplitude amplitude = [](int k, double f, double) {
        return Saw(k) * LowPassResponse(f, 2200, 2);
    };
    // The loop lasts 31232 frames, just under a second, so the voices drift slowly. The last
    // voice, at 513 cycles, is an octave up and slightly sharp.
    const LoopedTone tone = Tone(period * cycles,
                                 {{cycles, 1.0}, {cycles - 1, 0.9}, {cycles + 1, 0.9}, {2 * cycles + 1, 0.3}},
                                 0, rate, 7000, amplitude, 97);
    XmInstrument pad = Pitched("pad", tone, rate, rate / period, true, 128);
    pad.volumeEnvelope = Envelope({{0, 0}, {24, 48}, {48, 64}}, 2);
    pad.fadeout = 520;
    return pad;
}

// An "aah" of several voices: harmonics weighted by the formants of the vowel.
XmInstrument MakeChoir() {
    const double rate = 32000;
    const int period = 122;
    const int cycles = 256;
    const HarmonicAmplitude amplitude = [](int k, double f, double) {
        struct Formant {
            double hz, width, gain;
        };
        static constexpr Formant Formants[] = {{750, 160, 1.0}, {1150, 200, 0.55}, {2500, 320, 0.3}};
        // The floor of 0.04 keeps harmonics between the formants faintly present. The third, at
        // 787 Hz, falls near the first peak and gets about 0.95 from it. The peaks are fixed in
        // the sample, so they move with the note played.
        double shape = 0.04;
        for (const Formant& formant : Formants) {
            const double d = (f - formant.hz) / formant.width;
            shape += formant.gain * std::exp(-d * d);
        }
        return shape / std::pow(k, 0.4);
    };
    const LoopedTone tone = Tone(period * cycles,
                                 {{cycles, 1.0}, {cycles - 1, 0.8}, {cycles + 1, 0.8}, {cycles + 2, 0.5}},
                                 0, rate, 6000, amplitude, 101);
    XmInstrument choir = Pitched("choir", tone, rate, rate / period, true, 128);
    choir.volumeEnvelope = Envelope({{0, 0}, {20, 40}, {44, 64}}, 2);
    choir.fadeout = 480;
    // Swings around the centre value 32; first and last points are equal, so repeating points 0 to
    // 3 makes no jump.
    choir.panningEnvelope = Envelope({{0, 32}, {96, 42}, {288, 22}, {384, 32}});
    choir.panningEnvelope.loopStart = 0;
    choir.panningEnvelope.loopEnd = 3;
    choir.vibratoSweep = 60;
    choir.vibratoDepth = 2;
    choir.vibratoRate = 6;
    return choir;
}

XmInstrument MakeElectricPiano() {
    const double rate = 44100;
    const int period = 84;
    const HarmonicAmplitude amplitude = [](int k, double, double t) {
        switch (k) {
            case 1: return 1.0;
            case 2: return 0.2 + 0.35 * std::exp(-t / 0.15);
            case 3: return 0.06 + 0.25 * std::exp(-t / 0.08);
            case 4: return 0.12 * std::exp(-t / 0.06);
            // Harmonics 7 and 14 are the strike of the tine: they are gone long before the loop
            // begins at 0.4 s, where the first three remain.
            case 7: return 0.18 * std::exp(-t / 0.03);
            case 14: return 0.22 * std::exp(-t / 0.015);
            default: return 0.0;
        }
    };
    const LoopedTone tone = Tone(period * 8, {{8, 1.0}}, 0.4, rate, 12000, amplitude, 103);
    XmInstrument piano = Pitched("electric piano", tone, rate, rate / period, true, 112);
    piano.volumeEnvelope =
        Envelope({{0, 64}, {8, 54}, {32, 40}, {96, 27}, {192, 15}, {320, 6}, {480, 0}});
    piano.fadeout = 1100;
    piano.vibratoSweep = 80;
    piano.vibratoDepth = 2;
    piano.vibratoRate = 20;
    return piano;
}

// A glassy bell of inharmonic partials, rung once.
XmInstrument MakeBell() {
    const double rate = 24000;
    const double hz = 1046.5;  // C-6
    struct Partial {
        double ratio, gain, decay;
    };
    static constexpr Partial Partials[] = {
        {1.0, 1.0, 1.1}, {2.0, 0.35, 0.7}, {2.76, 0.45, 0.45}, {4.07, 0.22, 0.3}, {5.4, 0.16, 0.18}};
    // The partials share no common period, so no short loop would fit and the sample simply plays
    // out.
    const int n = Frames(1.6, rate);
    Signal s(size_t(n), 0.0);
    for (const Partial& p : Partials)
        for (int i = 0; i < n; ++i) {
            const double t = i / rate;
            s[size_t(i)] += p.gain * std::exp(-t / p.decay) * std::sin(TwoPi * hz * p.ratio * t);
        }
    FadeEdges(s, rate, 0.001, 0.1);
    XmInstrument bell;
    bell.name = "bell";
    bell.sample = ToSample("bell", s, true);
    bell.sample.panning = 150;
    // Tuned by the lowest partial, which the ear takes as the pitch here.
    TunePitched(bell.sample, rate, hz);
    bell.volumeEnvelope = Envelope({{0, 64}, {200, 64}});
    bell.fadeout = 700;
    return bell;
}

// A bright brass-like hit whose filter closes fast: chord stabs and band hits.
XmInstrument MakeStab() {
    const double rate = 44100;
    const int period = 168;  // 262.5 Hz, near C-4
    const int cycles = 100;
    const HarmonicAmplitude amplitude = [](int k, double f, double t) {
        // The cutoff falls from 6200 Hz to about 776 Hz within the 0.3 s attack, so the brassy
        // edge is heard once and the loop stays dull.
        const double cutoff = 700 + 5500 * std::exp(-t / 0.07);
        return Saw(k) * Resonance(f, cutoff, 0.5) * LowPassResponse(f, cutoff, 1.5);
    };
    const LoopedTone tone =
        Tone(period * cycles, {{cycles, 1.0}, {cycles + 1, 0.85}}, 0.3, rate, 10000, amplitude, 107);
    XmInstrument stab = Pitched("stab", tone, rate, rate / period, true, 128);
    stab.volumeEnvelope = Envelope({{0, 64}, {6, 40}, {16, 26}, {40, 14}, {80, 0}});
    stab.fadeout = 2400;
    return stab;
}

}  // namespace

// Position plus one is the instrument number, so this order must match the ins enumeration, with
// the closed hat before the open one and the plain bass before the acid one. Inserting in the
// middle shifts every later number.
std::vector<XmInstrument> InstrumentSet() {
    std::vector<XmInstrument> set;
    set.push_back(MakeKick());
    set.push_back(MakeSnare());
    set.push_back(MakeClap());
    set.push_back(MakeHat(false));
    set.push_back(MakeHat(true));
    set.push_back(MakeCrash());
    set.push_back(MakeRide());
    set.push_back(MakeTom());
    set.push_back(MakeShaker());
    set.push_back(MakeRiser());
    set.push_back(MakeBoom());
    set.push_back(MakeBass(false));
    set.push_back(MakeBass(true));
    set.push_back(MakeSubBass());
    set.push_back(MakeLead());
    set.push_back(MakePluck());
    set.push_back(MakePad());
    set.push_back(MakeChoir());
    set.push_back(MakeElectricPiano());
    set.push_back(MakeBell());
    set.push_back(MakeStab());
    return set;
}

}  // namespace music
