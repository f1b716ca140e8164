#include "platform/host/outputs/queued_card_listener.h"

#include "platform/sound/thread_name.h"

namespace host {

namespace {

// The samples are handed on in batches of about this much.
constexpr size_t BatchBytes = 64 * 1024;
// While this many batches wait (the listener is slow: a full disk, a pipe
// nobody reads), the caller waits too, rather than the memory growing.
constexpr size_t MostQueued = 64;

}  // namespace

QueuedCardListener::QueuedCardListener(sound::CardListener& listener)
    : listener_(listener), thread_([this] { Run(); }) {}

QueuedCardListener::~QueuedCardListener() {
    {
        const std::lock_guard lock(mutex_);
        QueueFilling();
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void QueuedCardListener::OnCardStart(const sound::OutputFormat& format, uint64_t startTime) {
    const std::lock_guard lock(mutex_);
    filling_.calls.push_back({true, format, startTime, 0, 0});
}

void QueuedCardListener::OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) {
    std::unique_lock lock(mutex_);
    filling_.calls.push_back({false, {}, frame, filling_.bytes.size(), count});
    filling_.bytes.insert(filling_.bytes.end(), bytes, bytes + count);
    if (filling_.bytes.size() < BatchBytes) return;
    done_.wait(lock, [&] { return queued_.size() < MostQueued; });
    QueueFilling();
    lock.unlock();
    wake_.notify_one();
}

void QueuedCardListener::Drain() {
    std::unique_lock lock(mutex_);
    QueueFilling();
    wake_.notify_one();
    done_.wait(lock, [&] { return queued_.empty() && !delivering_; });
}

// With the lock held.
void QueuedCardListener::QueueFilling() {
    if (filling_.calls.empty()) return;
    queued_.push_back(std::move(filling_));
    filling_ = {};
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
}

void QueuedCardListener::Deliver(const Batch& batch) {
    for (const Call& call : batch.calls) {
        if (call.start) {
            listener_.OnCardStart(call.format, call.timeOrFrame);
        } else {
            listener_.OnCardSamples(call.timeOrFrame, batch.bytes.data() + call.offset, call.count);
        }
    }
}

// Hands on the batches in order; on quitting, those still queued first.
void QueuedCardListener::Run() {
    sound::NameThisThread("card-listener");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !queued_.empty(); });
        if (queued_.empty()) return;
        Batch batch = std::move(queued_.front());
        queued_.pop_front();
        delivering_ = true;
        lock.unlock();
        Deliver(batch);
        batch.calls.clear();
        batch.bytes.clear();
        lock.lock();
        spare_.push_back(std::move(batch));
        delivering_ = false;
        done_.notify_all();
    }
}

}  // namespace host
