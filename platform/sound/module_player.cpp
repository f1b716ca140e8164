#include "platform/sound/module_player.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

namespace sound {

namespace {

// Played once: at the end of the song the player stops instead of looping
// back or fading out, so that the end is exact.
const std::map<std::string, std::string> PlayerSettings = {{"play.at_end", "stop"}};

std::unique_ptr<openmpt::module_ext> OpenModule(const std::vector<uint8_t>& data, bool silent) {
    std::ostringstream log;  // libopenmpt's messages are not shown
    try {
        auto module = std::make_unique<openmpt::module_ext>(data, log, PlayerSettings);
        module->set_repeat_count(0);
        if (silent) {
            auto* interactive =
                static_cast<openmpt::ext::interactive*>(module->get_interface(openmpt::ext::interactive_id));
            if (!interactive) return nullptr;
            for (int32_t channel = 0; channel < module->get_num_channels(); ++channel) {
                interactive->set_channel_mute_status(channel, true);
            }
        }
        return module;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// When each order begins, in seconds, by a seek to each; empty when the
// module cannot seek.
std::vector<double> SeekOrderStarts(const std::vector<uint8_t>& data, int32_t orders) {
    std::vector<double> starts;
    // Seeking would change what a player renders next: a copy seeks.
    const auto timing = OpenModule(data, true);
    if (!timing) return starts;
    try {
        for (int32_t order = 0; order < orders; ++order) starts.push_back(timing->set_position_order_row(order, 0));
    } catch (const std::exception&) {
        starts.clear();
    }
    return starts;
}

// Each seek works through the song from its start (for the show's song,
// tens of milliseconds in all), and every run of a session (each seek's)
// loads the same song: the last song's starts are kept.
std::vector<double> OrderStarts(const std::vector<uint8_t>& data, int32_t orders) {
    static std::mutex mutex;
    static std::vector<uint8_t> lastSong;
    static std::vector<double> lastStarts;
    {
        std::lock_guard lock(mutex);
        if (data == lastSong) return lastStarts;
    }
    std::vector<double> starts = SeekOrderStarts(data, orders);
    std::lock_guard lock(mutex);
    lastSong = data;
    lastStarts = starts;
    return starts;
}

}  // namespace

struct ModulePlayer::Impl {
    std::vector<uint8_t> data;
    std::unique_ptr<openmpt::module_ext> module;
};

bool ModulePlayer::FormatKnown(std::span<const uint8_t> data) {
    // Only the start is probed: a module cut short still shows its format
    // here, and is then reported as failing to load.
    if (data.empty()) return false;
    const size_t probed = std::min(data.size(), openmpt::probe_file_header_get_recommended_size());
    try {
        const int result =
            openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(), probed);
        return result != openmpt::probe_file_header_result_failure;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<ModulePlayer> ModulePlayer::Load(std::span<const uint8_t> data, bool silent) {
    auto impl = std::make_unique<Impl>();
    impl->data.assign(data.begin(), data.end());
    impl->module = OpenModule(impl->data, silent);
    if (!impl->module) return nullptr;
    openmpt::module& module = *impl->module;
    std::unique_ptr<ModulePlayer> player(new ModulePlayer(std::move(impl)));
    player->silent_ = silent;
    ModuleInfo& info = player->info_;
    info.title = module.get_metadata("title");
    info.type = module.get_metadata("type");
    info.channels = module.get_num_channels();
    info.orders = module.get_num_orders();
    info.patterns = module.get_num_patterns();
    info.instruments = module.get_num_instruments();
    info.samples = module.get_num_samples();
    info.speed = module.get_current_speed();
    info.tempo = module.get_current_tempo();
    info.durationSeconds = module.get_duration_seconds();
    if (!silent) info.orderStartSeconds = OrderStarts(player->impl_->data, info.orders);
    return player;
}

ModulePlayer::ModulePlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModulePlayer::~ModulePlayer() = default;

size_t ModulePlayer::Render(uint32_t rateHz, uint8_t channels, float* out, size_t frames) {
    if (ended_ || frames == 0) return 0;
    fresh_ = false;
    openmpt::module& module = *impl_->module;
    const int32_t rate = int32_t(rateHz);
    const size_t rendered = channels == 1 ? module.read(rate, frames, out)
                                          : module.read_interleaved_stereo(rate, frames, out);
    if (rendered < frames) ended_ = true;
    return rendered;
}

std::span<const uint8_t> ModulePlayer::Data() const { return impl_->data; }

uint8_t ModulePlayer::Order() const { return uint8_t(uint32_t(impl_->module->get_current_order())); }
uint8_t ModulePlayer::Row() const { return uint8_t(uint32_t(impl_->module->get_current_row())); }

void ModulePlayer::Restart() {
    if (fresh_) return;
    // A fresh copy of the module, so that a second start plays exactly as the
    // first did. The data loaded before, so it loads again.
    if (auto module = OpenModule(impl_->data, silent_)) impl_->module = std::move(module);
    if (interpolation_ != 0) SetInterpolation(interpolation_);
    fresh_ = true;
    ended_ = false;
}

void ModulePlayer::SetInterpolation(int filterLength) {
    interpolation_ = filterLength;
    impl_->module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, filterLength);
}

}  // namespace sound
