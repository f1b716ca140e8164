// Build tool: reads a PSF console font (gzip-compressed, version 1, 8x16) and
// writes a C++ source with its glyphs in code page 437 order, each character
// found through the font's Unicode table.
//
//   psf_to_source FONT.psf.gz OUTPUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/codepage437.h"

namespace {

constexpr uint8_t Psf1Magic[2] = {0x36, 0x04};
constexpr uint8_t Psf1Has512Glyphs = 0x01, Psf1HasUnicodeTable = 0x02;
constexpr int GlyphHeight = 16;

// gzread gives 0 at the end of the data and a negative count on an error. Both end the loop, so
// the last count tells them apart; after an error the vector may hold part of the font.
bool ReadGzip(const char* path, std::vector<uint8_t>& bytes) {
    gzFile file = gzopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[4096];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    const bool ok = count == 0;
    gzclose(file);
    return ok;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "psf_to_source: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: psf_to_source FONT.psf.gz OUTPUT.cpp");
    std::vector<uint8_t> font;
    if (!ReadGzip(argv[1], font)) return Fail(std::string("cannot read ") + argv[1]);
    // The size is tested first because the header's four bytes (two of magic, the mode, the
    // height) are read by index.
    if (font.size() < 4 || font[0] != Psf1Magic[0] || font[1] != Psf1Magic[1]) {
        return Fail(std::string(argv[1]) + " is not a version 1 PSF font");
    }
    const uint8_t mode = font[2];
    const int height = font[3];
    const size_t glyphs = (mode & Psf1Has512Glyphs) ? 512 : 256;
    if (height != GlyphHeight) return Fail("the font's glyphs are not 16 lines high");
    // The glyphs follow the 4-byte header at 16 bytes each, so the table starts at 4 + 256 * 16 =
    // 4100, or at 8196 with 512 glyphs.
    const size_t tableStart = 4 + glyphs * height;
    if (font.size() < tableStart) return Fail("the font file is cut short");

    // Unicode code point -> glyph, from the table of 16-bit entries that
    // follows the glyphs (FFFFh ends a glyph's list, FFFEh starts sequences).
    std::map<char32_t, size_t> glyphOf;
    if (mode & Psf1HasUnicodeTable) {
        size_t glyph = 0;
        bool inSequence = false;
        // Both bytes of an entry must be present, and the walk stops after the last glyph's list,
        // so no stored index points past the bitmaps.
        for (size_t i = tableStart; i + 1 < font.size() && glyph < glyphs; i += 2) {
            const uint16_t entry = uint16_t(font[i] | font[i + 1] << 8);
            if (entry == 0xFFFF) {
                ++glyph;
                inSequence = false;
            } else if (entry == 0xFFFE) {
                // A sequence describes several code points combined, not one character, so its
                // entries are skipped up to the end of the glyph's list.
                inSequence = true;
            } else if (!inSequence) {
                // When two glyphs list the same code point, emplace keeps the first.
                glyphOf.emplace(entry, glyph);
            }
        }
    }

    std::string out =
        "// Generated at build time by psf_to_source from " + std::string(argv[1]) +
        ".\n#include \"platform/pc/console_font.h\"\n\nnamespace pc {\n\n"
        "const uint8_t ConsoleFont8x16[256][16] = {\n";
    for (int character = 0; character < 256; ++character) {
        // With no usable table the glyphs are taken to be in code page order already: character
        // 41h uses glyph 41h.
        size_t glyph = size_t(character);
        if (!glyphOf.empty()) {
            const char32_t unicode = pc::CodePage437ToUnicode(uint8_t(character));
            const auto it = glyphOf.find(unicode);
            if (it == glyphOf.end()) {
                char message[96];
                std::snprintf(message, sizeof message, "the font has no glyph for U+%04X (code page 437: %02Xh)",
                              unsigned(unicode), unsigned(character));
                // This return comes before the output is opened, so a font lacking a character
                // leaves an existing output file as it was.
                return Fail(message);
            }
            glyph = it->second;
        }
        out += "    {";
        for (int line = 0; line < GlyphHeight; ++line) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X%s", font[4 + glyph * height + line], line < 15 ? ", " : "");
            out += byte;
        }
        out += "},\n";
    }
    out += "};\n\n}  // namespace pc\n";

    std::ofstream file(argv[2], std::ios::binary);
    file << out;
    if (!file) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
