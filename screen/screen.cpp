/*
 * Allocates 64 KB buffers, draws into them or into the video window, and ends the program when DOS
 * refuses a block. A buffer is just a segment number, so the same calls serve both kinds. The
 * pixel routines look up host memory once per call and fall back to far-memory writes when there
 * is none, so a line costs one lookup however long it is.
 */
#include "screen/screen.h"

#include <cstdlib>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/program.h"

std::array<ScreenBuffer, ScreenSlotCount> ScreenSlots{};

namespace {

// DOS counts memory in paragraphs of 16 bytes: 65536 / 16 = 4096.
constexpr uint16_t BufferParagraphs = BufferBytes / 16;

OutOfMemoryCleanup outOfMemoryCleanup = nullptr;

uint16_t PixelOffset(int16_t x, int16_t y) {
    // The final cast wraps the offset: (10, -1) gives 65535 * 320 + 10, cut to 65226, which is 310
    // bytes before the end of the block.
    return uint16_t(uint32_t(uint16_t(y)) * ScreenWidth + uint16_t(x));
}

// Where pixels go: straight into host memory for a plain buffer, through the
// far-memory calls (and the display's costs) for the video window.
class PixelTarget {
public:
    explicit PixelTarget(ScreenBuffer buffer)
        : buffer_(buffer), plain_(platform::PlainMemory(buffer)) {}
    void Plot(int16_t x, int16_t y, uint8_t colour) const {
        const uint16_t offset = PixelOffset(x, y);
        if (plain_) {
            plain_[offset] = colour;
        } else {
            platform::PokeByte(buffer_, offset, colour);
        }
    }

private:
    ScreenBuffer buffer_;
    uint8_t* plain_;
};

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

void InitScreenLayer() { ScreenSlots.fill(0); }

void SetOutOfMemoryCleanup(OutOfMemoryCleanup cleanup) { outOfMemoryCleanup = cleanup; }

void SetVideoMode(uint8_t mode) { platform::BiosSetVideoMode(mode); }

void AllocScreen(ScreenBuffer& handle) {
    platform::Segment segment = 0;
    if (!platform::AllocateMemory(BufferParagraphs, segment)) OutOfMemoryExit();
    handle = segment;
}

void FreeScreen(ScreenBuffer handle) { platform::FreeMemory(handle); }

void ClearScreen(uint8_t colour, ScreenBuffer buffer) {
    // Puts the colour in both bytes of a word: 0x1F becomes 0x1F1F, stored 32000 times.
    platform::FillWords(buffer, 0, uint16_t(colour * 0x0101u), FrameBytes / 2);
}

void CopyScreen(ScreenBuffer source, ScreenBuffer destination) {
    platform::MoveDwords(source, 0, destination, 0, FrameBytes / 4);
}

void PutPixel(int16_t x, int16_t y, uint8_t colour, ScreenBuffer buffer) {
    PixelTarget(buffer).Plot(x, y, colour);
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, ScreenBuffer buffer) {
    const PixelTarget target(buffer);
    const int dx = int16_t(uint16_t(x2) - uint16_t(x1));
    const int dy = int16_t(uint16_t(y2) - uint16_t(y1));
    const int diagonalX = Sign(dx), diagonalY = Sign(dy);
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const int straightX = xMajor ? diagonalX : 0, straightY = xMajor ? 0 : diagonalY;
    const int longSide = xMajor ? std::abs(dx) : std::abs(dy);
    const int shortSide = xMajor ? std::abs(dy) : std::abs(dx);

    // From (0, 0) to (4, 2) err starts at 2 and the steps alternate between diagonal and straight:
    // (1, 1), (2, 1), (3, 2), (4, 2). With equal end points the loop runs once and plots one
    // pixel.
    int err = longSide / 2;
    int16_t x = x1, y = y1;
    for (int step = 0; step <= longSide; ++step) {
        target.Plot(x, y, colour);
        err += shortSide;
        if (err >= longSide) {
            err -= longSide;
            x = int16_t(x + diagonalX);
            y = int16_t(y + diagonalY);
        } else {
            x = int16_t(x + straightX);
            y = int16_t(y + straightY);
        }
    }
}

void OutOfMemoryExit() {
    platform::RestoreStartupVideoMode();
    if (outOfMemoryCleanup) outOfMemoryCleanup();
    platform::WriteLine("Could not allocate enough memory");
    platform::WriteLine("Program ending...");
    for (ScreenBuffer& slot : ScreenSlots) {
        // Zero marks an empty slot, which must not be handed to DOS as a segment.
        if (slot != 0) FreeScreen(slot);
    }
    platform::Halt(OutOfMemoryExitCode);
}
