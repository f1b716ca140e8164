// The 3D and polygon engine: trig tables and point transforms, back-face test
// and depth sort, triangle rasterisers, clipped lines, outlines and sprites.
#pragma once

#include "engine/depth_sort.h"
#include "engine/lines.h"
#include "engine/transform.h"
#include "engine/triangles.h"
