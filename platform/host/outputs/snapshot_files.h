// The files of a picture at its native size, as snapshots and screenshots
// write them: an 8-bit indexed PNG whose palette is the DAC and, in text
// mode, the cells as text and their attributes.
#pragma once

#include <string>

#include "platform/pc/vga.h"

namespace host {

// An 8-bit indexed PNG of the picture at its native size, the DAC its palette.
bool WriteIndexedPng(const std::string& path, const pc::DisplayFrame& snapshot, std::string& error);
// The text cells as UTF-8 lines (code page 437), and their attributes in hex.
std::string CellsAsText(const pc::DisplayFrame& snapshot);
std::string CellsAsAttributes(const pc::DisplayFrame& snapshot);
// BASE.png, and in text mode BASE.txt and BASE.attr. False, with the reason
// in `error`, when one could not be written.
bool WriteSnapshotFiles(const std::string& base, const pc::DisplayFrame& snapshot, std::string& error);
// A small text file, written whole or not at all.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace host
