// The card's sound of one run for an output that follows the session: from
// the landing frame's own time, though the landing is seen after the card has
// played past it, up to the jump, at the viewer's times.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/outputs/card_span.h"

namespace {

constexpr uint64_t Second = 1'000'000'000, Millisecond = 1'000'000;
// A thousand frames a second: frame k of a session started at 1 s is at 1 s + k ms.
const sound::OutputFormat Card{1000, 1, 8};
constexpr uint64_t CardStart = Second;

// What the output heard: its start time, and each frame's number (its byte).
struct Heard final : sound::CardListener {
    std::optional<uint64_t> start;
    std::vector<uint64_t> frames;
    void OnCardStart(const sound::OutputFormat&, uint64_t startTime) override { start = startTime; }
    void OnCardSamples(uint64_t frame, const uint8_t*, size_t count) override {
        for (size_t i = 0; i < count; ++i) frames.push_back(frame + i);
    }
};

// Pieces of 100 frames (the card's half-buffers), frames `from` to `to`.
void Play(host::CardSpan& span, uint64_t from, uint64_t to) {
    std::vector<uint8_t> piece(100);
    for (uint64_t frame = from; frame < to; frame += 100) span.OnCardSamples(frame, piece.data(), piece.size());
}

TEST(CardSpan, PassesOnFromTheLandingFramesOwnTimeWhateverWasHeardBefore) {
    struct Case {
        const char* what;
        uint64_t heardBeforeLanding;  // frames the card played before the landing was seen
        uint64_t landing;
        std::optional<uint64_t> jump;
        bool flushOnly;  // no frame follows the landing: the run ends
        uint64_t firstFrame, endFrame;
    };
    const Case cases[] = {
        {"seen at once", 0, CardStart + 150 * Millisecond, std::nullopt, false, 150, 500},
        {"seen 50 ms late", 200, CardStart + 150 * Millisecond, std::nullopt, false, 150, 500},
        {"seen late, then a jump", 200, CardStart + 150 * Millisecond, CardStart + 320 * Millisecond, false, 150, 320},
        {"seen late, then the run ends", 300, CardStart + 150 * Millisecond, std::nullopt, true, 150, 300},
        // The last second heard is kept, no more.
        {"seen after more than a second", 1700, CardStart + 650 * Millisecond, std::nullopt, false, 700, 1800},
    };
    for (const Case& c : cases) {
        Heard heard;
        host::CardSpan span(heard);
        span.StartRun();
        span.OnCardStart(Card, CardStart);
        Play(span, 0, c.heardBeforeLanding);
        span.LandAt(c.landing, 5 * Second);
        if (c.jump) span.EndAt(*c.jump);
        if (c.flushOnly) {
            span.Flush();
        } else {
            Play(span, c.heardBeforeLanding, c.jump ? c.endFrame + 200 : c.endFrame);
        }
        ASSERT_FALSE(heard.frames.empty()) << c.what;
        EXPECT_EQ(heard.frames.front(), c.firstFrame) << c.what;
        EXPECT_EQ(heard.frames.back() + 1, c.endFrame) << c.what;
        EXPECT_EQ(heard.frames.size(), c.endFrame - c.firstFrame) << c.what << ": no gap";
        EXPECT_EQ(heard.start, CardStart + c.firstFrame * Millisecond + 5 * Second) << c.what;
    }
}

TEST(CardSpan, PassesNothingOnBeforeTheLanding) {
    Heard heard;
    host::CardSpan span(heard);
    span.StartRun();
    span.OnCardStart(Card, CardStart);
    Play(span, 0, 400);
    span.Flush();
    EXPECT_TRUE(heard.frames.empty());
    EXPECT_FALSE(heard.start);
}

}  // namespace
