#include "platform/host/session/chapters.h"

#include <algorithm>
#include <cstdio>

namespace host {

std::optional<int> SeekDestination(SeekKey key, int current, uint64_t intoChapter, int count) {
    if (current < 1 || count < 1) return std::nullopt;
    switch (key) {
        case SeekKey::NextChapter:
            if (current >= count) return std::nullopt;
            return current + 1;
        case SeekKey::ChapterStart:
            if (intoChapter < StepBackNanoseconds && current > 1) return current - 1;
            return current;
        case SeekKey::FirstChapter: return 1;
    }
    return std::nullopt;
}

std::string ChapterName(const Chapters& chapters, int chapter) {
    if (chapter >= 1 && size_t(chapter) <= chapters.size()) return chapters[size_t(chapter - 1)].name;
    return "chapter " + std::to_string(chapter);
}

std::string WindowTitle(const Chapters& chapters, int chapter, bool paused, int goingTo, bool ending) {
    std::string title = "Tarnvale";
    if (paused) title += " (paused)";
    if (goingTo > 0) return title + " - going to " + ChapterName(chapters, goingTo) + "...";
    if (ending) return title + " - the show is ending...";
    if (chapter > 0 && !chapters.empty()) title += " - " + ChapterName(chapters, chapter);
    return title;
}

std::string PausedFrameTitle(const std::string& title, uint64_t frameTime, sound::MusicPosition music) {
    const uint64_t ms = frameTime / 1'000'000;
    char text[64];
    std::snprintf(text, sizeof text, " - t=%llu.%03llu, music %u:%u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000), unsigned(music.order), unsigned(music.row));
    return title + text;
}

std::string ChapterListing(const Chapters& chapters, const std::vector<ChapterStart>& starts, uint64_t songStart) {
    size_t width = 4;
    for (const ChapterStart& start : starts) width = std::max(width, ChapterName(chapters, start.chapter).size());
    char line[256];
    // The music's position is an order and a row, the time minutes and seconds:
    // the headings say which is which.
    std::snprintf(line, sizeof line, "%-7s  %-*s  %-9s  %s\n", "chapter", int(width), "name", "order:row", "time (m:ss)");
    std::string text = line;
    for (const ChapterStart& start : starts) {
        const uint64_t tenths = (start.time > songStart ? start.time - songStart : 0) / 100'000'000;
        const std::string music = std::to_string(start.music.order) + ":" + std::to_string(start.music.row);
        std::snprintf(line, sizeof line, "%7d  %-*s  %-9s  %llu:%02llu.%llu\n", start.chapter, int(width),
                      ChapterName(chapters, start.chapter).c_str(), music.c_str(),
                      static_cast<unsigned long long>(tenths / 600), static_cast<unsigned long long>(tenths / 10 % 60),
                      static_cast<unsigned long long>(tenths % 10));
        text += line;
    }
    return text;
}

}  // namespace host
