// Deterministic procedural noise: integer hashing, smooth value noise and its
// fractal sums. No global state, so every run gives the same values.
#pragma once

#include <cstdint>

namespace pictures {

// A well-mixed 32-bit hash of a lattice point and a seed.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed);
// The hash as a value in 0..1.
float HashUnit(int32_t x, int32_t y, uint32_t seed);

// Smoothly interpolated lattice noise, values in 0..1.
float ValueNoise(float x, float y, uint32_t seed);
// Sum of octaves of value noise, normalised to about 0..1.
float FractalNoise(float x, float y, int octaves, uint32_t seed, float gain = 0.5f);
// Ridged fractal noise (sharp crests), about 0..1.
float RidgedNoise(float x, float y, int octaves, uint32_t seed);

// A small sequential generator for scattering stars and the like.
class Scatter {
 public:
  explicit Scatter(uint32_t seed) : state_(seed * 2654435761u + 1u) {
    if (state_ == 0) state_ = 1;
  }
  uint32_t Next();
  float Unit() { return float(Next() >> 8) / 16777216.0f; }
  float Range(float low, float high) { return low + (high - low) * Unit(); }

 private:
  uint32_t state_;
};

}  // namespace pictures
