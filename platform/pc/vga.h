// The VGA adapter: its registers on the port bus, 256 KB of video memory in
// four planes behind the video window at A0000h-BFFFFh, the display timing
// with its vertical retrace on the virtual clock, and the scan-out of the
// displayed picture into a frame at every retrace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/pc/machine.h"

namespace pc {

// The displayed picture of one frame, as the adapter scans it out.
struct DisplayFrame {
    enum class Kind : uint8_t { Graphics, Text };
    Kind kind = Kind::Text;
    uint64_t time = 0;   // virtual nanoseconds at the start of the frame's vertical retrace
    uint64_t frame = 0;  // retraces since power-on, counting from 1
    // Pixels, DAC and cells are those of the frame scanned before (the frame
    // delivered before, unless unscanned ones came between): the adapter's
    // memory and registers have not changed since.
    bool sameAsPrevious = false;
    // False while the adapter is not scanning (a skip at full speed, where
    // nothing is shown): only the kind, size, time and number are this
    // frame's; pixels, DAC and cells are those of an earlier frame.
    bool scanned = true;
    int width = 0;       // displayed pixels
    int height = 0;
    std::vector<uint8_t> pixels;     // width * height DAC indices, row after row
    std::array<uint8_t, 768> dac{};  // red, green, blue of the 256 entries, 6 bits each
    // Text mode: the character cells, character in the low byte, attribute in the high.
    int columns = 0;
    int rows = 0;
    std::vector<uint16_t> cells;
};

// Every register of the adapter, as the BIOS tables write them.
struct VgaRegisters {
    uint8_t miscOutput = 0;
    std::array<uint8_t, 5> sequencer{};
    std::array<uint8_t, 25> crtc{};
    std::array<uint8_t, 9> graphics{};
    std::array<uint8_t, 21> attribute{};
};

// What the registers make of the display.
struct DisplayGeometry {
    bool text = true;
    bool colour256 = false;
    int width = 0;  // displayed pixels
    int height = 0;
    int columns = 0;  // text: character cells
    int rows = 0;
    int cellHeight = 0;     // text: scan lines of a character row
    uint32_t rowPitch = 0;  // bytes of (plane) memory from one row to the next
    double refreshHz = 0;
};

class Vga final : public PortDevice, public MemoryDevice, public TimedDevice {
public:
    static constexpr uint32_t WindowFirst = 0xA0000;
    static constexpr uint32_t WindowLast = 0xBFFFF;
    static constexpr uint32_t PlaneBytes = 0x10000;

    // Maps its ports and the video window on the machine and joins its clock.
    explicit Vga(Machine& machine);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    // The retrace bit of input status 1 holds until its next change.
    uint64_t StableUntil(uint16_t port, uint8_t mask, uint64_t time) const override;

    uint8_t Read(uint32_t address) override;
    void Write(uint32_t address, uint8_t value) override;
    void Fill(uint32_t address, uint8_t value, uint32_t count) override;
    void WriteBlock(uint32_t address, const uint8_t* source, uint32_t count) override;
    void ReadBlock(uint32_t address, uint8_t* destination, uint32_t count) override;

    uint64_t NextEventTime() const override { return nextRetrace_; }
    void OnEvent(uint64_t now) override;

    // --- The BIOS's side: registers and memory without bus costs ---
    const VgaRegisters& registers() const { return regs_; }
    void LoadRegisters(const VgaRegisters& registers);
    void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
    void SetPelMask(uint8_t mask) {
        pelMask_ = mask;
        ++changes_;
    }
    const std::array<uint8_t, 768>& dac() const { return dac_; }
    uint8_t PlaneByte(int plane, uint16_t offset) const { return vram_[Cell(offset, plane)]; }
    void SetPlaneByte(int plane, uint16_t offset, uint8_t value) {
        vram_[Cell(offset, plane)] = value;
        ++changes_;
    }
    void ClearMemory();

    // --- The display ---
    DisplayGeometry Geometry() const;
    bool InVerticalRetrace(uint64_t time) const;
    // The first moment after `time` at which the retrace bit changes.
    uint64_t NextRetraceChange(uint64_t time) const;
    // The first start of a vertical retrace after `time`.
    uint64_t NextRetraceStart(uint64_t time) const;
    // Scans out the picture as video memory and the registers hold it now.
    void Scan(DisplayFrame& frame) const;

    // Receives a frame at the start of every vertical retrace, on the
    // thread that runs the machine.
    using FrameSink = std::function<void(const DisplayFrame&)>;
    void SetFrameSink(FrameSink sink) { sink_ = std::move(sink); }
    // Off, frames reach the sink unscanned (their picture costs no work);
    // on again from the next frame. The sink may scan the frame it is given
    // with ScanGivenFrame, which then is exactly what scanning would have
    // delivered.
    void SetScanning(bool on) { scanning_ = on; }
    void ScanGivenFrame();

private:
    struct FrameTiming {
        uint64_t dotClockHz = 25'175'000;
        uint32_t dotsPerLine = 800;
        uint32_t linesPerFrame = 449;
        uint32_t retraceStartLine = 412;
        uint32_t retraceLines = 2;
        friend bool operator==(const FrameTiming&, const FrameTiming&) = default;
    };

    // Plane memory is kept so that the chain-4 picture is one run of bytes:
    // plane offsets that are multiples of 4 hold all four planes side by side.
    static uint32_t Cell(uint32_t planeOffset, int plane) {
        return ((planeOffset & 3u) << 16) | (planeOffset & 0xFFFCu) | uint32_t(plane);
    }

    bool WindowOffset(uint32_t address, uint32_t& offset) const;
    enum class Transfer { Write, Read };
    std::optional<uint32_t> ChainedRun(uint32_t address, uint32_t count, Transfer transfer) const;
    bool Chain4() const { return regs_.sequencer[4] & 0x08; }
    bool OddEvenWrites() const { return !(regs_.sequencer[4] & 0x04) && !Chain4(); }
    void StorePlanes(uint32_t planeOffset, uint8_t planeMask, uint8_t value);
    uint8_t LoadPlanes(uint32_t offset);
    void UpdateWritePath();

    void WriteAttribute(uint8_t value);
    void WriteCrtc(uint8_t index, uint8_t value);
    uint8_t ReadDac();
    void WriteDac(uint8_t value);
    uint8_t InputStatus();
    uint8_t StatusAt(uint64_t time) const;

    FrameTiming TimingFromRegisters() const;
    void RetimeIfChanged();
    uint64_t DotAt(uint64_t time) const;
    uint64_t TimeOfDot(uint64_t dot) const;
    void EmitFrame(uint64_t time);

    void ScanText(const DisplayGeometry& geometry, DisplayFrame& frame) const;
    void ScanGraphics(const DisplayGeometry& geometry, DisplayFrame& frame) const;
    uint32_t PlaneOffsetOf(uint32_t memoryAddress) const;
    uint8_t AttributeColour(uint8_t colour) const;

    Machine& machine_;
    VgaRegisters regs_{};
    std::vector<uint8_t> vram_;
    std::array<uint8_t, 4> latches_{};
    bool simpleWrites_ = true;  // write mode 0 passing the byte through unchanged

    uint8_t sequencerIndex_ = 0, crtcIndex_ = 0, graphicsIndex_ = 0;
    uint8_t attributeIndex_ = 0;  // with the palette-address-source bit 20h
    bool attributeExpectsData_ = false;

    std::array<uint8_t, 768> dac_{};
    uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0;
    uint8_t dacWriteComponent_ = 0, dacReadComponent_ = 0;
    std::array<uint8_t, 3> dacWriteLatch_{};
    bool dacReading_ = false;
    uint8_t pelMask_ = 0xFF;
    uint64_t lastStatusTime_ = Never;  // the last read of input status 1
    uint8_t lastStatus_ = 0;

    FrameTiming timing_{};
    uint64_t origin_ = 0;  // when line 0 of frame 0 began
    uint64_t nextRetrace_ = Never;
    uint64_t frames_ = 0;
    FrameSink sink_;
    DisplayFrame shown_;
    // Counts the writes that may change the displayed picture, so that an
    // unchanged picture is not scanned out again.
    uint64_t changes_ = 0;
    uint64_t scannedChanges_ = 0;
    bool scanned_ = false;
    bool scanning_ = true;
};

}  // namespace pc
