#include "platform/host/outputs/trace.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "platform/host/session/moments.h"

namespace host {

namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

struct TraceFrame {
    uint64_t time = 0;
    sound::MusicPosition position;
    int width = 0;
    int height = 0;
    // False: the frame shows what the one before showed, and the pixels and
    // DAC are not copied; its line repeats the CRCs of the line before.
    bool summed = false;
    std::vector<uint8_t> copy;  // with helper threads: the pixels, then the 768 DAC bytes
    // Not empty: no frame but the line "# NOTE".
    std::string note;
    // With helper threads: a summed frame waits for a helper, is being
    // summed, then is ready; every other entry is ready at once.
    enum class State : uint8_t { Waiting, Summing, Ready };
    State state = State::Ready;
    std::string sums;  // of a summed frame, once ready
};

constexpr size_t DacBytes = std::tuple_size_v<decltype(pc::DisplayFrame::dac)>;

std::string TraceSums(const uint8_t* pixels, size_t size, const uint8_t* dac) {
    return Hex8(Crc32(pixels, size)) + "\t" + Hex8(Crc32(dac, DacBytes));
}

std::string TraceLine(uint64_t time, sound::MusicPosition position, int width, int height, const std::string& sums) {
    return Milliseconds(time) + "\t" + std::to_string(position.order) + "\t" + std::to_string(position.row) + "\t" +
           std::to_string(width) + "\t" + std::to_string(height) + "\t" + sums + "\n";
}

}  // namespace

// The frames between the machine's thread and the helpers, oldest first, each
// until its line is written. Each helper takes the oldest frame no helper has
// taken and sums it; whichever helper finds the oldest frames ready writes
// their lines, one helper at a time, so that the lines keep the frames' order.
struct TraceWriter::Queue {
    // The bytes of the copies of changed frames the machine can be ahead of
    // the file (64 frames of 320x200), and the lines in all: an unchanged
    // frame costs a line, not a copy, and runs of them do not stop the
    // machine. The helpers wake once WakeCopies copies or half the lines
    // wait, not for every frame.
    static constexpr size_t CopyBytes = 4 << 20;
    static constexpr size_t WakeCopies = 8;
    static constexpr size_t LineCapacity = 1024;
    // The machine's thread gives the unchanged frames in batches of this
    // many, and the others at once.
    static constexpr size_t Batch = 64;
    // Summing one frame after another, one helper could not keep up with the
    // page's machine through a run of changing frames.
    static constexpr int Helpers = 2;

    std::mutex mutex;
    std::condition_variable work, space;
    std::deque<TraceFrame> frames;  // references stay valid as both ends change
    std::deque<TraceFrame*> waiting;  // the summed frames no helper has taken yet
    size_t copyBytes = 0;             // of the copies not yet summed
    std::vector<std::vector<uint8_t>> spare;  // pixel buffers summed, to reuse
    bool closing = false;
    bool writing = false;  // a helper is writing lines
    // Waiting threads, and the helpers woken that have not run yet: a wake-up
    // costs, and is given once.
    int helpersIdle = 0;
    int helpersWoken = 0;
    bool machineWaiting = false;
    std::vector<std::thread> helpers;
    // The machine thread's own: the frames not given yet, and the buffer
    // the next changed frame is copied into.
    std::vector<TraceFrame> batch;
    std::vector<uint8_t> nextCopy;
    // The writing helper's: the lines it took from the queue.
    std::vector<TraceFrame> ready;

    // Called by the machine's thread: gives the batch, waiting while the
    // queue is full.
    void Push();
    // With the lock held: a helper that waits for work, or the machine that
    // waits for room, if one does.
    void WakeHelper() {
        if (helpersIdle <= helpersWoken) return;
        ++helpersWoken;
        work.notify_one();
    }
    void WakeMachine() {
        if (!machineWaiting) return;
        machineWaiting = false;
        space.notify_one();
    }
    // Something a helper can do now: a frame to sum, or ready lines while
    // nobody writes; or the end.
    bool HelperHasWork() const {
        return !waiting.empty() || (!writing && !frames.empty() && frames.front().state == TraceFrame::State::Ready) ||
               (closing && frames.empty());
    }
};

TraceWriter::TraceWriter(Summing summing) : summing_(summing) {}
TraceWriter::~TraceWriter() { StopHelpers(); }

bool TraceWriter::Open(const std::string& path, std::string& error) {
    file_ = OutputFile::Open(path, error);
    if (!file_) return false;
    file_->Write("ms\torder\trow\twidth\theight\tpixels_crc32\tdac_crc32\n");
    if (summing_ == Summing::OnHelperThreads) {
        queue_ = std::make_unique<Queue>();
        for (int k = 0; k < Queue::Helpers; ++k) queue_->helpers.emplace_back([this] { HelpWithQueue(); });
    }
    return true;
}

void TraceWriter::OnFrame(const pc::DisplayFrame& shown, sound::MusicPosition position) {
    if (!file_) return;
    if (queue_) {
        Enqueue(shown, position);
        return;
    }
    if (!shown.sameAsPrevious || !summed_) {
        sums_ = TraceSums(shown.pixels.data(), shown.pixels.size(), shown.dac.data());
    }
    summed_ = true;
    file_->Write(TraceLine(shown.time, position, shown.width, shown.height, sums_));
}

void TraceWriter::Enqueue(const pc::DisplayFrame& shown, sound::MusicPosition position) {
    Queue& queue = *queue_;
    TraceFrame& frame = queue.batch.emplace_back();
    frame.time = shown.time;
    frame.position = position;
    frame.width = shown.width;
    frame.height = shown.height;
    frame.summed = !shown.sameAsPrevious || !summed_;
    summed_ = true;
    if (!frame.summed) {
        if (queue.batch.size() == Queue::Batch) queue.Push();
        return;
    }
    frame.copy = std::move(queue.nextCopy);
    const size_t size = shown.pixels.size();
    frame.copy.resize(size + DacBytes);
    std::memcpy(frame.copy.data(), shown.pixels.data(), size);
    std::memcpy(frame.copy.data() + size, shown.dac.data(), DacBytes);
    frame.state = TraceFrame::State::Waiting;
    queue.Push();
}

void TraceWriter::Queue::Push() {
    size_t bytes = 0;
    for (const TraceFrame& frame : batch) bytes += frame.copy.size();
    std::unique_lock lock(mutex);
    const auto hasRoom = [&] {
        return frames.size() + batch.size() <= LineCapacity && (bytes == 0 || copyBytes < CopyBytes);
    };
    while (!hasRoom()) {
        machineWaiting = true;
        space.wait(lock);
    }
    for (TraceFrame& frame : batch) {
        frames.push_back(std::move(frame));
        if (frames.back().state == TraceFrame::State::Waiting) waiting.push_back(&frames.back());
    }
    batch.clear();
    copyBytes += bytes;
    if (waiting.size() >= WakeCopies || frames.size() >= LineCapacity / 2) WakeHelper();
    // The buffer for the next changed frame, while the lock is held anyway.
    if (nextCopy.capacity() == 0 && !spare.empty()) {
        nextCopy = std::move(spare.back());
        spare.pop_back();
    }
}

// A helper: sums frames and writes the lines of the ready ones, until Close
// and every line is written.
void TraceWriter::HelpWithQueue() {
    Queue& queue = *queue_;
    std::unique_lock lock(queue.mutex);
    for (;;) {
        while (!queue.HelperHasWork()) {
            ++queue.helpersIdle;
            queue.work.wait(lock);
            --queue.helpersIdle;
            if (queue.helpersWoken > 0) --queue.helpersWoken;
        }
        if (!queue.waiting.empty()) {
            TraceFrame& frame = *queue.waiting.front();
            queue.waiting.pop_front();
            frame.state = TraceFrame::State::Summing;
            // The other helper takes the next one meanwhile.
            if (!queue.waiting.empty()) queue.WakeHelper();
            lock.unlock();
            const size_t pixels = frame.copy.size() - DacBytes;
            frame.sums = TraceSums(frame.copy.data(), pixels, frame.copy.data() + pixels);
            lock.lock();
            frame.state = TraceFrame::State::Ready;
            queue.copyBytes -= frame.copy.size();
            queue.spare.push_back(std::move(frame.copy));
            queue.WakeMachine();
        } else if (!queue.writing && !queue.frames.empty()) {
            WriteReadyLines(lock);
        } else if (queue.closing && queue.frames.empty()) {
            queue.work.notify_all();  // the other helper ends too
            return;
        }
    }
}

// The lines of the oldest frames while they are ready; by one helper at a time.
void TraceWriter::WriteReadyLines(std::unique_lock<std::mutex>& lock) {
    Queue& queue = *queue_;
    queue.writing = true;
    std::vector<TraceFrame>& ready = queue.ready;
    while (!queue.frames.empty() && queue.frames.front().state == TraceFrame::State::Ready) {
        while (!queue.frames.empty() && queue.frames.front().state == TraceFrame::State::Ready) {
            ready.push_back(std::move(queue.frames.front()));
            queue.frames.pop_front();
        }
        queue.WakeMachine();
        lock.unlock();
        for (const TraceFrame& frame : ready) {
            if (!frame.note.empty()) {
                file_->Write("# " + frame.note + "\n");
                continue;
            }
            if (frame.summed) sums_ = frame.sums;
            file_->Write(TraceLine(frame.time, frame.position, frame.width, frame.height, sums_));
        }
        ready.clear();
        lock.lock();
    }
    queue.writing = false;
}

void TraceWriter::StopHelpers() {
    if (!queue_ || queue_->helpers.empty()) return;
    if (!queue_->batch.empty()) queue_->Push();
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->closing = true;
    }
    queue_->work.notify_all();
    for (std::thread& helper : queue_->helpers) helper.join();
    queue_->helpers.clear();
}

void TraceWriter::Note(const std::string& text) {
    if (!file_) return;
    summed_ = false;  // the next frame has its own CRCs
    if (queue_) {
        queue_->batch.emplace_back().note = text;
        queue_->Push();
        return;
    }
    file_->Write("# " + text + "\n");
}

bool TraceWriter::Failed() const { return file_ && file_->failed(); }

bool TraceWriter::Close(std::string& error) {
    if (!file_) return true;
    StopHelpers();
    error = file_->Commit();
    file_.reset();
    return error.empty();
}


std::unique_ptr<TraceWriter> TraceWriter::OpenFile(const std::string& path, std::string& error) {
    auto trace = std::make_unique<TraceWriter>();
    if (!trace->Open(path, error)) return nullptr;
    return trace;
}

void TraceWriter::Frame(const ShownFrame& shown) {
    if (file_ && shown.phase == FramePhase::Showing) OnFrame(shown.frame, shown.music);
}

void TraceWriter::RunEnded(pc::Machine&, const std::string& why) { Note(why); }

std::string TraceWriter::Complete(pc::Machine&) {
    std::string error;
    Close(error);
    return error;
}

void TraceWriter::Discard(pc::Machine& last) { Complete(last); }

}  // namespace host
