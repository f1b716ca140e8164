// tarnvale_manual: writes the manual page tarnvale.6 from the same tables as
// tarnvale --help.
//
//   tarnvale_manual OUT.6 INSTALLED_DATA_FOLDER
#include <cstdio>
#include <fstream>

#include "demo/data_files.h"
#include "platform/host/cli/usage.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: tarnvale_manual OUT.6 INSTALLED_DATA_FOLDER\n", stderr);
        return 2;
    }
    const host::DataFiles files = {data_files::MusicArchive, data_files::PictureArchive, data_files::SpherePalette};
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << host::ManualPage(files, argv[2]);
    if (!out.flush()) {
        std::fprintf(stderr, "tarnvale_manual: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
