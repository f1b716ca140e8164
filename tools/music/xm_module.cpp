/*
 * Turns a module in memory into the bytes of an XM file in one forward pass: header and order
 * list, then the patterns, then the instruments, each with its sample behind it. SerialiseXm
 * checks the module's counts and hands one ByteWriter to the Write functions, which append to the
 * same vector, so the order of calls is the file layout. Only a pattern's packed size is filled in
 * afterwards, once its cells are out. Input that fails a check throws std::runtime_error and no
 * bytes are returned.
 */
#include "tools/music/xm_module.h"

#include <algorithm>
#include <stdexcept>

namespace music {

namespace {

// 4 bytes for the size field, 16 for eight 16-bit fields and 256 for the order table.
constexpr uint32_t XmHeaderSize = 276;  // counted from the header-size field itself
constexpr uint32_t InstrumentHeaderSize = 263;
constexpr uint32_t SampleHeaderSize = 40;
constexpr int EnvelopePoints = 12;

// Appends little-endian values: U16(0x0104) gives 04 01. U8 keeps the low eight bits, so the wider
// writers pass their values on unmasked. The vector is held by reference and must outlive the
// writer.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint32_t value) { out_.push_back(uint8_t(value)); }
    void U16(uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(uint32_t value) {
        U16(value);
        U16(value >> 16);
    }
    // Writes exactly size bytes: longer text is cut, shorter text padded, and text that fills the
    // field gets no terminator.
    void Text(const std::string& text, size_t size, char pad = '\0') {
        for (size_t i = 0; i < size; ++i) U8(uint8_t(i < text.size() ? text[i] : pad));
    }
    void Zeros(size_t count) { out_.insert(out_.end(), count, 0); }
    size_t Size() const { return out_.size(); }
    void PatchU16(size_t at, uint32_t value) {
        out_[at] = uint8_t(value);
        out_[at + 1] = uint8_t(value >> 8);
    }

private:
    std::vector<uint8_t>& out_;
};

void WriteHeader(ByteWriter& w, const XmModule& module) {
    w.Text("Extended Module: ", 17);
    w.Text(module.name, 20);
    w.U8(0x1A);
    w.Text("Tarnvale generator", 20, ' ');
    w.U16(0x0104);
    w.U32(XmHeaderSize);
    w.U16(uint32_t(module.orders.size()));
    w.U16(0);  // restart position
    w.U16(uint32_t(module.channels));
    w.U16(uint32_t(module.patterns.size()));
    w.U16(uint32_t(module.instruments.size()));
    w.U16(1);  // linear frequency table
    w.U16(uint32_t(module.speed));
    w.U16(uint32_t(module.bpm));
    // The table has 256 slots whatever the song length; the count written above tells how many are
    // in use.
    for (size_t i = 0; i < 256; ++i) w.U8(i < module.orders.size() ? module.orders[i] : 0);
}

// Packed cells: a lead byte with bit 7 set and one bit per field present.
void WritePattern(ByteWriter& w, const XmPattern& pattern) {
    // Length of the pattern header: 4 + 1 + 2 + 2 bytes.
    w.U32(9);
    w.U8(0);
    w.U16(uint32_t(pattern.rows));
    const size_t sizeAt = w.Size();
    w.U16(0);
    const size_t start = w.Size();
    for (const XmCell& cell : pattern.cells) {
        // Zero fields are left out, and the reader takes them as 0. A cell with just note 49 and
        // instrument 1 becomes 0x83, 49, 1; an empty one is the single byte 0x80. The fields must
        // follow in the order of their bits.
        const uint8_t mask = uint8_t((cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) |
                                     (cell.volume ? 4 : 0) | (cell.effect ? 8 : 0) |
                                     (cell.param ? 16 : 0));
        w.U8(0x80u | mask);
        if (cell.note) w.U8(cell.note);
        if (cell.instrument) w.U8(cell.instrument);
        if (cell.volume) w.U8(cell.volume);
        if (cell.effect) w.U8(cell.effect);
        if (cell.param) w.U8(cell.param);
    }
    const size_t packed = w.Size() - start;
    // The size field has 16 bits, so a larger count would be cut.
    if (packed > 0xFFFF) throw std::runtime_error("pattern too large to pack");
    w.PatchU16(sizeAt, uint32_t(packed));
}

// Fills all 12 slots, 48 bytes, so that the fields behind them keep their places.
void WriteEnvelopePoints(ByteWriter& w, const XmEnvelope& envelope) {
    for (int i = 0; i < EnvelopePoints; ++i) {
        if (i < int(envelope.points.size())) {
            w.U16(envelope.points[size_t(i)].tick);
            w.U16(envelope.points[size_t(i)].value);
        } else {
            w.U16(0);
            w.U16(0);
        }
    }
}

// Bit 0 switches the envelope on, bit 1 the sustain point, bit 2 the loop: a sustain without a
// loop gives 3.
uint8_t EnvelopeFlags(const XmEnvelope& envelope) {
    if (envelope.points.empty()) return 0;
    return uint8_t(1 | (envelope.sustain >= 0 ? 2 : 0) | (envelope.loopStart >= 0 ? 4 : 0));
}

// An index of -1 is stored as 0; the flags tell it from a real point 0.
uint8_t Index(int value) { return uint8_t(std::max(value, 0)); }

void WriteInstrument(ByteWriter& w, const XmInstrument& instrument) {
    const XmSample& sample = instrument.sample;
    const XmEnvelope& vol = instrument.volumeEnvelope;
    const XmEnvelope& pan = instrument.panningEnvelope;
    if (vol.points.size() > EnvelopePoints || pan.points.size() > EnvelopePoints)
        throw std::runtime_error("envelope with more than 12 points");
    const size_t start = w.Size();
    w.U32(InstrumentHeaderSize);
    w.Text(instrument.name, 22);
    w.U8(0);
    w.U16(1);
    w.U32(SampleHeaderSize);
    w.Zeros(96);  // every note plays the one sample
    WriteEnvelopePoints(w, vol);
    WriteEnvelopePoints(w, pan);
    w.U8(uint32_t(vol.points.size()));
    w.U8(uint32_t(pan.points.size()));
    w.U8(Index(vol.sustain));
    w.U8(Index(vol.loopStart));
    w.U8(Index(vol.loopEnd));
    w.U8(Index(pan.sustain));
    w.U8(Index(pan.loopStart));
    w.U8(Index(pan.loopEnd));
    w.U8(EnvelopeFlags(vol));
    w.U8(EnvelopeFlags(pan));
    w.U8(instrument.vibratoType);
    w.U8(instrument.vibratoSweep);
    w.U8(instrument.vibratoDepth);
    w.U8(instrument.vibratoRate);
    w.U16(instrument.fadeout);
    // The fields above take 241 bytes, so 22 zeros complete the 263. The subtraction is unsigned
    // and would wrap if the fields ever outgrew the declared size.
    w.Zeros(InstrumentHeaderSize - (w.Size() - start));

    // The file counts length and loop in bytes, XmSample in frames: 100 frames of 16 bits are
    // stored as 200.
    const uint32_t bytesPerFrame = sample.sixteenBit ? 2 : 1;
    w.U32(uint32_t(sample.frames.size()) * bytesPerFrame);
    w.U32(sample.loopStart * bytesPerFrame);
    w.U32(sample.loopLength * bytesPerFrame);
    w.U8(sample.volume);
    w.U8(uint8_t(sample.finetune));
    // The loop type sits in the low bits and bit 4 marks 16-bit data: a 16-bit forward loop is
    // 0x11.
    w.U8(uint32_t(sample.loop) | (sample.sixteenBit ? 0x10u : 0u));
    w.U8(sample.panning);
    w.U8(uint8_t(sample.relativeNote));
    w.U8(0);
    w.Text(sample.name, 22);

    // Sample data as differences from the previous value, wrapping.
    uint16_t previous = 0;
    for (const int16_t frame : sample.frames) {
        if (sample.sixteenBit) {
            const uint16_t value = uint16_t(frame);
            // Frames 100, 300, 200 are stored as 100, 200, 65436; adding them up modulo 65536
            // restores the values.
            w.U16(uint16_t(value - previous));
            previous = value;
        } else {
            const uint8_t value = uint8_t(uint16_t(frame) >> 8);
            w.U8(uint8_t(value - previous));
            previous = value;
        }
    }
}

}  // namespace

std::vector<uint8_t> SerialiseXm(const XmModule& module) {
    if (module.channels < 1 || module.channels > XmMaxChannels)
        throw std::runtime_error("channel count out of range");
    if (module.orders.empty() || module.orders.size() > 256)
        throw std::runtime_error("order list length out of range");
    std::vector<uint8_t> out;
    ByteWriter w(out);
    WriteHeader(w, module);
    for (const XmPattern& pattern : module.patterns) {
        // The file stores no cell count, so a reader derives it from rows and channels; a mismatch
        // would shift every cell after it.
        if (pattern.cells.size() != size_t(pattern.rows) * size_t(module.channels))
            throw std::runtime_error("pattern cells do not match its rows and channels");
        WritePattern(w, pattern);
    }
    for (const XmInstrument& instrument : module.instruments) WriteInstrument(w, instrument);
    return out;
}

}  // namespace music
