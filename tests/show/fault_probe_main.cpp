// tarnvale with one more exit handler, registered before the program's own and
// therefore run after them: it reports, on the standard error, whether the
// program gave the keyboard vector back and left the display in a text mode.
#include <cstdio>

#include "demo/demo_main.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/program.h"

namespace {

platform::FarPointer powerOnKeyboardVector;

void ReportWhatWasLeft() {
    const bool restored = platform::GetInterruptVector(9) == powerOnKeyboardVector;
    std::fprintf(stderr, "probe: keyboard vector %s, video mode %u\n", restored ? "restored" : "changed",
                 unsigned(platform::BiosVideoMode()));
}

void ProbedDemo() {
    powerOnKeyboardVector = platform::GetInterruptVector(9);
    platform::AddExitHandler(ReportWhatWasLeft);
    DemoMain();
}

}  // namespace

int main(int argc, char** argv) { return host::Main(argc, argv, ProbedDemo); }
