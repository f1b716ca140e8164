// A machine with three off-screen buffers and a recording display in the video
// window, so every drawing operation can be checked on both paths.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "screen/screen_buffer.h"

// Stands in for the mode 13h frame buffer: 64 KB that record what is written.
class RecordingDisplay : public pc::MemoryDevice {
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    uint8_t Read(uint32_t address) override { return bytes[address - 0xA0000]; }
    void Write(uint32_t address, uint8_t value) override { bytes[address - 0xA0000] = value; }
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        machine.MapMemory(0xA0000, 0xAFFFF, &display);
        for (ScreenBuffer* buffer : {&first, &second, &third}) {
            if (!platform::AllocateMemory(4096, *buffer)) throw std::runtime_error("no DOS memory");
            std::memset(Bytes(*buffer), 0, BufferBytes);
        }
    }

    uint8_t* Bytes(ScreenBuffer buffer) {
        return buffer == VisibleScreen ? display.bytes.data() : platform::PlainMemory(buffer);
    }
    uint8_t& Pixel(ScreenBuffer buffer, int x, int y) { return Bytes(buffer)[y * ScreenWidth + x]; }
    std::vector<uint8_t> Contents(ScreenBuffer buffer) {
        return std::vector<uint8_t>(Bytes(buffer), Bytes(buffer) + BufferBytes);
    }
    void Fill(ScreenBuffer buffer, uint8_t value) { std::memset(Bytes(buffer), value, BufferBytes); }
    // A pattern in which every byte of a row differs from its neighbours.
    void FillPattern(ScreenBuffer buffer, uint32_t seed) {
        uint8_t* bytes = Bytes(buffer);
        for (uint32_t i = 0; i < BufferBytes; ++i) bytes[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    }
    // The x positions of row y that hold `value`.
    std::vector<int> ColumnsWith(ScreenBuffer buffer, int y, uint8_t value) {
        std::vector<int> columns;
        for (int x = 0; x < ScreenWidth; ++x) {
            if (Pixel(buffer, x, y) == value) columns.push_back(x);
        }
        return columns;
    }
    // How many bytes of the whole 64 KB differ from `value`.
    int CountNot(ScreenBuffer buffer, uint8_t value) {
        int count = 0;
        for (uint32_t i = 0; i < BufferBytes; ++i) count += Bytes(buffer)[i] != value;
        return count;
    }

    pc::Machine machine;
    RecordingDisplay display;
    ScreenBuffer first = 0, second = 0, third = 0;
};

inline std::vector<int> Range(int from, int to) {
    std::vector<int> values;
    for (int v = from; v <= to; ++v) values.push_back(v);
    return values;
}

// Random corners near the frame, far outside it, or anywhere in 16 bits.
struct RandomCorners {
    std::mt19937 random;
    explicit RandomCorners(uint32_t seed) : random(seed) {}
    int16_t Coordinate(int low, int high) {
        return int16_t(std::uniform_int_distribution<int>(low, high)(random));
    }
    int16_t X() { return Pick(-80, 400); }
    int16_t Y() { return Pick(-80, 280); }
    int16_t Value() { return Coordinate(-400, 400); }

private:
    int16_t Pick(int low, int high) {
        switch (random() % 4) {
            case 0: return Coordinate(-6000, 6000);
            case 1: return Coordinate(-32768, 32767);
            default: return Coordinate(low, high);
        }
    }
};
