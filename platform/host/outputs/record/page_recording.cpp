// The page records no video (FFmpeg is not built for it): the page's form of
// the recorder knows the containers, so the command line reads as natively,
// and refuses to start.
#include "platform/host/outputs/record/recording.h"

namespace host {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<RecordContainer> RecordContainerFor(const std::string& path) {
    if (EndsWith(path, ".mp4")) return RecordContainer::Mp4;
    if (EndsWith(path, ".mkv")) return RecordContainer::Mkv;
    return std::nullopt;
}

struct Recorder::Impl {};

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;

std::unique_ptr<Recorder> Recorder::Start(pc::Machine&, const RecordOptions&, bool, std::string& error) {
    error = "recording a video needs the native program; the page cannot record";
    return nullptr;
}

void Recorder::OnFrame(const pc::DisplaySnapshot&, sound::MusicPosition) {}

void Recorder::EndRunAt(uint64_t) {}
void Recorder::LeaveRun() {}
void Recorder::ContinueOn(pc::Machine&, uint64_t, int64_t) {}

std::string Recorder::Finish() { return {}; }

}  // namespace host
