// Reads an 8-bit indexed PNG: its pixels as palette indices and its palette.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Decodes a palette PNG through libpng into plain byte arrays, so tests can compare raw indices
// and colours; pixel (x, y) is indices[y * width + x], and its red is palette[3 * index].
struct IndexedPng {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;  // row after row
    std::vector<uint8_t> palette;  // red, green, blue per entry
};

// Returns false with out untouched when the file cannot be opened or is not 8-bit palette.
inline bool ReadIndexedPng(const std::string& path, IndexedPng& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // A libpng error jumps back here with a nonzero value, which skips the reading and goes on to
    // the cleanup.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // The identity transform keeps the stored indices instead of expanding them to RGB.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8) {
            out.width = int(png_get_image_width(png, info));
            out.height = int(png_get_image_height(png, info));
            png_bytepp rows = png_get_rows(png, info);
            out.indices.clear();
            for (int y = 0; y < out.height; ++y) {
                // The rows belong to libpng, so they are copied before the read struct is
                // destroyed.
                out.indices.insert(out.indices.end(), rows[y], rows[y] + out.width);
            }
            png_colorp colours = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &colours, &count);
            out.palette.clear();
            // A palette may hold fewer than 256 entries: 16 give 48 bytes.
            for (int i = 0; i < count; ++i) {
                out.palette.insert(out.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
            }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}
