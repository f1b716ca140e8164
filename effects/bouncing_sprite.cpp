/*
 * Draws a moving sprite that leaves copies of itself behind, then bleaches the picture out. Enter
 * loads the data and fills three buffers with the same picture; after that SpriteStep draws into
 * one buffer, advances the time and puts another on the screen. The trail exists because the
 * buffers are not refreshed from the picture between steps. The scene's time and buffer index
 * carry over from the main loop into the final steps.
 */
#include "effects/bouncing_sprite.h"

#include <array>
#include <cmath>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "engine/lines.h"
#include "platform/dos.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr int SpriteSize = 32;
constexpr uint8_t TransparentColour = 0;
constexpr int16_t StepDelay = 5;
constexpr int FinalSteps = 64;
constexpr int16_t RadiusX = 160, RadiusY = 100;
constexpr int16_t CentreX = 160, CentreY = 100;

using SpriteData = std::array<uint8_t, data_files::SpriteBytes>;

struct SpriteScene {
    std::array<ScreenBuffer, 3> buffers{};  // buffers 1 to 3
    int k = 0;                              // the buffer stamped next, 0 to 2
    Real48 t;
};

// The sprite, then the palette (the three buffers are allocated while the
// archive is open), then the picture into buffer 1, copied to 2 and 3.
void Enter(SpriteData& sprite, Palette& palette, SpriteScene& scene) {
    data_files::ReadBlock(data_files::PictureArchive, data_files::Sprite, sprite.data(), data_files::SpriteBytes);

    platform::FileHandle archive = 0;
    // Remembered because the close further down must be skipped too when the open failed. In that
    // case the palette keeps the zeros it came with.
    const bool opened = platform::OpenFile(data_files::PictureArchive, archive) == platform::DosError::None;
    if (opened) {
        platform::SeekFile(archive, data_files::SpriteScenePalette);
        uint32_t got = 0;
        platform::ReadFile(archive, palette.data(), data_files::PaletteBytes, got);
    }
    for (ScreenBuffer& buffer : scene.buffers) AllocScreen(buffer);
    if (opened) platform::CloseFile(archive);
    SetPalette(palette);

    data_files::ReadPicture(data_files::SpriteScenePicture, scene.buffers[0]);
    CopyScreen(scene.buffers[0], scene.buffers[1]);
    CopyScreen(scene.buffers[1], scene.buffers[2]);
}

// Stamps the sprite into the current buffer and shows the next one, whose
// latest stamp is two steps old.
void SpriteStep(const SpriteData& sprite, SpriteScene& scene) {
    platform::Delay(StepDelay);
    const SpriteCorner corner = SpriteCornerAt(scene.t);
    PutSprite(corner.x, corner.y, SpriteSize, SpriteSize, sprite.data(), TransparentColour,
              scene.buffers[scene.k]);
    scene.t += SpriteTimeStep;
    // With k = 0 the sprite goes into buffer 1, k becomes 1 and buffer 2 is shown. The first two
    // steps therefore show the bare picture, and the third shows the stamp made in the first.
    scene.k = (scene.k + 1) % 3;
    CopyScreen(scene.buffers[scene.k], VisibleScreen);
}

}  // namespace

SpriteCorner SpriteCornerAt(Real48 t) {
    const double time = t.ToDouble();
    const double cosine = std::cos(time * 5 / 1000 * 360);
    const double sine = std::sin(time * 4 / 1000 * 360);
    // At time 0 the cosine is 1 and the sine 0, which gives x = 160 + 160 - 16 = 304 and y = 0 +
    // 100 - 16 = 84. Over the whole path x stays within -16 to 304 and y within -16 to 184, so
    // part of the sprite can lie outside the 320 by 200 frame.
    return {int16_t(int(std::trunc(RadiusX * cosine)) + CentreX - SpriteSize / 2),
            int16_t(int(std::trunc(RadiusY * sine)) + CentreY - SpriteSize / 2)};
}

void BrightenStep() {
    for (int i = 0; i < PaletteEntries; ++i) {
        uint8_t rgb[3];
        GetColor(uint8_t(i), rgb[0], rgb[1], rgb[2]);
        for (uint8_t& component : rgb) {
            // Components already at the maximum stay there, so the colours drift towards white and
            // extra calls change nothing.
            if (component < MaxIntensity) ++component;
        }
        SetColor(uint8_t(i), rgb[0], rgb[1], rgb[2]);
    }
}

void BouncingSprite() {
    SpriteData sprite{};
    Palette palette{};
    SpriteScene scene;
    Enter(sprite, palette, scene);

    uint16_t frames = 0;
    do {
        if (EscapeFlag != 0) return;
        SpriteStep(sprite, scene);
        frames = uint16_t(frames + 1);
        // The counter was raised just before, so the 937th pass is the first to brighten.
        if (frames >= FirstBrighteningFrame) BrightenStep();
    } while (!MusicReached(48, 0));

    if (EscapeFlag != 0) return;
    // A component at 0 needs 63 steps to reach 63, so these 64 end in white from whatever palette
    // the main loop left.
    for (int step = 0; step < FinalSteps; ++step) {
        if (EscapeFlag != 0) return;
        SpriteStep(sprite, scene);
        BrightenStep();
    }
    for (ScreenBuffer buffer : scene.buffers) FreeScreen(buffer);
    ClearScreen(0, VisibleScreen);
}
