// A card listener's calls handed on to its own thread: every call, with its
// bytes, in the order made, once drained or when the queue goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host/outputs/queued_card_listener.h"

namespace {

// One record for both kinds of call. The defaulted equality compares every field, so a samples
// record carries rateHz 0 both here and in what Heard stores, and a start carries no bytes.
struct Call {
    bool start;
    uint32_t rateHz;  // a start's
    uint64_t timeOrFrame;
    std::vector<uint8_t> bytes;
    friend bool operator==(const Call&, const Call&) = default;
};

// Keeps what it hears without a lock: the queue's thread fills the vectors, and the tests read
// them only after Drain or after the queue is destroyed.
struct Heard final : sound::CardListener {
    std::vector<Call> calls;
    std::vector<std::thread::id> threads;
    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override {
        calls.push_back({true, format.rateHz, startTime, {}});
        threads.push_back(std::this_thread::get_id());
    }
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override {
        // The bytes are copied, so the record does not depend on the caller's buffer after the
        // call returns.
        calls.push_back({false, 0, frame, std::vector<uint8_t>(bytes, bytes + count)});
        threads.push_back(std::this_thread::get_id());
    }
};

Call Start(uint32_t rateHz, uint64_t time) { return {true, rateHz, time, {}}; }

// `count` bytes from frame `frame` on, each byte its own offset's mark.
Call Samples(uint64_t frame, size_t count) {
    std::vector<uint8_t> bytes(count);
    // The i / 256 term keeps the pattern from repeating every 256 bytes: from frame 0, byte 0 is 0
    // and byte 256 is 1792 + 1, which wraps to 1.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((frame + i) * 7 + i / 256);
    return {false, 0, frame, bytes};
}

// A session of `pieces` pieces of `pieceBytes` each.
std::vector<Call> Session(uint32_t rateHz, uint64_t time, size_t pieces, size_t pieceBytes) {
    std::vector<Call> calls{Start(rateHz, time)};
    // Frames count one per byte, so pieces of 512 start at 0, 512, 1024 with no gap between them.
    for (size_t i = 0; i < pieces; ++i) calls.push_back(Samples(i * pieceBytes, pieceBytes));
    return calls;
}

std::vector<Call> Joined(std::vector<Call> first, const std::vector<Call>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void Make(sound::CardListener& listener, const std::vector<Call>& calls) {
    for (const Call& call : calls) {
        if (call.start) {
            // Heard keeps only the rate of this format, so the other two values are not compared.
            listener.OnCardStart({call.rateHz, 1, 8}, call.timeOrFrame);
        } else {
            listener.OnCardSamples(call.timeOrFrame, call.bytes.data(), call.bytes.size());
        }
    }
}

TEST(QueuedCardListener, HandsOnEveryCallInOrderOnItsOwnThread) {
    struct Case {
        const char* what;
        std::vector<Call> calls;
    };
    // The totals run from no bytes to 5000 * 1024 = 5,120,000; the 10 bytes at frame 200'000 must
    // arrive after the single large piece before them.
    const Case cases[] = {
        {"nothing", {}},
        {"a start alone", {Start(22050, 5)}},
        {"a few pieces", Session(22050, 5, 3, 512)},
        {"pieces over many batches", Session(44100, 9, 300, 1000)},
        {"a piece larger than a batch", Joined(Session(44100, 9, 1, 200'000), {Samples(200'000, 10)})},
        {"sessions one after another", Joined(Session(22050, 5, 100, 2048), Session(44100, 80, 100, 2048))},
        {"more than the queue holds", Session(44100, 1, 5000, 1024)},
    };
    for (const bool drained : {true, false}) {
        for (const Case& c : cases) {
            // Declared before the queue, so it outlives it: calls still waiting when the queue is
            // destroyed reach a live listener.
            Heard heard;
            auto queue = std::make_unique<host::QueuedCardListener>(heard);
            Make(*queue, c.calls);
            if (drained) {
                queue->Drain();
            } else {
                // Destruction alone must hand on what is left, as nothing drains the queue on this
                // path.
                queue.reset();
            }
            SCOPED_TRACE(std::string(c.what) + (drained ? ", drained" : ", the queue gone"));
            EXPECT_TRUE(heard.calls == c.calls) << heard.calls.size() << " calls heard of " << c.calls.size();
            for (const std::thread::id thread : heard.threads) EXPECT_NE(thread, std::this_thread::get_id());
        }
    }
}

TEST(QueuedCardListener, KeepsHandingOnAfterADrain) {
    Heard heard;
    host::QueuedCardListener queue(heard);
    const std::vector<Call> first = Session(22050, 5, 40, 3000), second = Session(22050, 90, 40, 3000);
    Make(queue, first);
    queue.Drain();
    EXPECT_TRUE(heard.calls == first);
    Make(queue, second);
    queue.Drain();
    // Heard is never cleared, so it now holds both sessions, 41 + 41 calls, the second again
    // starting at frame 0.
    EXPECT_TRUE(heard.calls == Joined(first, second));
}

}  // namespace
