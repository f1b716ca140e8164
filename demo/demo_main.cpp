/*
 * Runs the whole show, from the sound questions through the chain of effects and back to text
 * mode. DemoMain fixes the order: the state is zeroed first, the sound setup then fills the values
 * that LoadMusic hands to the driver, and the song is started before the timeline. Between
 * effects, AbortIfEscaped turns a raised EscapeFlag into an early exit. The exits coded here take
 * the keyboard hook out before they halt.
 */
#include "demo/demo_main.h"

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "effects/additive_fans.h"
#include "effects/bouncing_sprite.h"
#include "effects/chequered_sphere.h"
#include "effects/closing_picture.h"
#include "effects/effect_globals.h"
#include "effects/opening_sequence.h"
#include "effects/plasma256.h"
#include "effects/sine_rings.h"
#include "effects/smoke.h"
#include "effects/stretched_picture.h"
#include "effects/title_wipe.h"
#include "effects/torus_over_picture.h"
#include "effects/triangle_tunnel.h"
#include "engine/transform.h"
#include "platform/console.h"
#include "platform/program.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "setup/sound_setup.h"

DemoState Demo;

namespace {

constexpr uint8_t Mode13h = 0x13;
constexpr uint8_t TextMode3 = 3;
constexpr uint8_t FullTrigBits = 10;

// A message for `result` from `table`, or null when the result is not listed.
template <size_t N>
const char* MessageFor(const std::array<ResultMessage, N>& table, uint16_t result) {
    for (const ResultMessage& row : table) {
        if (row.result == result) return row.message;
    }
    // A result outside the table, such as 0, ends here, and the caller takes null as leave to
    // carry on.
    return nullptr;
}

void UnloadDriverAtExit() { platform::UnloadSoundDriver(); }

// Every global of the program is zero when it starts, also when the same
// process runs it more than once (the tests do).
void ResetProgramState() {
    Demo = DemoState{};
    SoundSetup = {};
    SetupItems = {};
    SetupChoice = 0;
    EscapeFlag = 0;
    SavedKeyboardVector = {};
    KeyboardHookInstalled = false;
    ResetEffectGlobals();
}

void LoadMusic() {
    // Narrowed to a byte in the driver call below, so the rate has to stay at or under 255.
    Demo.MixRate = 45;
    Demo.MixBufferSize = 4096;
    Demo.DriverFileName = data_files::MusicArchive;
    const uint8_t driverResult = platform::LoadSoundDriver(
        Demo.DriverFileName, uint32_t{SoundSetup.DriverOffset}, uint8_t(Demo.MixRate),
        Demo.MixBufferSize, SoundSetup.Port, SoundSetup.Irq, SoundSetup.Dma);
    if (const char* message = MessageFor(EngineErrorTable, driverResult)) ShowErrorAndHalt(message);
    // Registered once the driver result has passed the table, so a refused driver leaves no
    // handler behind. The failures further down do not call UnloadSoundDriver themselves.
    platform::AddExitHandler(UnloadDriverAtExit);

    Demo.UseExpandedMemory = platform::ExpandedMemoryPresent() ? 1 : 0;
    // Driver and module share one archive: the driver loader was given its name and an offset,
    // while the module loader works from this open handle and ModuleOffset.
    if (platform::OpenFile(Demo.DriverFileName, Demo.MusicFile) != platform::DosError::None) {
        ShowErrorAndHalt("MUSIC.DAT is missing!");
    }
    const uint16_t moduleResult = platform::LoadSongModule(
        Demo.MusicFile, data_files::ModuleOffset, Demo.UseExpandedMemory, Demo.ModuleHeader);
    if (const char* message = MessageFor(ModuleErrorTable, moduleResult)) ShowErrorAndHalt(message);
    platform::CloseFileChecked(Demo.MusicFile);

    Demo.ChannelCount = 0;
    // Slots 1 to 32 look at header bytes 82 to 113, and a slot holding 255 is not counted. With
    // 255 in all but four of them the mixer starts with 4 channels.
    for (int slot = 1; slot <= 32; ++slot) {
        if (Demo.ModuleHeader[81 + slot] != 255) ++Demo.ChannelCount;
    }
    platform::StartMixer(Demo.ChannelCount, 0);
}

// Undoes the start-up in reverse order: song, mixer, module, driver. Playback has to stop before
// the module it plays from is freed.
void StopMusic() {
    platform::StopSong();
    platform::StopMixer();
    platform::FreeSongModule();
    platform::UnloadSoundDriver();
}

// Each step of the timeline tells the host which chapter of the show begins.
void RunTimeline() {
    platform::MarkChapter(1);
    OpeningSequence();
    // An effect that sees ESC simply returns, in some cases with its buffers still held. This
    // check has to follow it directly, or the next chapter would begin.
    AbortIfEscaped();
    platform::MarkChapter(2);
    TitleWipe();
    AbortIfEscaped();
    platform::MarkChapter(3);
    StretchedPicture();
    AbortIfEscaped();
    platform::MarkChapter(4);
    SineRings();
    AbortIfEscaped();
    platform::MarkChapter(5);
    TriangleTunnel();
    AbortIfEscaped();
    platform::MarkChapter(6);
    TorusOverPicture();
    AbortIfEscaped();
    platform::MarkChapter(7);
    ChequeredSphere();
    AbortIfEscaped();
    platform::MarkChapter(8);
    Plasma256();
    AbortIfEscaped();
    platform::MarkChapter(9);
    Smoke();
    AbortIfEscaped();
    platform::MarkChapter(10);
    BouncingSprite();
    AbortIfEscaped();
    platform::MarkChapter(11);
    AdditiveFans();
    AbortIfEscaped();
    platform::MarkChapter(12);
    // From here on ESC no longer cuts the show short, since no check follows. One picture's end is
    // the next one's start (54 to 57, 57 to 60, 60 to 63), so after a fade-out the next start has
    // already been reached.
    ClosingPicture({54, 0}, {57, 0}, data_files::ClosingPalette1);
    platform::MarkChapter(13);
    ClosingPicture({57, 0}, {60, 0}, data_files::ClosingPalette2);
    platform::MarkChapter(14);
    ClosingPicture({60, 0}, ShowEnd, data_files::ClosingPalette3);
}

}  // namespace

void DemoMain() {
    ResetProgramState();
    // Must come before the switch to mode 13h, because RestoreTextScreen goes back to the mode
    // recorded here.
    platform::RecordStartupVideoMode();
    InitScreenLayer();
    // Can be registered before the hook exists, because RemoveKeyboardHook does nothing until one
    // is installed.
    SetOutOfMemoryCleanup(RemoveKeyboardHook);
    platform::ClearTextScreen();
    AskSoundSetup();
    LoadMusic();
    EscapeFlag = 0;
    SetVideoMode(Mode13h);
    BuildTrigTables(FullTrigBits);
    // The effects end on music positions, so the song has to be playing before the timeline
    // starts.
    platform::StartSong();
    InstallKeyboardHook();

    RunTimeline();

    StopMusic();
    RestoreTextScreen();
    platform::Halt(0);
}

void AbortIfEscaped() {
    if (EscapeFlag != 1) return;
    // The fade comes before StopMusic, so the song plays on while the picture darkens.
    FadeOut(10);
    FreeTrigTables(TrigBits);
    StopMusic();
    RestoreTextScreen();
    platform::Halt(0);
}

void ShowErrorAndHalt(std::string_view message) {
    platform::SetTextMode(TextMode3);
    platform::ClearTextScreen();
    platform::WriteLine("");
    platform::WriteLine(message);
    RemoveKeyboardHook();
    platform::Halt(FailureExitCode);
}

void RestoreTextScreen() {
    RemoveKeyboardHook();
    platform::RestoreStartupVideoMode();
    platform::ClearTextScreen();
}
