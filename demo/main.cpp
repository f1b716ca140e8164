/*
 * Starts the program: copies the chapter table into the host's own list, then gives host::Main the
 * demo's entry point, data files, end position and chapters, and returns its result.
 */
#include "demo/chapters.h"
#include "demo/data_files.h"
#include "demo/demo_main.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
    host::Chapters chapters;
    for (const platform::ChapterName& chapter : ShowChapters()) {
        chapters.push_back({chapter.name, {chapter.order, chapter.row}, chapter.escapeEnds});
    }
    return host::Main(argc, argv, DemoMain,
                      {data_files::MusicArchive, data_files::PictureArchive, data_files::SpherePalette},
                      /*asksQuestions=*/true, sound::MusicPosition{uint8_t(ShowEnd.order), uint8_t(ShowEnd.row)},
                      chapters);
}
