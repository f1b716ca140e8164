// Shared by the sound engine's tests: real modules from Debian's
// powermanga-data, a MUSIC.DAT built around one of them, a machine with the
// sound engine loaded, and libopenmpt playing a module on its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/driver_image.h"
#include "platform/sound/driver_image_io.h"
#include "platform/sound/position.h"
#include "platform/sound_engine.h"
#include "tests/support/scratch_directory.h"

namespace soundtest {

namespace fs = std::filesystem;

// XM modules of powermanga-data (installed by test.sh).
constexpr const char* MenuModule = "/usr/share/games/powermanga/sounds/music_menu.zik";
constexpr const char* GameModule = "/usr/share/games/powermanga/sounds/music_game.zik";

inline std::vector<uint8_t> ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteHostFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ModuleBytes(const char* path) {
    std::vector<uint8_t> bytes = ReadHostFile(path);
    EXPECT_FALSE(bytes.empty()) << path << " is missing: install powermanga-data";
    return bytes;
}

// The five driver images at their offsets, then `module` at 67274.
inline std::vector<uint8_t> MusicDat(const std::vector<uint8_t>& module) {
    std::vector<uint8_t> file;
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        EXPECT_EQ(file.size(), slot.offset);
        const std::vector<uint8_t> image = sound::MakeDriverImage(slot);
        file.insert(file.end(), image.begin(), image.end());
    }
    EXPECT_EQ(file.size(), sound::ModuleOffset);
    file.insert(file.end(), module.begin(), module.end());
    return file;
}

inline const sound::DriverImageSlot& SlotOf(sound::CardKind card) {
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        if (slot.card == card) return slot;
    }
    throw std::logic_error("no slot");
}

// A directory of its own for one test, removed afterwards.
using tarnvale_test::ScratchDirectory;

struct EngineSetup {
    sound::CardKind card = sound::CardKind::SoundBlaster16;
    uint8_t mixRate = 45;
    uint16_t mixBufferSize = 4096;
    uint8_t dma = 1;
};

// The program's start-up calls on the current machine: the driver, the module
// (with its channel count for the mixer), the mixer and the song.
struct StartedEngine {
    uint8_t driverResult = 0xFF;
    uint16_t moduleResult = 0xFFFF;
    uint16_t useExpandedMemory = 0;
    platform::ModuleHeaderRecord header{};
    uint16_t channelCount = 0;
    uint32_t mixerRate = 0;
};

inline StartedEngine LoadDriverAndModule(const EngineSetup& setup) {
    StartedEngine started;
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = setup.dma;
    started.driverResult = platform::LoadSoundDriver("MUSIC.DAT", SlotOf(setup.card).offset,
                                                     setup.mixRate, setup.mixBufferSize, port, irq, dma);
    if (started.driverResult != 0) return started;
    started.useExpandedMemory = platform::ExpandedMemoryPresent() ? 1 : 0;
    platform::FileHandle file = 0;
    EXPECT_EQ(platform::OpenFile("MUSIC.DAT", file), 0);
    started.moduleResult =
        platform::LoadSongModule(file, sound::ModuleOffset, started.useExpandedMemory, started.header);
    platform::CloseFile(file);
    for (int slot = 0; slot < 32; ++slot) {
        if (started.header[platform::ModuleHeaderChannelBytes + slot] != 255) ++started.channelCount;
    }
    return started;
}

inline StartedEngine StartEngine(const EngineSetup& setup) {
    StartedEngine started = LoadDriverAndModule(setup);
    if (started.driverResult != 0 || started.moduleResult != 0) return started;
    started.mixerRate = platform::StartMixer(started.channelCount, 0);
    platform::StartSong();
    return started;
}

inline void StopEngine() {
    platform::StopSong();
    platform::StopMixer();
    platform::FreeSongModule();
    platform::UnloadSoundDriver();
}

// An output device whose interrupt the test runs by hand: each Pull is one
// block the device asks of the engine.
class ManualOutput final : public sound::AudioOutput {
public:
    explicit ManualOutput(bool opens = true) : opens_(opens) {}
    bool Open() override {
        ++openCalls;
        return opens_;
    }
    bool Start(const sound::OutputFormat& started, size_t bytes, sound::BlockSource& from) override {
        format = started;
        blockBytes = bytes;
        source = &from;
        return true;
    }
    void Stop() override { source = nullptr; }
    void Close() override { ++closeCalls; }

    std::vector<uint8_t> Pull() {
        std::vector<uint8_t> block(blockBytes);
        if (source) source->FillBlock(block.data(), block.size());
        return block;
    }

    sound::OutputFormat format;
    size_t blockBytes = 0;
    sound::BlockSource* source = nullptr;
    int openCalls = 0;
    int closeCalls = 0;

private:
    bool opens_;
};

// Installs a ManualOutput on the machine and returns it (the machine owns it).
inline ManualOutput& InstallManualOutput(pc::Machine& machine, bool opens = true) {
    auto output = std::make_unique<ManualOutput>(opens);
    ManualOutput& installed = *output;
    sound::InstallAudioOutput(machine, std::move(output));
    return installed;
}

// libopenmpt playing the module on its own, once through, as the engine's
// player is set up.
class ReferencePlayer {
public:
    // `interpolation`: libopenmpt's interpolation filter length, 0 its default.
    ReferencePlayer(const std::vector<uint8_t>& module, uint32_t rate, int channels,
                    bool keepSamples = false, int interpolation = 0)
        : rate_(rate), channels_(channels), keepSamples_(keepSamples) {
        std::ostringstream log;
        module_ = std::make_unique<openmpt::module>(module, log,
                                                    std::map<std::string, std::string>{{"play.at_end", "stop"}});
        module_->set_repeat_count(0);
        if (interpolation != 0) module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, interpolation);
    }

    // Renders until `frames` frames have been rendered in all.
    void RenderTo(uint64_t frames) {
        while (rendered_ < frames && !ended_) {
            const size_t count = size_t(std::min<uint64_t>(frames - rendered_, 4096));
            samples_.resize(count * size_t(channels_));
            const size_t got = channels_ == 1
                                   ? module_->read(int32_t(rate_), count, samples_.data())
                                   : module_->read_interleaved_stereo(int32_t(rate_), count, samples_.data());
            if (keepSamples_) all_.insert(all_.end(), samples_.begin(), samples_.begin() + ptrdiff_t(got * size_t(channels_)));
            rendered_ += got;
            if (got < count) ended_ = true;
        }
    }
    sound::MusicPosition Position() const {
        if (ended_) return {255, 255};
        return {uint8_t(module_->get_current_order()), uint8_t(module_->get_current_row())};
    }
    bool ended() const { return ended_; }
    uint64_t rendered() const { return rendered_; }
    openmpt::module& module() { return *module_; }
    // Every sample rendered so far, interleaved, when kept.
    const std::vector<float>& samples() const { return all_; }

private:
    uint32_t rate_;
    int channels_;
    bool keepSamples_;
    std::unique_ptr<openmpt::module> module_;
    std::vector<float> samples_;
    std::vector<float> all_;
    uint64_t rendered_ = 0;
    bool ended_ = false;
};

// The card's samples as numbers: 8-bit samples centred on 0, 16-bit ones
// little-endian.
inline std::vector<int32_t> CardSampleValues(const std::vector<uint8_t>& bytes, int bits) {
    std::vector<int32_t> values;
    if (bits == 8) {
        for (uint8_t byte : bytes) values.push_back(int32_t(byte) - 128);
        return values;
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        values.push_back(int16_t(uint16_t(bytes[i] | (bytes[i + 1] << 8))));
    }
    return values;
}

// The largest difference between two runs of samples of the same length.
// libopenmpt's float output may differ in its last bits with the size of the
// blocks it is asked for, so a sample may round to its neighbour.
inline int32_t LargestDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int32_t largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// The frames a mixer started at `start` has rendered by `time`.
inline uint64_t FramesAt(uint64_t start, uint64_t time, uint32_t rate) {
    const uint64_t elapsed = time - start;
    return elapsed / 1'000'000'000 * rate + elapsed % 1'000'000'000 * rate / 1'000'000'000;
}

}  // namespace soundtest

namespace sound {
inline std::ostream& operator<<(std::ostream& out, const MusicPosition& position) {
    return out << int(position.order) << ":" << int(position.row);
}
inline std::ostream& operator<<(std::ostream& out, const OutputFormat& format) {
    return out << format.rateHz << " Hz, " << int(format.channels) << " channels, "
               << int(format.bitsPerSample) << " bits";
}
}  // namespace sound
