// The real output path: the engine playing through SDL2, here through SDL's
// disk driver, which writes what the device plays to a file in real time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/host/front/fade_out_tail.h"
#include "platform/host/front/sdl/sdl_audio_output.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;
using sound::CardKind;

constexpr uint64_t PlayMilliseconds = 1500;

class SdlAudioTest : public testing::Test {
protected:
    void SetUp() override {
        module_ = ModuleBytes(MenuModule);
        WriteHostFile(directory_.path() / "MUSIC.DAT", MusicDat(module_));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", DiskFile().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    std::string DiskFile() const { return (directory_.path() / "device.raw").string(); }

    struct Played {
        host::DeviceFormat device;
        std::vector<int32_t> samples;  // as the device played them
        double seconds = 0;            // how long the clock ran
    };

    // Plays the module through SDL for a while of the machine's real-time clock.
    Played Play(CardKind card) {
        Played played;
        {
            auto sdl = std::make_shared<host::SdlAudioDevice>();
            played.seconds = PlayOn(sdl, card, PlayMilliseconds);
            played.device = sdl->deviceFormat();
        }
        EXPECT_EQ(played.device.sdlFormat, AUDIO_S16LSB);
        played.samples = CardSampleValues(ReadHostFile(DiskFile()), 16);
        return played;
    }

    // One run: a machine playing the module on `device` for `milliseconds`
    // of its clock; how many seconds the clock ran.
    double PlayOn(const std::shared_ptr<host::SdlAudioDevice>& device, CardKind card, uint64_t milliseconds) {
        pc::Machine machine({.realTime = true, .dataDirectory = directory_.path().string()});
        host::InstallSdlAudioOutput(machine, device);
        const StartedEngine started = StartEngine({.card = card});
        EXPECT_EQ(started.driverResult, 0);
        const uint64_t start = machine.Now();
        machine.IdleUntil(start + milliseconds * pc::NanosecondsPerMillisecond);
        const double seconds = double(machine.Now() - start) / 1e9;
        StopEngine();
        return seconds;
    }

    ScratchDirectory directory_;
    std::vector<uint8_t> module_;
};

size_t FirstSound(const std::vector<int32_t>& samples) {
    return size_t(std::find_if(samples.begin(), samples.end(), [](int32_t v) { return v != 0; }) - samples.begin());
}

// One past the last sample that is not silence.
size_t LastSound(const std::vector<int32_t>& samples) {
    return size_t(std::find_if(samples.rbegin(), samples.rend(), [](int32_t v) { return v != 0; }).base() -
                  samples.begin());
}

double Rms(const std::vector<int32_t>& samples, size_t from) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return samples.size() > from ? std::sqrt(sum / double(samples.size() - from)) : 0;
}

void ExpectPlayedForAsLongAsTheClockRan(const std::vector<int32_t>& samples, const host::DeviceFormat& device,
                                        double seconds) {
    const double played = double(samples.size()) / device.channels / device.rateHz;
    EXPECT_GT(played, seconds - 0.4) << "the device played " << played << " s";
    EXPECT_LT(played, seconds + 0.3) << "the device played " << played << " s";
}

// The SoundBlaster 16 plays what the device plays (16-bit stereo at 44100 Hz),
// so the device's bytes are the module's samples, as the card mixes them
// (without interpolation).
TEST_F(SdlAudioTest, DevicePlaysTheModule) {
    const Played played = Play(CardKind::SoundBlaster16);
    ASSERT_EQ(played.device.channels, 2);
    ASSERT_EQ(played.device.rateHz, 44100u);
    ExpectPlayedForAsLongAsTheClockRan(played.samples, played.device, played.seconds);

    ReferencePlayer reference(module_, 44100, 2, true, sound::CardInterpolation(CardKind::SoundBlaster16));
    reference.RenderTo(uint64_t(played.seconds * 44100));
    std::vector<uint8_t> referenceBytes(reference.samples().size() * 2);
    sound::QuantiseSamples(reference.samples(), {44100, 2, 16}, referenceBytes.data());
    const std::vector<int32_t> expected = CardSampleValues(referenceBytes, 16);

    // Silence until the song starts, then the module, up to the fade out at
    // the stop, which only the device plays, and the silence after it.
    const size_t songStart = FirstSound(played.samples);
    const size_t expectedStart = FirstSound(expected);
    const size_t fade = 2 * 44100 * host::FadeOutMilliseconds / 1000;
    // The device may have taken fewer frames than the clock ran (its thread
    // starved on a busy machine): after the song's stop it plays silence.
    const size_t end = LastSound(played.samples);
    ASSERT_LT(songStart + 3 * fade, end);
    // The device's sound rises over its first frames (the fade in), whose
    // quietest samples may round to silence: the song starts where the
    // samples after the fade in are the module's.
    auto slice = [](const std::vector<int32_t>& samples, size_t from, size_t count) {
        return std::vector<int32_t>(samples.begin() + ptrdiff_t(from), samples.begin() + ptrdiff_t(from + count));
    };
    size_t start = songStart;
    for (size_t back = 0; back <= fade && back <= songStart; back += 2) {
        if (LargestDifference(slice(played.samples, songStart - back + fade, 2 * fade),
                              slice(expected, expectedStart + fade, 2 * fade)) <= 1) {
            start = songStart - back;
            break;
        }
    }
    const size_t compared = std::min(end - 2 * fade - start, expected.size() - expectedStart - fade);
    ASSERT_GT(compared, size_t(44100));  // more than half a second of sound
    const std::vector<int32_t> heard = slice(played.samples, start + fade, compared);
    const std::vector<int32_t> module = slice(expected, expectedStart + fade, compared);
    EXPECT_LE(LargestDifference(heard, module), 1);

    // The device ends with the fade, not a step from the music to silence:
    // the last half millisecond before the silence is far quieter than the
    // tenth of a second before the fade.
    ASSERT_GT(end, songStart + 2 * 4410 + fade);
    auto peak = [&](size_t from, size_t to) {
        int32_t most = 0;
        for (size_t i = from; i < to; ++i) most = std::max(most, std::abs(played.samples[i]));
        return most;
    };
    const int32_t music = peak(end - fade - 2 * 4410, end - fade);
    ASSERT_GT(music, 1000);
    EXPECT_LT(peak(end - 2 * 22, end), music / 10) << "the sound stops with a step";
}

// The SoundBlaster Pro's 8-bit stereo at 22050 Hz is converted to the device's format.
TEST_F(SdlAudioTest, CardFormatIsConvertedToTheDevices) {
    const Played played = Play(CardKind::SoundBlasterPro);
    ExpectPlayedForAsLongAsTheClockRan(played.samples, played.device, played.seconds);
    const size_t songStart = FirstSound(played.samples);
    ASSERT_LT(songStart, played.samples.size() / 2);
    EXPECT_GT(Rms(played.samples, songStart), 500.0);
}

// The runs of a session (a seek's new run) share the device, opened once (the
// disk driver empties its file at each opening): the first run's sound,
// fading out to silence, then the next run's.
TEST_F(SdlAudioTest, RunsOneAfterAnotherShareTheDevice) {
    constexpr uint64_t RunMilliseconds = 700;
    {
        auto sdl = std::make_shared<host::SdlAudioDevice>();
        PlayOn(sdl, CardKind::SoundBlaster16, RunMilliseconds);
        PlayOn(sdl, CardKind::SoundBlaster16, RunMilliseconds);
    }
    const std::vector<int32_t> samples = CardSampleValues(ReadHostFile(DiskFile()), 16);
    const size_t first = FirstSound(samples), last = LastSound(samples);
    ASSERT_LT(first, last);
    const double seconds = double(last - first) / 2 / 44100;
    EXPECT_GT(seconds, 2 * RunMilliseconds / 1000.0 - 0.2) << "the device played one run's sound";
    // Between them the first run's sound fades to silence.
    size_t longestQuiet = 0;
    for (size_t i = first + 2 * 44100 / 2, quiet = 0; i < first + 2 * 44100 * 9 / 10 && i < last; ++i) {
        quiet = samples[i] == 0 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_GE(longestQuiet, 8u);
}

TEST_F(SdlAudioTest, NoDeviceGivesSoundDeviceDoesNotRespond) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    pc::Machine machine({.realTime = true, .dataDirectory = directory_.path().string()});
    host::InstallSdlAudioOutput(machine, std::make_shared<host::SdlAudioDevice>());
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartEngine({}).driverResult, 6);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("audio"), std::string::npos);
}

}  // namespace
