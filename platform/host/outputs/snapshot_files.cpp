/*
 * Turns a displayed frame into files: its palette indices into a PNG, its text cells into
 * characters and hex attributes. WriteSnapshotFiles chooses the files by the frame's kind; the two
 * writers each open an OutputFile, fill it and let Commit's error line, empty on success, decide
 * the result. The PNG path runs through libpng, whose write callback passes the encoded bytes to
 * the same OutputFile.
 */
#include "platform/host/outputs/snapshot_files.h"

#include <png.h>

#include <memory>

#include "platform/host/outputs/output_file.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/pc/codepage437.h"

namespace host {

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (!file) return false;
    file->Write(text);
    error = file->Commit();
    return error.empty();
}

namespace {

void WritePngBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<OutputFile*>(png_get_io_ptr(png))->Write(data, size);
}

// Must exist although it does nothing: given a null flush function, libpng falls back to its own,
// which takes the I/O pointer for a FILE*.
void FlushPng(png_structp) {}

// libpng reports failures by a long jump back here.
bool EncodePng(png_structp png, png_infop info, OutputFile& file, const pc::DisplayFrame& snapshot,
               png_bytep* rows) {
    // Set before the libpng calls below, as an error in one of them lands here. The row table
    // belongs to the caller, so the jump does not skip its destructor.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &file, WritePngBytes, FlushPng);
    png_set_IHDR(png, info, png_uint_32(snapshot.width), png_uint_32(snapshot.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (size_t i = 0; i < 256; ++i) {
        const Rgb c = RgbAt(snapshot.dac, i);
        palette[i] = {c.red, c.green, c.blue};
    }
    png_set_PLTE(png, info, palette, 256);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const pc::DisplayFrame& snapshot, std::string& error) {
    std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (!file) return false;
    std::vector<png_bytep> rows(size_t(snapshot.height));
    for (int y = 0; y < snapshot.height; ++y) {
        // The rows point into the snapshot without a copy, so it must outlive the encoding. At
        // width 320, row 2 starts at byte 640. The cast is for libpng's non-const row type.
        rows[size_t(y)] = const_cast<png_bytep>(snapshot.pixels.data() + size_t(y) * snapshot.width);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encoded = png && info && EncodePng(png, info, *file, snapshot, rows.data());
    // Runs on success and failure alike, and copes with either structure not having been created.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!encoded) {
        error = "cannot write the picture " + path;
        return false;
    }
    error = file->Commit();
    return error.empty();
}

std::string CellsAsText(const pc::DisplayFrame& snapshot) {
    std::string text;
    for (int row = 0; row < snapshot.rows; ++row) {
        for (int column = 0; column < snapshot.columns; ++column) {
            // The cell's low byte is the character, its high byte the attribute: 0x1F41 gives "A"
            // here and "1f" in CellsAsAttributes.
            text += pc::CodePage437ToUtf8(uint8_t(snapshot.cells[size_t(row) * snapshot.columns + column]));
        }
        text += '\n';
    }
    return text;
}

std::string CellsAsAttributes(const pc::DisplayFrame& snapshot) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (int row = 0; row < snapshot.rows; ++row) {
        for (int column = 0; column < snapshot.columns; ++column) {
            const uint8_t attribute = uint8_t(snapshot.cells[size_t(row) * snapshot.columns + column] >> 8);
            if (column > 0) text += ' ';
            text += Digits[attribute >> 4];
            text += Digits[attribute & 0x0F];
        }
        text += '\n';
    }
    return text;
}

bool WriteSnapshotFiles(const std::string& base, const pc::DisplayFrame& snapshot, std::string& error) {
    if (!WriteIndexedPng(base + ".png", snapshot, error)) return false;
    if (snapshot.kind != pc::DisplayFrame::Kind::Text) return true;
    // The first failure stops the rest and leaves its reason in `error`; files already written
    // stay.
    return WriteTextFile(base + ".txt", CellsAsText(snapshot), error) &&
           WriteTextFile(base + ".attr", CellsAsAttributes(snapshot), error);
}

}  // namespace host
