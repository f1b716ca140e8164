// The page records no video (FFmpeg is not built for it): the page's form of
// the recorder refuses to start, with a line that says so.
#include "platform/host/outputs/record/recording.h"

#include <memory>

namespace host {

struct Recorder::Impl {};

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;

std::unique_ptr<Recorder> Recorder::Open(const RecordOptions&, bool, bool, std::string& error) {
    error = "recording a video needs the native program; the page cannot record";
    return nullptr;
}

void Recorder::RunPrepared(pc::Machine&, bool) {}
void Recorder::Landed(const Landing&) {}
void Recorder::Frame(const ShownFrame&) {}
void Recorder::Jumped(uint64_t) {}
void Recorder::RunEnded(pc::Machine&, const std::string&) {}
std::string Recorder::Complete(pc::Machine&) { return {}; }
void Recorder::Discard(pc::Machine&) {}
bool Recorder::Failed() const { return false; }

}  // namespace host
