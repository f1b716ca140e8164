// The composition, section by section along the show. A minor, sixteenth-note
// rows at 160 bpm, four bars to an order. Themes:
//   A  the main hook over Am F C G | Am F G E (title, main part, reprise, climax)
//   B  a lyrical line over a circle of fifths (the sine rings)
//   C  a driving riff over an A pedal (the tunnel)
//   D  an anthem over F G Em Am (torus and ball)
//   E  a Phrygian-tinged line over Am G F E with an acid bass (the plasma)
#include "tools/music/song.h"

#include <array>

#include "tools/music/arranger.h"
#include "tools/music/instruments.h"

namespace music {

namespace {

using namespace track;

// ---- themes ----------------------------------------------------------------

constexpr const char* ThemeA =
    "A4:3 C5:3 E5:2 A5:4 G5:2 E5:2 | F5:3 E5:3 C5:2 A4:6 C5:2 | G5:3 E5:3 C5:2 E5:4 G5:2 C6:2 | "
    "B5:6 A5:2 G5:4 D5:4 | A4:3 C5:3 E5:2 A5:4 B5:2 C6:2 | D6:3 C6:3 A5:2 F5:6 A5:2 | "
    "B5:3 A5:3 G5:2 D5:4 G5:2 B5:2 | G#5:6 B5:2 E6:4 -:4";
constexpr const char* ThemeAChords = "Am F C G Am F G E";
constexpr const char* ThemeACounter =
    "E5:8 C5:8 | C5:8 A4:8 | E5:8 G5:8 | D5:8 B4:8 | E5:8 A5:8 | F5:8 C5:8 | D5:8 B4:8 | B4:8 E5:4 -:4";

constexpr const char* ThemeMainB =
    "F5:4 E5:2 D5:2 C5:4 D5:4 | B4:4 D5:2 G5:2 F5:4 D5:4 | E5:4 G5:4 C6:6 B5:2 | A5:8 E5:4 C5:4 | "
    "F5:4 A5:2 D6:2 C6:4 A5:4 | B5:4 D6:2 G5:2 B5:4 D6:4 | E6:8 D6:4 A5:4 | G#5:6 B5:2 E5:4 -:4";
constexpr const char* ThemeMainBChords = "Dm7 G C Am Dm7 G Esus4 E";

constexpr const char* ThemeB =
    "F5:4 E5:2 D5:2 >A5:8 | G5:4 F5:2 E5:2 D5:4 B4:4 | E5:4 D5:2 C5:2 >G5:8 | F5:4 E5:2 F5:2 A5:4 C6:4 | "
    "D6:6 C6:2 B5:4 A5:4 | G#5:6 A5:2 B5:4 D6:4 | C6:8 B5:4 A5:4 | A5:12 -:4";
constexpr const char* ThemeBChords = "Dm7 G7 Cmaj7 Fmaj7 Bm7b5 E7 Am Am";

constexpr const char* RiffCFirst =
    "E5:2 A5:2 E5:1 A5:1 C6:2 B5:2 A5:2 G5:2 E5:2 | E5:2 A5:2 E5:1 A5:1 C6:2 D6:2 C6:2 B5:2 G5:2 | "
    "F5:2 A5:2 F5:1 A5:1 C6:2 B5:2 A5:2 F5:2 C5:2 | G5:2 B5:2 G5:1 B5:1 D6:2 C6:2 B5:2 A5:2 G5:2";
constexpr const char* RiffCSecond =
    "E5:2 A5:2 E5:1 A5:1 C6:2 B5:2 A5:2 G5:2 E5:2 | E5:2 A5:2 E5:1 A5:1 C6:2 D6:2 C6:2 B5:2 G5:2 | "
    "G5:2 B5:2 G5:1 B5:1 D6:2 C6:2 B5:2 A5:2 G5:2 | G#5:2 B5:2 G#5:1 B5:1 E6:2 D6:2 B5:2 G#5:2 E5:2";
constexpr const char* TunnelChords = "Am Am F G Am Am G E";
constexpr const char* TunnelTop =
    "E6:16 | C6:8 >D6:8 | C6:16 | B5:8 >D6:8 | E6:16 | C6:8 >E6:8 | D6:16 | B5:8 >G#5:4 -:4";

constexpr const char* ThemeD =
    "C6:6 A5:2 C6:4 D6:4 | B5:6 G5:2 D6:8 | E6:6 D6:2 B5:4 G5:4 | A5:12 E5:2 G5:2 | "
    "A5:6 C6:2 E6:4 C6:4 | D6:6 B5:2 G5:8 | G5:4 B5:4 E6:4 D6:4 | C6:4 B5:2 A5:10";
constexpr const char* ThemeDAnswer =
    "A5:2 C6:2 E6:2 D6:2 C6:4 A5:4 | B5:2 D6:2 E6:2 D6:2 B5:4 G5:4 | G5:2 B5:2 E6:2 D6:2 B5:4 G5:4 | "
    "A5:4 C6:4 E6:4 C6:4 | F5:6 E5:2 C5:4 A4:4 | G5:6 F5:2 D5:4 B4:4 | E5:6 D5:2 B4:4 G4:4 | A4:8 -:8";
constexpr const char* ThemeDCounter =
    "A4:16 | B4:16 | G4:16 | E4:8 C5:8 | A4:16 | B4:16 | B4:16 | E5:8 C5:8";

constexpr const char* ThemeE =
    "E6:8 >D6:4 C6:4 | B5:8 >D6:4 B5:4 | A5:8 >C6:4 A5:4 | G#5:8 B5:4 >E6:4 | "
    "E6:3 D6:3 C6:2 D6:3 C6:3 B5:2 | D6:3 C6:3 B5:2 G5:8 | C6:3 B5:3 A5:2 F5:4 A5:4 | B5:6 G#5:2 E5:8";
constexpr const char* PlasmaChords = "Am G F E";

constexpr const char* SmokeBell =
    "A5:4 C6:4 E6:8 | D6:4 C6:4 B5:8 | A5:4 B5:4 C6:8 | B5:8 G5:8 | A5:4 C6:4 E6:8 | F6:4 E6:4 D6:8 | "
    "C6:8 B5:4 A5:4 | A5:16";
constexpr const char* SmokeChords = "Fmaj7 Em7 Dm7 Em7 Fmaj7 G6 Am7 Am7";
constexpr const char* SmokeChordsLast = "Fmaj7 Em7 Dm7 Em7 Fmaj7 G6 Esus4 E";
constexpr const char* SmokeBellLast =
    "A5:4 C6:4 E6:8 | D6:4 C6:4 B5:8 | A5:4 B5:4 C6:8 | B5:8 G5:8 | A5:4 C6:4 E6:8 | F6:4 E6:4 D6:8 | "
    "B5:8 A5:4 B5:4 | G#5:16";

constexpr const char* CloseChords = "Fmaj7 G6 Em7 Am7";
constexpr const char* CloseBell = "E5:8 A5:8 | G5:8 C6:8 | B5:12 G5:4 | A5:16 | C6:8 A5:4 G5:4 | D6:8 B5:4 G5:4 | "
                                  "E6:8 D6:4 B5:4 | C6:12 -:4";
constexpr const char* GreetChords = "Dm7 Em7 Fmaj7 G6";
constexpr const char* GreetLead = "F5:4 A5:4 C6:8 | G5:4 B5:4 D6:8 | A5:4 C6:4 E6:8 | D6:8 B5:4 G5:4 | "
                                  "F5:4 A5:4 D6:8 | E6:4 D6:4 B5:8 | C6:4 A5:4 F5:8 | G5:16";

// The solos that carry the black screens between effects.
constexpr const char* TitleSolo =
    "A5:1 C6:1 E6:2 A5:1 C6:1 E6:2 G6:2 E6:2 D6:1 C6:1 A5:2 | F6:2 E6:1 C6:1 A5:2 C6:2 F5:1 A5:1 C6:2 E6:4";
constexpr const char* BridgeSolo = "A5:4 G5:2 F5:2 >C6:8 | B5:4 A5:2 G5:2 E5:4 D5:4 | F5:4 E5:2 D5:2 >A5:8 | "
                                   "G#5:4 B5:4 E6:6 -:2";
constexpr const char* SmokeSolo =
    "E5:2 A5:2 C6:2 E6:6 D6:2 C6:2 | B5:3 C6:3 A5:2 E5:8 | F5:2 A5:2 C6:2 F6:6 E6:2 C6:2 | D6:3 E6:3 C6:2 A5:8";

// ---- drum patterns (one bar, or two) -----------------------------------------

constexpr const char* HalfKick = "X.........x.....";
constexpr const char* HalfSnare = "........X.......";
constexpr const char* EighthHats = "x.o.x.o.x.o.x.o.";
constexpr const char* StepKick = "X.........X.....X.........X..x..";
constexpr const char* StepSnare = "....X..o....X..o....X.......X.o.";
constexpr const char* SixteenthHats = "xoxoXoxoxoxoXoxo";
constexpr const char* BreakKick = "X.X.......XX....X.X.......X.....";
constexpr const char* BreakSnare = "....X..o.o..X..o....X..o.o..X.o.";
constexpr const char* FloorKick = "X...X...X...X...";
constexpr const char* FloorClap = "....X.......X...";
constexpr const char* FloorHats = "x.o.x.o.x.o.x.o.";
constexpr const char* OffbeatOpen = "..X...X...X...X.";
constexpr const char* CalmKick = "x.........o.....";
constexpr const char* CalmShaker = "oxo2oxo2oxo2oxo2";
constexpr const char* FillSnare = "....X...x.xoXxXX";

const std::vector<int> PadTracks = {Pad1, Pad2, Pad3};

void FillBar(Arranger& a, int bar) {
    a.score().Clear(Snare, bar, bar + RowsPerBar);
    a.Drums(SnareLane, bar, 1, FillSnare);
    a.Toms(bar + 8, "..X.x.X.", 52);
}

// ---- the sections ------------------------------------------------------------

// Orders 0-1, under the four line pictures: pad and bell, the chord changing
// with each picture, slowing (see Ritardando) while the screen turns white
// before the band hit on (1, 52).
void Opening(Arranger& a) {
    a.Pads(At(0, 0), "Amadd9:32 Fmaj7:32 C:32 G:20 E:12", ins::Pad, 12, 57, PadTracks);
    a.Pads(At(0, 0), "Am:32 F:32 C:32 G:20 E:12", ins::Choir, 0, 64, {Choir});
    a.Fade(Choir, At(0, 0), At(1, 52), 4, 16);
    a.BassLine(At(0, 32), "F:32 C:32 G:20 E:12", "1...............", ins::SubBass, 20, Sub);
    a.Melody(Keys, At(0, 0), "A5:4 E6:4 B5:4 C6:4 -:16 | F5:4 C6:4 G5:4 A5:4 -:16", ins::Bell, 26);
    a.Melody(Keys, At(1, 0), "E5:4 G5:4 C6:4 D6:4 E6:8 -:8 | G5:4 D6:4 B5:4 A5:4 G5:4 | G#5:4 B5:4 E6:4", ins::Bell,
             28);
    a.Drums(ShakerLane, At(1, 0), 3, "o.1.o.1.o.1.o.1.");
    a.Riser(At(1, 62), 10, 40);
    a.Roll(At(1, 55), At(1, 62), 14, 40);
}

// Orders 2-3, under the title: the theme announced broadly over a half-time
// groove; when the fan has wiped the picture, the band drops to a drum break
// with the bass and a lead solo, then builds to the four flashes.
void Title(Arranger& a) {
    a.Drums(KickLane, At(2, 0), 4, HalfKick);
    a.Drums(SnareLane, At(2, 0), 4, HalfSnare);
    a.Drums(HatLane, At(2, 0), 4, EighthHats, true);
    a.BassLine(At(2, 0), "Am F C G", "1.........1...5.", ins::Bass, 38);
    a.Pads(At(2, 0), "Am F C G", ins::Pad, 24, 60, PadTracks);
    a.Melody(Lead, At(2, 0), "A4:8 E5:8 | F5:8 C5:8 | E5:8 G5:8 | D5:12 -:4", ins::Lead, 50);
    // The break, (3, 0) to (3, 32): the screen is black.
    a.Drums(KickLane, At(3, 0), 2, BreakKick);
    a.Drums(SnareLane, At(3, 0), 2, BreakSnare);
    a.Drums(HatLane, At(3, 0), 2, SixteenthHats);
    a.BassLine(At(3, 0), "Am F", "1..1..8.1..1..85", ins::Bass, 40);
    a.Melody(Lead, At(3, 0), TitleSolo, ins::Lead, 48);
    a.Toms(At(3, 24), "X.x.X.xX", 50);
    // The build: pads back on G, the bass pulsing, a snare roll and a reversed cymbal.
    a.Pads(At(3, 32), "G:16", ins::Pad, 24, 60, PadTracks);
    a.Melody(Lead, At(3, 32), "B5:14 -:2", ins::Lead, 50);
    a.BassLine(At(3, 32), "G:14", "1.1.1.1.1.1.1.", ins::Bass, 36);
    a.Roll(At(3, 32), At(3, 46), 16, 50);
    a.Riser(At(3, 46), 14, 36);
}

// Orders 4-10, under the stretched picture: the main part with the hook.
void MainPart(Arranger& a) {
    a.Drums(KickLane, At(4, 0), 28, StepKick);
    a.Drums(SnareLane, At(4, 0), 28, StepSnare);
    a.Drums(HatLane, At(4, 0), 16, SixteenthHats);
    a.Drums(RideLane, At(8, 0), 8, "X.x.X.x.X.x.X.x.");
    a.Drums(HatLane, At(10, 0), 4, SixteenthHats);
    a.Drums(OpenHatLane, At(4, 0), 28, "..............x.");
    const char* bass = "1..1..8.1..1..85";
    a.BassLine(At(4, 0), "Am F C G Am F G E Am F C G Am F G E", bass, ins::Bass, 40);
    a.BassLine(At(8, 0), "Dm7 G C Am Dm7 G Esus4 E", bass, ins::Bass, 40);
    a.BassLine(At(10, 0), "Am F C G", bass, ins::Bass, 40);
    a.Pads(At(4, 0), "Am F C G Am F G E Am F C G Am F G E Dm7 G C Am Dm7 G Esus4 E Am F C G", ins::Pad, 20, 62,
           PadTracks);
    a.Melody(Lead, At(4, 0), ThemeA, ins::Lead, 52);
    a.Melody(Lead, At(6, 0), ThemeA, ins::Lead, 52);
    a.Melody(Counter, At(6, 0), ThemeACounter, ins::Choir, 24);
    a.Arpeggio(At(6, 0), ThemeAChords, {0, 1, 2, 3, 2, 1, 3, 4}, 2, 4, ins::Pluck, 30);
    a.Melody(Lead, At(8, 0), ThemeMainB, ins::Lead, 52);
    a.Stabs(At(8, 0), ThemeMainBChords, "..x.....x.x.....", ins::Stab, 34, 60);
    a.Arpeggio(At(8, 0), ThemeMainBChords, {0, 2, 1, 3, 2, 4, 3, 5}, 1, 4, ins::Pluck, 24);
    a.Melody(Lead, At(10, 0), "A4:3 C5:3 E5:2 A5:4 G5:2 E5:2 | F5:3 E5:3 C5:2 A4:6 C5:2 | "
                              "G5:3 E5:3 C5:2 E5:4 G5:2 C6:2 | B5:6 A5:2 G5:4 -:4",
             ins::Lead, 52);
    a.Arpeggio(At(10, 0), "Am F C G", {0, 1, 2, 3, 2, 1, 3, 4}, 2, 4, ins::Pluck, 30);
    for (const int order : {5, 7, 9}) FillBar(a, At(order, 48));
    FillBar(a, At(10, 48));
}

// Order 11: the picture fades out; over the chords a lead sings the rings'
// theme ahead of them, a heartbeat kick comes in, and a roll builds to them.
void Bridge(Arranger& a) {
    a.Pads(At(11, 0), "Fmaj7 Em7 Dm7 E", ins::Pad, 20, 60, PadTracks);
    a.Pads(At(11, 0), "F Em Dm E", ins::Choir, 16, 64, {Choir});
    a.BassLine(At(11, 0), "Fmaj7 Em7 Dm7 E", "1.......5.......", ins::SubBass, 26, Sub);
    a.Arpeggio(At(11, 0), "Fmaj7 Em7 Dm7 E", {0, 1, 2, 3, 4, 3, 2, 1}, 1, 4, ins::Pluck, 18);
    a.Melody(Lead, At(11, 0), BridgeSolo, ins::Lead, 44);
    a.Drums(ShakerLane, At(11, 0), 3, CalmShaker);
    a.Drums(KickLane, At(11, 16), 2, CalmKick);
    a.Drums(ClapLane, At(11, 32), 1, HalfSnare);
    a.Roll(At(11, 48), At(11, 62), 12, 44);
    a.Riser(At(11, 62), 14, 36);
}

// Orders 12-18, under the sine rings: a breakbeat, a circle of fifths,
// arpeggios turning like the rings.
void Rings(Arranger& a) {
    a.Drums(KickLane, At(12, 0), 28, BreakKick);
    a.Drums(SnareLane, At(12, 0), 28, BreakSnare);
    a.Drums(HatLane, At(12, 0), 16, SixteenthHats, true);
    a.Drums(RideLane, At(16, 0), 12, "X.x.X.x.X.x.X.x.");
    a.Drums(OpenHatLane, At(12, 0), 28, "..............x.");
    const std::string chords = std::string(ThemeBChords) + " " + ThemeBChords + " " + ThemeBChords;
    a.BassLine(At(12, 0), chords, "1..5..8..1..5.3.", ins::Bass, 40);
    a.BassLine(At(18, 0), "Fmaj7 G Esus4 E", "1..5..8..1..5.3.", ins::Bass, 40);
    a.Arpeggio(At(12, 0), chords + " Fmaj7 G Esus4 E", {0, 1, 2, 3, 4, 3, 2, 1}, 1, 4, ins::Pluck, 26);
    a.Pads(At(12, 0), chords + " Fmaj7 G Esus4 E", ins::Choir, 18, 62, PadTracks);
    a.Melody(Lead, At(14, 0), ThemeB, ins::Lead, 52);
    a.Melody(Lead, At(16, 0), ThemeB, ins::Lead, 54);
    a.Melody(Keys, At(16, 0), "A5:16 | B5:16 | G5:16 | A5:16 | F5:16 | E5:16 | E5:16 | E5:16", ins::Bell, 26);
    a.Melody(Lead, At(18, 0), "A5:6 C6:2 F6:8 | D6:6 B5:2 G5:8 | A5:8 B5:8 | G#5:8 B5:6 -:2", ins::Lead, 54);
    for (const int order : {13, 15, 17}) FillBar(a, At(order, 48));
    FillBar(a, At(18, 48));
    a.Riser(At(18, 62), 14, 36);
}

// Orders 19-23, under the tunnel: four to the floor, a riff and rave stabs.
void Tunnel(Arranger& a) {
    a.Drums(KickLane, At(19, 0), 20, FloorKick);
    a.Drums(ClapLane, At(19, 0), 20, FloorClap);
    a.Drums(SnareLane, At(19, 0), 20, "....x.......x..o");
    a.Drums(HatLane, At(19, 0), 20, FloorHats);
    a.Drums(OpenHatLane, At(19, 0), 20, OffbeatOpen);
    const std::string chords = std::string(TunnelChords) + " " + TunnelChords;
    a.BassLine(At(19, 0), chords + " F G Am E", "1-1-8-1-1-1-8-5-", ins::Bass, 42);
    a.Pads(At(19, 0), chords + " F G Am E", ins::Pad, 16, 60, PadTracks);
    a.Melody(Arp, At(19, 0), RiffCFirst, ins::Pluck, 34);
    a.Melody(Arp, At(20, 0), RiffCSecond, ins::Pluck, 34);
    a.Melody(Arp, At(21, 0), RiffCFirst, ins::Pluck, 34);
    a.Melody(Arp, At(22, 0), RiffCSecond, ins::Pluck, 34);
    a.Stabs(At(19, 0), chords, "..x..x....x..x..", ins::Stab, 30, 60);
    a.Melody(Lead, At(21, 0), TunnelTop, ins::Lead, 50);
    // Order 23: the riff alone over the kick, then the build.
    a.Arpeggio(At(23, 0), "F G Am E", {0, 1, 2, 3, 2, 1, 3, 4}, 1, 4, ins::Pluck, 28);
    a.Melody(Lead, At(23, 0), "C6:16 | D6:16 | E6:16 | B5:12 -:4", ins::Lead, 50);
    FillBar(a, At(20, 48));
    FillBar(a, At(22, 48));
    a.Roll(At(23, 48), At(23, 62), 14, 48);
    a.Riser(At(23, 62), 14, 36);
}

// Orders 24-29, under the torus and the ball: an anthem over F G Em Am.
void Anthem(Arranger& a) {
    a.Drums(KickLane, At(24, 0), 24, StepKick);
    a.Drums(SnareLane, At(24, 0), 24, StepSnare);
    a.Drums(HatLane, At(24, 0), 12, EighthHats, true);
    a.Drums(RideLane, At(24, 0), 12, "X.x.X.x.X.x.X.x.");
    a.Drums(HatLane, At(27, 0), 12, SixteenthHats, true);
    a.Drums(OpenHatLane, At(27, 0), 12, OffbeatOpen);
    const char* bass = "1..1..8.1..1..85";
    a.BassLine(At(24, 0), "F G Em Am F G Em Am F G Em Am", bass, ins::Bass, 40);
    a.BassLine(At(27, 0), "Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am", bass, ins::Bass, 40);
    a.Pads(At(24, 0), "F G Em Am F G Em Am F G Em Am", ins::Pad, 22, 60, PadTracks);
    a.Pads(At(27, 0), "Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am", ins::Choir, 20, 62, PadTracks);
    a.Melody(Lead, At(24, 0), ThemeD, ins::Lead, 52);
    a.Melody(Lead, At(26, 0), "C6:6 A5:2 C6:4 D6:4 | B5:6 G5:2 D6:8 | E6:6 D6:2 B5:4 G5:4 | A5:12 -:4", ins::Lead, 52);
    a.Melody(Counter, At(24, 0), ThemeDCounter, ins::Choir, 22);
    a.Arpeggio(At(24, 0), "F G Em Am F G Em Am F G Em Am", {0, 1, 2, 1}, 2, 4, ins::Pluck, 26);
    // The ball: the answer phrase, stabs and faster arpeggios.
    a.Melody(Lead, At(27, 0), ThemeDAnswer, ins::Lead, 52);
    a.Melody(Lead, At(29, 0), "A5:2 C6:2 E6:2 D6:2 C6:4 A5:4 | B5:2 D6:2 E6:2 D6:2 B5:4 G5:4 | "
                              "G5:2 B5:2 E6:2 D6:2 B5:4 G5:4 | A5:12 -:4",
             ins::Lead, 52);
    a.Melody(Keys, At(27, 0), ThemeD, ins::Bell, 26, -12);
    a.Arpeggio(At(27, 0), "Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am", {0, 1, 2, 3, 4, 3, 2, 1}, 1, 4,
               ins::Pluck, 24);
    a.Stabs(At(27, 0), "Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am Fmaj7 G6 Em7 Am", "X.....x.....x...", ins::Stab, 28, 62);
    for (const int order : {25, 28}) FillBar(a, At(order, 48));
    FillBar(a, At(26, 48));
    FillBar(a, At(29, 48));
    a.Riser(At(26, 62), 14, 32);
    a.Riser(At(29, 62), 14, 32);
}

// Orders 30 to 35 row 49, under the plasma: acid bass, fast arpeggios.
void Plasma(Arranger& a) {
    const int end = At(35, 48);
    const int bars = (end - At(30, 0)) / RowsPerBar;
    a.Drums(KickLane, At(30, 0), bars, FloorKick);
    a.Drums(ClapLane, At(30, 0), bars, FloorClap);
    a.Drums(HatLane, At(30, 0), bars, SixteenthHats);
    a.Drums(OpenHatLane, At(30, 0), bars, OffbeatOpen);
    a.Drums(RideLane, At(32, 0), 12, "X.x.X.x.X.x.X.x.");
    const std::string chords = "Am G F E Am G F E Am G F E Am G F E Am G F E Am G F:8 E:10";
    a.BassLine(At(30, 0), chords, "1181158118115181", ins::AcidBass, 38);
    a.Pads(At(30, 0), chords, ins::Pad, 16, 60, PadTracks);
    a.Arpeggio(At(30, 0), chords, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3}, 1, 4, ins::Pluck, 24);
    a.Melody(Lead, At(32, 0), ThemeE, ins::Lead, 52);
    a.Melody(Lead, At(34, 0), "E6:8 D6:4 C6:4 | B5:8 D6:4 B5:4 | A5:8 C6:4 A5:4 | G#5:8 B5:4 E6:4 | "
                              "E6:3 D6:3 C6:2 D6:3 C6:3 B5:2 | D6:3 C6:3 B5:2 G5:8 | C6:3 B5:3 A5:2 | G#5:8 -:2",
             ins::Lead, 54);
    a.Stabs(At(34, 0), "Am G F E", "X.....x.....x...", ins::Stab, 26, 62);
    for (const int order : {31, 33}) FillBar(a, At(order, 48));
    a.score().Clear(Kick, At(35, 40), At(35, 48));
    a.Roll(At(35, 40), At(35, 48), 20, 50);
    a.Riser(At(35, 48), 8, 36);
}

// From (35, 50) to order 41, under the smoke: the breakdown, the smoke's
// fade at (40, 0), then the build to the reprise.
void Breakdown(Arranger& a) {
    a.Pads(At(35, 50), "Amadd9:14", ins::Pad, 20, 60, PadTracks);
    a.Pads(At(36, 0), std::string(SmokeChords) + " " + SmokeChordsLast, ins::Pad, 16, 60, PadTracks);
    a.Pads(At(36, 0), "F Em Dm Em F G Am Am F Em Dm Em F G E E", ins::Choir, 14, 64, {Choir});
    a.BassLine(At(36, 0), std::string(SmokeChords) + " " + SmokeChordsLast, "1.......5.......", ins::SubBass, 24,
               Sub);
    a.Melody(Keys, At(36, 0), SmokeBell, ins::Bell, 30);
    a.Melody(Keys, At(38, 0), SmokeBellLast, ins::Bell, 30);
    a.Melody(Lead, At(38, 0), "A4:16 | B4:16 | C5:16 | B4:16 | C5:16 | D5:16 | E5:16 | E5:12 -:4", ins::Lead, 29);
    a.Drums(ShakerLane, At(36, 0), 16, CalmShaker);
    a.Drums(ClapLane, At(37, 0), 12, HalfSnare);
    a.Drums(KickLane, At(38, 0), 8, CalmKick);
    a.Drums(HatLane, At(39, 0), 4, EighthHats, true);
    a.Roll(At(39, 48), At(39, 62), 10, 40);
    // Order 40: the screen goes dark; a lead solo over a half-time beat.
    a.Pads(At(40, 0), "Amadd9:32 Fmaj7:32 G:32 Esus4:16 E:16", ins::Pad, 18, 60, PadTracks);
    a.BassLine(At(40, 0), "Am:32 F:32", "1.......5.....8.", ins::SubBass, 26, Sub);
    a.Melody(Lead, At(40, 0), SmokeSolo, ins::Lead, 46);
    a.Melody(Keys, At(40, 0), "-:8 E6:8 | C6:16 | -:8 C6:8 | A5:16", ins::Bell, 22);
    a.Drums(KickLane, At(40, 0), 4, CalmKick);
    a.Drums(ClapLane, At(40, 0), 4, HalfSnare);
    a.Drums(ShakerLane, At(40, 0), 4, CalmShaker);
    // Order 41 builds to the reprise: four to the floor, the snare in
    // quarters, eighths, then sixteenths, an arpeggio climbing.
    a.BassLine(At(41, 0), "G:32 Esus4:16 E:14", "1.1.1.1.", ins::Bass, 34);
    a.Drums(KickLane, At(41, 0), 3, FloorKick);
    a.Drums(SnareLane, At(41, 0), 1, "x...x...x...x...");
    a.Drums(SnareLane, At(41, 16), 1, "x.x.x.x.X.x.X.x.");
    a.Drums(OpenHatLane, At(41, 16), 2, OffbeatOpen);
    a.Arpeggio(At(41, 0), "G:32 Esus4:16 E:14", {0, 1, 2, 3, 4, 5, 6, 7}, 2, 4, ins::Pluck, 24);
    a.Roll(At(41, 32), At(41, 62), 8, 54);
    a.Riser(At(41, 62), 16, 40);
}

// Orders 42-47, under the bouncing sprite: the main theme in full, rising
// to white at (48, 0).
void Reprise(Arranger& a) {
    a.Drums(KickLane, At(42, 0), 24, StepKick);
    a.Drums(SnareLane, At(42, 0), 24, StepSnare);
    a.Drums(HatLane, At(42, 0), 24, SixteenthHats, true);
    a.Drums(OpenHatLane, At(42, 0), 24, "......x.......x.");
    a.Drums(ClapLane, At(44, 0), 16, FloorClap);
    const char* bass = "1..1..8.1..1..85";
    const std::string themeChords = std::string(ThemeAChords) + " " + ThemeAChords;
    a.BassLine(At(42, 0), themeChords, bass, ins::Bass, 40);
    a.BassLine(At(46, 0), "Dm7 G C Am F G Esus4 E", bass, ins::Bass, 40);
    a.Pads(At(42, 0), themeChords + " Dm7 G C Am F G Esus4 E", ins::Pad, 20, 62, PadTracks);
    a.Melody(Lead, At(42, 0), ThemeA, ins::Lead, 54);
    a.Melody(Lead, At(44, 0), ThemeA, ins::Lead, 54);
    a.Melody(Counter, At(44, 0), ThemeACounter, ins::Choir, 26);
    a.Arpeggio(At(42, 0), ThemeAChords, {0, 1, 2, 3, 2, 1, 3, 4}, 2, 4, ins::Pluck, 28);
    a.Arpeggio(At(44, 0), std::string(ThemeAChords) + " Dm7 G C Am F G Esus4 E", {0, 1, 2, 3, 4, 3, 2, 1}, 1, 4,
               ins::Pluck, 24);
    a.Stabs(At(44, 0), ThemeAChords, "..x.....x.x.....", ins::Stab, 30, 60);
    a.Melody(Lead, At(46, 0), "F5:4 E5:2 D5:2 C5:4 D5:4 | B4:4 D5:2 G5:2 F5:4 D5:4 | E5:4 G5:4 C6:6 B5:2 | "
                              "A5:8 E5:4 C5:4 | F5:4 A5:2 C6:2 F6:8 | D6:8 B5:4 G5:4 | E6:16 | E6:12 -:4",
             ins::Lead, 54);
    for (const int order : {43, 45, 46}) FillBar(a, At(order, 48));
    a.score().Clear(Snare, At(47, 32), At(47, 64));
    a.Roll(At(47, 32), At(47, 62), 16, 56);
    a.Riser(At(47, 62), 16, 42);
}

// Orders 48-52, under the additive fans: the climax, the hook a tone higher.
void Climax(Arranger& a) {
    a.Drums(KickLane, At(48, 0), 20, FloorKick);
    a.Drums(ClapLane, At(48, 0), 20, FloorClap);
    a.Drums(SnareLane, At(48, 0), 20, "....X.......X..o");
    a.Drums(HatLane, At(48, 0), 20, SixteenthHats);
    a.Drums(OpenHatLane, At(48, 0), 20, OffbeatOpen);
    const std::string chords = "Bm G D A Bm G A F# Bm G D A Bm G A F# Bm G D A";
    a.BassLine(At(48, 0), chords, "1.8.1.8.1.8.1.8.", ins::Bass, 42);
    a.Pads(At(48, 0), chords, ins::Pad, 20, 62, PadTracks);
    a.Pads(At(50, 0), "Bm G D A Bm G A F# Bm G D A", ins::Choir, 22, 66, {Choir});
    a.Stabs(At(48, 0), chords, "..x..x....x..x..", ins::Stab, 30, 62);
    a.Melody(Lead, At(48, 0), ThemeA, ins::Lead, 56, 2);
    a.Melody(Lead, At(50, 0), ThemeA, ins::Lead, 56, 2);
    a.Melody(Counter, At(48, 0), ThemeACounter, ins::Choir, 26, 2);
    a.Arpeggio(At(48, 0), chords, {0, 1, 2, 3, 4, 3, 2, 1}, 1, 4, ins::Pluck, 24);
    a.Melody(Lead, At(52, 0), "B4:3 D5:3 F#5:2 B5:4 A5:2 F#5:2 | G5:3 F#5:3 D5:2 B4:6 D5:2 | "
                              "A5:3 F#5:3 D5:2 F#5:4 A5:2 D6:2 | C#6:8 E6:6 -:2",
             ins::Lead, 56);
    for (const int order : {49, 51}) FillBar(a, At(order, 48));
    a.score().Clear(Snare, At(52, 48), At(52, 64));
    a.Roll(At(52, 48), At(52, 62), 20, 56);
    a.Riser(At(52, 62), 14, 40);
}

// Order 53: the fans fade; a chord rings while the screen empties, the lead
// answers the bells over a soft shaker, and the dominant leads to the closing.
void Farewell(Arranger& a) {
    a.Pads(At(53, 0), "Gmaj7:32 Em7:16 Esus4:8 E:8", ins::Pad, 20, 60, PadTracks);
    a.Pads(At(53, 0), "G:32 Em:16 E:16", ins::Choir, 16, 64, {Choir});
    a.BassLine(At(53, 0), "G:32 E:32", "1...............", ins::SubBass, 24, Sub);
    a.Melody(Keys, At(53, 0), "B5:8 A5:8 F#5:16 | G5:8 E5:8 B5:8 G#5:8", ins::Bell, 30);
    a.Melody(Lead, At(53, 32), "G5:4 B5:4 D6:8 | A5:8 G#5:6 -:2", ins::Lead, 36);
    a.Drums(ShakerLane, At(53, 16), 3, CalmShaker);
}

// Orders 54-62, under the three closing pictures: calm, electric piano and
// bells over a soft half-time beat that thins out at the end.
void Closing(Arranger& a) {
    const auto comp = [&](int order, const char* chords) {
        a.Stabs(At(order, 0), chords, "X.....x...x.....", ins::ElectricPiano, 24, 62);
        a.BassLine(At(order, 0), chords, "1.......5.....8.", ins::SubBass, 20, Sub);
        a.Pads(At(order, 0), chords, ins::Pad, 12, 60, PadTracks);
    };
    for (int order = 54; order <= 56; ++order) comp(order, CloseChords);
    comp(57, GreetChords);
    comp(58, GreetChords);
    comp(59, CloseChords);
    comp(60, CloseChords);
    comp(61, GreetChords);
    comp(62, "Fmaj7 G Esus4 E");
    a.Drums(KickLane, At(54, 0), 28, CalmKick);
    a.Drums(ClapLane, At(54, 0), 28, "........x.......");
    a.Drums(ShakerLane, At(54, 0), 28, CalmShaker);
    a.Drums(HatLane, At(57, 0), 12, "o.2.o.2.o.2.o.2.", true);
    a.Drums(RideLane, At(60, 0), 8, "x.o.x.o.x.o.x.o.");
    a.Melody(Keys, At(54, 0), CloseBell, ins::Bell, 30);
    a.Melody(Keys, At(56, 0), "E5:8 A5:8 | G5:8 C6:8 | B5:12 G5:4 | A5:12 -:4", ins::Bell, 28);
    a.Melody(Lead, At(57, 0), GreetLead, ins::Lead, 33);
    a.Arpeggio(At(57, 0), "Dm7 Em7 Fmaj7 G6 Dm7 Em7 Fmaj7 G6 Fmaj7 G6 Em7 Am7", {0, 1, 2, 3}, 2, 4, ins::Pluck, 16);
    a.Melody(Lead, At(59, 0), "C6:8 A5:4 G5:4 | D6:8 B5:4 G5:4 | E6:8 D6:4 B5:4 | C6:12 -:4", ins::Lead, 33);
    a.Pads(At(60, 0), "F G Em Am Dm Em F G F G E E", ins::Choir, 18, 64, {Choir});
    a.Melody(Keys, At(60, 0), CloseBell, ins::Bell, 28);
    a.Melody(Keys, At(62, 0), "A5:8 C6:8 | B5:8 D6:8 | B5:16 | G#5:12 -:4", ins::Bell, 30);
}

// Order 63: the last chord, A major, rings out.
void Coda(Arranger& a) {
    a.Pads(At(63, 0), "Aadd9:60", ins::Pad, 24, 60, PadTracks);
    a.Pads(At(63, 0), "A:60", ins::Choir, 20, 64, {Choir});
    a.BassLine(At(63, 0), "A:60", "1...............", ins::SubBass, 28, Sub);
    a.Melody(Keys, At(63, 0), "E6:4 C#6:4 A5:4 E5:4 B5:8 A5:36", ins::Bell, 34);
    for (const int t : {Pad1, Pad2, Pad3, Choir, Sub}) a.Fade(t, At(63, 8), At(63, 60), 24, 0);
}

// ---- the opening's ritardando -------------------------------------------------

// The last cross-fade of the opening takes 128 retraces (2.13 s), then the
// screen turns white and holds until the hit on (1, 52). The twenty rows from
// (1, 32) broaden from 160 to 77 beats a minute (2.74 s in all), so the fade
// ends and the white stands for half a second before the hit; the band takes
// up the tempo again on the hit.
constexpr int RitardandoFrom = At(1, 32);
constexpr std::array<uint8_t, 20> RitardandoBpm = {160, 158, 155, 151, 146, 141, 135, 129, 123, 117,
                                                   111, 105, 100, 95,  91,  87,  84,  81,  79,  77};

// Tempo changes sit in the effect column of the accents' boom, which holds
// nothing else there.
void Ritardando(Score& score) {
    for (size_t i = 0; i < RitardandoBpm.size(); ++i)
        score.Effect(track::Boom, RitardandoFrom + int(i), fx::Tempo, RitardandoBpm[i]);
    score.Effect(track::Boom, RitardandoFrom + int(RitardandoBpm.size()), fx::Tempo, SongBpm);
}

// ---- the accents ----------------------------------------------------------

struct Accent {
    SyncPosition at;
    const char* chord;
    double strength;
    int gap;
    int choke;
};

const std::vector<Accent>& Accents() {
    static const std::vector<Accent> accents = {
        {{0, 32}, "F", 0.35, 0, 0},    {{1, 0}, "C", 0.5, 0, 0},      {{1, 32}, "G", 0.55, 0, 0},
        {{1, 52}, "E", 0.8, 0, 0},     {{2, 0}, "Am", 1.0, 1, 0},     {{3, 0}, "Am", 0.8, 2, 0},
        {{3, 48}, "F", 1.0, 0, 3},     {{3, 52}, "G", 1.0, 0, 3},     {{3, 56}, "Am", 1.0, 0, 3},
        {{3, 60}, "E", 1.0, 0, 3},     {{4, 0}, "Am", 1.0, 0, 0},     {{11, 0}, "Fmaj7", 0.9, 2, 0},
        {{12, 0}, "Dm7", 0.9, 2, 0},   {{19, 0}, "Am", 1.0, 2, 0},    {{24, 0}, "F", 0.9, 2, 0},
        {{27, 0}, "F", 0.9, 2, 0},     {{30, 0}, "Am", 0.9, 2, 0},    {{35, 50}, "Am", 1.0, 2, 0},
        {{40, 0}, "Am", 0.7, 2, 0},    {{42, 0}, "Am", 1.0, 2, 0},    {{48, 0}, "Bm", 1.0, 2, 0},
        {{53, 0}, "G", 1.0, 2, 0},     {{54, 0}, "Fmaj7", 0.5, 2, 0}, {{57, 0}, "Dm7", 0.5, 2, 0},
        {{60, 0}, "Fmaj7", 0.5, 2, 0}, {{63, 0}, "A", 0.8, 2, 0},
    };
    return accents;
}

}  // namespace

const std::vector<SyncPosition>& SyncPositions() {
    static const std::vector<SyncPosition> positions = [] {
        std::vector<SyncPosition> p;
        for (const Accent& accent : Accents()) p.push_back(accent.at);
        return p;
    }();
    return positions;
}

XmModule ComposeSong() {
    Score score(Count, SongOrders * XmRowsPerPattern);
    Arranger a(score);
    Opening(a);
    Title(a);
    MainPart(a);
    Bridge(a);
    Rings(a);
    Tunnel(a);
    Anthem(a);
    Plasma(a);
    Breakdown(a);
    Reprise(a);
    Climax(a);
    Farewell(a);
    Closing(a);
    Coda(a);
    for (const Accent& accent : Accents())
        a.Hit(At(accent.at.order, accent.at.row), accent.chord, accent.strength, accent.gap, accent.choke);
    Ritardando(score);

    a.Echo(Lead, LeadEcho, 3, 0.4);
    a.Echo(Arp, ArpEcho, 3, 0.45);
    a.Echo(Counter, CounterEcho, 6, 0.4);
    static constexpr std::pair<int, uint8_t> Panning[] = {
        {LeadEcho, 44},  {CounterEcho, 212}, {Counter, 96}, {Pad1, 40},   {Pad2, 128},
        {Pad3, 216},     {Choir, 160},       {Arp, 196},    {ArpEcho, 56}, {Stab1, 72},
        {Stab2, 128},    {Stab3, 184},       {Keys, 164},   {Perc, 100},
    };
    for (const auto& [t, pan] : Panning) a.Pan(t, pan);

    XmModule module;
    module.name = "Tarnvale";
    module.speed = SongSpeed;
    module.bpm = SongBpm;
    module.instruments = InstrumentSet();
    score.ToModule(module);
    return module;
}

}  // namespace music
