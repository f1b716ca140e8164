/*
 * Turns the text of each WHEN into a Moment, then places such moments on a clock or checks them
 * against a loaded song's shape. Parsing accepts a number only if it uses up its whole piece of
 * text, so trailing characters fail the moment, and one bad moment fails its list. Nothing is
 * remembered between calls: whoever asks for a time passes in the previous moment, the music
 * position and the clock.
 */
#include "platform/host/session/moments.h"

#include <charconv>
#include <cmath>

namespace host {

namespace {

// Longer than any run of the show.
constexpr double MaxSeconds = 1e6;

// The check of the first character keeps out signs, "inf" and "nan", which from_chars could
// accept. Fixed format stops at an exponent, so "1e3" fails the end check. The upper bound keeps
// the nanoseconds at 1e15 or less, well within 64 bits.
std::optional<uint64_t> ParseSeconds(const std::string& text) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return {};
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds <= MaxSeconds)) return {};
    return uint64_t(std::llround(seconds * 1e9));
}

std::optional<uint8_t> ParseByte(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 255) return {};
    return uint8_t(value);
}

}  // namespace

std::optional<Moment> ParseMoment(const std::string& text, std::string& error) {
    Moment moment;
    moment.text = text;
    // Text with either prefix never gets to the colon branch: "+1:2" is an error, not a music
    // position.
    if (text.rfind("t=", 0) == 0 || text.rfind("+", 0) == 0) {
        const bool after = text[0] == '+';
        const auto seconds = ParseSeconds(text.substr(after ? 1 : 2));
        if (seconds) {
            moment.kind = after ? Moment::Kind::After : Moment::Kind::Time;
            moment.nanoseconds = *seconds;
            return moment;
        }
    } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
        const auto order = ParseByte(text.substr(0, colon));
        const auto row = ParseByte(text.substr(colon + 1));
        if (order && row) {
            moment.kind = Moment::Kind::Music;
            moment.music = {*order, *row};
            return moment;
        }
    }
    error = "'" + text + "' is not a moment: use t=SECONDS, ORDER:ROW (0 to 255) or +SECONDS";
    return std::nullopt;
}

std::optional<std::vector<Moment>> ParseMoments(const std::string& text, std::string& error) {
    std::vector<Moment> moments;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is huge and substr cuts it to the rest of the text. An
        // empty list or a trailing comma gives an empty moment, which fails.
        const auto moment = ParseMoment(text.substr(start, comma - start), error);
        if (!moment) return std::nullopt;
        moments.push_back(*moment);
        if (comma == std::string::npos) return moments;
        start = comma + 1;
    }
}

bool MusicAtOrPast(sound::MusicPosition now, sound::MusicPosition target) {
    return now.order > target.order || (now.order == target.order && now.row >= target.row);
}

std::optional<uint64_t> MomentTime(const Moment& moment, uint64_t previous, sound::MusicPosition music, uint64_t now) {
    switch (moment.kind) {
        case Moment::Kind::Time: return moment.nanoseconds;
        case Moment::Kind::After: return previous + moment.nanoseconds;
        case Moment::Kind::Music:
            // The result is the caller's `now`, not when the music got there, so a later call
            // gives a later time.
            if (MusicAtOrPast(music, moment.music)) return now;
            return std::nullopt;
    }
    return std::nullopt;
}

std::string PastTheSong(const Moment& moment, const sound::SongShape& song) {
    if (moment.kind != Moment::Kind::Music) return {};
    const size_t order = moment.music.order;
    const size_t orders = song.rowsPerOrder.size();
    // Orders count from 0, so with 10 orders 9 is the last; an empty song is told apart because
    // orders - 1 would wrap.
    if (order >= orders) {
        return orders == 0 ? "the song has no orders"
                           : "the song's last order is " + std::to_string(orders - 1);
    }
    const unsigned rows = song.rowsPerOrder[order];
    if (rows == 0) return "order " + std::to_string(order) + " of the song plays no pattern";
    if (moment.music.row >= rows) {
        return "order " + std::to_string(order) + " has rows 0 to " + std::to_string(rows - 1);
    }
    return {};
}

std::string Milliseconds(uint64_t nanoseconds) {
    const uint64_t micro = nanoseconds / 1000;
    // Digits below a microsecond are dropped and the fraction is padded: 5007900 ns gives "5.007".
    const std::string fraction = std::to_string(micro % 1000);
    return std::to_string(micro / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

}  // namespace host
