/*
 * Writes 8-bit PNG files through libpng, from either palette indices or RGBA bytes. Both public
 * functions check the buffer size and then hand WritePng two callbacks, one that adds header data
 * and one that fills a single row. WritePng owns the file and the libpng structs and reuses one
 * row buffer for the whole image.
 */
#include "png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace pictures {

namespace {

using PngFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// Writes the rows of a PNG with the given colour type and bytes per pixel.
void WritePng(const std::string& path, int width, int height, int colourType, size_t bytesPerPixel,
              const std::function<void(png_structp, png_infop)>& header,
              const std::function<void(int, std::vector<png_byte>&)>& fillRow) {
  PngFile file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The null tests come first, so setjmp is reached only with a real png struct.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A palette must be set before png_write_info, which writes the chunks that precede the image
  // data.
  header(png, info);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(width) * bytesPerPixel);
  for (int y = 0; y < height; ++y) {
    fillRow(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void WriteIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                     const Palette& palette, int scale) {
  // Checked before the file is opened, so a mismatch leaves an existing file as it was.
  if (indices.size() != size_t(width) * size_t(height)) throw std::logic_error("PNG size mismatch");
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    // Repeating the top two bits at the bottom stretches the range to both ends: 63 becomes 252 |
    // 3 = 255, and 0 stays 0.
    auto widen = [](uint8_t v) { return png_byte((v << 2) | (v >> 4)); };
    colours[i] = {widen(palette.bytes[size_t(i) * 3]), widen(palette.bytes[size_t(i) * 3 + 1]),
                  widen(palette.bytes[size_t(i) * 3 + 2])};
  }
  WritePng(
      path, width * scale, height * scale, PNG_COLOR_TYPE_PALETTE, 1,
      [&](png_structp png, png_infop info) { png_set_PLTE(png, info, colours, 256); },
      [&](int y, std::vector<png_byte>& row) {
        // Dividing by the scale repeats source pixels: at scale 2, output columns 4 and 5 both
        // read column 2.
        for (size_t x = 0; x < row.size(); ++x) row[x] = indices[size_t(y / scale) * size_t(width) + x / size_t(scale)];
      });
}

void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  if (rgba.size() != size_t(width) * size_t(height) * 4) throw std::logic_error("PNG size mismatch");
  WritePng(
      path, width, height, PNG_COLOR_TYPE_RGBA, 4, [](png_structp, png_infop) {},
      [&](int y, std::vector<png_byte>& row) {
        std::copy_n(rgba.begin() + std::ptrdiff_t(size_t(y) * row.size()), row.size(), row.begin());
      });
}

}  // namespace pictures
