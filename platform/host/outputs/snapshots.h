// --snapshot: the pictures at given moments of the viewer's time (snap-K.png,
// in text mode also snap-K.txt and snap-K.attr) and their list, snapshots.tsv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/outputs/output.h"
#include "platform/host/session/moments.h"

namespace host {

class SnapshotRecorder final : public Output {
public:
    SnapshotRecorder(std::vector<Moment> moments, std::string directory);

    // Looks at one displayed frame, `time` on the viewer's clock; writes the
    // snapshots that are due.
    void OnFrame(const pc::DisplayFrame& frame, sound::MusicPosition position, uint64_t time);
    // Writes snapshots.tsv. False, with the reason, when a file could not be
    // written or a moment was never reached.
    bool Finish(std::string& error);

    // Every frame on the viewer's clock, the skip of --from included.
    void Frame(const ShownFrame& shown) override;
    std::string Complete(pc::Machine& last) override;
    // The list is still written: it says what was taken.
    void Discard(pc::Machine& last) override;
    bool Failed() const override { return !error_.empty(); }

private:
    struct Pending {
        Moment when;
        bool resolved = false;
        uint64_t at = 0;  // its moment on the clock, once known
        bool taken = false;
    };
    void Take(size_t k, const pc::DisplayFrame& frame, sound::MusicPosition position, uint64_t time);

    std::vector<Pending> pending_;
    std::string directory_;
    std::vector<std::string> rows_;  // of snapshots.tsv, by k
    std::string error_;
};

}  // namespace host
