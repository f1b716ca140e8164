// --record, as a user runs it headless: the files read back with ffprobe and
// ffmpeg hold every displayed frame at its virtual time, the snapshots' pixels
// scaled, and the card's own samples; bad outputs leave no file behind.
// Skipped when ffprobe or ffmpeg is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/show/indexed_png.h"
#include "tests/show/show_run.h"

namespace {

namespace fs = std::filesystem;

// The longest frame of any mode (57.3 Hz), in seconds.
constexpr double LongestFrame = 1 / 57.3;
// The short run: the questions answered, Esc once the title has been shown.
constexpr const char* ShortRun = "--keys '4:0 Esc'";
constexpr const char* Gus = "--answers 1,1,1,1";
constexpr const char* SoundBlaster1 = "--answers 2,2,3,1";  // 8-bit mono

using show::Output;
using show::ReadFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool Installed(const std::string& program) { return !Output("command -v " + program).empty(); }

// Runs tarnvale headless on the generated data; its output goes to out.txt in `directory`.
int RunTarnvale(const std::string& arguments, const fs::path& directory) {
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --data " + TARNVALE_DATA + " " +
                                arguments + " > " + (directory / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The virtual milliseconds of the trace's frames.
std::vector<double> TraceTimes(const fs::path& trace) {
    std::vector<double> times;
    const std::vector<std::string> lines = Lines(ReadFile(trace));
    for (size_t i = 1; i < lines.size(); ++i) times.push_back(std::stod(lines[i]));
    return times;
}

// A recording at the frames' own times holds a picture once for as long as it
// is shown: a frame of the trace that shows what the one before it showed
// (the same size, pixels and DAC) lengthens that frame.
struct ShownPictures {
    std::vector<double> times;        // virtual milliseconds at which each picture appears
    std::vector<size_t> pictureOf;    // for each frame of the trace, the picture it shows
};
ShownPictures PicturesOfTrace(const fs::path& trace) {
    ShownPictures shown;
    const std::vector<std::string> lines = Lines(ReadFile(trace));
    std::string previous;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string content = lines[i].substr(lines[i].find('\t', lines[i].find('\t', lines[i].find('\t') + 1) + 1));
        if (shown.times.empty() || content != previous) shown.times.push_back(std::stod(lines[i]));
        previous = content;
        shown.pictureOf.push_back(shown.times.size() - 1);
    }
    return shown;
}

// key=value lines of ffprobe about one stream (v or a).
std::map<std::string, std::string> StreamInfo(const fs::path& file, const char* stream) {
    std::map<std::string, std::string> info;
    for (const std::string& line :
         Lines(Output("ffprobe -v error -select_streams " + std::string(stream) +
                      " -show_entries stream=codec_name,pix_fmt,width,height,sample_aspect_ratio,display_aspect_ratio,"
                      "r_frame_rate,sample_rate,channels,"
                      "duration -of default=noprint_wrappers=1 '" + file.string() + "'"))) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) info[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return info;
}

// The presentation times of the video frames, in seconds and in order.
std::vector<double> FrameTimes(const fs::path& file) {
    std::vector<double> times;
    for (const std::string& line : Lines(Output("ffprobe -v error -select_streams v -show_entries packet=pts_time "
                                                "-of csv=p=0 '" + file.string() + "'"))) {
        times.push_back(std::stod(line));
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Where the picture ends, in seconds: the end of its last frame (Matroska
// keeps each frame's duration), or the video stream's length (MP4).
double PictureEnd(const fs::path& file) {
    double end = 0;
    for (const std::string& line : Lines(Output("ffprobe -v error -select_streams v -show_entries "
                                                "packet=pts_time,duration_time:stream=duration -of csv=p=0 '" +
                                                file.string() + "'"))) {
        const auto comma = line.find(',');
        const std::string last = comma == std::string::npos ? line : line.substr(comma + 1);
        if (last == "N/A") continue;
        end = std::max(end, (comma == std::string::npos ? 0 : std::stod(line)) + std::stod(last));
    }
    return end;
}

// The file's length, as the container gives it.
double FileSeconds(const fs::path& file) {
    return std::stod(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'"));
}

// The MD5 of each decoded video frame.
std::vector<std::string> FrameHashes(const fs::path& file) {
    std::vector<std::string> hashes;
    const std::string command = "ffmpeg -v error -i '" + file.string() + "' -map 0:v -vsync passthrough -f framemd5 -";
    for (const std::string& line : Lines(Output(command))) {
        if (line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    }
    return hashes;
}

// The sound track decoded to 16-bit samples, channels interleaved.
std::vector<int16_t> Samples(const fs::path& file) {
    const std::string bytes = Output("ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Frame `index` of a video decoded as 8-bit RGB.
std::string DecodedFrame(const fs::path& file, size_t index) {
    return Output("ffmpeg -v error -i '" + file.string() + "' -vf 'select=eq(n\\," + std::to_string(index) +
                  ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

class Record : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Installed("ffprobe") || !Installed("ffmpeg")) return;
        char pattern[] = "/tmp/tarnvale-record-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        root = pattern;
        // The recordings are independent runs: made side by side.
        struct Recording {
            const char* name;
            std::string arguments;
        };
        const std::string snapshots = " --snapshot t=0.2,3:0,1:0 --snapshot-dir ";
        const std::vector<Recording> recordings = {
            {"mp4", std::string(Gus) + " " + ShortRun + " --record " + (root / "mp4/show.mp4").string() + " --trace " +
                        (root / "mp4/trace.tsv").string()},
            {"again", std::string(Gus) + " " + ShortRun + " --record " + (root / "again/show.mp4").string()},
            {"mkv", std::string(SoundBlaster1) + " " + ShortRun + " --record " +
                        (root / "mkv/show.mkv").string() + " --trace " + (root / "mkv/trace.tsv").string() +
                        " --audio-out " + (root / "mkv/card.wav").string() + snapshots + (root / "mkv").string()},
            {"fps", std::string(SoundBlaster1) + " " + ShortRun + " --record-fps 60 --record " +
                        (root / "fps/show.mkv").string()},
            // The card's sound after a landing, against the plain run's ("mkv").
            {"from", std::string(SoundBlaster1) + " --from 1:53 " + ShortRun + " --audio-out " +
                         (root / "from/card.wav").string() + " --trace " + (root / "from/trace.tsv").string()},
            {"seek", std::string(SoundBlaster1) + " --keys 't=3 PageDown; 4:0 Esc' --audio-out " +
                         (root / "seek/card.wav").string() + " --trace " + (root / "seek/trace.tsv").string()},
        };
        std::vector<std::thread> runs;
        for (const Recording& r : recordings) {
            fs::create_directories(root / r.name);
            runs.emplace_back([&, r] { exitCodes[r.name] = RunTarnvale(r.arguments, root / r.name); });
        }
        for (std::thread& run : runs) run.join();
    }
    static void TearDownTestSuite() {
        if (!root.empty()) fs::remove_all(root);
    }
    void SetUp() override {
        if (root.empty()) GTEST_SKIP() << "needs ffprobe and ffmpeg";
    }

    static fs::path root;
    static std::map<std::string, int> exitCodes;
};
fs::path Record::root;
std::map<std::string, int> Record::exitCodes;

// Off a terminal no progress is shown, but the one closing line is: the
// file, its size, the show's length and the speed, without the terminal's
// control codes.
TEST_F(Record, EndsOnEscWithExitCodeZeroAndOnlyTheClosingLineWhenNotOnATerminal) {
    for (const char* name : {"mp4", "again", "mkv", "fps"}) {
        const std::string printed = ReadFile(root / name / "out.txt");
        EXPECT_EQ(exitCodes[name], 0) << name << ": " << printed;
        const std::string path = (root / name / (std::string(name) == "mp4" || std::string(name) == "again" ? "show.mp4" : "show.mkv")).string();
        EXPECT_EQ(printed.rfind("recorded " + path + ": ", 0), 0u) << printed;
        EXPECT_NE(printed.find(" of show in "), std::string::npos) << printed;
        EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
        EXPECT_EQ(printed.find('\033'), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
    // Nothing left under a temporary name.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
        EXPECT_EQ(entry.path().string().find(".mp4."), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().string().find(".mkv."), std::string::npos) << entry.path();
    }
}

TEST_F(Record, HoldsTheCodecsTheNameAsksFor) {
    const auto mp4Video = StreamInfo(root / "mp4/show.mp4", "v");
    EXPECT_EQ(mp4Video.at("codec_name"), "h264");
    EXPECT_EQ(mp4Video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(mp4Video.at("width") + "x" + mp4Video.at("height"), "1440x1080");
    EXPECT_EQ(mp4Video.at("sample_aspect_ratio"), "1:1");
    EXPECT_EQ(StreamInfo(root / "mp4/show.mp4", "a").at("codec_name"), "aac");
    const auto mkvVideo = StreamInfo(root / "mkv/show.mkv", "v");
    EXPECT_EQ(mkvVideo.at("codec_name"), "zmbv");
    EXPECT_EQ(mkvVideo.at("pix_fmt"), "pal8");
    // The smallest frame that holds every pixel of every mode, shown at 4:3.
    EXPECT_EQ(mkvVideo.at("width") + "x" + mkvVideo.at("height"), "720x480");
    EXPECT_EQ(mkvVideo.at("sample_aspect_ratio"), "8:9");
    EXPECT_EQ(mkvVideo.at("display_aspect_ratio"), "4:3");
    EXPECT_EQ(StreamInfo(root / "mkv/show.mkv", "a").at("codec_name"), "flac");
}

// Every displayed picture, at its own time (the trace's, counted from the first).
TEST_F(Record, HasEveryPictureOfTheTraceAtItsTime) {
    struct Case {
        const char* name;
        fs::path file;
        double tolerance;  // Matroska keeps milliseconds
    };
    for (const Case& c : {Case{"mp4", root / "mp4/show.mp4", 1e-6}, Case{"mkv", root / "mkv/show.mkv", 0.0005 + 1e-9}}) {
        const std::vector<double> trace = PicturesOfTrace(root / c.name / "trace.tsv").times;
        const std::vector<double> frames = FrameTimes(c.file);
        ASSERT_GT(trace.size(), 100u) << c.name;
        ASSERT_EQ(frames.size(), trace.size()) << c.name;
        int wrong = 0;
        for (size_t k = 0; k < trace.size(); ++k) {
            const double want = (trace[k] - trace[0]) / 1000;
            if (std::abs(frames[k] - want) > c.tolerance && ++wrong < 5) {
                ADD_FAILURE() << c.name << " frame " << k << " at " << frames[k] << " s, not " << want;
            }
        }
    }
}

// The sound track lasts as long as the picture (whose last frame lasts until
// the program's end), within one frame: as the MP4 container gives its length
// (decoded AAC ends on a whole codec frame), and as many FLAC samples as that.
TEST_F(Record, SoundLastsAsLongAsThePicture) {
    const fs::path mp4 = root / "mp4/show.mp4", mkv = root / "mkv/show.mkv";
    const auto audio = StreamInfo(mkv, "a");
    const double seconds[] = {
        std::stod(StreamInfo(mp4, "a").at("duration")),
        double(Samples(mkv).size()) / std::stoi(audio.at("channels")) / std::stoi(audio.at("sample_rate")),
    };
    const double ends[] = {PictureEnd(mp4), PictureEnd(mkv)};
    for (int k = 0; k < 2; ++k) {
        ASSERT_GT(ends[k], 1.0);
        EXPECT_NEAR(seconds[k], ends[k], LongestFrame) << (k ? "mkv" : "mp4");
    }
    EXPECT_NEAR(seconds[0], std::stod(StreamInfo(mp4, "v").at("duration")), LongestFrame);
}

// The lossless track holds exactly what the card played, in its own format
// (8-bit mono for a SoundBlaster 1.0, widened to the 16 bits FLAC takes), after
// the silence from the first frame to the card's start.
TEST_F(Record, LosslessSoundIsTheCardsOwnSamples) {
    const std::string wav = ReadFile(root / "mkv/card.wav");
    ASSERT_GT(wav.size(), 44u);
    const uint32_t rate = uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16;
    ASSERT_EQ(wav[22], 1);   // mono
    ASSERT_EQ(wav[34], 8);   // bits
    const auto audio = StreamInfo(root / "mkv/show.mkv", "a");
    EXPECT_EQ(audio.at("sample_rate"), std::to_string(rate));
    EXPECT_EQ(audio.at("channels"), "1");
    const std::vector<int16_t> track = Samples(root / "mkv/show.mkv");
    const auto firstSound = [](const auto& samples, auto silence) {
        size_t i = 0;
        while (i < samples.size() && samples[i] == silence) ++i;
        return i;
    };
    const std::string card = wav.substr(44);
    const size_t cardStart = firstSound(card, char(0x80));
    const size_t trackStart = firstSound(track, int16_t(0));
    ASSERT_LT(cardStart, card.size());
    ASSERT_GE(trackStart, cardStart);
    const size_t lead = trackStart - cardStart;
    // The card starts after the questions, well after the first frame.
    EXPECT_GT(lead, rate / 20);
    const size_t overlap = std::min(card.size(), track.size() - lead);
    EXPECT_GT(overlap, card.size() - rate / 10);
    int wrong = 0;
    for (size_t i = 0; i < overlap; ++i) {
        if (track[lead + i] != int16_t((uint8_t(card[i]) - 128) * 256) && ++wrong < 5) {
            ADD_FAILURE() << "sample " << i;
        }
    }
}

// The 8-bit samples of a WAV as the 16-bit ones FLAC decodes them to.
std::vector<int16_t> EightBitSamples(const std::string& wav) {
    std::vector<int16_t> samples;
    for (size_t i = 44; i < wav.size(); ++i) samples.push_back(int16_t((uint8_t(wav[i]) - 128) * 256));
    return samples;
}

// Where, within `slack` of `expected`, the track holds `part` from `from` on
// (a quarter of a second of it); nothing when nowhere.
std::optional<long> WhereTheTrackHolds(const std::vector<int16_t>& track, long expected, const std::vector<int16_t>& part,
                                       size_t from, uint32_t rate, long slack) {
    const size_t length = std::min<size_t>(rate / 4, part.size() - from);
    for (long at = expected - slack; at <= expected + slack; ++at) {
        if (at < 0 || size_t(at) + length > track.size()) continue;
        if (std::equal(part.begin() + long(from), part.begin() + long(from + length), track.begin() + at)) return at;
    }
    return std::nullopt;
}

// The card's sound after the landing of a --from and of a seek: the WAV goes
// on from the first shown frame's own time, with the samples a run without
// either plays there (the plain run's recording, whose track starts with its
// first frame).
TEST_F(Record, AfterALandingTheSoundIsThePlainRunsFromTheFirstShownFrame) {
    const std::string plainWav = ReadFile(root / "mkv/card.wav");
    const uint32_t rate = uint8_t(plainWav[24]) | uint8_t(plainWav[25]) << 8 | uint8_t(plainWav[26]) << 16;
    const std::vector<int16_t> track = Samples(root / "mkv/show.mkv");
    const double origin = TraceTimes(root / "mkv/trace.tsv").front();
    const auto trackIndex = [&](double ms) { return long((ms - origin) / 1000 * rate); };

    // --from: the first traced frame is where the WAV begins.
    const std::vector<int16_t> from = EightBitSamples(ReadFile(root / "from/card.wav"));
    const double landing = TraceTimes(root / "from/trace.tsv").front();
    ASSERT_GT(from.size(), rate);
    EXPECT_TRUE(WhereTheTrackHolds(track, trackIndex(landing), from, 0, rate, 2)) << "at " << landing << " ms";

    // A seek: the plain run's samples up to the jump, then the landing's.
    // The plain WAV in its own recording, two seconds in, where the music plays.
    const std::vector<int16_t> plain = EightBitSamples(plainWav);
    const std::optional<long> twoSecondsIn =
        WhereTheTrackHolds(track, long(rate) * 9 / 2, plain, 2 * rate, rate, long(rate) * 5 / 2);
    ASSERT_TRUE(twoSecondsIn) << "the plain WAV is not in its recording";
    const long plainAt = *twoSecondsIn - 2 * long(rate);
    const std::vector<std::string> trace = Lines(ReadFile(root / "seek/trace.tsv"));
    const auto note = std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l[0] == '#'; });
    ASSERT_TRUE(note != trace.end() && note + 1 != trace.end());
    const double jumpedAt = std::stod(note->substr(note->rfind(" at ") + 4));
    const double landed = std::stod(*(note + 1));
    const std::vector<int16_t> seek = EightBitSamples(ReadFile(root / "seek/card.wav"));
    const size_t jump = size_t(trackIndex(jumpedAt) - plainAt);
    ASSERT_GT(seek.size(), jump + rate);
    EXPECT_TRUE(std::equal(seek.begin(), seek.begin() + long(jump) - 1, plain.begin()));
    bool joined = false;
    for (long cut = -1; cut <= 1 && !joined; ++cut) {
        joined = WhereTheTrackHolds(track, trackIndex(landed), seek, size_t(long(jump) + cut), rate, 2).has_value();
    }
    EXPECT_TRUE(joined) << "the sound after the landing at " << landed << " ms";
}

// A frame of the lossless recording at a snapshot's moment is the snapshot
// scaled, pixel for pixel, each output pixel showing the source pixel under
// its centre: in text mode, in the planar 360x480 mode and in mode 13h.
TEST_F(Record, LosslessFrameIsTheSnapshotScaled) {
    const std::vector<double> trace = TraceTimes(root / "mkv/trace.tsv");
    const ShownPictures shown = PicturesOfTrace(root / "mkv/trace.tsv");
    const std::vector<std::string> rows = Lines(ReadFile(root / "mkv/snapshots.tsv"));
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::pair<int, int>> modes;
    for (size_t k = 1; k < rows.size(); ++k) {
        std::istringstream row(rows[k]);
        std::string number, when, ms;
        std::getline(row, number, '\t');
        std::getline(row, when, '\t');
        std::getline(row, ms, '\t');
        const auto at = std::find(trace.begin(), trace.end(), std::stod(ms));
        ASSERT_NE(at, trace.end()) << when;
        IndexedPng snapshot;
        ASSERT_TRUE(ReadIndexedPng((root / "mkv" / ("snap-" + number + ".png")).string(), snapshot));
        modes.insert({int(snapshot.width), int(snapshot.height)});
        const std::string frame = DecodedFrame(root / "mkv/show.mkv", shown.pictureOf[size_t(at - trace.begin())]);
        constexpr int Width = 720, Height = 480;
        ASSERT_EQ(frame.size(), size_t(Width) * Height * 3) << when;
        int wrong = 0;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const int sx = int(std::floor((x + 0.5) * snapshot.width / Width));
                const int sy = int(std::floor((y + 0.5) * snapshot.height / Height));
                const uint8_t index = snapshot.indices[size_t(sy) * snapshot.width + sx];
                for (int c = 0; c < 3; ++c) {
                    if (uint8_t(frame[(size_t(y) * Width + x) * 3 + c]) != snapshot.palette[index * 3u + c] &&
                        ++wrong < 5) {
                        ADD_FAILURE() << when << ": pixel " << x << "," << y;
                    }
                }
            }
        }
    }
    EXPECT_EQ(modes.size(), 3u);
}

// --record-fps 60: a constant rate, each frame the one on screen at its instant.
TEST_F(Record, ConstantRateShowsTheFrameOnScreenAtEachInstant) {
    const fs::path file = root / "fps/show.mkv";
    EXPECT_EQ(StreamInfo(file, "v").at("r_frame_rate"), "60/1");
    const std::vector<double> times = FrameTimes(file);
    const std::vector<std::string> constant = FrameHashes(file);
    // The same run at its own frame times; the fps run has the same trace.
    const std::vector<double> trace = TraceTimes(root / "mkv/trace.tsv");
    const ShownPictures shown = PicturesOfTrace(root / "mkv/trace.tsv");
    const std::vector<std::string> own = FrameHashes(root / "mkv/show.mkv");
    ASSERT_EQ(own.size(), shown.times.size());
    ASSERT_EQ(times.size(), constant.size());
    const double length = (trace.back() - trace.front()) / 1000;
    EXPECT_GE(double(constant.size()), length * 60);
    EXPECT_LE(double(constant.size()), length * 60 + 2);
    size_t onScreen = 0;
    int wrong = 0;
    for (size_t k = 0; k < constant.size(); ++k) {
        EXPECT_NEAR(times[k], double(k) / 60, 0.0005) << k;
        const double instant = trace.front() + double(k) * 1000 / 60;
        while (onScreen + 1 < trace.size() && trace[onScreen + 1] <= instant + 1e-6) ++onScreen;
        // The trace keeps microseconds: a frame within one of the instant may fall on either side.
        const bool either = onScreen > 0 && std::abs(trace[onScreen] - instant) <= 0.001;
        const bool right = constant[k] == own[shown.pictureOf[onScreen]] ||
                           (either && constant[k] == own[shown.pictureOf[onScreen - 1]]);
        if (!right && ++wrong < 5) ADD_FAILURE() << "frame " << k;
    }
}

TEST_F(Record, TheSameRecordingTwiceDecodesToTheSameFrames) {
    const std::vector<std::string> first = FrameHashes(root / "mp4/show.mp4");
    ASSERT_GT(first.size(), 100u);
    EXPECT_EQ(first, FrameHashes(root / "again/show.mp4"));
    EXPECT_EQ(Samples(root / "mp4/show.mp4"), Samples(root / "again/show.mp4"));
}

// --- Outputs that cannot be written ---------------------------------------------

class RecordOutput : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnvale-record-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Printed() const { return Lines(ReadFile(folder / "out.txt")); }

    fs::path folder;
};

TEST_F(RecordOutput, ANameOfNoKnownContainerIsRefusedAtOnce) {
    EXPECT_EQ(RunTarnvale("--record " + (folder / "show.avi").string(), folder), 2);
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_NE(Printed()[0].find(".mp4 or .mkv"), std::string::npos) << Printed()[0];
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(RecordOutput, AnUnwritablePathFailsWithOneLineAndNoFile) {
    std::ofstream(folder / "plain") << "a file";
    fs::create_directory(folder / "taken.mkv");
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {folder / "missing" / "show.mp4", "No such file or directory"},
        {folder / "plain" / "show.mkv", "Not a directory"},
        {folder / "taken.mkv", "Is a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunTarnvale(std::string(Gus) + " --record " + c.path.string(), folder), 1) << c.path;
        ASSERT_EQ(Printed().size(), 1u) << c.path;
        EXPECT_NE(Printed()[0].find("cannot write '" + c.path.string() + "': " + c.reason), std::string::npos)
            << Printed()[0];
        EXPECT_EQ(Entries(), (std::vector<std::string>{"out.txt", "plain", "taken.mkv"})) << c.path;
        EXPECT_TRUE(fs::is_directory(folder / "taken.mkv"));
    }
}

// A full disk: a device like /dev/full, made in the test's own folder, is
// written in place, never replaced; the run stops with one line and code 1.
TEST_F(RecordOutput, AFullDiskFailsWithOneLineAndLeavesTheDeviceAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device needs root";
    for (const char* name : {"full.mp4", "full.mkv"}) {
        const fs::path device = folder / name;
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        EXPECT_EQ(RunTarnvale(std::string(Gus) + " " + ShortRun + " --record " + device.string(), folder), 1) << name;
        ASSERT_EQ(Printed().size(), 1u) << ReadFile(folder / "out.txt");
        EXPECT_EQ(Printed()[0], "tarnvale: cannot write '" + device.string() + "': No space left on device");
        struct stat status {};
        ASSERT_EQ(::stat(device.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << name;
        fs::remove(device);
        EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
    }
}

// --from starts every output at its moment: the trace's first frame, the
// video's and the WAV's first sample are one moment, so that the three last
// as long as each other (the bug this guards against: the WAV from power-on).
TEST_F(RecordOutput, FromStartsTheTraceTheVideoAndTheSoundAtTheMoment) {
    if (!Installed("ffprobe")) GTEST_SKIP() << "needs ffprobe";
    ASSERT_EQ(RunTarnvale(std::string(Gus) + " --from 20:0 --keys '22:0 Esc' --record-size 320x240 --record " +
                              (folder / "show.mkv").string() + " --audio-out " + (folder / "card.wav").string() +
                              " --trace " + (folder / "trace.tsv").string(),
                          folder),
              0)
        << ReadFile(folder / "out.txt");
    const std::vector<std::string> trace = Lines(ReadFile(folder / "trace.tsv"));
    ASSERT_GT(trace.size(), 100u);
    EXPECT_NE(trace[1].find("\t20\t0\t320\t200\t"), std::string::npos) << trace[1];
    const std::vector<double> times = TraceTimes(folder / "trace.tsv");
    const double traced = (times.back() - times.front()) / 1000;
    const std::string wav = ReadFile(folder / "card.wav");
    ASSERT_GT(wav.size(), 44u);
    // The Gravis Ultrasound plays 16-bit stereo at 617400 / voices Hz; FLAC keeps the rate.
    const uint32_t rate = uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16;
    const double wavSeconds = double(wav.size() - 44) / (4.0 * rate);
    const double videoSeconds = double(Samples(folder / "show.mkv").size()) / (2.0 * rate);  // its sound track
    EXPECT_EQ(FrameTimes(folder / "show.mkv").size(), PicturesOfTrace(folder / "trace.tsv").times.size());
    // The card stops a few frames after the trace's last (the fade's end);
    // the video ends a frame after it.
    EXPECT_NEAR(wavSeconds, traced, 0.1);
    EXPECT_NEAR(videoSeconds, traced, 0.1);
    // Both begin at the first frame: the sound track holds the WAV's samples
    // from its start (the card's own, FLAC keeps them).
    const std::vector<int16_t> track = Samples(folder / "show.mkv");
    std::vector<int16_t> card((wav.size() - 44) / 2);
    std::memcpy(card.data(), wav.data() + 44, card.size() * 2);
    EXPECT_TRUE(WhereTheTrackHolds(track, 2, card, 0, rate * 2, 2)) << "the WAV is not the track's beginning";
}

// The lossless file keeps the DAC indices where its frame holds the mode's
// pixels alone, and RGB where the frame also holds borders or the CRT look.
TEST_F(RecordOutput, TheLosslessCodecFollowsWhatTheFrameHolds) {
    if (!Installed("ffprobe")) GTEST_SKIP() << "needs ffprobe";
    struct Case {
        const char* options;
        const char* codec;
        const char* pixels;
        const char* size;
    };
    const Case cases[] = {
        {" --record-size 1440x1080", "zmbv", "pal8", "1440x1080"},
        {" --record-size 640x400", "ffv1", "bgr0", "640x400"},
        {" --crt", "ffv1", "bgr0", "720x480"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const fs::path file = folder / ("show" + std::to_string(k++) + ".mkv");
        ASSERT_EQ(RunTarnvale(std::string(Gus) + " --from 20:0 --keys '20:4 Esc' --record " + file.string() + c.options,
                              folder),
                  0)
            << c.options << ": " << ReadFile(folder / "out.txt");
        const auto video = StreamInfo(file, "v");
        EXPECT_EQ(video.at("codec_name"), c.codec) << c.options;
        EXPECT_EQ(video.at("pix_fmt"), c.pixels) << c.options;
        EXPECT_EQ(video.at("width") + "x" + video.at("height"), c.size) << c.options;
    }
}

// A scripted seek goes on in the same video and WAV: from the landing moment
// on they are a --from recording of that moment, the video's time going on
// from the jump, and the WAV is the run's sound up to the jump followed by the
// --from run's. Near the end of the opening sequence, Page Down at 11.6 s
// lands on the title picture (12.27 s into the show).
TEST_F(RecordOutput, ASeekGoesOnFromTheLandingMomentInTheVideoAndTheWav) {
    if (!Installed("ffprobe") || !Installed("ffmpeg")) GTEST_SKIP() << "needs ffprobe and ffmpeg";
    const std::string end = " --keys '2:10 Esc' --record-size 320x240";
    auto outputs = [&](const char* name) {
        fs::create_directory(folder / name);
        return " --record " + (folder / name / "show.mkv").string() + " --audio-out " +
               (folder / name / "card.wav").string() + " --trace " + (folder / name / "trace.tsv").string();
    };
    const double start = 11, jump = 11.6;
    ASSERT_EQ(RunTarnvale(std::string(Gus) + " --machine isa --from t=11 --keys 't=11.6 PageDown'" + end +
                              outputs("seek"),
                          folder),
              0)
        << ReadFile(folder / "out.txt");
    // The trace's first frame after the note of the seek: the landing moment.
    const std::vector<std::string> trace = Lines(ReadFile(folder / "seek/trace.tsv"));
    const auto note = std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l[0] == '#'; });
    ASSERT_TRUE(note != trace.end() && note + 1 != trace.end());
    const std::string landing = *(note + 1);
    ASSERT_NE(landing.find("\t320\t200\t"), std::string::npos) << landing;
    ASSERT_EQ(RunTarnvale(std::string(Gus) + " --machine isa --from t=" + std::to_string(std::stod(landing) / 1000) +
                              end + outputs("from"),
                          folder),
              0)
        << ReadFile(folder / "out.txt");
    ASSERT_EQ(Lines(ReadFile(folder / "from/trace.tsv"))[1], landing);

    const std::vector<std::string> seekFrames = FrameHashes(folder / "seek/show.mkv");
    const std::vector<std::string> fromFrames = FrameHashes(folder / "from/show.mkv");
    ASSERT_GT(fromFrames.size(), 10u);
    ASSERT_GT(seekFrames.size(), fromFrames.size());
    const size_t landed = seekFrames.size() - fromFrames.size();
    EXPECT_TRUE(std::equal(fromFrames.begin(), fromFrames.end(), seekFrames.begin() + std::ptrdiff_t(landed)));
    const double firstShown = std::stod(trace[1]) / 1000;
    const std::vector<double> seekTimes = FrameTimes(folder / "seek/show.mkv");
    const std::vector<double> fromTimes = FrameTimes(folder / "from/show.mkv");
    ASSERT_EQ(seekTimes.size(), seekFrames.size());
    EXPECT_NEAR(seekTimes[landed], jump - firstShown, 0.002);
    EXPECT_NEAR(seekTimes.back() - seekTimes[landed], fromTimes.back(), 0.002);
    // The shown time: up to the jump, then the --from run's.
    EXPECT_NEAR(FileSeconds(folder / "seek/show.mkv"), jump - firstShown + FileSeconds(folder / "from/show.mkv"), 0.002);
    EXPECT_GT(jump - firstShown, jump - start - LongestFrame);

    const std::string seekWav = ReadFile(folder / "seek/card.wav"), fromWav = ReadFile(folder / "from/card.wav");
    ASSERT_GT(fromWav.size(), 44u);
    ASSERT_GT(seekWav.size(), fromWav.size());
    EXPECT_EQ(seekWav.substr(0, 44 - 8).substr(20), fromWav.substr(0, 44 - 8).substr(20));  // the same format
    const size_t before = seekWav.size() - fromWav.size();  // the sound up to the jump
    EXPECT_TRUE(seekWav.compare(44 + before, std::string::npos, fromWav, 44, std::string::npos) == 0);
    // Up to the jump, the run without the seek.
    ASSERT_EQ(RunTarnvale(std::string(Gus) + " --machine isa --from t=11" + end + outputs("plain"), folder), 0);
    const std::string plainWav = ReadFile(folder / "plain/card.wav");
    ASSERT_GT(plainWav.size(), 44 + before);
    EXPECT_TRUE(seekWav.compare(44, before, plainWav, 44, before) == 0);
    const uint32_t rate = uint8_t(seekWav[24]) | uint8_t(seekWav[25]) << 8 | uint8_t(seekWav[26]) << 16;
    // Up to the jump from the first frame shown, within two of the card's frames.
    EXPECT_NEAR(double(before) / 4.0, (jump - firstShown) * rate, 2.0);
    EXPECT_GT(jump - firstShown, jump - start - LongestFrame);
    // The recording's sound from the jump on is the --from recording's.
    const std::vector<int16_t> seekTrack = Samples(folder / "seek/show.mkv");
    const std::vector<int16_t> fromTrack = Samples(folder / "from/show.mkv");
    // (A track's first frame may fall before the card's first sample: compared from a few frames in.)
    const long atJump = 2 * long((jump - firstShown) * rate), in = 16;
    EXPECT_TRUE(WhereTheTrackHolds(seekTrack, atJump + in, fromTrack, size_t(in), rate * 2, 4))
        << "the recording's sound after the jump is not the --from recording's";
}

// On a terminal a headless recording shows how far it has come.
TEST_F(RecordOutput, ShowsProgressOnATerminal) {
    if (!Installed("script")) GTEST_SKIP() << "needs script";
    fs::create_directory(folder / "empty");
    // Without MUSIC.DAT the program ends right after the questions.
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --data " + (folder / "empty").string() +
                                " " + Gus + " --record " + (folder / "show.mkv").string();
    const std::string shown = Output("script -qec \"" + command + "\" /dev/null");
    EXPECT_NE(shown.find("recording: "), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_regular_file(folder / "show.mkv"));
    // One closing line stays: the file, its size, the show's length, the speed.
    EXPECT_NE(shown.find("recorded " + (folder / "show.mkv").string() + ": "), std::string::npos) << shown;
    EXPECT_NE(shown.find("× real time)"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n') << shown;
}

}  // namespace
