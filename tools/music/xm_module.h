// An Extended Module (XM) in memory and its serialisation: the module format
// of the soundtrack. One sample per instrument is all the soundtrack needs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int XmMaxChannels = 32;
constexpr int XmRowsPerPattern = 64;
constexpr uint8_t XmKeyOff = 97;

// One cell of a pattern. note: 0 none, 1..96 (C-0 is 1), XmKeyOff;
// volume: 0 none, else the raw volume-column byte (0x10 + v sets volume v).
struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
    bool Empty() const { return !note && !instrument && !volume && !effect && !param; }
    friend bool operator==(const XmCell&, const XmCell&) = default;
};

struct XmPattern {
    int rows = XmRowsPerPattern;
    std::vector<XmCell> cells;  // rows * channels, row after row
    friend bool operator==(const XmPattern&, const XmPattern&) = default;
};

struct XmEnvelope {
    struct Point {
        uint16_t tick;
        uint8_t value;  // 0..64
    };
    std::vector<Point> points;  // at most 12, ticks ascending
    int sustain = -1;           // index of the sustain point, -1 for none
    int loopStart = -1;         // loop between two point indices, -1 for none
    int loopEnd = -1;
};

enum class XmLoop : uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct XmSample {
    std::string name;
    bool sixteenBit = true;
    std::vector<int16_t> frames;  // 8-bit samples keep their value in the high byte
    uint32_t loopStart = 0;       // in frames
    uint32_t loopLength = 0;
    XmLoop loop = XmLoop::None;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmInstrument {
    std::string name;
    XmSample sample;
    XmEnvelope volumeEnvelope;  // no points: no envelope
    XmEnvelope panningEnvelope;
    uint16_t fadeout = 0;       // 0..0xFFF per tick after key-off
    uint8_t vibratoType = 0;    // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
};

struct XmModule {
    std::string name;
    int channels = 0;
    int speed = 6;  // ticks per row
    int bpm = 125;
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// The module in the XM file layout (version 1.04, linear frequency table).
std::vector<uint8_t> SerialiseXm(const XmModule& module);

}  // namespace music
