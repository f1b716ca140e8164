// Retrace waits through InWhile, with the machine skipping them, against the
// loop written out and run step by step: the same moments and frames.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t RetraceBit = 0x08;

struct WaitsRun {
    std::vector<uint64_t> exits;
    std::vector<uint8_t> reads;  // the read each wait returned
    std::vector<uint64_t> frames;
};

// `waits` retrace waits, each after `work` ns of other bus time; the waits
// are InWhile (skipping when the machine may) or the loop itself.
WaitsRun RetraceWaits(pc::CostProfile profile, bool skipWaits, bool writtenOut, uint64_t work, int waits) {
    pc::Machine machine({.profile = profile, .skipWaits = skipWaits});
    WaitsRun run;
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& frame) { run.frames.push_back(frame.time); });
    for (int i = 0; i < waits; ++i) {
        machine.Charge(work * uint64_t(i % 7));
        uint8_t read = 0;
        if (writtenOut) {
            while (((read = platform::InByte(InputStatusPort)) & RetraceBit) == RetraceBit) {
            }
            while (((read = platform::InByte(InputStatusPort)) & RetraceBit) == 0) {
            }
        } else {
            platform::InByteWhile(InputStatusPort, RetraceBit, RetraceBit);
            read = platform::InByteWhile(InputStatusPort, RetraceBit, 0);
        }
        run.exits.push_back(machine.Now());
        run.reads.push_back(read);
    }
    machine.vga().SetFrameSink(nullptr);
    return run;
}

TEST(RetraceWaitSkip, RetraceWaitsEndWhereTheWrittenOutLoopEnds) {
    struct Case {
        const char* name;
        pc::CostProfile profile;
        uint64_t work;
    };
    for (const Case& c : {Case{"isa", pc::CostProfile::Isa, 0}, Case{"isa, uneven work", pc::CostProfile::Isa, 3'123'457},
                          Case{"vlb, uneven work", pc::CostProfile::Vlb, 5'000'333}}) {
        SCOPED_TRACE(c.name);
        const WaitsRun reference = RetraceWaits(c.profile, false, true, c.work, 60);
        for (const bool skipWaits : {true, false}) {
            const WaitsRun run = RetraceWaits(c.profile, skipWaits, false, c.work, 60);
            EXPECT_EQ(run.exits, reference.exits) << "skipping " << skipWaits;
            EXPECT_EQ(run.reads, reference.reads);
            EXPECT_EQ(run.frames, reference.frames);
        }
        EXPECT_GE(reference.frames.size(), 60u);
    }
}

TEST(RetraceWaitSkip, ABitThatNeverChangesIsReadUntilTheNextEvent) {
    // Bit 7 of input status 1 is always 0: the wait would never end, but
    // every frame on the way is still delivered, one by one.
    pc::Machine machine;
    int frames = 0;
    machine.vga().SetFrameSink([&](const pc::DisplayFrame&) {
        if (++frames == 5) throw pc::ProgramExit{0};
    });
    EXPECT_THROW(platform::InByteWhile(InputStatusPort, 0x80, 0), pc::ProgramExit);
    EXPECT_EQ(frames, 5);
    machine.vga().SetFrameSink(nullptr);
}

}  // namespace
