// How the engine reaches a buffer: off-screen buffers are plain host memory and
// are drawn into directly; the display (and any segment that is not plain
// memory) goes through the platform's far-memory calls, one whole span at a
// time, so the display sees every byte and the bus cost is charged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "platform/types.h"
#include "screen/screen_buffer.h"

namespace engine {

// One row of the frame: the largest span any rasteriser writes at once.
constexpr uint32_t MaxSpan = ScreenWidth;

struct DrawTarget {
    ScreenBuffer segment;
    uint8_t* plain;  // the 64 KB in host memory, or null
};

inline DrawTarget TargetOf(ScreenBuffer buffer) { return {buffer, platform::PlainMemory(buffer)}; }

// --- Runs of bytes written with the widest stores the host has ---------------
// Each equals the byte-by-byte loop in ascending order.

inline void StoreRun(uint8_t* p, uint32_t count, uint8_t value) { std::memset(p, value, count); }

// Sixteen byte-wise additions modulo 256 at once.
using ByteVector = uint8_t __attribute__((vector_size(16)));

inline void AddRun(uint8_t* p, uint32_t count, uint8_t value) {
    for (; count >= sizeof(ByteVector); count -= sizeof(ByteVector), p += sizeof(ByteVector)) {
        ByteVector bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        bytes += value;
        std::memcpy(p, &bytes, sizeof bytes);
    }
    for (; count; --count, ++p) *p = uint8_t(*p + value);
}

// Ascending copy. Source and destination may overlap (two segments 16 bytes
// apart): below its source, or clear of it, the copy is a plain block move; a
// destination less than `count` above its source repeats what was just
// written, one stretch of `distance` bytes at a time, as the byte loop does.
inline void CopyRun(uint8_t* destination, const uint8_t* source, uint32_t count) {
    const uintptr_t distance = reinterpret_cast<uintptr_t>(destination) - reinterpret_cast<uintptr_t>(source);
    if (distance == 0) return;
    if (distance >= count) {
        std::memmove(destination, source, count);
        return;
    }
    for (uint32_t done = 0; done < count; done += uint32_t(distance)) {
        std::memcpy(destination + done, source + done, std::min<uint32_t>(uint32_t(distance), count - done));
    }
}

// --- Spans of a buffer, by either path ---------------------------------------
// `offset` and `count` always stay inside the 64 KB (a span lies in one row).

inline void FillSpan(const DrawTarget& target, uint16_t offset, uint32_t count, uint8_t colour) {
    if (target.plain) {
        StoreRun(target.plain + offset, count, colour);
    } else {
        platform::FillBytes(target.segment, offset, colour, count);
    }
}

inline void AddSpan(const DrawTarget& target, uint16_t offset, uint32_t count, uint8_t value) {
    if (target.plain) {
        AddRun(target.plain + offset, count, value);
        return;
    }
    uint8_t row[MaxSpan];
    platform::ReadBytes(target.segment, offset, row, count);
    AddRun(row, count, value);
    platform::WriteBytes(target.segment, offset, row, count);
}

inline void CopySpan(const DrawTarget& source, const DrawTarget& destination, uint16_t offset,
                     uint32_t count) {
    uint8_t row[MaxSpan];
    const uint8_t* from = source.plain ? source.plain + offset : row;
    if (!source.plain) platform::ReadBytes(source.segment, offset, row, count);
    if (destination.plain) {
        CopyRun(destination.plain + offset, from, count);
    } else {
        platform::WriteBytes(destination.segment, offset, from, count);
    }
}

// A span computed pixel by pixel: drawn straight into plain memory, or into a
// row of scratch that Finish hands to the display in one write.
class SpanWriter {
public:
    SpanWriter(const DrawTarget& target, uint16_t offset)
        : target_(target), offset_(offset), out_(target.plain ? target.plain + offset : scratch_) {}
    uint8_t* Pixels() { return out_; }
    void Finish(uint32_t count) {
        if (!target_.plain) platform::WriteBytes(target_.segment, offset_, scratch_, count);
    }

private:
    const DrawTarget& target_;
    uint16_t offset_;
    uint8_t* out_;
    uint8_t scratch_[MaxSpan];
};

// A byte source given by a far address (a texture or a sprite): offsets from
// its start wrap inside its segment.
struct FarSource {
    uint16_t segment;
    uint16_t start;
    const uint8_t* plain;  // the segment's 64 KB in host memory, or null

    uint8_t At(uint16_t offsetFromStart) const {
        const uint16_t offset = uint16_t(start + offsetFromStart);
        return plain ? plain[offset] : platform::PeekByte(segment, offset);
    }
    // `count` bytes from `offsetFromStart` on, wrapping at the segment's end.
    void Read(uint16_t offsetFromStart, uint8_t* destination, uint32_t count) const {
        const uint16_t offset = uint16_t(start + offsetFromStart);
        if (!plain) {
            platform::ReadBytes(segment, offset, destination, count);
            return;
        }
        const uint32_t toEnd = 0x10000u - offset;
        const uint32_t first = count < toEnd ? count : toEnd;
        std::memcpy(destination, plain + offset, first);
        std::memcpy(destination + first, plain, count - first);
    }
};

inline FarSource SourceOf(platform::FarPointer address) {
    return {address.segment, address.offset, platform::PlainMemory(address.segment)};
}

}  // namespace engine
