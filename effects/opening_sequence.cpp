/*
 * Changes from one line drawing to the next by altering grey levels, with no pixel redrawn during
 * a fade. The buffer holds two drawings at once as colours 14, 15 and 16, where 16 marks pixels
 * that belong to both and stays lit. While one drawing is visible, MergeKeyedPictures combines it
 * with its successor and PlotPlanarWindow puts the pair on the screen, the newcomer still dark.
 * CrossFadeKeys then swaps the two levels when the music gets there.
 */
#include "effects/opening_sequence.h"

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/planar_mode.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t Mode13h = 0x13;
constexpr uint8_t Key14 = 14, Key15 = 15, Key16 = 16;
constexpr int WindowLeft = 20, WindowTop = 120;
constexpr int16_t RampDelayMs = 10;

void SetGrey(uint8_t index, uint8_t level) { SetColor(index, level, level, level); }

// Picture 1: the first read of the archive, so a missing or short one ends
// the program here, before anything is shown.
void ReadFirstPicture(ScreenBuffer buffer) {
    const platform::FileHandle file = platform::OpenFileChecked(data_files::PictureArchive);
    platform::SeekFileChecked(file, data_files::LinePicture1);
    platform::ReadFileFarChecked(file, buffer, 0, data_files::PictureBytes);
    platform::CloseFileChecked(file);
}

// Opens `name` at `offset`; false when the open fails.
bool OpenAt(const char* name, uint32_t offset, platform::FileHandle& file) {
    if (platform::OpenFile(name, file) != platform::DosError::None) return false;
    platform::SeekFile(file, offset);
    return true;
}

void ReadPicture(bool open, platform::FileHandle file, ScreenBuffer buffer) {
    uint32_t got = 0;
    if (open) platform::ReadFileFar(file, buffer, 0, data_files::PictureBytes, got);
}

void MarkKeys(const uint8_t* a, const uint8_t* b, uint8_t keyA, uint8_t keyB, uint8_t both,
              ScreenBuffer destination) {
    for (uint32_t i = 0; i < FrameBytes; ++i) {
        const bool inA = a[i] == keyA, inB = b[i] == keyB;
        // With keys 15 and 14 and 16 for both, bytes 15 and 14 give 16, bytes 15 and 0 give 15,
        // and bytes 0 and 14 give 14. Other pixels are not written, so the caller clears the
        // destination beforehand.
        if (inA || inB) platform::PokeByte(destination, uint16_t(i), inA && inB ? both : inA ? keyA : keyB);
    }
}

// Two line pictures lit at once: the first's pixels in 14 and 16, the second's
// (drawn in 15) still dark.
void RampUpFirstPicture() {
    for (uint8_t k = 0; k <= MaxIntensity; ++k) {
        platform::Delay(RampDelayMs);
        SetGrey(Key14, k);
        SetGrey(Key16, k);
    }
}

// The whole DAC through the odd greys 1, 3, ..., 63, without waiting.
void TurnWhite() {
    for (int i = 0; i < 32; ++i) {
        const uint8_t level = uint8_t(2 * i + 1);
        // A pass gives every entry the same level, lit keys included, so the drawing sinks to
        // level 1 first and the whole screen then brightens evenly to 63.
        for (int j = 0; j < PaletteEntries; ++j) SetGrey(uint8_t(j), level);
    }
}

}  // namespace

void MergeKeyedPictures(const char* nameA, const char* nameB, uint32_t offsetA, uint32_t offsetB,
                        uint8_t keyA, uint8_t keyB, uint8_t both, ScreenBuffer destination) {
    ScreenBuffer a = 0, b = 0;
    AllocScreen(a);
    AllocScreen(b);
    // A failed or short read leaves the rest of a buffer as it was, so both start at 0, which
    // matches neither 14 nor 15.
    ClearScreen(0, a);
    ClearScreen(0, b);

    platform::FileHandle fileA = 0, fileB = 0;
    const bool openA = OpenAt(nameA, offsetA, fileA);
    const bool openB = OpenAt(nameB, offsetB, fileB);
    ReadPicture(openA, fileA, a);
    ReadPicture(openB, fileB, b);
    if (openA) platform::CloseFile(fileA);
    if (openB) platform::CloseFile(fileB);

    MarkKeys(platform::PlainMemory(a), platform::PlainMemory(b), keyA, keyB, both, destination);
    // The two work buffers belong to this function; the destination stays with the caller.
    FreeScreen(a);
    FreeScreen(b);
}

void PlotPlanarWindow(ScreenBuffer buffer) {
    for (int x = WindowLeft; x < WindowLeft + ScreenWidth; ++x) {
        for (int y = WindowTop; y < WindowTop + ScreenHeight; ++y) {
            // The top left corner (20, 120) reads byte 0 and the bottom right (339, 319) reads 199
            // * 320 + 319 = 63999, which still fits 16 bits.
            const uint16_t source = uint16_t((y - WindowTop) * ScreenWidth + (x - WindowLeft));
            PutPixelPlanar(uint16_t(x), uint16_t(y), platform::PeekByte(buffer, source), VisibleScreen);
        }
    }
}

void CrossFadeKeys(uint8_t outgoing, uint8_t incoming) {
    for (uint8_t k = 0; k <= MaxIntensity; ++k) {
        // Each write waits for its own retrace, so the outgoing level drops one retrace before the
        // incoming one rises. After each step the two add up to 63.
        WaitRetrace();
        SetGrey(outgoing, uint8_t(MaxIntensity - k));
        WaitRetrace();
        SetGrey(incoming, k);
    }
}

void OpeningSequence() {
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    ClearScreen(0, buffer);
    ReadFirstPicture(buffer);

    PlanarMode();
    // The palette is black before plotting starts, so the slow column-by-column drawing stays
    // unseen until the ramp.
    BlackPalette();
    PlotPlanarWindow(buffer);
    RampUpFirstPicture();
    // On ESC the buffer stays allocated and the mode unchanged; the caller's check ends the
    // program next.
    if (!WaitForMusicUnlessEscaped({0, 32})) return;
    CrossFadeKeys(Key14, Key15);

    const char* archive = data_files::PictureArchive;
    ClearScreen(0, buffer);
    // The visible drawing keeps key 15 and the next one gets the dark 14. Replotting therefore
    // changes nothing to the eye: pixels of the visible drawing become 15 or 16, both lit, and the
    // others become 14 or 0.
    MergeKeyedPictures(archive, archive, data_files::LinePicture2, data_files::LinePicture3, Key15,
                       Key14, Key16, buffer);
    PlotPlanarWindow(buffer);
    if (!WaitForMusicUnlessEscaped({1, 0})) return;
    CrossFadeKeys(Key15, Key14);

    ClearScreen(0, buffer);
    // The keys swap roles, because the last fade left 14 lit and 15 dark.
    MergeKeyedPictures(archive, archive, data_files::LinePicture3, data_files::LinePicture4, Key14,
                       Key15, Key16, buffer);
    PlotPlanarWindow(buffer);
    // These are the levels the previous fade ended on, with 16 still lit from the opening ramp.
    SetGrey(Key14, MaxIntensity);
    SetGrey(Key15, 0);
    SetGrey(Key16, MaxIntensity);
    if (!WaitForMusicUnlessEscaped({1, 32})) return;
    CrossFadeKeys(Key14, Key15);

    TurnWhite();
    if (!WaitForMusicUnlessEscaped({1, 52})) return;
    // The effects that follow draw in mode 13h, so the planar mode has to end here.
    SetVideoMode(Mode13h);
    FreeScreen(buffer);
}
