// Writes MUSIC.DAT: make_music_dat OUTPUT
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/music/music_dat.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_music_dat OUTPUT\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    try {
        // Everything is built in memory first, so an exception here leaves the disk untouched.
        const std::vector<uint8_t> bytes = music::BuildMusicDat();
        // Written beside the target and renamed, so a failed run leaves no half file.
        const std::filesystem::path partial = output.string() + ".partial";
        {
            // The inner block closes the stream before the rename, which some platforms refuse for
            // an open file.
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Buffered data may fail only when flushed, so success is judged here; on failure the
            // target keeps its old content.
            if (!out.flush()) {
                std::cerr << "make_music_dat: cannot write " << partial << "\n";
                return 1;
            }
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& e) {
        std::cerr << "make_music_dat: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
