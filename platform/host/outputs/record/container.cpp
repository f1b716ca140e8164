#include <algorithm>
#include <cctype>

#include "platform/host/outputs/record/recording.h"

namespace host {

namespace {

// Whether `text` ends with `suffix` (in lower case), whatever the case of its letters.
bool EndsWithAnyCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char s, char t) { return std::tolower(static_cast<unsigned char>(t)) == s; });
}

}  // namespace

std::optional<RecordContainer> RecordContainerFor(const std::string& path) {
    if (EndsWithAnyCase(path, ".mp4")) return RecordContainer::Mp4;
    if (EndsWithAnyCase(path, ".mkv")) return RecordContainer::Mkv;
    return std::nullopt;
}

}  // namespace host
