// A machine for running the picture effects on their own: mode 13h on the
// emulated VGA, a picture archive of the test's in a scratch folder of its
// own, and a music position that the test moves at given virtual times.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "screen/screen.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/support/scratch_directory.h"

// Moves the music to (order, row) at virtual time `at`, and calls `then`.
class MusicScript : public pc::TimedDevice {
public:
    struct Change {
        uint64_t at;
        uint8_t order, row;
        std::function<void()> then;
    };
    // Registers itself for events and takes itself off again in the destructor, so the machine
    // must outlive the script.
    explicit MusicScript(pc::Machine& machine) : machine_(machine) { machine.AddTimedDevice(this); }
    ~MusicScript() override { machine_.RemoveTimedDevice(this); }
    // Changes are played in the order added, not sorted by time, so add them earliest first: one
    // placed behind a later one waits for it. Reschedule is needed because the new change may turn
    // NextEventTime from Never into a real time.
    void Add(Change change) {
        changes_.push_back(std::move(change));
        machine_.Reschedule();
    }
    uint64_t NextEventTime() const override { return next_ < changes_.size() ? changes_[next_].at : pc::Never; }
    // Plays one change and steps on before the hook runs. The order and row are set first, so the
    // hook sees the new position, in the midst of the effect being run.
    void OnEvent(uint64_t) override {
        const Change& change = changes_[next_++];
        fake_engine::Get().order = change.order;
        fake_engine::Get().row = change.row;
        if (change.then) change.then();
    }

private:
    pc::Machine& machine_;
    std::vector<Change> changes_;
    size_t next_ = 0;
};

inline pc::MachineConfig EffectMachine(const std::filesystem::path& data) {
    pc::MachineConfig config;
    config.dataDirectory = data.string();
    config.profile = pc::CostProfile::Unlimited;
    return config;
}

class EffectTest : public ::testing::Test {
protected:
    // The music position and EscapeFlag are global and would carry over from an earlier test. The
    // video mode and the archive need the members below, which are built before this body runs.
    EffectTest() {
        fake_engine::Reset();
        EscapeFlag = 0;
        SetVideoMode(0x13);
        WriteArchive();
    }

    // Every palette byte 0..63, every other byte a pattern that differs from
    // its neighbours; the sprite has transparent (0) pixels on its diagonal.
    static uint8_t ArchiveByte(uint32_t i) { return uint8_t((i * 7 + (i >> 9)) & 0xFF); }
    static uint8_t PaletteByte(uint32_t i) { return uint8_t((i * 5 + 3) % 64); }
    void WriteArchive() {
        archive.resize(data_files::PictureArchiveBytes);
        // 7 i alone repeats every 256 bytes; adding i >> 9 shifts the pattern by one each 512, so
        // byte 0 is 0 and byte 512 is 1.
        for (uint32_t i = 0; i < archive.size(); ++i) archive[i] = ArchiveByte(i);
        for (uint32_t palette : {data_files::TitlePalette, data_files::SpriteScenePalette,
                                 data_files::StretchedPalette}) {
            for (uint32_t i = 0; i < data_files::PaletteBytes; ++i) archive[palette + i] = PaletteByte(i);
        }
        for (uint32_t i = 0; i < data_files::SpriteBytes; ++i) {
            archive[data_files::Sprite + i] = (i / 32 == i % 32) ? 0 : uint8_t(1 + i % 200);
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before an effect opens it.
        std::ofstream(folder / data_files::PictureArchive, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    }
    std::vector<uint8_t> Block(uint32_t offset, uint32_t count) const {
        return {archive.begin() + offset, archive.begin() + offset + count};
    }

    std::vector<uint8_t> Screen(uint32_t count = FrameBytes) {
        std::vector<uint8_t> bytes(count);
        platform::ReadBytes(VisibleScreen, 0, bytes.data(), count);
        return bytes;
    }
    std::vector<uint8_t> Dac() {
        return {machine.vga().dac().begin(), machine.vga().dac().end()};
    }
    // Sets the position at once, for the state an effect starts from; later moves go through
    // `music`.
    void MusicAt(uint8_t order, uint8_t row) {
        fake_engine::Get().order = order;
        fake_engine::Get().row = row;
    }
    uint32_t FreeParagraphs() { return machine.dosMemory().FreeParagraphs(); }
    static uint64_t Seconds(double s) { return uint64_t(s * 1e9); }

    // Declaration order matters: the folder exists before the machine is given its path, and the
    // script, declared after the machine, is destroyed before it.
    tarnvale_test::ScratchDirectory scratch{"tarnvale-effects"};
    std::filesystem::path folder = scratch.path();
    pc::Machine machine{EffectMachine(folder)};
    MusicScript music{machine};
    std::vector<uint8_t> archive;
};

inline std::vector<uint8_t> Repeated(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }
