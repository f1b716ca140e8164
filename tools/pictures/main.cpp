// tarnvale_pictures: writes tarnvale.dat and sphere.pal, and on request a PNG
// of every picture to look at.
//
//   tarnvale_pictures --out DIR --fonts DIR [--png DIR [--png-scale N]]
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
#include "previews.h"

namespace {

void WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

int Usage() {
  std::fputs("usage: tarnvale_pictures --out DIR --fonts DIR [--png DIR [--png-scale N]]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, fontDir, pngDir;
  int pngScale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--out") outDir = value;
    else if (option == "--fonts") fontDir = value;
    else if (option == "--png") pngDir = value;
    else if (option == "--png-scale") {
      pngScale = std::atoi(value.c_str());
      if (pngScale < 1 || pngScale > 8) return Usage();
    }
    else return Usage();
  }
  if (outDir.empty() || fontDir.empty()) return Usage();
  if (!std::filesystem::is_directory(outDir)) {
    std::fprintf(stderr, "tarnvale_pictures: no folder %s to write into\n", outDir.c_str());
    return 1;
  }
  try {
    const pictures::Fonts fonts(fontDir);
    const pictures::PictureSet set = pictures::BuildPictureSet(fonts);
    WriteFileAtomically(std::filesystem::path(outDir) / "tarnvale.dat", pictures::ArchiveBytes(set));
    WriteFileAtomically(std::filesystem::path(outDir) / "sphere.pal", pictures::SpherePaletteBytes(set));
    if (!pngDir.empty()) pictures::WritePreviews(set, pngDir, pngScale);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnvale_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
