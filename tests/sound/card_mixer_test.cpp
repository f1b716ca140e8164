// The card's mixer: the samples of a half-buffer do not depend on the pieces
// in which its frames are taken, the song's half-buffers are counted from the
// song's start, and the stream hands every frame on once, numbered.
#include <gtest/gtest.h>

#include "platform/sound/card_mixer.h"
#include "platform/sound/card_stream.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;

constexpr sound::OutputFormat Sb16 = {44100, 2, 16};
constexpr uint32_t BlockFrames = 512;
// 102477 frames: the 77 past the last full half-buffer make the song's samples end inside one, so
// a partly taken half-buffer is compared too.
constexpr size_t SongFrames = 200 * BlockFrames + 77;

// `silence` frames of silence, then the song, taken in pieces cycling
// through `pieces`.
std::vector<uint8_t> Mixed(const std::vector<uint8_t>& module, size_t silence, const std::vector<size_t>& pieces) {
    // The player is declared before the mixer that is given a reference to it, so it is destroyed
    // after the mixer.
    auto player = sound::ModulePlayer::Load(module);
    EXPECT_TRUE(player);
    sound::CardMixer mixer(Sb16, BlockFrames);
    const size_t frameBytes = Sb16.BytesPerFrame();
    std::vector<uint8_t> out((silence + SongFrames) * frameBytes);
    // With `silence` at 300 the song starts 300 frames into a half-buffer of 512. The result
    // matches a run without silence only if the song's half-buffers are counted from PlaySong and
    // not from the mixer's first frame.
    mixer.Mix(silence, out.data());
    mixer.PlaySong(*player, nullptr, 0);
    for (size_t done = 0, i = 0; done < SongFrames; ++i) {
        // The last piece is cut to what is left, so the writes end exactly at the end of `out`.
        // `pieces` must not be empty, and a list of nothing but zeros would never finish.
        const size_t frames = std::min(pieces[i % pieces.size()], SongFrames - done);
        mixer.Mix(frames, out.data() + (silence + done) * frameBytes);
        done += frames;
    }
    // The leading silence is dropped, so runs with different `silence` have the same length and
    // can be compared byte for byte.
    return std::vector<uint8_t>(out.begin() + ptrdiff_t(silence * frameBytes), out.end());
}

TEST(CardMixer, TheSongsSamplesDoNotDependOnThePiecesTakenOrWhenItStarts) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    const std::vector<uint8_t> whole = Mixed(module, 0, {BlockFrames});
    const struct {
        const char* name;
        size_t silence;
        // The uneven pieces add up to 5188 frames a cycle, which is 10 half-buffers and 68 frames,
        // so each cycle cuts the half-buffers at other places than the one before.
        std::vector<size_t> pieces;
    } cases[] = {
        {"frame by frame", 0, {1}},
        {"uneven pieces", 0, {1, 64, 3, 4096, 511, 513}},
        {"whole song at once", 0, {SongFrames}},
        {"started inside a half-buffer", 300, {37, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> mixed = Mixed(module, c.silence, c.pieces);
        ASSERT_EQ(mixed.size(), whole.size());
        EXPECT_TRUE(mixed == whole);
    }
    // Not silence.
    const std::vector<int32_t> values = CardSampleValues(whole, 16);
    // Two silent runs would also be equal, so more than a quarter of the values must lie further
    // than 2 from zero.
    EXPECT_GT(std::count_if(values.begin(), values.end(), [](int32_t v) { return std::abs(v) > 2; }),
              ptrdiff_t(values.size() / 4));
}

// Frames that pass unheard are mixed once later frames are asked for: those
// are the samples they would have been.
TEST(CardMixer, FramesHeardAfterUnheardOnesAreTheSame) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    const std::vector<uint8_t> whole = Mixed(module, 0, {BlockFrames});
    const size_t frameBytes = Sb16.BytesPerFrame();
    // One frame, exactly one half-buffer, and 25900 frames, which stop 300 frames into the 51st
    // half-buffer.
    for (const size_t unheard : {size_t(1), size_t(BlockFrames), size_t(50 * BlockFrames + 300)}) {
        SCOPED_TRACE(unheard);
        auto player = sound::ModulePlayer::Load(module);
        sound::CardMixer mixer(Sb16, BlockFrames);
        mixer.PlaySong(*player, nullptr, 0);
        // Passed in two calls, which must add up. For one unheard frame the halves are 0 and 1, so
        // a Pass of nothing is covered as well.
        mixer.Pass(unheard / 2);
        mixer.Pass(unheard - unheard / 2);
        std::vector<uint8_t> heard((SongFrames - unheard) * frameBytes);
        mixer.Mix(SongFrames - unheard, heard.data());
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), whole.begin() + ptrdiff_t(unheard * frameBytes)));
    }
}

// Half-buffers rendered ahead of their frames, up to a limit, are the ones
// rendered as the frames come; a change of the song drops those not begun.
TEST(CardMixer, HalfBuffersRenderedAheadAreTheSameAsEver) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    const std::vector<uint8_t> whole = Mixed(module, 0, {BlockFrames});
    const size_t frameBytes = Sb16.BytesPerFrame(), blockBytes = BlockFrames * frameBytes;
    const struct {
        const char* name;
        // RenderAhead takes its limit in bytes, so these are multiplied by blockBytes below. A
        // limit of 0 leaves no room for a half-buffer ahead, and the samples must still come out
        // the same.
        std::vector<size_t> limits;  // in half-buffers, one a round, cycling
        std::vector<size_t> pieces;  // frames mixed a round, cycling
        size_t restartAt;            // the song starts again after this many frames (0: never)
    } cases[] = {
        {"one ahead", {1}, {BlockFrames}, 0},
        {"up to the limit, in uneven pieces", {3}, {1, 700, 2 * BlockFrames, 5}, 0},
        {"the whole ring over and over", {4}, {3 * BlockFrames + 1}, 0},
        {"a limit below a half-buffer", {0}, {300}, 0},
        {"a larger limit than the first", {2, 9, 2}, {BlockFrames / 2, 4 * BlockFrames}, 0},
        {"the song again while some wait", {5}, {BlockFrames / 3}, 20 * BlockFrames + 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = sound::ModulePlayer::Load(module);
        sound::CardMixer mixer(Sb16, BlockFrames);
        mixer.PlaySong(*player, nullptr, 0);
        std::vector<uint8_t> heard(SongFrames * frameBytes);
        size_t done = 0, sinceStart = 0;
        bool restarted = c.restartAt == 0;
        for (size_t round = 0; sinceStart < SongFrames; ++round) {
            // Called until it reports false, so each round mixes with as much rendered ahead as
            // its limit lets in.
            while (mixer.RenderAhead(c.limits[round % c.limits.size()] * blockBytes)) {
            }
            // Tested after the rendering ahead, so half-buffers of the old song can be waiting
            // when the new one starts. They must not be heard in it.
            if (!restarted && done == c.restartAt) {
                player = sound::ModulePlayer::Load(module);
                mixer.PlaySong(*player, nullptr, 0);
                restarted = true;
                // Counting from zero again makes the new song overwrite `heard` from its
                // beginning, so what is compared at the end is the restarted song alone.
                sinceStart = 0;
                continue;
            }
            size_t frames = std::min(c.pieces[round % c.pieces.size()], SongFrames - sinceStart);
            // Stops a round exactly at the restart, which the equality test above needs. In pieces
            // of 170, 60 rounds reach frame 10200 and the next is cut to 51 to land on 10251.
            if (!restarted) frames = std::min(frames, c.restartAt - done);
            mixer.Mix(frames, heard.data() + sinceStart * frameBytes);
            done += frames;
            sinceStart += frames;
        }
        EXPECT_TRUE(heard == whole);
    }
}

TEST(CardMixer, SilenceBeforeTheSongAndFromItsStop) {
    const std::vector<uint8_t> module = ModuleBytes(MenuModule);
    auto player = sound::ModulePlayer::Load(module);
    for (const sound::OutputFormat format : {Sb16, sound::OutputFormat{22050, 2, 8}}) {
        SCOPED_TRACE(int(format.bitsPerSample));
        // 8-bit samples are unsigned with their middle at 0x80, while 16-bit ones are signed, so
        // both bytes of a silent sample are 0.
        const uint8_t silence = format.bitsPerSample == 8 ? 0x80 : 0;
        sound::CardMixer mixer(format, BlockFrames);
        std::vector<uint8_t> out(3000 * format.BytesPerFrame());
        mixer.Mix(1000, out.data());
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 1000 * format.BytesPerFrame(),
                                [&](uint8_t b) { return b == silence; }));
        // Both formats share one player, so it goes back to the song's start before the second
        // mixer plays it.
        player->Restart();
        mixer.PlaySong(*player, nullptr, 0);
        mixer.Mix(1000, out.data());
        // The song stops after 1000 frames, 24 short of the end of its second half-buffer. That
        // remainder must not be heard: the very next frame has to be silent.
        mixer.StopSong();
        mixer.Mix(1000, out.data());
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 1000 * format.BytesPerFrame(),
                                [&](uint8_t b) { return b == silence; }));
    }
}

// A listener that keeps what it hears.
struct Heard final : sound::CardListener {
    std::vector<std::pair<sound::OutputFormat, uint64_t>> starts;
    std::vector<uint64_t> frames;  // the first frame of each piece
    std::vector<uint8_t> bytes;
    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override {
        starts.emplace_back(format, startTime);
    }
    // The bytes are copied during the call, so the listener does not depend on `data` afterwards.
    void OnCardSamples(uint64_t frame, const uint8_t* data, size_t count) override {
        frames.push_back(frame);
        bytes.insert(bytes.end(), data, data + count);
    }
};

TEST(CardStream, EveryListenerHearsEachPieceWithItsFrame) {
    sound::CardStream stream;
    Heard first, late;
    // Added before Begin, this listener gets its start from Begin, with the time 1000; the 0 given
    // here does not reach it.
    stream.Add(first, 0);
    stream.Begin(Sb16, 1000);
    // 40 bytes are 10 frames of two 16-bit samples, hence the frame numbers 0, 10 and 20 below.
    const std::vector<uint8_t> piece(40, 7);
    stream.Hand(0, piece.data(), piece.size());
    // Added while the stream runs, this listener is started at once with its own time, 5000, and
    // hears from frame 10 on without the piece already handed out.
    stream.Add(late, 5000);
    stream.Hand(10, piece.data(), piece.size());
    stream.Remove(first);
    stream.Hand(20, piece.data(), piece.size());
    stream.End();
    EXPECT_EQ(first.starts, (std::vector<std::pair<sound::OutputFormat, uint64_t>>{{Sb16, 1000}}));
    EXPECT_EQ(late.starts, (std::vector<std::pair<sound::OutputFormat, uint64_t>>{{Sb16, 5000}}));
    EXPECT_EQ(first.frames, (std::vector<uint64_t>{0, 10}));
    EXPECT_EQ(late.frames, (std::vector<uint64_t>{10, 20}));
    EXPECT_EQ(late.bytes.size(), 80u);
}

}  // namespace
