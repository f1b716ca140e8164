/*
 * Runs the program to its end and keeps its heap. Halt, RunError and a failed GetMem end the
 * program by throwing ProgramExit, which unwinds to RunProgram; that runs the exit handlers, puts
 * the keyboard vector back and returns the code that ended the entry function, or 0 if it simply
 * returned. The heap counts rounded sizes against its cap and remembers each block, so leftovers
 * are freed with it.
 */
#include "platform/pc/program_runtime.h"

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/codepage437.h"
#include "platform/pc/machine.h"
#include "platform/pc/power_on.h"
#include "platform/pc/program_heap.h"
#include "platform/program.h"

namespace pc {

namespace {

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

// The last handler added runs first, and one added by a running handler still gets its turn. An
// exit thrown by a handler is dropped, so the rest run and the exit code stays.
void RunExitHandlers(Machine& machine) {
    auto& handlers = machine.exitHandlers();
    while (!handlers.empty()) {
        auto handler = handlers.back();
        handlers.pop_back();  // each runs once, even when it ends the program itself
        try {
            handler();
        } catch (const ProgramExit&) {
        }
    }
}

}  // namespace

int RunProgram(Machine& machine, const std::function<void()>& entry) {
    ProgramExit end{0};
    try {
        entry();
    } catch (const ProgramExit& exit) {
        end = exit;
    }
    try {
        RunExitHandlers(machine);
        // No handler of the program may stay in the keyboard vector once it has ended.
        if (ReadVector(machine, 9) != BiosKeyboardEntry && HandlerAt(BiosKeyboardEntry)) {
            WriteVector(machine, 9, BiosKeyboardEntry);
        }
        if (end.runtimeError) {
            if (!IsTextMode(platform::BiosVideoMode())) platform::BiosSetVideoMode(3);
            platform::WriteLine("Runtime error " + std::to_string(end.exitCode));
        }
    } catch (const ProgramExit&) {
    }
    return end.exitCode;
}

std::string TextScreenAsText(Machine& machine) {
    const uint8_t mode = machine.Ram()[platform::LinearAddress(platform::BiosDataSegment, 0x49)];
    if (!IsTextMode(mode)) return {};
    std::string text, pendingRows;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            line += CodePage437ToUtf8(
                platform::PeekByte(0xB800, uint16_t((row * 80 + column) * 2)));
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        pendingRows += line + "\n";
        // Blank rows wait in pendingRows until a later row has text: with text on rows 0 and 3,
        // rows 1 and 2 stay as empty lines and 4 to 24 are dropped.
        if (!line.empty()) {
            text += pendingRows;
            pendingRows.clear();
        }
    }
    return text;
}

ProgramHeap::~ProgramHeap() {
    for (const auto& [block, size] : blocks_) ::operator delete(block);
}

void* ProgramHeap::Allocate(uint32_t bytes) {
    const uint32_t rounded = Rounded(bytes);
    // Subtracting avoids an overflowing sum, as used_ never exceeds cap_. With 8 bytes left, a
    // request for 5 fits as 8, while one for 9 needs 16 and fails.
    if (rounded > cap_ - used_) return nullptr;
    void* block = ::operator new(rounded);
    used_ += rounded;
    blocks_[block] = rounded;
    return block;
}

void ProgramHeap::Release(void* block, uint32_t) {
    // The size the block was taken with is what goes back; a block the heap
    // never handed out is ignored rather than corrupting it.
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return;
    used_ -= it->second;
    ::operator delete(block);
    blocks_.erase(it);
}

}  // namespace pc

namespace platform {

void Halt(int exitCode) { throw pc::ProgramExit{exitCode}; }

void MarkChapter(int step) { pc::Machine::Current().SetChapter(step); }

void RunError(int code) { throw pc::ProgramExit{code, true}; }

void AddExitHandler(ExitHandler handler) {
    pc::Machine::Current().exitHandlers().push_back(handler);
}

void* GetMem(uint32_t bytes) {
    void* block = pc::Machine::Current().heap().Allocate(bytes);
    if (!block) RunError(RuntimeError::HeapOverflow);
    return block;
}

void FreeMem(void* block, uint32_t bytes) { pc::Machine::Current().heap().Release(block, bytes); }

}  // namespace platform
