// The three data files and every block the show reads from them. The files
// have no header or directory: each reader knows its offsets from here.
#pragma once

#include <cstdint>

namespace data_files {

constexpr const char* MusicArchive = "MUSIC.DAT";
constexpr const char* PictureArchive = "tarnvale.dat";
constexpr const char* SpherePalette = "sphere.pal";

constexpr uint32_t PaletteBytes = 768;
constexpr uint32_t PictureBytes = 64000;
constexpr uint32_t SpriteBytes = 1024;

// MUSIC.DAT: the driver images (chosen in the sound setup) and the module.
constexpr uint32_t ModuleOffset = 67274;

// tarnvale.dat. A palette followed by its picture is read in one go.
constexpr uint32_t TitlePalette = 0;
constexpr uint32_t TitlePicture = 768;
constexpr uint32_t UnusedPicture = 64768;
constexpr uint32_t SpriteScenePalette = 128768;
constexpr uint32_t SpriteScenePicture = 129536;
constexpr uint32_t StretchedPalette = 193536;
constexpr uint32_t StretchedPicture = 194304;
constexpr uint32_t LinePicture1 = 258304;
constexpr uint32_t LinePicture2 = 322304;
constexpr uint32_t LinePicture3 = 386304;
constexpr uint32_t LinePicture4 = 450304;
constexpr uint32_t PlasmaPalette = 514304;
constexpr uint32_t ClosingPalette1 = 515072;
constexpr uint32_t ClosingPicture1 = 515840;
constexpr uint32_t TorusPalette = 579840;
constexpr uint32_t TorusPicture = 580608;
constexpr uint32_t Sprite = 644608;
constexpr uint32_t ClosingPalette2 = 645632;
constexpr uint32_t ClosingPicture2 = 646400;
constexpr uint32_t ClosingPalette3 = 710400;
constexpr uint32_t ClosingPicture3 = 711168;
constexpr uint32_t PictureArchiveBytes = 775168;

static_assert(ClosingPicture3 + PictureBytes == PictureArchiveBytes);
static_assert(ClosingPalette1 + PaletteBytes == ClosingPicture1);
static_assert(TorusPalette + PaletteBytes == TorusPicture);

}  // namespace data_files

#include "platform/types.h"

namespace data_files {

// The effects' reads: open, position, read, close, each failure ignored; a
// destination keeps what it held where nothing arrived. Offset 0 sets no position.
void ReadBlock(const char* file, uint32_t offset, uint8_t* destination, uint32_t count);
// A palette and the picture right behind it, the picture to offset 0 of `picture`.
void ReadPaletteAndPicture(uint32_t paletteOffset, uint8_t* palette, platform::Segment picture);
// A picture of tarnvale.dat alone, to offset 0 of `picture`.
void ReadPicture(uint32_t pictureOffset, platform::Segment picture);

}  // namespace data_files
