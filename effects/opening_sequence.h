// The opening: four grey line pictures in the planar 360x480 mode, each
// exchanged for the next by a cross-fade done in the DAC alone.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

// Picture 1 is read with every failure fatal (run-time error 2 for a missing
// archive, 100 for a short one). Returns in mode 13h, or at once on ESC with
// the planar mode still showing.
void OpeningSequence();

// Reads a picture from each file and marks `destination` where they carry
// their keys: `both` where A holds keyA and B holds keyB, keyA or keyB where
// only one does, and leaves every other byte alone. Read failures are
// ignored: what did not arrive counts as no key.
void MergeKeyedPictures(const char* nameA, const char* nameB, uint32_t offsetA, uint32_t offsetB,
                        uint8_t keyA, uint8_t keyB, uint8_t both, ScreenBuffer destination);

// Plots the buffer's 320x200 frame at columns 20..339, rows 120..319 of the
// planar screen, column by column from the left.
void PlotPlanarWindow(ScreenBuffer buffer);

// 64 steps, two retraces each: the outgoing grey entry falls from 63 to 0
// while the incoming one rises from 0 to 63.
void CrossFadeKeys(uint8_t outgoing, uint8_t incoming);
