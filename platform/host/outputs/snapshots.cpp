/*
 * Takes a snapshot for each requested moment from the stream of displayed frames and lists the
 * results in a table. Frame passes on the frames that carry a viewer's time; OnFrame fixes each
 * moment's time once it can be known and calls Take when the clock reaches it. Take leaves a row
 * or an error behind, and Finish turns these into the list and the final verdict.
 */
#include "platform/host/outputs/snapshots.h"

#include "platform/host/outputs/snapshot_files.h"

namespace host {

namespace {

const char* ModeName(const pc::DisplayFrame& s) {
    return s.kind == pc::DisplayFrame::Kind::Text ? "text" : "graphics";
}

}  // namespace

SnapshotRecorder::SnapshotRecorder(std::vector<Moment> moments, std::string directory)
    : directory_(std::move(directory)) {
    for (Moment& moment : moments) pending_.push_back({std::move(moment)});
    // Sized up front because Take fills rows by index, in whatever order the moments fall due.
    rows_.resize(pending_.size());
}

void SnapshotRecorder::OnFrame(const pc::DisplayFrame& frame, sound::MusicPosition position, uint64_t time) {
    // Ascending order lets a moment placed on this frame serve as the base of the next one in the
    // same pass.
    for (size_t k = 0; k < pending_.size(); ++k) {
        Pending& p = pending_[k];
        // A + moment follows the one before once that one is placed.
        if (!p.resolved && (p.when.kind != Moment::Kind::After || k == 0 || pending_[k - 1].resolved)) {
            const std::optional<uint64_t> at = MomentTime(p.when, k == 0 ? 0 : pending_[k - 1].at, position, time);
            p.resolved = at.has_value();
            p.at = at.value_or(0);
        }
        // Frames rarely fall exactly on a moment: with p.at 1000 and frames at 995 and 1009, the
        // second is taken. Several moments may take the same frame.
        if (p.resolved && !p.taken && time >= p.at) Take(k, frame, position, time);
    }
}

void SnapshotRecorder::Take(size_t k, const pc::DisplayFrame& frame, sound::MusicPosition position,
                            uint64_t time) {
    // Set before writing, so a failed snapshot is not tried again on the next frame.
    pending_[k].taken = true;
    std::string error;
    if (!WriteSnapshotFiles(directory_ + "/snap-" + std::to_string(k + 1), frame, error) && error_.empty()) {
        error_ = error;
    }
    rows_[k] = std::to_string(k + 1) + "\t" + pending_[k].when.text + "\t" + Milliseconds(time) + "\t" +
               std::to_string(position.order) + "\t" + std::to_string(position.row) + "\t" + ModeName(frame) +
               "\t" + std::to_string(frame.width) + "x" + std::to_string(frame.height);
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
    // The list is written even when moments were missed; a write error takes precedence over
    // naming them.
    if (!written) {
        error = writeError;
    } else if (!missed.empty()) {
        error = "the program ended before snapshot " + missed;
    }
    return error.empty();
}

void SnapshotRecorder::Frame(const ShownFrame& shown) {
    if (shown.viewerTime) OnFrame(shown.frame, shown.music, *shown.viewerTime);
}

std::string SnapshotRecorder::Complete(pc::Machine&) {
    std::string error;
    Finish(error);
    return error;
}

void SnapshotRecorder::Discard(pc::Machine& last) { Complete(last); }

}  // namespace host
