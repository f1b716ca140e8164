/*
 * Emulates a VGA display adapter on the machine's ports, memory window and virtual clock. Port
 * writes fill one register set, which steers how memory accesses pass through latches and plane
 * logic into video memory, and from which the retrace timing is derived. At a vertical retrace
 * OnEvent hands a frame to the sink, and the picture is built from registers, planes and DAC
 * either at once or when asked for. Code that alters the picture must raise changes_, or a stale
 * picture is taken for current. The write path and the next retrace are cached from the registers,
 * so they are refreshed after a register they depend on changes.
 */
#include "platform/pc/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/time_units.h"

namespace pc {

namespace {

// The two crystals the miscellaneous output register selects from.
constexpr uint64_t Clock25MHz = 25'175'000;
constexpr uint64_t Clock28MHz = 28'322'000;
// After a long operation or a jump of the clock, at most this many missed
// retraces are still reported one by one; beyond it the display skips ahead.
constexpr int MaxRetracesPerPoll = 4;

namespace Port {
constexpr uint16_t AttributeIndex = 0x3C0, AttributeData = 0x3C1, MiscWrite = 0x3C2,
                   SequencerIndex = 0x3C4, SequencerData = 0x3C5, PelMask = 0x3C6,
                   DacReadIndex = 0x3C7, DacWriteIndex = 0x3C8, DacData = 0x3C9,
                   MiscRead = 0x3CC, GraphicsIndex = 0x3CE, GraphicsData = 0x3CF,
                   CrtcIndex = 0x3D4, CrtcData = 0x3D5, InputStatus1 = 0x3DA;
}

namespace Crtc {
constexpr uint8_t HorizontalTotal = 0x00, HorizontalDisplayEnd = 0x01, VerticalTotal = 0x06,
                  Overflow = 0x07, MaximumScanLine = 0x09, CursorStart = 0x0A, CursorEnd = 0x0B,
                  StartHigh = 0x0C, StartLow = 0x0D, CursorHigh = 0x0E, CursorLow = 0x0F,
                  RetraceStart = 0x10, RetraceEnd = 0x11, DisplayEnd = 0x12, Offset = 0x13,
                  Underline = 0x14, ModeControl = 0x17, Count = 0x19;
constexpr uint8_t ProtectBit = 0x80;
}  // namespace Crtc

namespace Graphics {
constexpr uint8_t SetReset = 0, EnableSetReset = 1, ColourCompare = 2, DataRotate = 3,
                  ReadMap = 4, Mode = 5, Miscellaneous = 6, ColourDontCare = 7, BitMask = 8;
}

namespace Attribute {
constexpr uint8_t ModeControl = 0x10, PlaneEnable = 0x12, ColourSelect = 0x14;
constexpr uint8_t PaletteAddressSource = 0x20;
}  // namespace Attribute

// A vertical register: 8 bits in its own register, bits 8 and 9 in the overflow register.
uint32_t Vertical(const VgaRegisters& r, uint8_t index, int bit8, int bit9) {
    const uint8_t overflow = r.crtc[Crtc::Overflow];
    return r.crtc[index] | uint32_t((overflow >> bit8) & 1u) << 8 | uint32_t((overflow >> bit9) & 1u) << 9;
}
// BFh in the register with 1Fh in the overflow register gives 1BFh, or 447: overflow bit 0
// supplies bit 8, and the clear bit 5 supplies bit 9.
uint32_t VerticalTotal(const VgaRegisters& r) { return Vertical(r, Crtc::VerticalTotal, 0, 5); }
uint32_t VerticalDisplayEnd(const VgaRegisters& r) { return Vertical(r, Crtc::DisplayEnd, 1, 6); }
uint32_t VerticalRetraceStart(const VgaRegisters& r) { return Vertical(r, Crtc::RetraceStart, 2, 7); }

uint32_t DotsPerCharacter(const VgaRegisters& r) { return (r.sequencer[1] & 0x01) ? 8 : 9; }

// Clock select 1 picks the faster crystal; the other three values fall back to the slower one. Bit
// 3 of sequencer register 1 halves the dot clock, which doubles the length of a frame if the
// totals stay the same.
uint64_t DotClock(const VgaRegisters& r) {
    const uint64_t crystal = ((r.miscOutput >> 2) & 3) == 1 ? Clock28MHz : Clock25MHz;
    return (r.sequencer[1] & 0x08) ? crystal / 2 : crystal;
}

// Takes counts 0 to 7. The mask on the left shift turns the shift of 8 that a count of 0 would
// give into 0, so the value comes back unchanged; 01h rotated by 1 gives 80h.
uint8_t RotateRight(uint8_t value, int count) {
    return uint8_t((value >> count) | (value << ((8 - count) & 7)));
}

// A glyph row's eight pixels as bytes of FFh (foreground) or 00h, leftmost
// pixel first in memory.
constexpr uint64_t Ones = 0x0101010101010101ull;
// Built once, on the first call. Copying the bytes with memcpy keeps the leftmost pixel at the
// lowest address whatever the byte order of the host; 81h yields FFh in bytes 0 and 7 and zero
// between them.
const std::array<uint64_t, 256>& GlyphMasks() {
    static const std::array<uint64_t, 256> masks = [] {
        std::array<uint64_t, 256> m{};
        for (int bits = 0; bits < 256; ++bits) {
            uint8_t bytes[8];
            for (int x = 0; x < 8; ++x) bytes[x] = (bits & (0x80 >> x)) ? 0xFF : 0x00;
            std::memcpy(&m[bits], bytes, 8);
        }
        return m;
    }();
    return masks;
}

// Offset of character map 0 to 7 in plane 2.
constexpr uint16_t CharacterMapOffset[8] = {0x0000, 0x4000, 0x8000, 0xC000,
                                            0x2000, 0x6000, 0xA000, 0xE000};

}  // namespace

// The status port lies outside the 3C0h block, and the CRTC pair does too, so each range is mapped
// on its own. The memory window is mapped whole here; WindowOffset decides at each access which
// part of it answers.
Vga::Vga(Machine& machine) : machine_(machine), vram_(4 * PlaneBytes, 0) {
    machine_.MapPorts(0x3C0, 0x3CF, this);
    machine_.MapPorts(Port::CrtcIndex, Port::CrtcData, this);
    machine_.MapPorts(Port::InputStatus1, Port::InputStatus1, this);
    machine_.MapMemory(WindowFirst, WindowLast, this);
    machine_.AddTimedDevice(this);
}

// --- Registers ----------------------------------------------------------------

uint8_t Vga::In(uint16_t port) {
    switch (port) {
        case Port::AttributeIndex: return attributeIndex_;
        case Port::AttributeData: {
            // The index keeps bit 5, the palette address source, so only the low five bits may
            // select a register.
            const uint8_t index = attributeIndex_ & 0x1F;
            return index < regs_.attribute.size() ? regs_.attribute[index] : 0;
        }
        case Port::SequencerIndex: return sequencerIndex_;
        case Port::SequencerData:
            return sequencerIndex_ < regs_.sequencer.size() ? regs_.sequencer[sequencerIndex_] : 0xFF;
        case Port::PelMask: return pelMask_;
        // Reports which DAC index port was written last: 3 after the read index, 0 after the write
        // index.
        case Port::DacReadIndex: return dacReading_ ? 0x03 : 0x00;
        case Port::DacWriteIndex: return dacWriteIndex_;
        case Port::DacData: return ReadDac();
        case Port::MiscRead: return regs_.miscOutput;
        case Port::GraphicsIndex: return graphicsIndex_;
        case Port::GraphicsData:
            return graphicsIndex_ < regs_.graphics.size() ? regs_.graphics[graphicsIndex_] : 0xFF;
        case Port::CrtcIndex: return crtcIndex_;
        case Port::CrtcData: return crtcIndex_ < Crtc::Count ? regs_.crtc[crtcIndex_] : 0xFF;
        case Port::InputStatus1: return InputStatus();
        default: return 0xFF;
    }
}

void Vga::Out(uint16_t port, uint8_t value) {
    // Counted for every port write, even one that changes nothing. That can cost a needless scan,
    // but never lets ScanGivenFrame reuse an outdated picture.
    ++changes_;
    switch (port) {
        // Many VGAs take attribute data on 3C1h as well as on 3C0h.
        case Port::AttributeIndex:
        case Port::AttributeData: WriteAttribute(value); break;
        case Port::MiscWrite:
            regs_.miscOutput = value;
            RetimeIfChanged();
            break;
        case Port::SequencerIndex: sequencerIndex_ = value & 0x07; break;
        case Port::SequencerData:
            if (sequencerIndex_ < regs_.sequencer.size()) {
                regs_.sequencer[sequencerIndex_] = value;
                // Register 1 holds the character width and the clock divider. The timing takes
                // nothing else from the sequencer.
                if (sequencerIndex_ == 1) RetimeIfChanged();
            }
            break;
        case Port::PelMask: pelMask_ = value; break;
        case Port::DacReadIndex:
            dacReadIndex_ = value;
            dacReadComponent_ = 0;
            dacReading_ = true;
            break;
        case Port::DacWriteIndex:
            dacWriteIndex_ = value;
            dacWriteComponent_ = 0;
            dacReading_ = false;
            break;
        case Port::DacData: WriteDac(value); break;
        case Port::GraphicsIndex: graphicsIndex_ = value & 0x0F; break;
        case Port::GraphicsData:
            if (graphicsIndex_ < regs_.graphics.size()) {
                regs_.graphics[graphicsIndex_] = value;
                // The choice between the plain and the full write path is cached, so it must
                // follow each change of a graphics register.
                UpdateWritePath();
            }
            break;
        case Port::CrtcIndex: crtcIndex_ = value & 0x3F; break;
        case Port::CrtcData: WriteCrtc(crtcIndex_, value); break;
        default: break;
    }
}

// Tells until when the masked bits of a port read stay the same. Only the retrace bit, 08h, can be
// foretold: a mask of 0 never changes, while a mask such as 09h includes the display bit and gets
// `time` back, which promises nothing.
uint64_t Vga::StableUntil(uint16_t port, uint8_t mask, uint64_t time) const {
    if (port != Port::InputStatus1 || (mask & ~0x08u) != 0) return time;
    return mask ? NextRetraceChange(time) : Never;
}

// One port takes index and data in turn, told apart by attributeExpectsData_. Reading the input
// status sets it back to expecting an index, which is how a program gets to a known state.
void Vga::WriteAttribute(uint8_t value) {
    if (!attributeExpectsData_) {
        attributeIndex_ = value & 0x3F;
    } else if (const uint8_t index = attributeIndex_ & 0x1F; index < regs_.attribute.size()) {
        regs_.attribute[index] = value;
    }
    // Toggled even when the index named no register and the data was dropped; otherwise the next
    // index would be taken as data.
    attributeExpectsData_ = !attributeExpectsData_;
}

// Register 11h, which holds the protect bit, lies above the protected range 00h to 07h, so a
// program can still clear the bit and then change the timing.
void Vga::WriteCrtc(uint8_t index, uint8_t value) {
    if (index >= Crtc::Count) return;
    // The protect bit keeps the horizontal and vertical timing registers.
    if (index <= Crtc::Overflow && (regs_.crtc[Crtc::RetraceEnd] & Crtc::ProtectBit)) return;
    regs_.crtc[index] = value;
    // These are the CRTC registers that TimingFromRegisters uses. The others, such as the display
    // end or the start address, are read afresh when the status or the picture is worked out.
    switch (index) {
        case Crtc::HorizontalTotal:
        case Crtc::VerticalTotal:
        case Crtc::Overflow:
        case Crtc::RetraceStart:
        case Crtc::RetraceEnd: RetimeIfChanged(); break;
        default: break;
    }
}

// Each read steps through red, green and blue, and the third moves on to the next entry. Reading
// has its own index and component count, apart from those for writing.
uint8_t Vga::ReadDac() {
    const uint8_t value = dac_[dacReadIndex_ * 3u + dacReadComponent_];
    if (++dacReadComponent_ == 3) {
        dacReadComponent_ = 0;
        ++dacReadIndex_;
    }
    return value;
}

// The components wait in a latch and reach the DAC together with the third, so a frame scanned
// between two writes never shows a half-changed colour.
void Vga::WriteDac(uint8_t value) {
    dacWriteLatch_[dacWriteComponent_] = value & 0x3F;
    if (++dacWriteComponent_ == 3) {
        dacWriteComponent_ = 0;
        std::copy(dacWriteLatch_.begin(), dacWriteLatch_.end(), dac_.begin() + dacWriteIndex_ * 3u);
        ++dacWriteIndex_;
    }
}

// Works out the beam's place from the time alone. With a horizontal display end of 4Fh and 8 dots
// a character, dots 0 to 639 of a line are displayed; bit 0 is set in the rest of the line and
// below the last displayed line.
uint8_t Vga::StatusAt(uint64_t time) const {
    const uint64_t dot = DotAt(time);
    const uint64_t inFrame = dot % (uint64_t(timing_.dotsPerLine) * timing_.linesPerFrame);
    const uint64_t line = inFrame / timing_.dotsPerLine;
    const uint64_t inLine = dot % timing_.dotsPerLine;
    const bool displaying =
        inLine < (regs_.crtc[Crtc::HorizontalDisplayEnd] + 1u) * DotsPerCharacter(regs_) &&
        line <= VerticalDisplayEnd(regs_);
    return uint8_t((InVerticalRetrace(time) ? 0x08 : 0x00) | (displaying ? 0x00 : 0x01));
}

uint8_t Vga::InputStatus() {
    // Done before the early return below, because a program relies on this side effect of the read
    // whatever an access costs.
    attributeExpectsData_ = false;
    uint8_t value = StatusAt(machine_.Now());
    if (machine_.costs().portAccess != 0) return value;
    // Where a read costs no time, a loop waiting for the retrace bit would
    // read the same bit at the same moment for ever: the second such read
    // lets the clock run on to the bit's next change.
    if (machine_.Now() == lastStatusTime_ && !((value ^ lastStatus_) & 0x08)) {
        machine_.IdleUntil(NextRetraceChange(machine_.Now()));
        value = StatusAt(machine_.Now());
    }
    // Stored after any idling, so a further read at the new moment counts as a repeat in its turn
    // and moves the clock on again.
    lastStatusTime_ = machine_.Now();
    lastStatus_ = value;
    return value;
}

// Loads a whole register set at once, bypassing the CRTC protect bit. The attribute port is left
// expecting an index, and the cached write path and timing are renewed from the new registers.
void Vga::LoadRegisters(const VgaRegisters& registers) {
    ++changes_;
    regs_ = registers;
    attributeIndex_ = Attribute::PaletteAddressSource;
    attributeExpectsData_ = false;
    UpdateWritePath();
    RetimeIfChanged();
}

// Sets a colour directly, six bits a component, without touching the latch or the indexes of a DAC
// access the program may have under way.
void Vga::SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    ++changes_;
    dac_[index * 3u] = red & 0x3F;
    dac_[index * 3u + 1] = green & 0x3F;
    dac_[index * 3u + 2] = blue & 0x3F;
}

void Vga::ClearMemory() {
    ++changes_;
    std::fill(vram_.begin(), vram_.end(), uint8_t(0));
}

// --- Video memory -------------------------------------------------------------

bool Vga::WindowOffset(uint32_t address, uint32_t& offset) const {
    static constexpr uint32_t Base[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr uint32_t Size[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    // Bits 2 and 3 choose one of four windows; with map 1, AFFFFh gives offset FFFFh and B0000h is
    // refused.
    const int map = (regs_.graphics[Graphics::Miscellaneous] >> 2) & 3;
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // below the base. On failure `offset` is left as it was.
    if (address < Base[map] || address - Base[map] >= Size[map]) return false;
    offset = address - Base[map];
    return true;
}

void Vga::UpdateWritePath() {
    const auto& g = regs_.graphics;
    // True when a written byte reaches the planes unchanged: write mode 0, no set/reset, neither
    // rotation nor logical function, and a full bit mask. StorePlanes then needs no latches, and
    // ChainedRun may copy whole blocks.
    simpleWrites_ = (g[Graphics::Mode] & 0x03) == 0 && (g[Graphics::EnableSetReset] & 0x0F) == 0 &&
                    g[Graphics::DataRotate] == 0 && g[Graphics::BitMask] == 0xFF;
}

void Vga::StorePlanes(uint32_t planeOffset, uint8_t planeMask, uint8_t value) {
    ++changes_;
    // The largest window spans 128 KB but a plane only 64 KB, so offsets wrap: 12345h lands at
    // 2345h.
    planeOffset &= 0xFFFF;
    if (simpleWrites_) {
        for (int plane = 0; plane < 4; ++plane) {
            if (planeMask & (1u << plane)) vram_[Cell(planeOffset, plane)] = value;
        }
        return;
    }
    // The full path follows a fixed order: rotate, substitute set/reset, combine with the latch,
    // then apply the bit mask. The latches come from the last read through LoadPlanes.
    const auto& g = regs_.graphics;
    const int writeMode = g[Graphics::Mode] & 0x03;
    const int function = (g[Graphics::DataRotate] >> 3) & 0x03;
    const uint8_t rotated = RotateRight(value, g[Graphics::DataRotate] & 0x07);
    for (int plane = 0; plane < 4; ++plane) {
        if (!(planeMask & (1u << plane))) continue;
        const uint8_t latch = latches_[plane];
        const uint8_t setResetByte = (g[Graphics::SetReset] >> plane) & 1 ? 0xFF : 0x00;
        uint8_t bitMask = g[Graphics::BitMask];
        uint8_t data = rotated;
        switch (writeMode) {
            case 0:
                if ((g[Graphics::EnableSetReset] >> plane) & 1) data = setResetByte;
                break;
            // Write mode 1 copies the latch as it is; the `continue` skips the logical function
            // and the bit mask, which do not apply here.
            case 1: vram_[Cell(planeOffset, plane)] = latch; continue;
            // Write mode 2 takes the byte as a colour: bit `plane` of it fills all eight pixels of
            // that plane.
            case 2: data = (value >> plane) & 1 ? 0xFF : 0x00; break;
            case 3:
                // Write mode 3 uses the rotated byte as a further mask, and the colour comes from
                // set/reset whatever the enable register says.
                bitMask &= rotated;
                data = setResetByte;
                break;
        }
        switch (function) {
            case 1: data &= latch; break;
            case 2: data |= latch; break;
            case 3: data ^= latch; break;
            default: break;
        }
        // Pixels outside the mask keep their latched value: data FFh with mask 0Fh over latch AAh
        // stores AFh.
        vram_[Cell(planeOffset, plane)] = uint8_t((data & bitMask) | (latch & ~bitMask));
    }
}

// Turns a window offset into a plane and an offset within it, mirroring the way Write spreads
// bytes, so that a byte written in a chained mode reads back from the same cell.
uint8_t Vga::LoadPlanes(uint32_t offset) {
    const auto& g = regs_.graphics;
    uint32_t planeOffset = offset;
    int plane = g[Graphics::ReadMap] & 0x03;
    if (Chain4()) {
        plane = int(offset & 3);
        planeOffset = offset & ~3u;
    } else if (g[Graphics::Mode] & 0x10) {  // odd/even reads
        plane = (plane & 2) | int(offset & 1);
        planeOffset = offset & ~1u;
    }
    planeOffset &= 0xFFFF;
    // All four latches are loaded even though one plane is returned: later writes in any write
    // mode but the plain path may draw on each of them.
    for (int p = 0; p < 4; ++p) latches_[p] = vram_[Cell(planeOffset, p)];
    if (!(g[Graphics::Mode] & 0x08)) return latches_[plane];
    // Read mode 1: a 1 for every pixel whose colour matches the compare colour.
    uint8_t match = 0xFF;
    for (int p = 0; p < 4; ++p) {
        // A clear bit leaves the plane out of the comparison. With all four bits clear the result
        // is FFh, since nothing can fail to match.
        if (!((g[Graphics::ColourDontCare] >> p) & 1)) continue;
        const uint8_t want = (g[Graphics::ColourCompare] >> p) & 1 ? 0xFF : 0x00;
        match &= uint8_t(~(latches_[p] ^ want));
    }
    return match;
}

uint8_t Vga::Read(uint32_t address) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return 0xFF;
    return LoadPlanes(offset);
}

void Vga::Write(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return;
    const uint8_t mapMask = regs_.sequencer[2] & 0x0F;
    if (Chain4()) {
        // The low two address bits pick the plane: offset 6 goes to plane 2 at plane offset 4, and
        // only if the map mask enables that plane.
        const uint8_t plane = uint8_t(1u << (offset & 3));
        if (mapMask & plane) StorePlanes(offset & ~3u, plane, value);
    } else if (OddEvenWrites()) {
        // Even addresses go to planes 0 and 2, odd ones to planes 1 and 3. In text mode this puts
        // characters in plane 0 and attributes in plane 1 at the same plane offset, where ScanText
        // looks for them.
        StorePlanes(offset & ~1u, uint8_t(((offset & 1) ? 0x0A : 0x05) & mapMask), value);
    } else {
        StorePlanes(offset, mapMask, value);
    }
}

// In chain-4 mode with plain transfers, window offset o is byte o of the
// chain-4 run (see Cell): a block that does not wrap around the run moves at
// once. Returns where in video memory the block starts, if it is such a one.
std::optional<uint32_t> Vga::ChainedRun(uint32_t address, uint32_t count, Transfer transfer) const {
    // A read needs only read mode 0, since the map mask does not affect reads. A write also needs
    // all four planes enabled; otherwise some bytes of the block would have to be skipped.
    const bool plain = transfer == Transfer::Read
                           ? !(regs_.graphics[Graphics::Mode] & 0x08)  // read mode 0
                           : simpleWrites_ && (regs_.sequencer[2] & 0x0F) == 0x0F;
    uint32_t offset = 0;
    if (!count || !Chain4() || !plain || !WindowOffset(address, offset)) return std::nullopt;
    const uint32_t start = offset & 0xFFFF;
    if (start + count > PlaneBytes) return std::nullopt;
    return start;
}

void Vga::Fill(uint32_t address, uint8_t value, uint32_t count) {
    if (const auto start = ChainedRun(address, count, Transfer::Write)) {
        std::memset(vram_.data() + *start, value, count);
        // One count for the whole block is enough, because ScanGivenFrame only asks whether the
        // counter has moved.
        ++changes_;
        return;
    }
    MemoryDevice::Fill(address, value, count);
}

void Vga::WriteBlock(uint32_t address, const uint8_t* source, uint32_t count) {
    if (const auto start = ChainedRun(address, count, Transfer::Write)) {
        std::memcpy(vram_.data() + *start, source, count);
        ++changes_;
        return;
    }
    MemoryDevice::WriteBlock(address, source, count);
}

void Vga::ReadBlock(uint32_t address, uint8_t* destination, uint32_t count) {
    if (const auto start = ChainedRun(address, count, Transfer::Read)) {
        std::memcpy(destination, vram_.data() + *start, count);
        LoadPlanes(*start + count - 1);  // the latches hold the last byte read
        return;
    }
    MemoryDevice::ReadBlock(address, destination, count);
}

// --- Timing -------------------------------------------------------------------

Vga::FrameTiming Vga::TimingFromRegisters() const {
    // With 5Fh in the horizontal total, 8-dot characters and a vertical total of 447, a frame has
    // 800 dots by 449 lines, about 70 frames a second at 25.175 MHz. The added 5 and 2 keep both
    // counts above zero even with all registers zero, so later divisions hold.
    FrameTiming t;
    t.dotClockHz = DotClock(regs_);
    t.dotsPerLine = (regs_.crtc[Crtc::HorizontalTotal] + 5u) * DotsPerCharacter(regs_);
    t.linesPerFrame = VerticalTotal(regs_) + 2;
    // Brought inside the frame, because a start line beyond the total would never be reached and
    // no retrace would come.
    t.retraceStartLine = VerticalRetraceStart(regs_) % t.linesPerFrame;
    // The retrace ends when the low 4 bits of the line counter match register 11h.
    uint32_t lines = ((regs_.crtc[Crtc::RetraceEnd] & 0x0Fu) - t.retraceStartLine) & 0x0Fu;
    // Equal low bits mean the counter must go all the way round. A start of 412 (19Ch) with an end
    // of Eh gives 2 lines; an end of Ch gives 16.
    if (lines == 0) lines = 16;
    t.retraceLines = std::min(lines, t.linesPerFrame - t.retraceStartLine);
    return t;
}

// A change of the timing starts a new frame at the moment of the change.
void Vga::RetimeIfChanged() {
    const FrameTiming timing = TimingFromRegisters();
    // Writing the same timing again must not restart the frame, or the retrace would shift. The
    // test for Never lets a first retrace be scheduled even when the timing equals the stored one.
    if (timing == timing_ && nextRetrace_ != Never) return;
    timing_ = timing;
    origin_ = machine_.Now();
    nextRetrace_ = NextRetraceStart(origin_);
    machine_.Reschedule();
}

uint64_t Vga::DotAt(uint64_t time) const {
    // Also keeps the unsigned difference from wrapping for a time before the origin. The product
    // below needs 128 bits: at 25.175 MHz it outgrows 64 bits after about twelve minutes.
    if (time <= origin_) return 0;
    return uint64_t((unsigned __int128)(time - origin_) * timing_.dotClockHz / NanosecondsPerSecond);
}

// The first nanosecond of a dot, rounded up, so that DotAt(TimeOfDot(d)) == d.
uint64_t Vga::TimeOfDot(uint64_t dot) const {
    // Dot 1 at 25.175 MHz begins at 39.7 ns and so yields 40. Rounded down to 39, DotAt would
    // still give dot 0, and a retrace event would come before the retrace.
    const unsigned __int128 scaled = (unsigned __int128)dot * NanosecondsPerSecond;
    return origin_ + uint64_t((scaled + timing_.dotClockHz - 1) / timing_.dotClockHz);
}

bool Vga::InVerticalRetrace(uint64_t time) const {
    const uint64_t dotsPerFrame = uint64_t(timing_.dotsPerLine) * timing_.linesPerFrame;
    const uint64_t inFrame = DotAt(time) % dotsPerFrame;
    const uint64_t start = uint64_t(timing_.retraceStartLine) * timing_.dotsPerLine;
    // The end is exclusive and never passes the frame's end, since TimingFromRegisters cuts the
    // retrace off there; no wrapped range has to be tested.
    return inFrame >= start && inFrame < start + uint64_t(timing_.retraceLines) * timing_.dotsPerLine;
}

uint64_t Vga::NextRetraceStart(uint64_t time) const {
    const uint64_t dotsPerFrame = uint64_t(timing_.dotsPerLine) * timing_.linesPerFrame;
    const uint64_t dot = DotAt(time);
    uint64_t start = dot / dotsPerFrame * dotsPerFrame + uint64_t(timing_.retraceStartLine) * timing_.dotsPerLine;
    // The result lies strictly after `time`. OnEvent passes in the retrace it has just reported,
    // and would get the same one again without this step.
    if (start <= dot) start += dotsPerFrame;
    return TimeOfDot(start);
}

// Outside the retrace the next change is its start, inside it is its end. InputStatus idles to
// this moment, and StableUntil reports it.
uint64_t Vga::NextRetraceChange(uint64_t time) const {
    if (!InVerticalRetrace(time)) return NextRetraceStart(time);
    const uint64_t dotsPerFrame = uint64_t(timing_.dotsPerLine) * timing_.linesPerFrame;
    const uint64_t frameStart = DotAt(time) / dotsPerFrame * dotsPerFrame;
    return TimeOfDot(frameStart +
                     uint64_t(timing_.retraceStartLine + timing_.retraceLines) * timing_.dotsPerLine);
}

void Vga::OnEvent(uint64_t now) {
    for (int reported = 0; nextRetrace_ <= now; ++reported) {
        // The skipped retraces are neither counted in frames_ nor sent to the sink; the schedule
        // resumes with the first retrace after `now`.
        if (reported == MaxRetracesPerPoll) {
            nextRetrace_ = NextRetraceStart(now);
            break;
        }
        EmitFrame(nextRetrace_);
        nextRetrace_ = NextRetraceStart(nextRetrace_);
        machine_.runControl().FrameShown();  // a frame step may hold here
    }
}

void Vga::EmitFrame(uint64_t time) {
    // Counted with or without a sink, so frame numbers keep to the retraces reported.
    ++frames_;
    if (!sink_) return;
    shown_.time = time;
    shown_.frame = frames_;
    shown_.scanned = false;
    if (scanning_) {
        ScanGivenFrame();
    } else {
        // Without scanning, the frame carries only its kind and size. Its `scanned` flag stays
        // false, so ScanGivenFrame can still fill in the pixels later.
        const DisplayGeometry geometry = Geometry();
        shown_.kind = geometry.text ? DisplayFrame::Kind::Text : DisplayFrame::Kind::Graphics;
        shown_.width = geometry.width;
        shown_.height = geometry.height;
        shown_.sameAsPrevious = false;
    }
    sink_(shown_);
}

void Vga::ScanGivenFrame() {
    if (shown_.scanned) return;
    // Compared with the last frame scanned, not the last one handed out. Scan uses no time, so an
    // unmoved counter means the same picture, and shown_ still holds its pixels from that scan.
    shown_.sameAsPrevious = scanned_ && changes_ == scannedChanges_;
    if (!shown_.sameAsPrevious) Scan(shown_);
    scanned_ = true;
    scannedChanges_ = changes_;
    shown_.scanned = true;
}

// --- The displayed picture ----------------------------------------------------

DisplayGeometry Vga::Geometry() const {
    const auto& c = regs_.crtc;
    DisplayGeometry g;
    const uint8_t mode = regs_.attribute[Attribute::ModeControl];
    g.text = !(mode & 0x01);
    g.colour256 = !g.text && (mode & 0x40);
    const int characters = c[Crtc::HorizontalDisplayEnd] + 1;
    const int scanLines = int(VerticalDisplayEnd(regs_)) + 1;
    const int linesPerScan = (c[Crtc::MaximumScanLine] & 0x1F) + 1;
    const bool doubleScan = c[Crtc::MaximumScanLine] & 0x80;
    // The bytes one CRTC address step covers: 4 in double-word, 1 in byte and 2 in word
    // addressing. An offset register of 28h in double-word addressing gives a row pitch of 320.
    const uint32_t addressBytes = (c[Crtc::Underline] & 0x40) ? 4 : (c[Crtc::ModeControl] & 0x40) ? 1 : 2;
    g.rowPitch = c[Crtc::Offset] * 2u * addressBytes;
    if (g.text) {
        g.columns = characters;
        g.cellHeight = linesPerScan;
        // Rounds down, so text lines that do not fill a whole row are dropped; the graphics height
        // below rounds up and keeps a partly shown row.
        g.rows = (doubleScan ? scanLines / 2 : scanLines) / g.cellHeight;
        g.width = characters * int(DotsPerCharacter(regs_));
        g.height = g.rows * g.cellHeight;
    } else {
        const int linesPerRow = linesPerScan * (doubleScan ? 2 : 1);
        g.width = characters * (g.colour256 ? 4 : 8);
        g.height = (scanLines + linesPerRow - 1) / linesPerRow;
    }
    g.refreshHz = double(timing_.dotClockHz) / timing_.dotsPerLine / timing_.linesPerFrame;
    return g;
}

// The plane offset that a CRTC memory address fetches, by the addressing mode.
uint32_t Vga::PlaneOffsetOf(uint32_t address) const {
    // Double-word addressing rotates the 16-bit address left by two, so 4001h fetches 0005h. Word
    // addressing shifts by one and fills bit 0 from address bit 15 or 13, so text cell 1 is
    // fetched from plane offset 2.
    const auto& c = regs_.crtc;
    address &= 0xFFFF;
    if (c[Crtc::Underline] & 0x40) return ((address << 2) | (address >> 14)) & 0xFFFF;
    if (c[Crtc::ModeControl] & 0x40) return address;
    const uint32_t low = (c[Crtc::ModeControl] & 0x20) ? address >> 15 : (address >> 13) & 1;
    return ((address << 1) | low) & 0xFFFF;
}

// Yields a DAC index. The colour select register supplies the top two bits, and bits 4 and 5 too
// when mode bit 7 is set: select 05h with palette 3Ah gives 5Ah then, 7Ah otherwise.
uint8_t Vga::AttributeColour(uint8_t colour) const {
    const auto& a = regs_.attribute;
    const uint8_t palette = a[colour & 0x0F];
    const uint8_t select = a[Attribute::ColourSelect];
    const uint8_t low = (a[Attribute::ModeControl] & 0x80) ? uint8_t(((select & 0x03) << 4) | (palette & 0x0F))
                                                          : uint8_t(palette & 0x3F);
    return uint8_t(((select & 0x0C) << 4) | low);
}

void Vga::Scan(DisplayFrame& frame) const {
    const DisplayGeometry geometry = Geometry();
    frame.kind = geometry.text ? DisplayFrame::Kind::Text : DisplayFrame::Kind::Graphics;
    frame.width = geometry.width;
    frame.height = geometry.height;
    frame.pixels.resize(size_t(geometry.width) * geometry.height);
    frame.dac = dac_;
    if (geometry.text) {
        ScanText(geometry, frame);
    } else {
        // The frame object is reused, so the cells of an earlier text screen must be cleared out.
        frame.columns = frame.rows = 0;
        frame.cells.clear();
        ScanGraphics(geometry, frame);
    }
    // Applied last, because the mask works on the finished DAC index and holds for text and
    // graphics alike.
    if (pelMask_ != 0xFF) {
        for (uint8_t& pixel : frame.pixels) pixel &= pelMask_;
    }
}

void Vga::ScanGraphics(const DisplayGeometry& geometry, DisplayFrame& frame) const {
    const auto& c = regs_.crtc;
    const uint32_t start = uint32_t(c[Crtc::StartHigh]) << 8 | c[Crtc::StartLow];
    const uint32_t rowStep = c[Crtc::Offset] * 2u;
    const uint32_t characters = c[Crtc::HorizontalDisplayEnd] + 1u;
    // How many characters are drawn before the address moves on; with 2, each fetched address is
    // shown twice in a row.
    const uint32_t countBy = (c[Crtc::Underline] & 0x20) ? 4 : (c[Crtc::ModeControl] & 0x08) ? 2 : 1;
    const bool doubleWords = c[Crtc::Underline] & 0x40;
    const bool byteMode = !doubleWords && (c[Crtc::ModeControl] & 0x40);
    for (int y = 0; y < geometry.height; ++y) {
        uint8_t* out = frame.pixels.data() + size_t(y) * geometry.width;
        const uint32_t rowAddress = (start + uint32_t(y) * rowStep) & 0xFFFF;
        // Up to address 3FFFh, double-word addressing is a plain multiplication by four. Beyond it
        // the top bits wrap into the low ones and the pixels no longer lie in one run, so such
        // rows take the general path.
        if (geometry.colour256 && doubleWords && countBy == 1 && rowAddress + characters <= 0x4000) {
            // Double-word addressing of a chain-4 picture: one run of memory.
            std::memcpy(out, vram_.data() + (rowAddress << 2), characters * 4);
            continue;
        }
        if (geometry.colour256 && byteMode && countBy == 1) {
            // Unchained: each address holds four pixels, one in each plane.
            for (uint32_t n = 0; n < characters; ++n) {
                std::memcpy(out + n * 4, vram_.data() + Cell((rowAddress + n) & 0xFFFF, 0), 4);
            }
            continue;
        }
        for (uint32_t n = 0; n < characters; ++n) {
            const uint32_t planeOffset = PlaneOffsetOf(rowAddress + n / countBy);
            if (geometry.colour256) {
                for (int plane = 0; plane < 4; ++plane) *out++ = vram_[Cell(planeOffset, plane)];
                continue;
            }
            const uint8_t enable = regs_.attribute[Attribute::PlaneEnable];
            // Bit 7 is the leftmost pixel. Each plane gives one bit of the colour, and disabled
            // planes are cleared before the palette lookup.
            for (int bit = 7; bit >= 0; --bit) {
                uint8_t colour = 0;
                for (int plane = 0; plane < 4; ++plane) {
                    colour |= uint8_t(((vram_[Cell(planeOffset, plane)] >> bit) & 1u) << plane);
                }
                *out++ = AttributeColour(colour & enable);
            }
        }
    }
}

void Vga::ScanText(const DisplayGeometry& geometry, DisplayFrame& frame) const {
    const auto& c = regs_.crtc;
    const uint8_t mode = regs_.attribute[Attribute::ModeControl];
    const bool blink = mode & 0x08;
    const bool lineGraphics = mode & 0x04;
    const bool nineDots = DotsPerCharacter(regs_) == 9;
    const uint8_t mapSelect = regs_.sequencer[3];
    // The high bit of each map number sits apart from its low two, at bit 5 for map A and bit 4
    // for map B. It adds 2000h to the offset, hence the order of the table.
    const uint16_t mapA = CharacterMapOffset[((mapSelect >> 3) & 4) | ((mapSelect >> 2) & 3)];
    const uint16_t mapB = CharacterMapOffset[((mapSelect >> 2) & 4) | (mapSelect & 3)];
    const uint32_t start = uint32_t(c[Crtc::StartHigh]) << 8 | c[Crtc::StartLow];
    const uint32_t cursor = uint32_t(c[Crtc::CursorHigh]) << 8 | c[Crtc::CursorLow];
    const bool cursorOn = !(c[Crtc::CursorStart] & 0x20);
    const int cursorFirst = c[Crtc::CursorStart] & 0x1F, cursorLast = c[Crtc::CursorEnd] & 0x1F;
    const int cellWidth = nineDots ? 9 : 8;

    frame.columns = geometry.columns;
    frame.rows = geometry.rows;
    frame.cells.resize(size_t(geometry.columns) * geometry.rows);
    for (int row = 0; row < geometry.rows; ++row) {
        for (int column = 0; column < geometry.columns; ++column) {
            const uint32_t address = (start + uint32_t(row) * c[Crtc::Offset] * 2u + uint32_t(column)) & 0xFFFF;
            const uint32_t planeOffset = PlaneOffsetOf(address);
            const uint8_t character = vram_[Cell(planeOffset, 0)];
            const uint8_t attribute = vram_[Cell(planeOffset, 1)];
            frame.cells[size_t(row) * geometry.columns + column] = uint16_t(character | attribute << 8);

            const uint8_t foreground = AttributeColour(attribute & 0x0F);
            // With blinking on, attribute bit 7 is no longer part of the background, which leaves
            // eight background colours. The character itself is drawn steadily.
            const uint8_t background = AttributeColour(blink ? (attribute >> 4) & 0x07 : attribute >> 4);
            // Glyphs lie 32 bytes apart whatever the cell height. Attribute bit 3 chooses the
            // character map as well as the brighter foreground colours.
            const uint16_t glyph = uint16_t(((attribute & 0x08) ? mapA : mapB) + character * 32u);
            // These codes include the horizontal line-drawing characters; repeating their eighth
            // dot in the ninth column joins them across cells.
            const bool extendNinth = lineGraphics && character >= 0xC0 && character <= 0xDF;
            const bool cursorHere = cursorOn && address == (cursor & 0xFFFF);
            for (int line = 0; line < geometry.cellHeight; ++line) {
                uint8_t bits = vram_[Cell(uint16_t(glyph + line), 2)];
                // A first line greater than the last leaves no line to match, so no cursor is
                // drawn.
                const bool cursorLine = cursorHere && line >= cursorFirst && line <= cursorLast;
                if (cursorLine) bits = 0xFF;
                uint8_t* out = frame.pixels.data() +
                               size_t(row * geometry.cellHeight + line) * geometry.width +
                               size_t(column) * cellWidth;
                const uint64_t mask = GlyphMasks()[bits];
                // Multiplying by Ones repeats a colour in all eight bytes, and the mask then picks
                // foreground or background for each pixel without a loop.
                const uint64_t eight = (mask & (foreground * Ones)) | (~mask & (background * Ones));
                std::memcpy(out, &eight, 8);
                if (nineDots) out[8] = ((extendNinth && (bits & 1)) || cursorLine) ? foreground : background;
            }
        }
    }
}

}  // namespace pc
