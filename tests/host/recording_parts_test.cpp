// Parts of the recorder that need no encoder: the file under the muxer, which
// seeks back over what it wrote (the indexes written last), and the length
// the progress counts to.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/host/recording_progress.h"
#include "platform/host/video_file.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using host::VideoFile;
using tarnvale_test::ScratchDirectory;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t EntriesIn(const fs::path& directory) {
    return size_t(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

void Put(AVIOContext* io, const std::string& bytes) {
    avio_write(io, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

// Writes go where the muxer has sought to: over what is there, then on past the end.
TEST(VideoFile, WritesWhereTheMuxerSeeksAndGetsItsNameWhenCommitted) {
    struct Step {
        int64_t seekTo;  // -1: write on where the last write ended
        const char* bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* file;
    };
    const Case cases[] = {
        {"appended", {{-1, "abcd"}, {-1, "ef"}}, "abcdef"},
        {"a header rewritten", {{-1, "abcdef"}, {0, "XY"}}, "XYcdef"},
        {"over the end", {{-1, "abcd"}, {2, "WXYZ"}}, "abWXYZ"},
        {"back and on again", {{-1, "abcdef"}, {2, "X"}, {6, "gh"}}, "abXdefgh"},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch{"tarnvale-video-file"};
        std::string error;
        const fs::path path = scratch.path() / "show.mkv";
        auto file = VideoFile::Open(path.string(), error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->seekable());
        for (const Step& step : c.steps) {
            if (step.seekTo >= 0) {
                ASSERT_EQ(avio_seek(file->io(), step.seekTo, SEEK_SET), step.seekTo) << c.name;
            }
            Put(file->io(), step.bytes);
        }
        EXPECT_FALSE(fs::exists(path)) << c.name;
        EXPECT_EQ(file->Commit(), "") << c.name;
        EXPECT_EQ(ReadFile(path), c.file) << c.name;
        EXPECT_EQ(file->size(), std::string(c.file).size()) << c.name;
        EXPECT_EQ(EntriesIn(scratch.path()), 1u) << c.name;
    }
}

TEST(VideoFile, CannotSeekPastWhatItWroteAndLeavesNothingWhenDiscarded) {
    ScratchDirectory scratch{"tarnvale-video-file"};
    std::string error;
    auto file = VideoFile::Open((scratch.path() / "show.mp4").string(), error);
    ASSERT_TRUE(file) << error;
    Put(file->io(), "abcd");
    avio_flush(file->io());
    EXPECT_LT(avio_seek(file->io(), 10, SEEK_SET), 0);
    EXPECT_EQ(avio_size(file->io()), 4);
    file->Discard();
    EXPECT_EQ(EntriesIn(scratch.path()), 0u);
}

// The progress counts to the start of the order at which the show ends, or
// to the song's end when that is not known.
TEST(RecordingProgress, CountsToTheShowsEnd) {
    sound::SongTiming song;
    song.started = true;
    song.durationSeconds = 384;
    song.orderStartSeconds = {0, 6, 12, 18};
    struct Case {
        std::optional<sound::MusicPosition> showEnd;
        double seconds;
    };
    const Case cases[] = {
        {sound::MusicPosition{3, 0}, 18},
        {std::nullopt, 384},
        {sound::MusicPosition{9, 0}, 384},  // past the order list
    };
    for (const Case& c : cases) EXPECT_EQ(host::ShowSeconds(song, c.showEnd), c.seconds);
    song.orderStartSeconds.clear();
    EXPECT_EQ(host::ShowSeconds(song, sound::MusicPosition{3, 0}), 384);
}

}  // namespace
