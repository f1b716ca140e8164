// The demo program: start-up, the timeline of effects, and every way out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "demo/music_sync.h"
#include "platform/dos.h"
#include "platform/sound_engine.h"

// The program's entry point: never returns.
void DemoMain();

// The music position at which the show ends: the last closing picture's end.
constexpr MusicPosition ShowEnd{63, 0};

// Ends the show when ESC has been pressed: fades out, stops the music and ends
// the program with exit code 0. Returns otherwise.
void AbortIfEscaped();

// Text mode 3, the message on the second line, exit code 1.
[[noreturn]] void ShowErrorAndHalt(std::string_view message);

// Removes the keyboard hook and returns to the start-up text mode, cleared.
void RestoreTextScreen();

// The exit code of the failure paths (the engine's errors, a missing MUSIC.DAT).
constexpr int FailureExitCode = 1;

struct ResultMessage {
    uint16_t result;
    const char* message;
};

// The results of LoadSoundDriver that end the program.
constexpr std::array<ResultMessage, 11> EngineErrorTable = {{
    {1, "Base I/O address autodetection failure"},
    {2, "IRQ level autodetection failure"},
    {3, "DMA channel autodetection failure"},
    {4, "DMA channel not supported"},
    {6, "Sound device does not respond"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory for mixing buffers"},
    {9, "Insufficient memory for MSE file"},
    {10, "MSE has invalid identification string"},
    {11, "MSE disk read failure"},
    {12, "MVSOUND.SYS not loaded"},
}};

// The results of LoadSongModule that end the program.
constexpr std::array<ResultMessage, 6> ModuleErrorTable = {{
    {1, "Module is corrupt"},
    {2, "Could not autodetect module type (N/A)"},
    {3, "Bad file format ID string"},
    {4, "Insufficient memory to load module"},
    {5, "Can not unpack samples"},
    {6, "AdLib instruments not supported"},
}};

// The state of the program's start-up, zero when the program starts.
struct DemoState {
    std::string DriverFileName;
    uint16_t MixRate = 0;
    uint16_t MixBufferSize = 0;
    platform::FileHandle MusicFile = 0;
    uint16_t UseExpandedMemory = 0;
    platform::ModuleHeaderRecord ModuleHeader{};
    uint8_t ChannelCount = 0;
};
extern DemoState Demo;
