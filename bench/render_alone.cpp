// render_alone: libopenmpt alone rendering the show's module as a card plays
// it (the card's rate, channels and interpolation, in its half-buffer pieces,
// float samples), for scripts/measure_sound.py to set beside the show.
//
//   render_alone MUSIC.DAT CARD card|modern [REPEAT]
//
// CARD is the menu's item: 1 Gravis Ultrasound, 2 SoundBlaster 1.0, 3 2.0,
// 4 Pro, 5 16. Prints one line: rate, channels, filter length, piece frames,
// the song's seconds and the best wall and CPU seconds of REPEAT renders.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "platform/sound/card_output.h"
#include "platform/sound/driver_image_io.h"

namespace {

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Render {
    double songSeconds, wall, cpu;
};

Render RenderOnce(const std::vector<uint8_t>& module, const sound::OutputFormat& format, int filter,
                  size_t pieceFrames) {
    std::ostringstream log;
    openmpt::module song(module, log, std::map<std::string, std::string>{{"play.at_end", "stop"}});
    song.set_repeat_count(0);
    song.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, filter);
    std::vector<float> samples(pieceFrames * format.channels);
    const int32_t rate = int32_t(format.rateHz);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    for (;;) {
        const size_t got = format.channels == 1 ? song.read(rate, pieceFrames, samples.data())
                                                : song.read_interleaved_stereo(rate, pieceFrames, samples.data());
        frames += got;
        if (got < pieceFrames) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(frames) / format.rateHz, wall, ThreadSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
    const int card = argc >= 4 ? std::atoi(argv[2]) : 0;
    const std::string mixing = argc >= 4 ? argv[3] : "";
    const int repeat = argc >= 5 ? std::atoi(argv[4]) : 1;
    if (argc < 4 || argc > 5 || card < 1 || card > 5 || (mixing != "card" && mixing != "modern") || repeat < 1) {
        std::fputs("usage: render_alone MUSIC.DAT CARD(1-5) card|modern [REPEAT]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    if (!in.eof() && !in.good()) {
        std::fprintf(stderr, "render_alone: cannot read %s\n", argv[1]);
        return 1;
    }
    if (data.size() <= sound::ModuleOffset) {
        std::fprintf(stderr, "render_alone: %s holds no module\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> module(data.begin() + sound::ModuleOffset, data.end());
    try {
        // As the show starts the mixer: MixRate 45, a 4096-byte buffer, one voice a channel.
        const auto kind = sound::CardKind(card);
        std::ostringstream log;
        const openmpt::module probe(module, log);
        const sound::OutputFormat format = sound::CardOutputFormat(
            sound::HeaderForCard(sound::CapabilitiesOf(kind), 0), 45, uint16_t(probe.get_num_channels()));
        const size_t pieceFrames = sound::MixBufferBytes(4096) / 2 / format.BytesPerFrame();
        const int filter = mixing == "modern" ? sound::ModernInterpolation : sound::CardInterpolation(kind);
        Render best{0, 1e9, 1e9};
        for (int i = 0; i < repeat; ++i) {
            const Render render = RenderOnce(module, format, filter, pieceFrames);
            if (render.wall < best.wall) best = render;
        }
        std::printf("%u %u %d %zu %.3f %.4f %.4f\n", format.rateHz, unsigned(format.channels), filter, pieceFrames,
                    best.songSeconds, best.wall, best.cpu);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render_alone: %s\n", error.what());
        return 1;
    }
    return 0;
}
