#include "platform/host/cli/command_line.h"

#include <charconv>
#include <functional>
#include <span>

namespace host {

namespace {

struct OptionEntry {
    const char* name;
    const char* value;  // the value's placeholder, or null for a flag
    std::string help;
    // Applies the option; returns an error line or an empty string.
    std::function<std::string(Options&, const std::string&)> apply;
};

std::optional<uint32_t> ParseUnsigned(const std::string& text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

const std::vector<OptionEntry>& OptionTable() {
    static const std::vector<OptionEntry> entries = {
        {"--help", nullptr, "show this help and exit",
         [](Options& o, const std::string&) { o.showHelp = true; return std::string(); }},
        {"--version", nullptr, "show the version and exit",
         [](Options& o, const std::string&) { o.showVersion = true; return std::string(); }},
        {"--data", "DIR", "the folder of MUSIC.DAT, tarnvale.dat and sphere.pal (default: searched, see below)",
         [](Options& o, const std::string& v) {
             o.machine.dataDirectory = v;
             o.dataGiven = true;
             return std::string();
         }},
        {"--headless", nullptr, "no window, no audio device; the clock runs as fast as it can (the questions need --answers)",
         [](Options& o, const std::string&) {
             o.headless = true;
             return std::string();
         }},
        {"--audio-out", "FILE.wav", "also write what the card plays, in the card's own format",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--audio-out needs a file name");
             o.audioOut = v;
             return std::string();
         }},
        {"--record", "FILE", "also write a video: .mp4 (H.264 + AAC) or .mkv (lossless FFV1 + FLAC)",
         [](Options& o, const std::string& v) {
             if (!RecordContainerFor(v)) return "--record makes .mp4 or .mkv files, not '" + v + "'";
             o.record.path = v;
             return std::string();
         }},
        {"--record-fps", "N", "the video at a constant N frames a second (default: every frame at its own time)",
         [](Options& o, const std::string& v) {
             const auto fps = ParseUnsigned(v);
             if (!fps || *fps < 1 || *fps > 1000) return "--record-fps takes a whole number from 1 to 1000, not '" + v + "'";
             o.record.fps = int(*fps);
             return std::string();
         }},
        {"--record-size", "WxH", "the video's size, the picture filling 4:3 in it (default: .mp4 1440x1080; .mkv 720x480 with 8:9 pixels, shown at 4:3)",
         [](Options& o, const std::string& v) {
             const auto x = v.find('x');
             const auto width = x == std::string::npos ? std::nullopt : ParseUnsigned(v.substr(0, x));
             const auto height = x == std::string::npos ? std::nullopt : ParseUnsigned(v.substr(x + 1));
             const auto fits = [](std::optional<uint32_t> n, uint32_t most) { return n && *n >= 16 && *n <= most && *n % 2 == 0; };
             if (!fits(width, 7680) || !fits(height, 4320)) {
                 return "--record-size takes WIDTHxHEIGHT, even numbers from 16x16 to 7680x4320, not '" + v + "'";
             }
             o.record.sizeGiven = true;
             o.record.width = int(*width);
             o.record.height = int(*height);
             return std::string();
         }},
        {"--machine", "isa|vlb|unlimited", "the bus costs of the emulated PC (default: isa; unlimited is for the window: headless, it is very slow)",
         [](Options& o, const std::string& v) {
             const auto profile = pc::ParseCostProfile(v);
             if (!profile) return "--machine must be isa, vlb or unlimited, not '" + v + "'";
             o.machine.profile = *profile;
             return std::string();
         }},
        {"--no-ems", nullptr, "no expanded-memory manager",
         [](Options& o, const std::string&) {
             o.machine.expandedMemory = false;
             return std::string();
         }},
        {"--conventional", "KB",
         "free conventional memory for DOS blocks (default and at most: " +
             std::to_string(pc::MaxConventionalKB) + ")",
         [](Options& o, const std::string& v) {
             const auto kb = ParseUnsigned(v);
             if (!kb || *kb > pc::MaxConventionalKB) {
                 return "--conventional takes a whole number of KB from 0 to " +
                        std::to_string(pc::MaxConventionalKB) + ", not '" + v + "'";
             }
             o.machine.conventionalKB = *kb;
             return std::string();
         }},
        {"--step-by-step", nullptr, "run every iteration of a busy wait (the same result, more slowly)",
         [](Options& o, const std::string&) {
             o.machine.skipWaits = false;
             return std::string();
         }},
        {"--keys", "SCRIPT", "scripted keys: 'WHEN KEY [HOLD_MS]; ...' (WHEN: t=S, ORDER:ROW, +S)",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto events = ParseKeyScript(v, error);
             if (!events) return "--keys: " + error;
             o.keys.insert(o.keys.end(), events->begin(), events->end());
             return std::string();
         }},
        {"--answers", "C,P,I,D", "answer the four setup questions with these item numbers",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto events = AnswersScript(v, error);
             if (!events) return "--answers " + error;
             o.answers = *events;
             return std::string();
         }},
        {"--snapshot", "WHEN[,WHEN...]", "write the displayed picture at these moments",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto moments = ParseMoments(v, error);
             if (!moments) return "--snapshot: " + error;
             o.snapshots.insert(o.snapshots.end(), moments->begin(), moments->end());
             return std::string();
         }},
        {"--snapshot-dir", "DIR", "where snapshots go (default: .)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--snapshot-dir needs a directory");
             o.snapshotDirectory = v;
             return std::string();
         }},
        {"--trace", "FILE", "write one line per displayed frame to FILE",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--trace needs a file name");
             o.traceFile = v;
             return std::string();
         }},
        {"--from", "WHEN", "run at full speed and silent up to WHEN, then go on as usual from there; the trace, the video and the WAV start there",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto moment = ParseMoment(v, error);
             if (!moment) return "--from: " + error;
             o.from = *moment;
             return std::string();
         }},
        {"--mute", nullptr, "no host sound device; the card still plays inside the PC",
         [](Options& o, const std::string&) {
             o.mute = true;
             return std::string();
         }},
        {"--chapters", nullptr, "list the show's chapters (name, music position, time into the show) and exit",
         [](Options& o, const std::string&) {
             o.listChapters = true;
             return std::string();
         }},
        {"--loop", nullptr, "play the show again and again, from its first effect with the same answers; Esc ends it",
         [](Options& o, const std::string&) {
             o.loop = true;
             return std::string();
         }},
        {"--crt", nullptr, "draw the picture as a period monitor showed it: scan lines and a soft glow (window and --record)",
         [](Options& o, const std::string&) {
             o.crt = true;
             o.record.crt = true;
             return std::string();
         }},
        {"--fullscreen", nullptr, "start in full screen (F11 or Alt+Enter toggles it; F9 pauses, F12 takes a screenshot)",
         [](Options& o, const std::string&) {
             o.fullscreen = true;
             return std::string();
         }},
        {"--scale", "N", "start the window at N times 320x240 (1 to 8, default 3)",
         [](Options& o, const std::string& v) {
             const auto scale = ParseUnsigned(v);
             if (!scale || *scale < 1 || *scale > 8) return "--scale takes a whole number from 1 to 8, not '" + v + "'";
             o.scale = int(*scale);
             return std::string();
         }},
    };
    return entries;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    ParseResult result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& candidate : OptionTable()) {
            if (argument == candidate.name) entry = &candidate;
        }
        if (!entry) {
            result.error = "unknown option '" + argument + "' (try --help)";
            return result;
        }
        std::string value;
        if (entry->value) {
            if (i + 1 >= arguments.size()) {
                result.error = std::string(entry->name) + " needs a value: " + entry->value;
                return result;
            }
            value = arguments[++i];
        }
        result.error = entry->apply(result.options, value);
        if (!result.error.empty()) return result;
    }
    if (result.options.record.path.empty() && (result.options.record.fps != 0 || result.options.record.width != RecordOptions{}.width ||
                                                result.options.record.height != RecordOptions{}.height)) {
        result.error = "--record-fps and --record-size need --record FILE";
    }
    // The video and the WAV copy go on across seeks, but --loop would make
    // them endless: a file that grows until the disk is full (a WAV's sizes
    // end at 4 GiB) and is never completed.
    const Options& o = result.options;
    if (result.error.empty() && (!o.record.path.empty() || !o.audioOut.empty()) && o.loop) {
        result.error = "--loop cannot be combined with --record or --audio-out: a recording of a loop has no end";
    }
    return result;
}

bool HasSeekKeys(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& key : keys) {
        if (key.control && key.control->kind != ScriptControl::Kind::Pause &&
            key.control->kind != ScriptControl::Kind::Step) {
            return true;
        }
    }
    return false;
}

std::vector<OptionDoc> OptionDocs() {
    std::vector<OptionDoc> docs;
    for (const OptionEntry& entry : OptionTable()) docs.push_back({entry.name, entry.value ? entry.value : "", entry.help});
    return docs;
}

}  // namespace host
