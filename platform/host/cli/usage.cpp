/*
 * Builds the --help text and the manual page from one set of tables and paragraphs plus the list
 * OptionDocs returns, so a change to a shared text shows in both. HelpText lays them out in
 * columns with Wrap and Table, while ManualPage passes them through Roff and puts the man(7)
 * macros around the result. No state is kept between calls.
 */
#include "platform/host/cli/usage.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "platform/host/cli/command_line.h"

namespace host {

namespace {

// One row of a two-column list. Table prints it for --help through Rows, and RoffEntries turns it
// into a tagged paragraph.
struct Entry {
    const char* term;
    const char* text;
};

constexpr const char* Summary = "Plays the Tarnvale demo on an emulated VGA PC with its music.";

// Used by the manual page only. Adjacent literals join, so a comma ends a paragraph: the two
// elements here become two .PP blocks.
constexpr const char* Description[] = {
    "Tarnvale is a 1990s real-mode DOS demo, VGA effects in step with a tracker module, "
    "running on a small emulated PC of its own: in a window with its music, or headless for "
    "exact tests and captures.",
    "At the start it asks four questions in text mode, as the original did: the sound card, "
    "its port, IRQ and DMA channel (Up, Down, Enter; Esc keeps the previous answer). Esc during "
    "the show fades the picture out while the music plays on, then stops the music (its sound "
    "fading out over 5 ms) and ends the show, except during the three closing pictures, which "
    "always play to the end; closing the window ends it at once.",
};

// Must stay free of line breaks: Wrap would turn one into a space, and Roff protects only the
// first character of the whole string, so a later line starting with a dot would be read as a
// request.
constexpr const char* Moments =
    "WHEN is t=SECONDS (virtual time since power-on), ORDER:ROW (the first moment the music is "
    "at or past that position) or +SECONDS (after the previous moment). A key script is a list "
    "of WHEN KEY [HOLD_MS] separated by semicolons; KEY is Esc, Enter, Up, Down, Left, Right, "
    "Space, a letter, a digit, a make code 0xNN, or PageDown, PageUp or Home (the window's seek "
    "keys, which take no hold time), and a key without a hold time is a tap; the keys are written in "
    "the order they play. With --from, the keys due before its moment play into the silent run "
    "as in a run from the start (answers, Esc), and the seek keys among them, with nothing on "
    "show yet, do nothing. An "
    "ORDER:ROW past the song (an order after its last, a row past its pattern) is refused as soon "
    "as the song is loaded, before the show.";

constexpr const char* Outputs =
    "Snapshot K is snap-K.png (in text mode also snap-K.txt and snap-K.attr), listed in "
    "snapshots.tsv. The trace has one line per displayed frame: virtual milliseconds, order, "
    "row, width, height, and the CRC-32 of the pixels and of the DAC. A recording (--record) holds "
    "every displayed picture from its virtual time for as long as it is shown, and the card's sound "
    "from the first frame on. With "
    "--from, the trace, the recording and the WAV all start at the moment. Each output is complete "
    "under its name or absent, however the program ends; a second Ctrl+C removes the outputs "
    "still being written. A seek or a new pass of --loop is a new run of the emulated PC: the "
    "trace marks it with a line starting with #, and its frames carry the new run's virtual time. "
    "The recording and the WAV go on across seeks from the landing moment, their time continuing "
    "from the jump; --loop is refused with them, as its file would have no end.";

// Keys the window keeps for itself; the emulated PC never sees them.
constexpr Entry HostKeys[] = {
    {"F11, Alt+Enter", "full screen on and off"},
    {"F9", "pause and resume: the clock, the music and the picture stop together"},
    {"F12", "a screenshot of the picture on show, shot-N.png in the snapshot directory"},
    {"Page Down", "to the start of the next chapter (also in --keys as PageDown)"},
    {"Page Up", "to the start of the chapter on show; pressed again at once, the one before (PageUp)"},
    {"Home", "to the start of the show, with the same answers (Home)"},
    {"Left, Right", "once the show is on: 5 s back or on (Left, Right; seek=WHEN, seek=+S, seek=-S any moment)"},
    {"Down, Up", "once the show is on: 60 s back or on"},
    {"Space", "once the show is on: pause and resume, as F9 (Pause)"},
    {". and ,", "paused: the next and the frame before, exactly as a run from the start shows them "
                "(Step, StepBack); the title gives the frame's time and music position"},
    {"media keys", "play/pause, next and previous: F9, Page Down and Page Up"},
};

constexpr Entry ExitCodes[] = {
    {"0", "the show ended, or Esc ended it; --help and --version"},
    {"1", "it cannot go on: a sound-engine error, MUSIC.DAT missing, no memory for a screen "
          "buffer, the data files not found, no window, an output not written"},
    {"2", "a bad command line (one line says what is wrong: also --headless without keys that answer "
          "the questions, or a moment past the song), or run-time error 2: a data file missing"},
    {"100", "run-time error 100: a data file too short"},
    {"203", "run-time error 203: heap exhausted"},
    {"130", "Ctrl+C (SIGINT) ended it; the outputs are complete, as at the end"},
    {"143", "SIGTERM ended it, likewise"},
};

// States the same order as FindDataDirectory, so the two have to change together. The caller words
// `installed`: --help passes the real path when it is known, the manual page a general phrase.
std::string DataSearchText(const DataFiles& files, const std::string& installed) {
    return "Without --data, " + ListOf(files) + " are read from the current folder when all of them are there, else from " + installed +
           "; when neither holds them all, tarnvale names both places and exits with 1.";
}

// --- Plain text for --help ---

// Wraps `text` to lines of at most `width` columns, each starting with `indent`
// spaces (the first after `firstIndent`).
std::string Wrap(const std::string& text, size_t indent, size_t width, size_t firstIndent = 0) {
    // Extraction splits at any whitespace, so runs of spaces and line breaks come out as a single
    // space.
    std::istringstream words(text);
    std::string result, line, word;
    // Counts columns the caller has already filled; the first line gets no spaces from here.
    size_t lineIndent = firstIndent;
    while (words >> word) {
        // The 1 is the joining space. With indent 30 and width 79 a line holds up to 49 characters
        // of text. A longer word still goes out whole on a line of its own, because an empty line
        // is never broken.
        if (!line.empty() && lineIndent + line.size() + 1 + word.size() > width) {
            result += line + "\n" + std::string(indent, ' ');
            line.clear();
            lineIndent = indent;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return result + line + "\n";
}

std::string Table(const std::vector<std::pair<std::string, std::string>>& rows, size_t column) {
    std::string text;
    for (const auto& [term, meaning] : rows) {
        std::string left = "  " + term;
        // Keeps at least one space between the columns. At column 30 a term of 27 characters makes
        // 29 with its margin and fits; one of 28 gets its own line, and the meaning starts on the
        // next line at the same column.
        if (left.size() + 1 > column) {
            text += left + "\n" + std::string(column, ' ');
        } else {
            left.resize(column, ' ');
            text += left;
        }
        // The cursor already stands at `column`, hence the same value as the first indent.
        text += Wrap(meaning, column, 79, column);
    }
    return text;
}

// The generic parameter takes an Entry array of any length. The copy into pairs lets Table serve
// these rows and the options alike.
std::vector<std::pair<std::string, std::string>> Rows(const auto& entries) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Entry& entry : entries) rows.emplace_back(entry.term, entry.text);
    return rows;
}

// --- man(7) markup ---

// Escapes text for roff: backslashes, the hyphens of options (minus signs, so
// that they can be copied), and a control character at the start of a line.
std::string Roff(const std::string& text) {
    std::string out;
    // True while inside a long option, so that its inner hyphens are escaped too: in
    // "--snapshot-dir" all three are, while the one in "real-mode" stays a plain hyphen.
    bool inOption = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' || text[i - 1] == ',';
        if (c == '-' && wordStart && i + 1 < text.size() && text[i + 1] == '-') inOption = true;
        // The option ends at the first character that is neither a hyphen nor alphanumeric. The
        // cast is needed because isalnum is undefined for negative char values.
        if (c != '-' && !std::isalnum(static_cast<unsigned char>(c))) inOption = false;
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (inOption || wordStart)) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // The zero-width \& keeps a leading dot or apostrophe from being taken as a request, and
    // prints nothing.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string RoffEntries(const auto& entries) {
    std::string text;
    // .TP takes the next line as the tag and what follows as the indented body, so the term has to
    // stay on one line.
    for (const Entry& entry : entries) text += ".TP\n.B " + Roff(entry.term) + "\n" + Roff(entry.text) + "\n";
    return text;
}

}  // namespace

std::string HelpText(const DataFiles& dataFiles) {
    std::string text = "Usage: tarnvale [options]\n" + std::string(Summary) + "\n\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> options;
    for (const OptionDoc& option : OptionDocs()) {
        // A flag has an empty value and so gets no trailing space.
        options.emplace_back(option.name + (option.value.empty() ? "" : " " + option.value), option.help);
    }
    text += Table(options, 30) + "\n" + Wrap(Moments, 0, 79) + "\n" + Wrap(Outputs, 0, 79);
    // With the default argument the whole section is left out.
    if (!dataFiles.empty()) {
        const std::string installed = InstalledDataDirectory();
        // Wrap counts the first indent of 2 but does not write it, so the two spaces are inserted
        // in front afterwards.
        text += "\nData files:\n" +
                Wrap(DataSearchText(dataFiles, installed.empty() ? "the installed data folder" : installed), 2, 79, 2).insert(0, "  ");
    }
    text += "\nHost keys in the window:\n" + Table(Rows(HostKeys), 18);
    text += "\nExit codes:\n" + Table(Rows(ExitCodes), 8);
    return text;
}

// The installed folder comes in as an argument instead of from InstalledDataDirectory, so the page
// does not depend on where the program that generates it lies.
std::string ManualPage(const DataFiles& dataFiles, const std::string& installedExample) {
    // TARNVALE_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time. The empty argument is the date field.
    std::string page = ".TH TARNVALE 6 \"\" \"tarnvale " TARNVALE_VERSION "\" \"Games\"\n";
    page += ".SH NAME\ntarnvale \\- a 1990s VGA demo with its music, on an emulated PC\n";
    page += ".SH SYNOPSIS\n.B tarnvale\n.RI [ options ]\n";
    page += ".SH DESCRIPTION\n";
    for (const char* paragraph : Description) page += ".PP\n" + Roff(paragraph) + "\n";
    page += ".SH OPTIONS\n";
    for (const OptionDoc& option : OptionDocs()) {
        // The font changes are added outside Roff, which would turn their backslashes into printed
        // ones. The name is bold from .B, the value italic.
        page += ".TP\n.B " + Roff(option.name) + (option.value.empty() ? "" : " \\fI" + Roff(option.value) + "\\fR") +
                "\n" + Roff(option.help) + "\n";
    }
    page += ".PP\n" + Roff(Moments) + "\n.PP\n" + Roff(Outputs) + "\n";
    page += ".SH HOST KEYS\nIn the window these keys are kept by the host and never reach the emulated PC:\n";
    page += RoffEntries(HostKeys);
    page += ".SH EXIT STATUS\n" + RoffEntries(ExitCodes);
    page += ".SH FILES\n" + Roff(DataSearchText(dataFiles, "the installed data folder")) + "\n";
    page += ".TP\n.I ./\nthe current folder, searched first\n";
    page += ".TP\n.I " + Roff(installedExample) + "\n";
    page += Roff(std::string("the installed data folder: ") + TARNVALE_DATA_FROM_PROGRAM +
                 " from the folder of the tarnvale program") + "\n";
    page += ".SH EXAMPLES\n";
    const char* examples[] = {
        "tarnvale --machine vlb --scale 4",
        "tarnvale --headless --answers 5,2,3,1 --snapshot 56:0,59:0 --snapshot-dir shots",
        "tarnvale --headless --answers 4,2,3,1 --audio-out /tmp/sbpro.wav",
    };
    // .nf and .fi switch line filling off and on again, so each command stays on one line as
    // written.
    for (const char* example : examples) page += ".PP\n.nf\n" + Roff(example) + "\n.fi\n";
    return page;
}

}  // namespace host
