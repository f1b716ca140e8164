// The 80x25 text screen at B800:0000 as cells of character and attribute.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace test_support {

struct TextCell {
    char character = ' ';
    uint8_t attribute = 0x00;
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

// Rows and columns count from 1, as the console's cursor does.
class TextScreen {
public:
    static constexpr int Columns = 80, Rows = 25;

    // A screen cleared to black: blanks in black on black.
    TextScreen() = default;

    static TextScreen Read() {
        TextScreen screen;
        std::array<uint8_t, Columns * Rows * 2> bytes;
        platform::ReadBytes(0xB800, 0, bytes.data(), bytes.size());
        for (int i = 0; i < Columns * Rows; ++i) {
            screen.cells_[i] = {char(bytes[2 * i]), bytes[2 * i + 1]};
        }
        return screen;
    }

    const TextCell& At(int column, int row) const { return cells_[(row - 1) * Columns + column - 1]; }
    void Write(int column, int row, std::string_view text, uint8_t attribute) {
        for (size_t i = 0; i < text.size(); ++i) {
            cells_[(row - 1) * Columns + column - 1 + int(i)] = {text[i], attribute};
        }
    }
    // The characters from `column` on, `length` of them.
    std::string Text(int column, int row, int length) const {
        std::string text;
        for (int i = 0; i < length; ++i) text += At(column + i, row).character;
        return text;
    }
    // The first row that differs, as text for a test's message; empty when equal.
    std::string FirstDifference(const TextScreen& other) const {
        for (int row = 1; row <= Rows; ++row) {
            for (int column = 1; column <= Columns; ++column) {
                if (!(At(column, row) == other.At(column, row))) {
                    return "row " + std::to_string(row) + " column " + std::to_string(column) + ": '" +
                           At(column, row).character + "' attr " + std::to_string(At(column, row).attribute) +
                           " instead of '" + other.At(column, row).character + "' attr " +
                           std::to_string(other.At(column, row).attribute);
                }
            }
        }
        return {};
    }

private:
    std::array<TextCell, Columns * Rows> cells_{};
};

}  // namespace test_support
