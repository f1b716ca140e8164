// The engine's sine and cosine tables and the per-frame point pipeline:
// rotate the model, divide by depth, move the origin to the screen centre.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

struct Point3 {
    int32_t x, y, z;
};

// Three 1-based point numbers of a model's point list.
struct Face {
    int32_t v1, v2, v3;
};

// 2^TrigBits entries each: 256 * sin and 256 * cos of 2 pi i / 2^TrigBits.
extern int16_t* SinTable;
extern int16_t* CosTable;
// 2^TrigBits - 1; an angle stands for the entry (angle AND AngleMask).
extern uint16_t AngleMask;
extern uint8_t TrigBits;

// Builds the tables for 2^n angles, n clamped to 1..14. Ends the program with
// run-time error 203 when the heap cannot hold them.
void BuildTrigTables(uint8_t n);
// Releases tables built with the same n.
void FreeTrigTables(uint8_t n);

// destination[k] = source[k] turned about x, then y, then z. The lists may be
// the same.
void RotatePoints(const Point3* source, Point3* destination, uint16_t count, uint16_t angleX,
                  uint16_t angleY, uint16_t angleZ);
void TranslatePoints(Point3* points, uint16_t count, int32_t dx, int32_t dy, int32_t dz);
// x and y become (x << shift) / (z + distance); a zero divisor leaves the point.
void ProjectPoints(Point3* points, uint16_t count, uint8_t shift, int32_t distance);

// Sets the 64000 bytes of the frame to 0.
void ClearBuffer(ScreenBuffer buffer);
// Copies the 64000 bytes of the frame to VisibleScreen.
void ShowBuffer(ScreenBuffer buffer);
