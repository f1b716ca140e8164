// Parts of the recorder: the file under the muxer, which seeks back over what
// it wrote (the indexes written last), the runs of key frames coded side by
// side, and the length the progress counts to.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <algorithm>
#include <set>
#include <fstream>
#include <iterator>

#include "platform/host/outputs/record/key_frame_runs.h"
#include "platform/host/outputs/record/recording_muxer.h"
#include "platform/host/outputs/record/recording_progress.h"
#include "platform/host/outputs/record/video_file.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using host::VideoFile;
using tarnvale_test::ScratchDirectory;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A default-constructed directory_iterator is the end mark, so the distance is the number of
// entries. A temporary file left beside the finished one counts too, which is what the callers
// look for.
size_t EntriesIn(const fs::path& directory) {
    return size_t(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// avio_write may only fill the context's buffer. The bytes are sure to be handed on after a flush
// or a seek, so a caller that asks for the size flushes first.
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
    // In "over the end", WXYZ written at 2 replaces cd and then adds two bytes, which makes six.
    // In "back and on again", the seek to 6 goes exactly to the end, the furthest position these
    // steps use.
    const Case cases[] = {
        {"appended", {{-1, "abcd"}, {-1, "ef"}}, "abcdef"},
        {"a header rewritten", {{-1, "abcdef"}, {0, "XY"}}, "XYcdef"},
        {"over the end", {{-1, "abcd"}, {2, "WXYZ"}}, "abWXYZ"},
        {"back and on again", {{-1, "abcdef"}, {2, "X"}, {6, "gh"}}, "abXdefgh"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that the count of one entry below is not disturbed by
        // the file of the case before.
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
        // All steps are written by now, yet the name must not exist before Commit.
        EXPECT_FALSE(fs::exists(path)) << c.name;
        EXPECT_EQ(file->Commit(), "") << c.name;
        EXPECT_EQ(ReadFile(path), c.file) << c.name;
        // The size is the length of the file, not the sum of the writes: "a header rewritten" puts
        // 6 + 2 bytes and ends with 6.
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
    // Hands the four bytes on from the buffer, so that the seek and the size below are both
    // measured against what was written.
    avio_flush(file->io());
    EXPECT_LT(avio_seek(file->io(), 10, SEEK_SET), 0);
    EXPECT_EQ(avio_size(file->io()), 4);
    file->Discard();
    EXPECT_EQ(EntriesIn(scratch.path()), 0u);
}

// A 16x8 frame of DAC indices: a pattern that moves with `k`, and a DAC that turns.
constexpr int TestWidth = 64, TestHeight = 32;

// How a test frame looks.
enum class Look {
    Still,     // the same noise, one pixel of it the frame's own
    Rows,      // every row the same noise, or each row one value: after a
    Columns,   //   frame of another look, far smaller on its own than as the change
    Brighter,  // the still noise, every pixel k steps up: smaller as the change
};

// Frame k of a test picture.
std::shared_ptr<const pc::DisplayFrame> TestFrame(int k, Look look) {
    auto frame = std::make_shared<pc::DisplayFrame>();
    frame->kind = pc::DisplayFrame::Kind::Graphics;
    frame->width = TestWidth;
    frame->height = TestHeight;
    uint32_t seed = look == Look::Still || look == Look::Brighter ? 1 : uint32_t(k) + 1;
    const auto noise = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    std::vector<uint8_t> row(TestWidth);
    for (uint8_t& value : row) value = noise();
    for (int y = 0; y < TestHeight; ++y) {
        const uint8_t rowValue = noise();
        for (int x = 0; x < TestWidth; ++x) {
            switch (look) {
                case Look::Rows: frame->pixels.push_back(row[size_t(x)]); break;
                case Look::Columns: frame->pixels.push_back(rowValue); break;
                case Look::Still: frame->pixels.push_back(noise()); break;
                case Look::Brighter: frame->pixels.push_back(uint8_t(noise() + k)); break;
            }
        }
    }
    if (look == Look::Still) frame->pixels[size_t(k)] = uint8_t(200 + k);
    for (size_t i = 0; i < frame->dac.size(); ++i) frame->dac[i] = uint8_t((i + size_t(k)) % 64);
    return frame;
}

// The time and the key flag are those of the packet; the indices and the palette come from the
// decoded picture.
struct DecodedFrame {
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    int64_t pts;
    bool key;
};

// Every frame of the file's video stream, as the decoder gives it.
std::vector<DecodedFrame> DecodeAll(const fs::path& file) {
    std::vector<DecodedFrame> frames;
    AVFormatContext* format = nullptr;
    // A file that does not open gives an empty list, which the caller's check on the number of
    // frames then reports.
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(format, nullptr);
    // Stream 0 is the video: the test adds no other stream.
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoder, parameters);
    avcodec_open2(decoder, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // The flag and the time are copied out first, because av_packet_unref resets the packet's
        // fields.
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        const int64_t pts = packet->pts;
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder, picture) >= 0) {
            DecodedFrame frame{{}, {}, pts, key};
            // Rows are copied one at a time since linesize may be larger than the width; the
            // padding must not get into the indices.
            for (int y = 0; y < picture->height; ++y) {
                const uint8_t* row = picture->data[0] + y * picture->linesize[0];
                frame.indices.insert(frame.indices.end(), row, row + picture->width);
            }
            // For PAL8 pictures, data[1] holds 256 palette entries of 32 bits each, alpha in the
            // top byte and then red, green and blue.
            const auto* palette = reinterpret_cast<const uint32_t*>(picture->data[1]);
            frame.palette.assign(palette, palette + 256);
            frames.push_back(std::move(frame));
        }
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frames;
}

// Runs coded on several threads reach the file in the frames' order, each
// beginning with a key frame, each frame with its time and its pixels; a
// frame sent again (the same object) is the same picture. A frame that
// changes most pixels from the one before begins a run of such frames, coded
// the smaller way: 11-13 a key frame each, 17-18 as changes. (Matroska keeps
// the lengths of frames in their times.)
TEST(KeyFrameRuns, CodeRunsSideBySideIntoOneStreamInOrder) {
    ScratchDirectory scratch{"tarnvale-key-frame-runs"};
    const fs::path path = scratch.path() / "runs.mkv";
    std::string error;
    auto muxer = host::Muxer::Open(path.string(), host::RecordContainer::Mkv, error);
    ASSERT_TRUE(muxer) << error;
    const auto open = [](std::string& failure) -> AVCodecContext* {
        AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_ZMBV));
        codec->width = TestWidth;
        codec->height = TestHeight;
        codec->pix_fmt = AV_PIX_FMT_PAL8;
        codec->time_base = {1, 1000};
        codec->gop_size = codec->keyint_min = 1000;
        if (avcodec_open2(codec, nullptr, nullptr) < 0) {
            failure = "cannot open";
            avcodec_free_context(&codec);
        }
        return codec;
    };
    AVCodecContext* streamEncoder = open(error);
    ASSERT_TRUE(streamEncoder) << error;
    AVStream* stream = muxer->AddStream(*streamEncoder);
    ASSERT_TRUE(stream && muxer->WriteHeader());
    const auto draw = [](const pc::DisplayFrame& frame, AVFrame* picture) {
        for (int y = 0; y < frame.height; ++y) {
            std::copy_n(frame.pixels.begin() + y * frame.width, frame.width, picture->data[0] + y * picture->linesize[0]);
        }
        auto* palette = reinterpret_cast<uint32_t*>(picture->data[1]);
        for (size_t i = 0; i < 256; ++i) {
            palette[i] = 0xFF000000u | uint32_t(frame.dac[i * 3]) << 16 | uint32_t(frame.dac[i * 3 + 1]) << 8 |
                         frame.dac[i * 3 + 2];
        }
    };
    constexpr int Frames = 23, RunLength = 4;
    std::vector<std::shared_ptr<const pc::DisplayFrame>> sent;
    {
        host::KeyFrameRuns runs(*muxer, *streamEncoder, stream, open, draw, RunLength, 3);
        for (int k = 0; k < Frames; ++k) {
            const Look look = k == 11 || k == 13 ? Look::Rows
                              : k == 12          ? Look::Columns
                              : k == 17 || k == 18 ? Look::Brighter
                                                   : Look::Still;
            sent.push_back(k % 5 == 4 ? sent.back() : TestFrame(k, look));
            ASSERT_TRUE(runs.Encode(sent.back(), 10 * k, 10 + k % 3)) << runs.error();
        }
        ASSERT_TRUE(runs.Drain()) << runs.error();
    }
    ASSERT_TRUE(muxer->Finish()) << muxer->error();
    avcodec_free_context(&streamEncoder);

    const std::vector<DecodedFrame> frames = DecodeAll(path);
    ASSERT_EQ(frames.size(), size_t(Frames));
    // Runs: 0-3, 4-7, 8-10 | 11-13 | 14 (13 again) | 15 (from Rows back to
    // the still noise) | 16 | 17-18 | 19 (18 again) | 20 (back again) | 21-22.
    const std::set<int> keys = {0, 4, 8, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21};
    for (int k = 0; k < Frames; ++k) {
        const DecodedFrame& frame = frames[size_t(k)];
        EXPECT_EQ(frame.key, keys.count(k) == 1) << k;
        EXPECT_EQ(frame.pts, 10 * k) << k;
        EXPECT_EQ(frame.indices, sent[size_t(k)]->pixels) << k;
        EXPECT_EQ(frame.palette[5] & 0xFFFFFFu, uint32_t(sent[size_t(k)]->dac[15]) << 16 |
                                                     uint32_t(sent[size_t(k)]->dac[16]) << 8 | sent[size_t(k)]->dac[17])
            << k;
    }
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
    // Order 3 starts at 18 seconds. Order 9 has no entry among the four starts, so the full 384
    // seconds count.
    const Case cases[] = {
        {sound::MusicPosition{3, 0}, 18},
        {std::nullopt, 384},
        {sound::MusicPosition{9, 0}, 384},  // past the order list
    };
    for (const Case& c : cases) EXPECT_EQ(host::ShowSeconds(song, c.showEnd), c.seconds);
    // With no order starts at all, even order 3 is past the list and the song's length is used.
    song.orderStartSeconds.clear();
    EXPECT_EQ(host::ShowSeconds(song, sound::MusicPosition{3, 0}), 384);
}

}  // namespace
