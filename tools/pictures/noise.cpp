/*
 * Builds repeatable noise from integer hashes: lattice points are hashed to values from 0 to 1,
 * ValueNoise blends the four around a point, and the two layered forms sum octaves of it. Both
 * divide by the total amplitude, so they need at least one octave. Only Scatter keeps state
 * between calls.
 */
#include "noise.h"

#include <cmath>

namespace pictures {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u;
  h ^= uint32_t(x) * 0x85EBCA6Bu;
  h = (h << 13) | (h >> 19);
  h ^= uint32_t(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float HashUnit(int32_t x, int32_t y, uint32_t seed) { return float(Hash(x, y, seed) >> 8) / 16777215.0f; }

float ValueNoise(float x, float y, uint32_t seed) {
  // Floor, not a plain cast, keeps cells continuous below zero: -0.3 lies in cell -1 at 0.7.
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = int32_t(fx), iy = int32_t(fy);
  float tx = x - fx, ty = y - fy;
  // This fade has zero slope at both ends, which hides the cell borders.
  tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
  ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
  const float a = HashUnit(ix, iy, seed), b = HashUnit(ix + 1, iy, seed);
  const float c = HashUnit(ix, iy + 1, seed), d = HashUnit(ix + 1, iy + 1, seed);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

float FractalNoise(float x, float y, int octaves, uint32_t seed, float gain) {
  float sum = 0, amplitude = 1, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * ValueNoise(x, y, seed + uint32_t(i) * 101u);
    total += amplitude;
    amplitude *= gain;
    // Rotate a little between octaves so lattice rows do not line up.
    const float nx = x * 1.6f - y * 1.2f, ny = x * 1.2f + y * 1.6f;
    x = nx + 17.3f;
    y = ny + 5.1f;
  }
  return sum / total;
}

float RidgedNoise(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 1, total = 0, weight = 1;
  for (int i = 0; i < octaves; ++i) {
    float n = 1.0f - std::fabs(ValueNoise(x, y, seed + uint32_t(i) * 131u) * 2 - 1);
    n *= n * weight;
    // Each octave is weighted by the one before, so detail gathers on the ridges and hollows stay
    // smooth.
    weight = n < 1 ? n : 1;
    sum += amplitude * n;
    total += amplitude;
    amplitude *= 0.5f;
    const float nx = x * 1.7f - y * 1.1f, ny = x * 1.1f + y * 1.7f;
    x = nx + 3.7f;
    y = ny + 11.9f;
  }
  return sum / total;
}

uint32_t Scatter::Next() {
  // xorshift32
  state_ ^= state_ << 13;
  // A state of zero would stay zero for good.
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

}  // namespace pictures
