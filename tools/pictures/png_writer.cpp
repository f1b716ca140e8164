#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace pictures {

void WriteIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                     const Palette& palette, int scale) {
  if (indices.size() != size_t(width) * size_t(height)) throw std::logic_error("PNG size mismatch");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(width * scale), png_uint_32(height * scale), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    auto widen = [](uint8_t v) { return png_byte((v << 2) | (v >> 4)); };
    colours[i] = {widen(palette.bytes[size_t(i) * 3]), widen(palette.bytes[size_t(i) * 3 + 1]),
                  widen(palette.bytes[size_t(i) * 3 + 2])};
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(width) * size_t(scale));
  for (int y = 0; y < height * scale; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = indices[size_t(y / scale) * size_t(width) + x / size_t(scale)];
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace pictures
