// The generated tarnvale.dat and sphere.pal: layout, determinism, and what
// each effect relies on in its picture or palette.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "archive.h"
#include "tests/support/scratch_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The archive is 8 palettes of 768 bytes, 12 blocks of 64000 and one sprite of 1024: 6144 + 768000
// + 1024 = 775168.
constexpr uint32_t kPaletteSize = 768, kPictureSize = 64000, kArchiveSize = 775168;

// A file that can't be opened comes back as an empty vector, not as an error, so callers notice it
// through a size or checksum that doesn't match.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Crc(const Bytes& bytes) {
  return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

// The arguments pass through the shell as they are, so they must already be split and quoted for
// it. The result is the tool's exit code, or -1 when it did not exit normally, for example when a
// signal ended it.
int RunGenerator(const std::string& arguments) {
  const std::string command = std::string(TARNVALE_PICTURES_TOOL) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using tarnvale_test::ScratchDirectory;

// The files the build wrote, read once for all tests.
class GeneratedFiles : public testing::Test {
 protected:
  // The two buffers belong to the suite: allocated before its first test and deleted after its
  // last. Tests share them and get read-only access through the accessors below.
  static void SetUpTestSuite() {
    archive_ = new Bytes(ReadFile(fs::path(TARNVALE_DATA_DIR) / "tarnvale.dat"));
    sphere_ = new Bytes(ReadFile(fs::path(TARNVALE_DATA_DIR) / "sphere.pal"));
  }
  static void TearDownTestSuite() {
    delete archive_;
    delete sphere_;
  }
  static const Bytes& Archive() { return *archive_; }
  static const Bytes& Sphere() { return *sphere_; }
  static const uint8_t* At(uint32_t offset) { return archive_->data() + offset; }
  // Pictures are 320 bytes wide and stored row by row, one byte per pixel. Neither this nor At
  // checks bounds, so tests that use them depend on the archive having its full size.
  static uint8_t Pixel(uint32_t pictureOffset, int x, int y) { return At(pictureOffset)[y * 320 + x]; }
  // Red + green + blue of a palette entry.
  static int Brightness(const uint8_t* palette, int index) {
    return palette[index * 3] + palette[index * 3 + 1] + palette[index * 3 + 2];
  }

 private:
  static inline Bytes* archive_ = nullptr;
  static inline Bytes* sphere_ = nullptr;
};

TEST_F(GeneratedFiles, HaveTheirExactSizes) {
  EXPECT_EQ(Archive().size(), kArchiveSize);
  EXPECT_EQ(Sphere().size(), kPaletteSize);
}

struct PaletteBlock {
  const char* name;
  uint32_t offset;
};

// A palette is followed directly by its picture, as with the title at 0 and 768. The plasma's is
// the exception: 514304 + 768 = 515072 is already the credits palette.
constexpr PaletteBlock kPalettes[] = {{"title", 0},          {"sprite scene", 128768}, {"stretched", 193536},
                                      {"plasma", 514304},    {"credits", 515072},      {"torus", 579840},
                                      {"greetings", 645632}, {"ending", 710400}};

TEST_F(GeneratedFiles, PaletteComponentsStayWithinSixBits) {
  // The reads through At would leave the buffer if the archive were short, so a wrong size ends
  // the test here.
  ASSERT_EQ(Archive().size(), kArchiveSize);
  for (const PaletteBlock& block : kPalettes) {
    SCOPED_TRACE(block.name);
    // VGA palette registers hold 6 bits per component, which makes 63 the brightest value.
    EXPECT_LE(*std::max_element(At(block.offset), At(block.offset) + kPaletteSize), 63);
    EXPECT_GT(*std::max_element(At(block.offset), At(block.offset) + kPaletteSize), 20) << "palette left empty";
  }
  EXPECT_LE(*std::max_element(Sphere().begin(), Sphere().end()), 63);
}

// Entry 0 ends the radial wipe and every fade, and frames the plasma.
TEST_F(GeneratedFiles, EntryZeroIsBlackWhereTheEffectsShowIt) {
  // The sprite scene (128768) and the stretched picture (193536) are left out: their entry 0 may
  // have a colour.
  for (const uint32_t offset : {0u, 514304u, 515072u, 579840u, 645632u, 710400u}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(Brightness(At(offset), 0), 0);
  }
}

struct PictureBlock {
  const char* name;
  uint32_t offset;
};

constexpr PictureBlock kPictures[] = {{"title", 768},         {"sprite scene", 129536}, {"stretched", 194304},
                                      {"lines 1", 258304},    {"lines 2", 322304},      {"lines 3", 386304},
                                      {"lines 4", 450304},    {"credits", 515840},      {"torus", 580608},
                                      {"greetings", 646400},  {"ending", 711168}};

TEST_F(GeneratedFiles, EveryPictureHoldsAnImage) {
  ASSERT_EQ(Archive().size(), kArchiveSize);
  for (const PictureBlock& block : kPictures) {
    SCOPED_TRACE(block.name);
    const std::set<uint8_t> used(At(block.offset), At(block.offset) + kPictureSize);
    // A block filled with a single value, such as one that was never written, yields a set of size
    // 1 and fails.
    EXPECT_GE(used.size(), 2u);
  }
}

TEST_F(GeneratedFiles, TheUnreadBlockIsZero) {
  ASSERT_EQ(Archive().size(), kArchiveSize);
  // The block lies between the title picture, which ends at 768 + 64000 = 64768, and the sprite
  // scene's palette at 128768.
  EXPECT_TRUE(std::all_of(At(64768), At(64768) + kPictureSize, [](uint8_t b) { return b == 0; }));
}

// The full-colour pictures use many colours of their palettes.
TEST_F(GeneratedFiles, ColourPicturesUseTheirPalettes) {
  for (const uint32_t offset : {768u, 129536u, 194304u, 515840u, 646400u, 711168u}) {
    SCOPED_TRACE(offset);
    const std::set<uint8_t> used(At(offset), At(offset) + kPictureSize);
    EXPECT_GE(used.size(), 150u);
  }
}

// Relative luminance of a palette entry (sRGB, as the snapshot shows its 6 bits).
double Luminance(const uint8_t* palette, int index) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    const uint8_t v = palette[index * 3 + c];
    // Widens 6 bits to 8 by repeating the top two bits at the bottom, so that 63 becomes 252 + 3 =
    // 255 and full white reaches 1.0. A plain shift would stop at 252.
    const double s = double((v << 2) | (v >> 4)) / 255.0;
    // Undoes the sRGB curve before weighting, because luminance is a sum of linear light. Values
    // near black use the linear part of the curve.
    sum += weights[c] * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
  }
  return sum;
}

// Each role of the credits stands out from what lies under it: the contrast
// ratio of its letters (the brightest twentieth of its band) to the band's
// median is at least that of readable text, 4.5, on the sun as on the sky.
TEST_F(GeneratedFiles, CreditsRolesReadOnWhateverLiesUnderThem) {
  constexpr uint32_t kPalette = 515072, kPicture = 515840;
  struct Role {
    const char* word;
    int centreY, width;
  };
  for (const Role& role : {Role{"CODE", 64, 40}, Role{"GRAPHICS", 102, 76}, Role{"MUSIC", 140, 46}}) {
    std::vector<double> band;
    // The band is nine rows high and centred on x = 160. CODE, 40 wide, covers x 140 to 179 and
    // gives 9 * 40 = 360 samples.
    for (int y = role.centreY - 4; y <= role.centreY + 4; ++y) {
      for (int x = 160 - role.width / 2; x < 160 + role.width / 2; ++x) {
        band.push_back(Luminance(At(kPalette), Pixel(kPicture, x, y)));
      }
    }
    std::sort(band.begin(), band.end());
    // With 360 sorted samples the letters are read at index 342, the start of the top 18, and the
    // ground at index 180. The median stands for the ground only while the letters cover less than
    // half of the band, so widths and heights here must not be cut tight around the strokes.
    const double letters = band[band.size() * 95 / 100], ground = band[band.size() / 2];
    // The 0.05 on both sides is part of the usual contrast formula and keeps the ratio finite on a
    // black ground.
    EXPECT_GE((letters + 0.05) / (ground + 0.05), 4.5) << role.word;
  }
}

// The opening exchanges its four line pictures through keys 14, 15 and 16.
struct LinePicture {
  uint32_t offset;
  std::set<uint8_t> allowed;
};

TEST_F(GeneratedFiles, LinePicturesCarryOnlyTheirKeys) {
  const LinePicture pictures[] = {{258304, {0, 14, 15, 16}}, {322304, {0, 15}}, {386304, {0, 14}}, {450304, {0, 15}}};
  for (const LinePicture& p : pictures) {
    SCOPED_TRACE(p.offset);
    const std::set<uint8_t> used(At(p.offset), At(p.offset) + kPictureSize);
    // std::includes needs sorted ranges, which std::set provides. This check fails on a stray key
    // alone, while the equality after it also fails when an allowed key is missing.
    EXPECT_TRUE(std::includes(p.allowed.begin(), p.allowed.end(), used.begin(), used.end()));
    EXPECT_EQ(used, p.allowed) << "every key of the picture is drawn";
  }
}

// Picture 1's second drawing (15 and 16) is exactly picture 2's drawing, so
// that replacing one by the other under the same lit keys changes nothing.
TEST_F(GeneratedFiles, FirstPictureHoldsTheSecondDrawing) {
  int shared = 0, first = 0;
  for (uint32_t i = 0; i < kPictureSize; ++i) {
    const uint8_t a = At(258304)[i], b = At(322304)[i];
    // The equality works in both directions: a pixel of picture 2 missing from picture 1 fails,
    // and so does a 15 or 16 in picture 1 with nothing under it in picture 2.
    EXPECT_EQ(a == 15 || a == 16, b == 15) << "pixel " << i;
    // Key 16 marks pixels that belong to both drawings of picture 1. Key 14 belongs to the first
    // drawing alone and 15 to the second alone, so the first drawing is 14 plus 16.
    shared += a == 16;
    first += a == 14 || a == 16;
  }
  EXPECT_GT(shared, 500) << "the drawings share lines that stay lit";
  EXPECT_GT(first, 2000);
}

TEST_F(GeneratedFiles, EachDrawingDiffersFromTheNext) {
  // Reduces a picture to a lit or unlit flag per pixel. The drawings use different keys, so
  // comparing raw bytes would report differences even where the same lines are drawn.
  auto lit = [&](uint32_t offset, std::set<uint8_t> keys) {
    std::vector<bool> on(kPictureSize);
    for (uint32_t i = 0; i < kPictureSize; ++i) on[i] = keys.count(At(offset)[i]) > 0;
    return on;
  };
  // Picture 1 enters with its first drawing only. Adding key 15 would mix in the second one, which
  // is already the next element.
  const std::vector<bool> drawings[] = {lit(258304, {14, 16}), lit(322304, {15}), lit(386304, {14}),
                                        lit(450304, {15})};
  // Compares neighbours only: 1 with 2, 2 with 3 and 3 with 4. Drawings further apart, such as 2
  // and 4, may be alike.
  for (int k = 0; k + 1 < 4; ++k) {
    int differing = 0;
    for (uint32_t i = 0; i < kPictureSize; ++i) differing += drawings[k][i] != drawings[k + 1][i];
    EXPECT_GT(differing, 1000) << "drawings " << k + 1 << " and " << k + 2;
  }
}

// The torus shades with 124..188 and the ball with 111..201, 239..255 and
// 0..73: the picture behind them keeps to 74..110 and 202..238.
TEST_F(GeneratedFiles, TorusPictureKeepsOutOfTheShadingRanges) {
  bool low = false, high = false;
  for (uint32_t i = 0; i < kPictureSize; ++i) {
    const uint8_t c = At(580608)[i];
    // The assertion stops at the first bad pixel; an expectation could report up to 64000 of them.
    ASSERT_TRUE((c >= 74 && c <= 110) || (c >= 202 && c <= 238)) << "pixel " << i << " is " << int(c);
    low |= c <= 110;
    high |= c >= 202;
  }
  EXPECT_TRUE(low && high) << "both ranges in use";
}

int Brightness(const uint8_t* palette, int index) {
  return palette[index * 3] + palette[index * 3 + 1] + palette[index * 3 + 2];
}

// Lists consecutive palette indices, wrapping from 255 to 0. Entries(239, 91) gives 239..255,
// which is 17 entries, and then 0..73, the other 74.
std::vector<int> Entries(int first, int count) {
  std::vector<int> entries;
  for (int k = 0; k < count; ++k) entries.push_back((first + k) & 255);
  return entries;
}

// Brightness never falls along a ramp and rises from dark to bright.
void ExpectRamp(const uint8_t* palette, const std::vector<int>& entries) {
  // Equal neighbours are accepted, since rounding to 6 bits can give two steps the same
  // brightness. The sums range from 0 to 189, so the end checks ask for nearly black and for more
  // than three quarters of white. The list must not be empty, as front and back are read without a
  // check.
  for (size_t k = 1; k < entries.size(); ++k) {
    EXPECT_GE(Brightness(palette, entries[k]), Brightness(palette, entries[k - 1])) << "entry " << entries[k];
  }
  EXPECT_LT(Brightness(palette, entries.front()), 20);
  EXPECT_GT(Brightness(palette, entries.back()), 150);
}

TEST_F(GeneratedFiles, TorusPaletteRampsFromFarToNear) {
  // 65 entries from 124 end at 188, the torus's whole shading range.
  ExpectRamp(At(579840), Entries(124, 65));
}

TEST_F(GeneratedFiles, SpherePaletteHasTwoRampsOfDifferentHues) {
  const uint8_t* sphere = Sphere().data();
  ASSERT_EQ(Sphere().size(), kPaletteSize);
  // The names refer to the two ramps, not to odd and even indices: each holds 91 consecutive
  // entries, 111..201 for the first and 239..255 followed by 0..73 for the second.
  const std::vector<int> odd = Entries(111, 91), even = Entries(239, 91);
  ExpectRamp(sphere, odd);
  ExpectRamp(sphere, even);
  // Compared half-way up, where the lit half of the ball begins.
  int hueDifference = 0;
  // Position 60 is entry 171 in one ramp and (239 + 60) & 255 = 43 in the other. Differences are
  // summed per component, so two colours of equal brightness but different hue still count as far
  // apart.
  for (int c = 0; c < 3; ++c) hueDifference += std::abs(sphere[odd[60] * 3 + c] - sphere[even[60] * 3 + c]);
  EXPECT_GT(hueDifference, 30);
}

TEST_F(GeneratedFiles, SpherePaletteRecoloursThePicture) {
  const uint8_t* torus = At(579840);
  const uint8_t* sphere = Sphere().data();
  // These are the two ranges the torus picture draws with, 37 entries each. More than 30 of the 37
  // must change, so that the picture visibly takes new colours when the sphere palette replaces
  // the torus palette.
  for (const auto& [first, last] : {std::pair{74, 110}, std::pair{202, 238}}) {
    int changed = 0;
    for (int i = first; i <= last; ++i) {
      // An entry counts once, however many of its three components differ.
      changed += !std::equal(torus + i * 3, torus + i * 3 + 3, sphere + i * 3);
      // For whole numbers this means that no entry is darker than the first of its range; the
      // brightness needn't rise steadily in between.
      EXPECT_GT(Brightness(sphere, i) + 1, Brightness(sphere, first)) << "entry " << i;
    }
    EXPECT_GT(changed, 30) << first << ".." << last;
  }
}

TEST_F(GeneratedFiles, SpriteIsTransparentAroundItsShape) {
  // The sprite is 32 by 32 bytes, stored row by row, with 0 as the transparent value.
  const uint8_t* sprite = At(644608);
  auto pixel = [&](int x, int y) { return sprite[y * 32 + x]; };
  // One index walks all four edges at once: top and bottom row, left and right column.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(pixel(k, 0), 0);
    EXPECT_EQ(pixel(k, 31), 0);
    EXPECT_EQ(pixel(0, k), 0);
    EXPECT_EQ(pixel(31, k), 0);
  }
  int opaque = 0;
  for (int i = 0; i < 1024; ++i) opaque += sprite[i] != 0;
  EXPECT_GT(opaque, 500);
  EXPECT_NE(pixel(16, 16), 0);
  // Every opaque row is one unbroken run: no holes that would show the picture.
  for (int y = 0; y < 32; ++y) {
    int runs = 0;
    // A run is counted where it starts: at an opaque pixel that is in column 0 or has a
    // transparent left neighbour. A row with a hole counts 2 and fails, and an empty row counts 0
    // and passes.
    for (int x = 0; x < 32; ++x) runs += pixel(x, y) != 0 && (x == 0 || pixel(x - 1, y) == 0);
    EXPECT_LE(runs, 1) << "row " << y;
  }
}

// The plasma plots odd entries and its values wrap round: the odd entries
// form one smooth loop.
TEST_F(GeneratedFiles, PlasmaPaletteIsASmoothLoop) {
  const uint8_t* plasma = At(514304);
  for (int i = 1; i < 256; i += 2) {
    // The wrap closes the loop: after entry 255 comes 257 & 255 = 1, so the step from the last odd
    // entry to the first is held to the same limit as the others.
    const int next = (i + 2) & 255;
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(plasma[i * 3 + c] - plasma[next * 3 + c]), 5) << "entries " << i << " and " << next;
    }
  }
}

// Two more runs of the generator give the bytes the build wrote.
TEST(PictureGenerator, WritesTheSameBytesEveryTime) {
  const Bytes built = ReadFile(fs::path(TARNVALE_DATA_DIR) / "tarnvale.dat");
  const Bytes builtSphere = ReadFile(fs::path(TARNVALE_DATA_DIR) / "sphere.pal");
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    // Made inside the loop, so each run writes into a scratch directory of its own and the second
    // can't pass on files left by the first.
    const ScratchDirectory scratch("tarnvale-pictures");
    const fs::path& folder = scratch.path();
    ASSERT_EQ(RunGenerator("--out " + folder.string() + " --fonts " + TARNVALE_FONT_DIR), 0);
    // Comparing checksums keeps a failure message to two numbers instead of a dump of the archive.
    EXPECT_EQ(Crc(ReadFile(folder / "tarnvale.dat")), Crc(built));
    EXPECT_EQ(Crc(ReadFile(folder / "sphere.pal")), Crc(builtSphere));
  }
}

struct BadRun {
  const char* name;
  std::string arguments;
  int exitCode;
};

// A command line that can't be understood exits with 2. A well-formed one that fails on its fonts
// or its output folder exits with 1.
TEST(PictureGenerator, RejectsBadUseWithItsExitCodes) {
  const ScratchDirectory scratch("tarnvale-pictures");
  const fs::path& folder = scratch.path();
  const BadRun runs[] = {
      {"no arguments", "", 2},
      {"unknown option", "--out " + folder.string() + " --fonts " + TARNVALE_FONT_DIR + " --colour red", 2},
      {"option without value", "--out", 2},
      {"bad preview scale", "--out " + folder.string() + " --fonts " + TARNVALE_FONT_DIR + " --png x --png-scale 0", 2},
      {"missing fonts", "--out " + folder.string() + " --fonts " + (folder / "none").string(), 1},
      {"unwritable output", "--out " + (folder / "missing" / "deeper").string() + " --fonts " + TARNVALE_FONT_DIR, 1},
  };
  for (const BadRun& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_EQ(RunGenerator(run.arguments), run.exitCode);
  }
  // The runs that name this folder must fail before they write the archive, so none of them may
  // leave one behind.
  EXPECT_FALSE(fs::exists(folder / "tarnvale.dat"));
}

// The archive's layout, checked against the catalogue with a marker in every block.
TEST(ArchiveLayout, PutsEveryBlockAtItsOffset) {
  pictures::PictureSet set;
  // Markers are handed out in archive order, starting at 1 so that 0 is left for the unread block.
  // Inserting or moving a call below shifts the later numbers, and the catalogue has to follow.
  uint8_t marker = 1;
  auto mark = [&](pictures::PalettedPicture& p) {
    // The palette takes its number before the picture, matching their order in the archive.
    p.palette.bytes.fill(marker++);
    std::fill(p.picture.pixels.begin(), p.picture.pixels.end(), marker++);
  };
  mark(set.title);                               // 1, 2
  mark(set.spriteScene);                         // 3, 4
  mark(set.stretched);                           // 5, 6
  for (auto& p : set.linePictures) std::fill(p.pixels.begin(), p.pixels.end(), marker++);  // 7..10
  set.plasma.bytes.fill(marker++);               // 11
  mark(set.credits);                             // 12, 13
  mark(set.torusBackground);                     // 14, 15
  set.sprite.fill(marker++);                     // 16
  mark(set.greetings);                           // 17, 18
  mark(set.ending);                              // 19, 20
  set.sphere.bytes.fill(marker++);               // 21

  struct Block {
    uint32_t offset, size;
    uint8_t marker;
  };
  // Offsets and sizes are written out as literals, apart from the code under test, so a layout
  // change in ArchiveBytes can't silently change the expectation too. The third block has marker 0
  // because no member of the set feeds it.
  const Block catalogue[] = {{0, 768, 1},           {768, 64000, 2},      {64768, 64000, 0},    {128768, 768, 3},
                             {129536, 64000, 4},    {193536, 768, 5},     {194304, 64000, 6},   {258304, 64000, 7},
                             {322304, 64000, 8},    {386304, 64000, 9},   {450304, 64000, 10},  {514304, 768, 11},
                             {515072, 768, 12},     {515840, 64000, 13},  {579840, 768, 14},    {580608, 64000, 15},
                             {644608, 1024, 16},    {645632, 768, 17},    {646400, 64000, 18},  {710400, 768, 19},
                             {711168, 64000, 20}};
  const Bytes archive = pictures::ArchiveBytes(set);
  ASSERT_EQ(archive.size(), kArchiveSize);
  uint32_t expectedOffset = 0;
  for (const Block& block : catalogue) {
    SCOPED_TRACE(block.offset);
    // The running sum starts at 0 and must meet each offset exactly, which rules out both gaps and
    // overlaps. For example, the sprite at 644608 with 1024 bytes leads to the greetings palette
    // at 645632.
    EXPECT_EQ(block.offset, expectedOffset) << "blocks follow without gaps";
    EXPECT_TRUE(std::all_of(archive.begin() + block.offset, archive.begin() + block.offset + block.size,
                            [&](uint8_t b) { return b == block.marker; }));
    expectedOffset = block.offset + block.size;
  }
  EXPECT_EQ(expectedOffset, kArchiveSize);
  // The sphere palette goes to its own file and is not part of the archive. The parentheses
  // matter: they build 768 bytes of value 21, where braces would list two elements.
  EXPECT_EQ(pictures::SpherePaletteBytes(set), Bytes(768, 21));
}

}  // namespace
