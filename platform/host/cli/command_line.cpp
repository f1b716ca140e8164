/*
 * Turns the program's arguments into an Options value or into one error line. A table ties each
 * option's name to its help text and to a function that checks and stores the value; the parser
 * and the help documentation both read this table, so a new entry reaches both. Parsing goes left
 * to right and stops at the first error. Rules that involve several options run after the last
 * argument, so they do not depend on the order in which options were typed. Throughout, an error
 * is a string and the empty string means success.
 */
#include "platform/host/cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>

namespace host {

namespace {

// The name is compared whole, dashes included. Whether value is null decides if the parser takes
// the next argument along, so a flag must leave it null.
struct OptionEntry {
    const char* name;
    const char* value;  // the value's placeholder, or null for a flag
    // An owned string rather than a literal, since the text of --conventional is put together at
    // run time around a limit.
    std::string help;
    // Applies the option; returns an error line or an empty string.
    std::function<std::string(Options&, const std::string&)> apply;
};

// Accepts decimal digits and nothing else: from_chars skips no spaces and takes no sign for an
// unsigned type, and the comparison with the end of the text refuses leftovers. So "12" gives 12,
// while "12x", "+5", "-1", "" and 4294967296, which is one too large, all give an empty result.
std::optional<uint32_t> ParseUnsigned(const std::string& text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

// Only the text is lowered, so the suffix has to be passed in lower case. The comparison runs
// backwards from both ends: CLIP.WAV against .wav compares V, A, W and the dot.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    // The size test must come first: without it a text shorter than the suffix would be read past
    // its beginning.
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char s, char t) { return std::tolower(static_cast<unsigned char>(t)) == s; });
}

// The standard output, a device or a pipe (or a name of the system's for one,
// such as /dev/stdout, whatever it is redirected to): its name is not a
// file's, so it says nothing of the format.
bool IsStreamOutput(const std::string& path) {
    struct stat status {};
    // These names are decided before asking the file system, because /dev/stdout redirected to a
    // regular file would be reported as a regular file.
    if (path == "-" || path.rfind("/dev/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0) return true;
    // A path that does not exist yet fails the call and counts as an ordinary file name, so its
    // ending is still checked. A folder is not a stream either.
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Returns the error line, or an empty string when the path is a folder. A link to a folder passes,
// since stat follows links.
std::string NotAFolder(const std::string& path) {
    if (path.empty()) return "--data needs a folder";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "--data '" + path + "' is not a folder: " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return "--data '" + path + "' is not a folder";
    return {};
}

// Where an output's bytes go, to tell two outputs on one file apart: the
// file itself when it exists (links followed), else its absolute name.
struct Destination {
    // Device and inode number together identify a file whatever it is called; empty when the path
    // could not be looked up.
    std::optional<std::pair<dev_t, ino_t>> file;
    std::filesystem::path name;
    // Affects only the wording of the message about two outputs on one file, not the decision.
    bool standardOutput = false;
    bool discarded = false;  // the null device takes any number of outputs
};

// Looks the path up as it is before any output is opened by this code. The result describes that
// moment: a file not yet created has only a name to go by.
Destination DestinationOf(const std::string& path) {
    Destination destination;
    struct stat status {}, null {}, out {};
    const bool dash = path == "-";
    // A dash is looked up through the descriptor. With the standard output redirected to out.mkv,
    // "-" therefore gets the identity of out.mkv and is seen to clash with --record out.mkv.
    if (dash ? ::fstat(STDOUT_FILENO, &status) == 0 : ::stat(path.c_str(), &status) == 0) {
        destination.file = std::make_pair(status.st_dev, status.st_ino);
        // The null device is recognised by its device number, so another node or a link leading to
        // the same device counts too.
        destination.discarded = S_ISCHR(status.st_mode) && ::stat("/dev/null", &null) == 0 &&
                                null.st_rdev == status.st_rdev;
        // A path such as /dev/stdout also counts as the standard output when it leads to the same
        // device and inode as the descriptor.
        destination.standardOutput =
            dash || (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == status.st_dev && out.st_ino == status.st_ino);
    }
    std::error_code failure;
    destination.name = dash ? std::filesystem::path("-") : std::filesystem::weakly_canonical(path, failure);
    // The overloads with an error code report trouble in it instead of throwing. The fallback
    // works from the current folder and the text of the path, without following links.
    if (failure) destination.name = std::filesystem::absolute(path, failure).lexically_normal();
    return destination;
}

bool SameDestination(const Destination& a, const Destination& b) {
    // This has to come before the identity test: two outputs to /dev/null share device and inode
    // and would otherwise be refused.
    if (a.discarded || b.discarded) return false;
    // Hard links to one file compare equal here. If only one of the two exists, an empty optional
    // is compared with a filled one and they differ.
    if (a.file || b.file) return a.file == b.file;
    return a.name == b.name;
}

// Two outputs that would write into one file: one line, or empty.
std::string SharedOutputFile(const Options& o) {
    // Collected in a fixed order, so the message names the options in this order and not in the
    // order they were typed.
    std::vector<std::pair<const char*, std::string>> outputs;
    if (!o.traceFile.empty()) outputs.emplace_back("--trace", o.traceFile);
    if (!o.audioOut.empty()) outputs.emplace_back("--audio-out", o.audioOut);
    if (!o.record.path.empty()) outputs.emplace_back("--record", o.record.path);
    std::vector<Destination> destinations;
    for (const auto& output : outputs) destinations.push_back(DestinationOf(output.second));
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Starting at i + 1 compares each pair once and no output with itself: three outputs give
        // 0-1, 0-2 and 1-2, a single one gives none.
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (!SameDestination(destinations[i], destinations[j])) continue;
            // "-" and /dev/stdout can be one place under two names, so the place itself is named
            // then; otherwise the path of the later output is quoted.
            const std::string where = destinations[i].standardOutput && destinations[j].standardOutput
                                          ? "the standard output"
                                          : "'" + outputs[j].second + "'";
            return std::string(outputs[i].first) + " and " + outputs[j].first + " both write to " + where +
                   ": give each output a file of its own";
        }
    }
    return {};
}

// The WAV copy's name says what it holds.
std::string AudioOutNameProblem(const std::string& path) {
    if (EndsWithIgnoringCase(path, ".wav") || IsStreamOutput(path)) return {};
    return "--audio-out writes a WAV file: its name ends in .wav (or it is - or a device or pipe), not '" + path + "'";
}

// The container comes from --record-format or the file's name, and the two agree.
std::string ChooseRecordContainer(RecordOptions& record, std::optional<RecordContainer> format) {
    const auto named = RecordContainerFor(record.path);
    // A conflict needs both sides: a name that tells its container and an explicit format. With
    // just one of them there is nothing to disagree.
    if (named && format && *named != *format) {
        return "--record-format " + std::string(*format == RecordContainer::Mp4 ? "mp4" : "mkv") +
               " does not match the name '" + record.path + "'";
    }
    // When the name tells no container, --record-format is enough only for a stream. An ordinary
    // file must carry the ending even if the format is given.
    if (!named && !(format && IsStreamOutput(record.path))) {
        return IsStreamOutput(record.path)
                   ? "--record to '" + record.path + "' needs --record-format mp4 or mkv"
                   : "--record makes .mp4 or .mkv files, not '" + record.path +
                         "' (to - or a device or pipe, with --record-format mp4 or mkv)";
    }
    // Reading format is valid here: with no container from the name, the test above has returned
    // unless a format was given.
    record.container = named ? *named : *format;
    return {};
}

// The options of what the program is and where its data is, in the order --help lists them.
void AddProgramOptions(std::vector<OptionEntry>& table) {
    const OptionEntry entries[] = {
        {"--help", nullptr, "show this help and exit",
         [](Options& o, const std::string&) { o.showHelp = true; return std::string(); }},
        {"--version", nullptr, "show the version and exit",
         [](Options& o, const std::string&) { o.showVersion = true; return std::string(); }},
        {"--data", "DIR", "the folder of MUSIC.DAT, tarnvale.dat and sphere.pal (default: searched, see below)",
         [](Options& o, const std::string& v) {
             o.machine.dataDirectory = v;
             o.dataGiven = true;
             // The folder is stored before it is checked; a non-empty line returned here stops the
             // parse.
             return NotAFolder(v);
         }},
        {"--headless", nullptr, "no window, no audio device; the clock runs as fast as it can (the questions need --answers)",
         [](Options& o, const std::string&) {
             o.headless = true;
             return std::string();
         }},
    };
    table.insert(table.end(), std::begin(entries), std::end(entries));
}

// The options of the files the show is written to besides, in the order --help lists them.
void AddFileOptions(std::vector<OptionEntry>& table) {
    const OptionEntry entries[] = {
        {"--audio-out", "FILE.wav", "also write what the card plays, in the card's own format",
         [](Options& o, const std::string& v) {
             // The checks after the parse read an empty path as "option not given", so an empty
             // value must be refused here or it would pass unnoticed. --record and --trace do the
             // same for that reason.
             if (v.empty()) return std::string("--audio-out needs a file name");
             o.audioOut = v;
             return std::string();
         }},
        {"--record", "FILE",
         "also write a video: .mp4 (H.264 + AAC) or .mkv (lossless ZMBV + FLAC; FFV1 with --crt or a "
         "--record-size that is not 4:3); to - or a device or pipe with --record-format",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--record needs a file name");
             o.record.path = v;
             return std::string();
         }},
        {"--record-format", "mp4|mkv", "the container of --record when its name does not end in .mp4 or .mkv",
         [](Options& o, const std::string& v) {
             // Only the choice is stored. Whether it fits the file name is decided once all
             // arguments are read, so --record-format may stand before --record.
             if (v == "mp4") {
                 o.recordFormat = RecordContainer::Mp4;
             } else if (v == "mkv") {
                 o.recordFormat = RecordContainer::Mkv;
             } else {
                 return "--record-format must be mp4 or mkv, not '" + v + "'";
             }
             return std::string();
         }},
        {"--record-fps", "N", "the video at a constant N frames a second (default: every frame at its own time)",
         [](Options& o, const std::string& v) {
             const auto fps = ParseUnsigned(v);
             // Refusing 0 matters beyond the range: ParseCommandLine takes a rate of 0 to mean
             // that --record-fps was not given.
             if (!fps || *fps < 1 || *fps > 1000) return "--record-fps takes a whole number from 1 to 1000, not '" + v + "'";
             o.record.fps = int(*fps);
             return std::string();
         }},
        {"--record-size", "WxH", "the video's size, the picture filling 4:3 in it (default: .mp4 1440x1080; .mkv 720x480 with 8:9 pixels, shown at 4:3)",
         [](Options& o, const std::string& v) {
             // Splits at the first lower-case x. 1440x1080 gives 1440 and 1080; 640x480x2 leaves
             // "480x2" as the height, which ParseUnsigned refuses; 640X480 has no split, so both
             // parts stay empty.
             const auto x = v.find('x');
             const auto width = x == std::string::npos ? std::nullopt : ParseUnsigned(v.substr(0, x));
             const auto height = x == std::string::npos ? std::nullopt : ParseUnsigned(v.substr(x + 1));
             // Tests that there is a number before reading it. Both sides must be even and at
             // least 16: 1440x1080 passes, 1441x1080 does not.
             const auto fits = [](std::optional<uint32_t> n, uint32_t most) { return n && *n >= 16 && *n <= most && *n % 2 == 0; };
             if (!fits(width, 7680) || !fits(height, 4320)) {
                 return "--record-size takes WIDTHxHEIGHT, even numbers from 16x16 to 7680x4320, not '" + v + "'";
             }
             // Remembered apart from the numbers, so that a size without --record can be reported.
             o.record.sizeGiven = true;
             o.record.width = int(*width);
             o.record.height = int(*height);
             return std::string();
         }},
    };
    table.insert(table.end(), std::begin(entries), std::end(entries));
}

// The options of the emulated PC and its card, in the order --help lists them.
void AddMachineOptions(std::vector<OptionEntry>& table) {
    const OptionEntry entries[] = {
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
             // 0 is allowed, and a negative number already fails in ParseUnsigned, so only the
             // upper limit is tested. The help text and the message use the same constant.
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
        {"--mixing", "card|modern",
         "how the card mixes the music: card (default) as the card did, the Gravis Ultrasound interpolating "
         "linearly between samples in hardware, the SoundBlasters, mixed on the CPU, not interpolating (a "
         "brighter, grittier sound, and quicker); modern, libopenmpt's 8-tap windowed-sinc resampler",
         [](Options& o, const std::string& v) {
             // With other words refused here, anything but "modern" on the next line is bound to
             // be "card".
             if (v != "card" && v != "modern") return "--mixing must be card or modern, not '" + v + "'";
             o.machine.mixing = v == "modern" ? pc::SoundMixing::Modern : pc::SoundMixing::Card;
             return std::string();
         }},
    };
    table.insert(table.end(), std::begin(entries), std::end(entries));
}

// The options of the keys, the moments and the outputs of frames, in the order --help lists them.
void AddShowOptions(std::vector<OptionEntry>& table) {
    const OptionEntry entries[] = {
        {"--keys", "SCRIPT", "scripted keys: 'WHEN KEY [HOLD_MS]; ...' (WHEN: t=S, ORDER:ROW, +S)",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto events = ParseKeyScript(v, error);
             if (!events) return "--keys: " + error;
             // Repeated --keys add up. The check that follows gets the joined list, so events of a
             // second --keys are also checked against those of the first.
             o.keys.insert(o.keys.end(), events->begin(), events->end());
             // Each --keys goes on the one script.
             error = KeysOutOfOrder(o.keys);
             return error.empty() ? error : "--keys: " + error;
         }},
        {"--answers", "C,P,I,D", "answer the four setup questions with these item numbers",
         [](Options& o, const std::string& v) {
             std::string error;
             const auto events = AnswersScript(v, error);
             if (!events) return "--answers " + error;
             // Assigned, not appended: a second --answers replaces the first, unlike --keys and
             // --snapshot, which accumulate.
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
             // As with --answers, the last --from given is the one that counts.
             o.from = *moment;
             return std::string();
         }},
    };
    table.insert(table.end(), std::begin(entries), std::end(entries));
}

// The options of how the show is watched, in the order --help lists them.
void AddViewingOptions(std::vector<OptionEntry>& table) {
    const OptionEntry entries[] = {
        {"--mute", nullptr, "no host sound device; the card still plays inside the PC",
         [](Options& o, const std::string&) {
             o.mute = true;
             return std::string();
         }},
        {"--chapters", nullptr, "list the show's chapters (name, music position as order:row, time into the show as m:ss) and exit",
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
             // The flag is kept twice, in the general options and in those of the recording, and
             // both must be set together. It is not among the options that need --record, so --crt
             // alone is accepted.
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
    table.insert(table.end(), std::begin(entries), std::end(entries));
}

// Built on the first call and shared from then on. The table is const and lives until the program
// ends, so the pointers to entries that ParseCommandLine holds stay valid.
const std::vector<OptionEntry>& OptionTable() {
    static const std::vector<OptionEntry> table = [] {
        std::vector<OptionEntry> entries;
        // The order of these calls is the order of the entries, which OptionDocs passes on.
        AddProgramOptions(entries);
        AddFileOptions(entries);
        AddMachineOptions(entries);
        AddShowOptions(entries);
        AddViewingOptions(entries);
        return entries;
    }();
    return table;
}

}  // namespace

// On failure the error is set and the options hold whatever was stored up to that point, so the
// error has to be looked at first. An empty argument list succeeds with the default options.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    ParseResult result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& candidate : OptionTable()) {
            // Only the exact name matches: --scale=2 is an unknown option, and --scale 2 has to be
            // two arguments. The scan runs through the whole table, so of two entries with one
            // name the later would win.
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
            // The next argument is the value whatever it looks like: --trace --mute names a trace
            // file "--mute" and does not mute. Moving i on keeps the value from being read as an
            // option.
            value = arguments[++i];
        }
        // A flag gets an empty value, which its function ignores.
        result.error = entry->apply(result.options, value);
        if (!result.error.empty()) return result;
    }
    Options& o = result.options;
    // Runs after the loop because --record may follow the options that depend on it.
    if (o.record.path.empty() && (o.record.fps != 0 || o.record.sizeGiven || o.recordFormat)) {
        result.error = "--record-fps, --record-size and --record-format need --record FILE";
        return result;
    }
    // From here on each check runs only while the error is still empty, so the first problem found
    // is the one reported and a later check cannot overwrite it.
    if (!o.record.path.empty()) result.error = ChooseRecordContainer(o.record, o.recordFormat);
    if (result.error.empty() && !o.audioOut.empty()) result.error = AudioOutNameProblem(o.audioOut);
    if (result.error.empty()) result.error = SharedOutputFile(o);
    // The video and the WAV copy go on across seeks, but --loop would make
    // them endless: a file that grows until the disk is full (a WAV's sizes
    // end at 4 GiB) and is never completed.
    if (result.error.empty() && (!o.record.path.empty() || !o.audioOut.empty()) && o.loop) {
        result.error = "--loop cannot be combined with --record or --audio-out: a recording of a loop has no end";
    }
    return result;
}

// An ordinary key has no control and is passed over. Every control other than Pause and Step
// counts as a seek, so a new kind added to ScriptControl would count as one until it is excluded
// here.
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
    // A flag's null placeholder becomes an empty string, so whoever prints the list can tell a
    // flag by its empty value and has no null to handle.
    for (const OptionEntry& entry : OptionTable()) docs.push_back({entry.name, entry.value ? entry.value : "", entry.help});
    return docs;
}

}  // namespace host
