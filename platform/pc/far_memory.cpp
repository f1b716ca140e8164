// Far memory access: plain RAM costs nothing, the video window charges the bus.
#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

using pc::Machine;
using pc::MemoryDevice;

// Runs `action(linear, hostOffset, length)` over the pieces of segment:offset +
// count that stay inside one 4 KB page kind, wrapping the offset at 64 KB.
template <typename Action>
void ForEachPiece(Segment segment, uint16_t offset, uint32_t count, Action action) {
    uint32_t done = 0;
    while (done < count) {
        // The cast makes the offset wrap inside the segment. For 1234:FFF0 and a count of 20h, the
        // first piece is 10h bytes at linear 22330h, and the second is 10h bytes at linear 12340h,
        // the start of the segment.
        const uint16_t at = uint16_t(offset + done);
        const uint32_t linear = LinearAddress(segment, at);
        const uint32_t toWrap = 0x10000u - at;
        // Stopping at page ends lets each action ask DeviceAt once, for the first byte, and apply
        // the answer to the whole piece.
        const uint32_t toPage = 0x1000u - (linear & 0xFFFu);
        const uint32_t length = std::min({count - done, toWrap, toPage});
        action(linear, done, length);
        done += length;
    }
}

}  // namespace

uint8_t PeekByte(Segment segment, uint16_t offset) {
    Machine& machine = Machine::Current();
    const uint32_t linear = LinearAddress(segment, offset);
    if (MemoryDevice* device = machine.DeviceAt(linear)) {
        machine.Charge(machine.costs().videoByteRead);
        return device->Read(linear);
    }
    return machine.Ram()[linear];
}

void PokeByte(Segment segment, uint16_t offset, uint8_t value) {
    Machine& machine = Machine::Current();
    const uint32_t linear = LinearAddress(segment, offset);
    if (MemoryDevice* device = machine.DeviceAt(linear)) {
        device->Write(linear, value);
        machine.Charge(machine.costs().videoByteWrite);
        return;
    }
    machine.Ram()[linear] = value;
}

uint16_t PeekWord(Segment segment, uint16_t offset) {
    // Low byte first. A word at offset FFFFh takes its high byte from offset 0 of the same
    // segment, and in the video window a word costs two byte reads.
    return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}

void PokeWord(Segment segment, uint16_t offset, uint16_t value) {
    PokeByte(segment, offset, uint8_t(value));
    PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

void FillBytes(Segment segment, uint16_t offset, uint8_t value, uint32_t count) {
    Machine& machine = Machine::Current();
    // The cost is summed over the pieces and charged once after the last of them. It stays zero
    // when only plain RAM was touched, and then Charge is not called.
    uint64_t cost = 0;
    ForEachPiece(segment, offset, count, [&](uint32_t linear, uint32_t, uint32_t length) {
        if (MemoryDevice* device = machine.DeviceAt(linear)) {
            device->Fill(linear, value, length);
            cost += uint64_t(length) * machine.costs().videoByteWrite;
        } else {
            std::memset(machine.Ram() + linear, value, length);
        }
    });
    if (cost) machine.Charge(cost);
}

void FillWords(Segment segment, uint16_t offset, uint16_t value, uint32_t count) {
    const uint8_t low = uint8_t(value), high = uint8_t(value >> 8);
    // Equal halves make the fill a plain byte fill of twice the count. The bus cost is the same
    // either way, because FillBytes and WriteBytes both charge videoByteWrite for each byte.
    if (low == high) {
        FillBytes(segment, offset, low, count * 2);
        return;
    }
    // The length must stay even so that every chunk starts with the low byte. 300 words are 600
    // bytes, written as 512 and then 88.
    uint8_t pattern[512];
    for (int i = 0; i < 512; i += 2) {
        pattern[i] = low;
        pattern[i + 1] = high;
    }
    uint32_t bytes = count * 2, done = 0;
    while (done < bytes) {
        const uint32_t length = std::min<uint32_t>(bytes - done, sizeof pattern);
        WriteBytes(segment, uint16_t(offset + done), pattern, length);
        done += length;
    }
}

void WriteBytes(Segment segment, uint16_t offset, const uint8_t* source, uint32_t count) {
    Machine& machine = Machine::Current();
    uint64_t cost = 0;
    // Here `done` counts straight through the host buffer while `linear` follows the wrapping
    // offset, so the source is read without a break even where the destination jumps back to the
    // start of its segment.
    ForEachPiece(segment, offset, count, [&](uint32_t linear, uint32_t done, uint32_t length) {
        if (MemoryDevice* device = machine.DeviceAt(linear)) {
            device->WriteBlock(linear, source + done, length);
            cost += uint64_t(length) * machine.costs().videoByteWrite;
        } else {
            std::memcpy(machine.Ram() + linear, source + done, length);
        }
    });
    if (cost) machine.Charge(cost);
}

void ReadBytes(Segment segment, uint16_t offset, uint8_t* destination, uint32_t count) {
    Machine& machine = Machine::Current();
    uint64_t cost = 0;
    ForEachPiece(segment, offset, count, [&](uint32_t linear, uint32_t done, uint32_t length) {
        if (MemoryDevice* device = machine.DeviceAt(linear)) {
            device->ReadBlock(linear, destination + done, length);
            cost += uint64_t(length) * machine.costs().videoByteRead;
        } else {
            std::memcpy(destination + done, machine.Ram() + linear, length);
        }
    });
    if (cost) machine.Charge(cost);
}

namespace {

// Copies `length` bytes within the address space without wrapping, charging
// reads of the video window as reads and writes to it as block-copy words.
uint64_t GatherBytes(Machine& machine, Segment segment, uint16_t offset, uint8_t* out,
                     uint32_t length) {
    // The cost is returned rather than charged, so that MoveDwords can add up both directions over
    // all its chunks and charge once at the end.
    uint64_t cost = 0;
    ForEachPiece(segment, offset, length, [&](uint32_t linear, uint32_t done, uint32_t piece) {
        if (MemoryDevice* device = machine.DeviceAt(linear)) {
            device->ReadBlock(linear, out + done, piece);
            cost += uint64_t(piece) * machine.costs().videoByteRead;
        } else {
            std::memcpy(out + done, machine.Ram() + linear, piece);
        }
    });
    return cost;
}

uint64_t ScatterBytes(Machine& machine, Segment segment, uint16_t offset, const uint8_t* in,
                      uint32_t length) {
    uint64_t cost = 0;
    ForEachPiece(segment, offset, length, [&](uint32_t linear, uint32_t done, uint32_t piece) {
        if (MemoryDevice* device = machine.DeviceAt(linear)) {
            device->WriteBlock(linear, in + done, piece);
            // Each piece is rounded up to whole dwords: 4 bytes cost one copy, 6 bytes cost two. A
            // dword that straddles a page end arrives as two pieces and is charged as two copies
            // if both lie in the video window.
            cost += uint64_t(piece + 3) / 4 * machine.costs().videoDwordCopy;
        } else {
            std::memcpy(machine.Ram() + linear, in + done, piece);
        }
    });
    return cost;
}

}  // namespace

void MoveDwords(Segment source, uint16_t sourceOffset, Segment destination,
                uint16_t destinationOffset, uint32_t dwordCount) {
    Machine& machine = Machine::Current();
    const uint32_t bytes = dwordCount * 4;
    // Overlap is judged on linear addresses because different pairs can name the same byte:
    // 1000:0010 and 1001:0000 are both linear 10010h.
    const uint32_t from = LinearAddress(source, sourceOffset);
    const uint32_t to = LinearAddress(destination, destinationOffset);
    // A forward move onto its own tail repeats what it has just written, as
    // REP MOVSD does; one word at a time keeps that exact.
    const uint32_t step = (to > from && to - from < bytes) ? 4 : 4096;
    // Each chunk is read in full before any of it is written. With the destination below the
    // source, a write cannot reach source bytes that a later chunk still has to read, so such
    // overlaps may use the large step. With the destination 4 bytes above the source, the step of
    // 4 makes the first dword repeat through the whole block.
    uint8_t chunk[4096];
    uint64_t cost = 0;
    for (uint32_t done = 0; done < bytes; done += step) {
        const uint32_t length = std::min(bytes - done, step);
        cost += GatherBytes(machine, source, uint16_t(sourceOffset + done), chunk, length);
        cost += ScatterBytes(machine, destination, uint16_t(destinationOffset + done), chunk, length);
    }
    if (cost) machine.Charge(cost);
}

uint8_t* PlainMemory(Segment segment) {
    Machine& machine = Machine::Current();
    const uint32_t first = LinearAddress(segment, 0);
    // A segment that does not start on a 4 KB boundary touches 17 pages, not 16. Segment 9001h
    // spans linear 90010h to A000Fh, so its last 16 bytes fall in the video window and the whole
    // request is refused.
    const uint32_t last = first + 0xFFFF;
    for (uint32_t page = first >> 12; page <= (last >> 12); ++page) {
        if (machine.DeviceAt(page << 12)) return nullptr;
    }
    // Access through this pointer is neither charged nor wrapped. The caller must keep its offsets
    // within 0 to FFFFh, or it runs on into the memory after the segment.
    return machine.Ram() + first;
}

}  // namespace platform
