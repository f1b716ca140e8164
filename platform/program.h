// The program's own runtime: ending it, exit handlers, run-time errors, heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Ends the program from anywhere with `exitCode`: the demo thread unwinds to
// its top, the exit handlers run, and the code is returned from main.
[[noreturn]] void Halt(int exitCode);

// Ends the program with a numbered run-time error: "Runtime error N" is
// written and N is the exit code.
[[noreturn]] void RunError(int code);

namespace RuntimeError {
constexpr int FileNotFound = 2;
constexpr int FileNotOpen = 103;
constexpr int DiskReadError = 100;
constexpr int HeapOverflow = 203;
}  // namespace RuntimeError

// Tells the host that step `step` of the show (1 for the first) begins now,
// so that it can name the chapter on show and seek to one. It costs nothing
// and changes nothing the program can observe.
void MarkChapter(int step);

// How the program names a step for the host: its name, the music position at
// which the timeline starts it, and whether Esc typed during it ends the show.
struct ChapterName {
    const char* name;
    uint8_t order, row;
    bool escapeEnds;
};

using ExitHandler = void (*)();
// Registers a handler that runs once when the program ends, by any path.
// Handlers run in the reverse order of registration.
void AddExitHandler(ExitHandler handler);

// The program heap, capped at 180000 bytes. GetMem ends the program with
// run-time error 203 when the request does not fit.
void* GetMem(uint32_t bytes);
void FreeMem(void* block, uint32_t bytes);

}  // namespace platform
