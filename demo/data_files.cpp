/*
 * Reads blocks, palettes and whole pictures out of the data files for the effects. Each reader
 * opens its file through OpenAt, reads onward from that position and closes the handle before it
 * returns, so no file stays open between calls.
 */
#include "demo/data_files.h"

#include "platform/dos.h"

namespace data_files {

namespace {

// Opens `file` at `offset`; false when the open fails (nothing else is tried then).
bool OpenAt(const char* file, uint32_t offset, platform::FileHandle& handle) {
    if (platform::OpenFile(file, handle) != platform::DosError::None) return false;
    if (offset != 0) platform::SeekFile(handle, offset);
    return true;
}

}  // namespace

void ReadBlock(const char* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    platform::FileHandle handle = 0;
    if (!OpenAt(file, offset, handle)) return;
    uint32_t got = 0;
    platform::ReadFile(handle, destination, count, got);
    platform::CloseFile(handle);
}

void ReadPaletteAndPicture(uint32_t paletteOffset, uint8_t* palette, platform::Segment picture) {
    platform::FileHandle handle = 0;
    if (!OpenAt(PictureArchive, paletteOffset, handle)) return;
    uint32_t got = 0;
    platform::ReadFile(handle, palette, PaletteBytes, got);
    // The file position carries over from the palette read, so the picture must lie directly
    // behind its palette: with the title palette at 0, 768 bytes are taken and the picture starts
    // at 768.
    platform::ReadFileFar(handle, picture, 0, PictureBytes, got);
    platform::CloseFile(handle);
}

void ReadPicture(uint32_t pictureOffset, platform::Segment picture) {
    platform::FileHandle handle = 0;
    if (!OpenAt(PictureArchive, pictureOffset, handle)) return;
    uint32_t got = 0;
    platform::ReadFileFar(handle, picture, 0, PictureBytes, got);
    platform::CloseFile(handle);
}

}  // namespace data_files
