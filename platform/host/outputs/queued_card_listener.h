// A card listener's calls, handed on to a thread of the listener's own in the
// order they came, so that the thread mixing the card copies the samples and
// goes on instead of waiting for what the listener does with them (a file's
// writes into the kernel).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/audio_capture.h"

namespace host {

class QueuedCardListener final : public sound::CardListener {
public:
    explicit QueuedCardListener(sound::CardListener& listener);
    // Hands on every call so far first.
    ~QueuedCardListener();
    QueuedCardListener(const QueuedCardListener&) = delete;
    QueuedCardListener& operator=(const QueuedCardListener&) = delete;

    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override;
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override;
    // Returns once every call made so far has reached the listener.
    void Drain();

private:
    struct Call {
        bool start;
        sound::OutputFormat format;  // a start's
        uint64_t timeOrFrame;        // a start's time, the samples' first frame
        size_t offset, count;        // the samples' bytes in the batch
    };
    struct Batch {
        std::vector<Call> calls;
        std::vector<uint8_t> bytes;
    };
    void QueueFilling();
    void Deliver(const Batch& batch);
    void Run();

    sound::CardListener& listener_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Batch filling_;                // the calls not queued yet
    std::deque<Batch> queued_;
    std::vector<Batch> spare_;
    bool delivering_ = false, quit_ = false;
    std::thread thread_;
};

}  // namespace host
