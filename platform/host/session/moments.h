// Moments of a run, as the command line names them: t=SECONDS (virtual time
// since power-on), O:R (the first moment the music is at or past order O,
// row R) or +SECONDS (after the previous moment of the same list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/position.h"
#include "platform/sound/song_shape.h"

namespace host {

struct Moment {
    enum class Kind { Time, Music, After };
    Kind kind = Kind::Time;
    uint64_t nanoseconds = 0;  // Time and After
    sound::MusicPosition music;  // Music
    std::string text;          // as written
};

// Parses one WHEN; on failure returns nothing and sets `error` to one line.
std::optional<Moment> ParseMoment(const std::string& text, std::string& error);
// A comma-separated list of WHENs.
std::optional<std::vector<Moment>> ParseMoments(const std::string& text, std::string& error);

bool MusicAtOrPast(sound::MusicPosition now, sound::MusicPosition target);

// Where `moment` falls on a clock that reads `now` with the music at `music`:
// a t= moment at its time, a + moment after `previous` (the moment before it
// in its list), a music moment at `now` once the music is at or past it and
// nowhere (nothing) before.
std::optional<uint64_t> MomentTime(const Moment& moment, uint64_t previous, sound::MusicPosition music, uint64_t now);
// Whether the clock has reached a moment of a list of one.
inline bool Reached(const Moment& moment, sound::MusicPosition music, uint64_t now) {
    const std::optional<uint64_t> at = MomentTime(moment, 0, music, now);
    return at && now >= *at;
}

// Why a music moment lies past the song (an order after its last, or a row
// past its order's pattern), as the end of a line; empty when it does not,
// and for every t= and + moment, which only the run itself can place.
std::string PastTheSong(const Moment& moment, const sound::SongShape& song);

// Virtual time as milliseconds with three decimals.
std::string Milliseconds(uint64_t nanoseconds);

}  // namespace host
