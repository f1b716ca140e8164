// Renders the soundtrack of a MUSIC.DAT and reports what a listener would
// check: length, peak, the level of every order, the accents on the music
// positions the show waits for, and quiet gaps.
//   music_report MUSIC.DAT [OUT.wav]
//   music_report MUSIC.DAT --tracks FROM TO   (level of each channel alone over orders FROM..TO-1)
//   music_report MUSIC.DAT --solo CHANNEL FROM TO OUT.wav   (one channel alone)
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/sound/driver_image.h"
#include "tools/music/analysis.h"
#include "tools/music/song.h"

int main(int argc, char** argv) {
    // The count includes the program name: file, flag and two orders make 5. A flag with the wrong
    // number of arguments usually ends in the usage message, but with three in all its text is
    // taken as the WAV path.
    const bool tracks = argc == 5 && std::string(argv[2]) == "--tracks";
    const bool solo = argc == 7 && std::string(argv[2]) == "--solo";
    if (argc < 2 || (argc > 3 && !tracks && !solo)) {
        std::cerr << "usage: music_report MUSIC.DAT [OUT.wav | --tracks FROM TO | --solo CHANNEL FROM TO OUT.wav]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "music_report: cannot read " << argv[1] << "\n";
        return 1;
    }
    // The empty braces are the end-of-stream iterator, so the whole file is read into memory.
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // At least one byte must follow the images; this also keeps the iterator arithmetic below
    // within the file.
    if (file.size() <= sound::ModuleOffset) {
        std::cerr << "music_report: " << argv[1] << " holds no module\n";
        return 1;
    }
    const std::vector<uint8_t> module(file.begin() + sound::ModuleOffset, file.end());
    try {
        if (solo) {
            // A number that stoi cannot read throws, which the handler below turns into a message
            // and exit code 1.
            const music::Rendering r = music::RenderOrders(module, 44100, std::stoi(argv[4]), std::stoi(argv[5]),
                                                           {std::stoi(argv[3])});
            music::WriteWav(r, argv[6]);
            return 0;
        }
        if (tracks) {
            const int from = std::stoi(argv[3]), to = std::stoi(argv[4]);
            const music::ModuleLayout layout = music::InspectModule(module);
            // The empty channel list stands for the full mix, which the single channels are
            // compared with.
            const music::Rendering all = music::RenderOrders(module, 22050, from, to, {});
            std::printf("orders %d..%d: mix %.1f dBFS rms, peak %.1f\n", from, to - 1,
                        music::RmsDb(all, 0, all.FrameCount()), music::PeakDbfs(all));
            for (int channel = 0; channel < layout.channels; ++channel) {
                // Every channel takes a rendering of its own over the same orders, at half the
                // rate of the other modes, so the time grows with the number of channels.
                const music::Rendering solo = music::RenderOrders(module, 22050, from, to, {channel});
                std::printf("  channel %2d: %6.1f dBFS rms, peak %6.1f\n", channel,
                            music::RmsDb(solo, 0, solo.FrameCount()), music::PeakDbfs(solo));
            }
            return 0;
        }
        const music::ModuleLayout layout = music::InspectModule(module);
        const music::Rendering r = music::RenderModule(module, 44100);
        std::printf("module: %zu bytes, %d channels, %zu orders, duration %.2f s (rendered %.2f s)\n",
                    module.size(), layout.channels, layout.orderPatterns.size(), layout.durationSeconds,
                    double(r.FrameCount()) / r.rate);
        std::printf("effects used: %s\n", layout.effectLetters.c_str());
        std::printf("peak %.2f dBFS, overall rms %.2f dBFS\n", music::PeakDbfs(r),
                    music::RmsDb(r, 0, r.FrameCount()));
        std::printf("order levels (rms dBFS):");
        for (int order = 0; order < int(layout.orderPatterns.size()); ++order) {
            const size_t from = r.StartOf(order, 0);
            // The last order has no successor to mark its end, so it runs to the end of the
            // rendering.
            const size_t to = order + 1 < int(layout.orderPatterns.size()) ? r.StartOf(order + 1, 0) : r.FrameCount();
            // Orders 0, 8, 16 and so on begin a new line, giving eight levels per row.
            std::printf("%s%2d:%6.1f", order % 8 ? "  " : "\n  ", order, music::RmsDb(r, from, to));
        }
        std::printf("\naccents (dB rise, 100 ms before against 60 ms after):\n");
        for (const music::SyncPosition& p : music::SyncPositions()) {
            // Order and row are converted to a frame of this rendering, so the time printed
            // includes the effect of tempo changes before it.
            const size_t at = r.StartOf(p.order, p.row);
            std::printf("  (%2d,%2d) at %7.3f s  %+5.1f dB\n", p.order, p.row, double(at) / r.rate,
                        music::AccentDb(r, at, 0.1, 0.06));
        }
        // The search stops at order 63, which is taken as the last one; the number has to change
        // with the length of the song.
        std::printf("longest stretch below -50 dBFS before the last order: %.2f s\n",
                    music::LongestQuietSeconds(r, 0, r.StartOf(63, 0), -50));
        // Reuses the rendering just measured, so the WAV holds exactly what the figures describe.
        if (argc == 3) music::WriteWav(r, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "music_report: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
