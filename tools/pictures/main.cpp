// tarnvale_pictures: writes tarnvale.dat and sphere.pal, and on request a PNG
// of every picture to look at; or the program's icons in a hicolor layout
// (DIR/SIZExSIZE/apps/tarnvale.png).
//
//   tarnvale_pictures --out DIR --fonts DIR [--png DIR [--png-scale N]]
//   tarnvale_pictures --icons DIR --icon-sizes N[,N...] --fonts DIR
//
// Exit codes: 0 written, 1 a file could not be read or written, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "icon.h"
#include "png_writer.h"
#include "previews.h"

namespace {

// Writes beside the target and then renames, so a failed write leaves the previous file untouched.
// The temporary lies in the same folder, which keeps the rename within one file system. A failure
// throws and may leave the .part file behind.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream does not throw by itself; this one test catches a failed open, write or flush,
    // since the error state persists. The closing brace then closes the file before it is renamed.
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

// Returns the exit code, so that main can leave with a single return statement.
int Usage() {
  std::fputs("usage: tarnvale_pictures --out DIR --fonts DIR [--png DIR [--png-scale N]]\n"
             "       tarnvale_pictures --icons DIR --icon-sizes N[,N...] --fonts DIR\n",
             stderr);
  return 2;
}

// "16,32,48": sizes from 1 to 1024; empty when the list is bad.
std::vector<int> ParseSizes(const std::string& list) {
  std::vector<int> sizes;
  size_t start = 0;
  // The bound includes list.size() so that a trailing comma yields one more, empty item and is
  // refused: "16," has size 3 and start reaches 3. For "16,32" start ends at 6, past the size of
  // 5.
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    // Only digits pass, so signs and spaces are refused, and at most four of them, so stoi below
    // can neither throw nor overflow.
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 4) return {};
    const int size = std::stoi(item);
    if (size < 1 || size > 1024) return {};
    sizes.push_back(size);
    start = comma + 1;
  }
  return sizes;
}

// The lake is rendered once and shared by all sizes. Icons are finished one by one, so an
// exception part way leaves the earlier sizes in place.
void WriteIcons(const pictures::Fonts& fonts, const std::filesystem::path& folder, const std::vector<int>& sizes) {
  const pictures::RgbImage lake = pictures::RenderDuskLake();
  for (const int size : sizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path apps = folder / name / "apps";
    std::filesystem::create_directories(apps);
    const std::filesystem::path path = apps / "tarnvale.png";
    const std::filesystem::path temporary = path.string() + ".part";
    pictures::WriteRgbaPng(temporary.string(), size, size, pictures::MakeIcon(fonts, lake, size));
    std::filesystem::rename(temporary, path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, fontDir, pngDir, iconDir;
  std::vector<int> iconSizes;
  int pngScale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so one standing last is an error. The value is consumed
    // unexamined, even if it looks like an option, and a repeated option overrides the earlier
    // one.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--out") outDir = value;
    else if (option == "--fonts") fontDir = value;
    else if (option == "--png") pngDir = value;
    else if (option == "--icons") iconDir = value;
    else if (option == "--icon-sizes") {
      iconSizes = ParseSizes(value);
      if (iconSizes.empty()) return Usage();
    }
    else if (option == "--png-scale") {
      // Text that is not a number gives 0 here and fails the range check.
      pngScale = std::atoi(value.c_str());
      if (pngScale < 1 || pngScale > 8) return Usage();
    }
    else return Usage();
  }
  if (fontDir.empty()) return Usage();
  // The two modes exclude each other: icons need sizes and no --out, and return before any archive
  // work.
  if (!iconDir.empty()) {
    if (iconSizes.empty() || !outDir.empty()) return Usage();
    try {
      WriteIcons(pictures::Fonts(fontDir), iconDir, iconSizes);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tarnvale_pictures: %s\n", error.what());
      return 1;
    }
    return 0;
  }
  if (outDir.empty()) return Usage();
  // Checked before anything is built; unlike the icon folders, this one must already exist.
  if (!std::filesystem::is_directory(outDir)) {
    std::fprintf(stderr, "tarnvale_pictures: no folder %s to write into\n", outDir.c_str());
    return 1;
  }
  try {
    const pictures::Fonts fonts(fontDir);
    const pictures::PictureSet set = pictures::BuildPictureSet(fonts);
    // Each file is replaced on its own, so if the second fails the first is already new. Previews
    // come last and cannot hold back the data files.
    WriteFileAtomically(std::filesystem::path(outDir) / "tarnvale.dat", pictures::ArchiveBytes(set));
    WriteFileAtomically(std::filesystem::path(outDir) / "sphere.pal", pictures::SpherePaletteBytes(set));
    if (!pngDir.empty()) pictures::WritePreviews(set, pngDir, pngScale);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnvale_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
