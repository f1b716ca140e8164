/*
 * Hands DemoMain to the host, together with the data file names, the music position of the show's
 * end and the chapter list.
 */
#include "demo/chapters.h"
#include "demo/data_files.h"
#include "demo/demo_main.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
    return host::Main(argc, argv, DemoMain,
                      {data_files::MusicArchive, data_files::PictureArchive, data_files::SpherePalette},
                      /*asksQuestions=*/true, sound::MusicPosition{uint8_t(ShowEnd.order), uint8_t(ShowEnd.row)},
                      ShowChapters());
}
