#include "platform/host/outputs/snapshots.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/host/outputs/output_file.h"

#include "platform/pc/codepage437.h"

namespace host {

namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// The CRC-32 of zlib and PNG. Natively libdeflate's, on the processor's
// carry-less multiply; in the page, where both are portable code, zlib's
// braided one is the faster.
#ifdef __EMSCRIPTEN__
uint32_t Crc32(const uint8_t* data, size_t size) { return uint32_t(crc32_z(0, data, size)); }
#else
uint32_t Crc32(const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); }
#endif

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (!file) return false;
    file->Write(text);
    error = file->Commit();
    return error.empty();
}

const char* ModeName(const pc::DisplaySnapshot& s) {
    return s.kind == pc::DisplaySnapshot::Kind::Text ? "text" : "graphics";
}

}  // namespace

namespace {

void WritePngBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<OutputFile*>(png_get_io_ptr(png))->Write(data, size);
}

void FlushPng(png_structp) {}

// libpng reports failures by a long jump back here.
bool EncodePng(png_structp png, png_infop info, OutputFile& file, const pc::DisplaySnapshot& snapshot,
               png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &file, WritePngBytes, FlushPng);
    png_set_IHDR(png, info, png_uint_32(snapshot.width), png_uint_32(snapshot.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = {Expand6To8(snapshot.dac[i * 3]), Expand6To8(snapshot.dac[i * 3 + 1]),
                      Expand6To8(snapshot.dac[i * 3 + 2])};
    }
    png_set_PLTE(png, info, palette, 256);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const pc::DisplaySnapshot& snapshot, std::string& error) {
    std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (!file) return false;
    std::vector<png_bytep> rows(size_t(snapshot.height));
    for (int y = 0; y < snapshot.height; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(snapshot.pixels.data() + size_t(y) * snapshot.width);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encoded = png && info && EncodePng(png, info, *file, snapshot, rows.data());
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!encoded) {
        error = "cannot write the picture " + path;
        return false;
    }
    error = file->Commit();
    return error.empty();
}

std::string CellsAsText(const pc::DisplaySnapshot& snapshot) {
    std::string text;
    for (int row = 0; row < snapshot.rows; ++row) {
        for (int column = 0; column < snapshot.columns; ++column) {
            text += pc::CodePage437ToUtf8(uint8_t(snapshot.cells[size_t(row) * snapshot.columns + column]));
        }
        text += '\n';
    }
    return text;
}

std::string CellsAsAttributes(const pc::DisplaySnapshot& snapshot) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (int row = 0; row < snapshot.rows; ++row) {
        for (int column = 0; column < snapshot.columns; ++column) {
            const uint8_t attribute = uint8_t(snapshot.cells[size_t(row) * snapshot.columns + column] >> 8);
            if (column > 0) text += ' ';
            text += Digits[attribute >> 4];
            text += Digits[attribute & 0x0F];
        }
        text += '\n';
    }
    return text;
}

bool WriteSnapshotFiles(const std::string& base, const pc::DisplaySnapshot& snapshot, std::string& error) {
    if (!WriteIndexedPng(base + ".png", snapshot, error)) return false;
    if (snapshot.kind != pc::DisplaySnapshot::Kind::Text) return true;
    return WriteTextFile(base + ".txt", CellsAsText(snapshot), error) &&
           WriteTextFile(base + ".attr", CellsAsAttributes(snapshot), error);
}

// --- Snapshots ------------------------------------------------------------------

SnapshotRecorder::SnapshotRecorder(std::vector<Moment> moments, std::string directory)
    : directory_(std::move(directory)) {
    for (Moment& moment : moments) pending_.push_back({std::move(moment)});
    rows_.resize(pending_.size());
}

void SnapshotRecorder::OnFrame(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    for (size_t k = 0; k < pending_.size(); ++k) {
        Pending& p = pending_[k];
        if (!p.resolved) {
            switch (p.when.kind) {
                case Moment::Kind::Time:
                    p.at = p.when.nanoseconds;
                    p.resolved = true;
                    break;
                case Moment::Kind::After:
                    if (k == 0 || pending_[k - 1].resolved) {
                        p.at = (k == 0 ? 0 : pending_[k - 1].at) + p.when.nanoseconds;
                        p.resolved = true;
                    }
                    break;
                case Moment::Kind::Music:
                    if (MusicAtOrPast(position, p.when.music)) {
                        p.at = snapshot.time;
                        p.resolved = true;
                    }
                    break;
            }
        }
        if (p.resolved && !p.taken && snapshot.time >= p.at) Take(k, snapshot, position);
    }
}

void SnapshotRecorder::Take(size_t k, const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    pending_[k].taken = true;
    const std::string base = directory_ + "/snap-" + std::to_string(k + 1);
    std::string error;
    bool ok = WriteIndexedPng(base + ".png", snapshot, error);
    if (ok && snapshot.kind == pc::DisplaySnapshot::Kind::Text) {
        ok = WriteTextFile(base + ".txt", CellsAsText(snapshot), error) &&
             WriteTextFile(base + ".attr", CellsAsAttributes(snapshot), error);
    }
    if (!ok && error_.empty()) error_ = error;
    rows_[k] = std::to_string(k + 1) + "\t" + pending_[k].when.text + "\t" + Milliseconds(snapshot.time) + "\t" +
               std::to_string(position.order) + "\t" + std::to_string(position.row) + "\t" + ModeName(snapshot) +
               "\t" + std::to_string(snapshot.width) + "x" + std::to_string(snapshot.height);
}

bool SnapshotRecorder::Finish(std::string& error) {
    if (pending_.empty()) return true;
    // A snapshot that could not be written leaves the list unwritten too.
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    std::string table = "k\twhen\tms\torder\trow\tmode\tsize\n";
    std::string missed;
    for (size_t k = 0; k < pending_.size(); ++k) {
        if (pending_[k].taken) {
            table += rows_[k] + "\n";
        } else {
            missed += (missed.empty() ? "" : ", ") + std::to_string(k + 1) + " (" + pending_[k].when.text + ")";
        }
    }
    std::string writeError;
    const bool written = WriteTextFile(directory_ + "/snapshots.tsv", table, writeError);
    if (!written) {
        error = writeError;
    } else if (!missed.empty()) {
        error = "the program ended before snapshot " + missed;
    }
    return error.empty();
}

// --- Trace ----------------------------------------------------------------------

namespace {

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

constexpr size_t DacBytes = std::tuple_size_v<decltype(pc::DisplaySnapshot::dac)>;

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

void TraceWriter::OnFrame(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    if (!file_) return;
    if (queue_) {
        Enqueue(snapshot, position);
        return;
    }
    if (!snapshot.sameAsPrevious || !summed_) {
        sums_ = TraceSums(snapshot.pixels.data(), snapshot.pixels.size(), snapshot.dac.data());
    }
    summed_ = true;
    file_->Write(TraceLine(snapshot.time, position, snapshot.width, snapshot.height, sums_));
}

void TraceWriter::Enqueue(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    Queue& queue = *queue_;
    TraceFrame& frame = queue.batch.emplace_back();
    frame.time = snapshot.time;
    frame.position = position;
    frame.width = snapshot.width;
    frame.height = snapshot.height;
    frame.summed = !snapshot.sameAsPrevious || !summed_;
    summed_ = true;
    if (!frame.summed) {
        if (queue.batch.size() == Queue::Batch) queue.Push();
        return;
    }
    frame.copy = std::move(queue.nextCopy);
    const size_t size = snapshot.pixels.size();
    frame.copy.resize(size + DacBytes);
    std::memcpy(frame.copy.data(), snapshot.pixels.data(), size);
    std::memcpy(frame.copy.data() + size, snapshot.dac.data(), DacBytes);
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

}  // namespace host
