/*
 * Cuts the sound of successive runs out of the card's output and joins it in one WAV file. Samples
 * pass from the machine to the span, from there to the queue and on to the file. RunPrepared
 * attaches the span to a machine, and LeaveRun or Discard must detach it from that same machine.
 */
#include "platform/host/outputs/wav_output.h"

#include <iostream>

#include "platform/host/outputs/card_span.h"
#include "platform/host/outputs/queued_card_listener.h"
#include "platform/host/outputs/wav_writer.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"

namespace host {

WavOutput::WavOutput() = default;
// Members die in reverse order of declaration, span, queue, then file, so neither reference in the
// chain outlives its target.
WavOutput::~WavOutput() = default;

std::unique_ptr<WavOutput> WavOutput::Open(const std::string& path, std::string& error) {
    std::unique_ptr<WavOutput> output(new WavOutput);
    output->file_ = WavWriter::Create(path, error);
    if (!output->file_) return nullptr;
    output->queue_ = std::make_unique<QueuedCardListener>(*output->file_);
    output->span_ = std::make_unique<CardSpan>(*output->queue_);
    return output;
}

void WavOutput::RunPrepared(pc::Machine& machine, bool) {
    span_->StartRun();
    sound::AddCardListener(machine, *span_);
}

void WavOutput::Landed(const Landing& landing) { span_->LandAt(landing.time, 0); }

void WavOutput::Jumped(uint64_t runTime) { span_->EndAt(runTime); }

void WavOutput::RunEnded(pc::Machine& machine, const std::string&) { LeaveRun(machine); }

void WavOutput::LeaveRun(pc::Machine& machine) {
    sound::RemoveCardListener(machine, *span_);
    span_->Flush();
}

void WavOutput::Discard(pc::Machine& last) {
    sound::RemoveCardListener(last, *span_);
    queue_->Drain();
    file_->Discard();
}

bool WavOutput::Failed() const { return file_->failed(); }

std::string WavOutput::Complete(pc::Machine& last) {
    LeaveRun(last);
    // Finish takes the header's sizes from the bytes counted so far, so the queue is emptied
    // first.
    queue_->Drain();
    const bool played = file_->HasFormat();
    std::string result = file_->Finish();
    if (!played) {
        std::cerr << "tarnvale: " << result << "\n";
        return {};
    }
    return result;
}

}  // namespace host
