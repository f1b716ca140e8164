// Small 3D vector maths for the rendered pictures.
#pragma once

#include <cmath>

namespace pictures {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a) { return a * (1.0f / Length(a)); }
inline Vec3 Reflect(Vec3 direction, Vec3 normal) { return direction - normal * (2 * Dot(direction, normal)); }

// A pinhole camera. Screen y grows downwards; pixelAspect is a pixel's width
// over its height as the display shows it.
struct Camera {
  Vec3 position, forward, right, up;
  float focal;  // in pixel heights
  float centreX, centreY;
  float pixelAspect = 1;

  static Camera LookAt(Vec3 position, Vec3 target, float focal, float centreX, float centreY,
                       float pixelAspect = 1) {
    Camera c;
    c.position = position;
    c.forward = Normalized(target - position);
    c.right = Normalized(Cross({0, 1, 0}, c.forward));
    c.up = Cross(c.forward, c.right);
    c.focal = focal;
    c.centreX = centreX;
    c.centreY = centreY;
    c.pixelAspect = pixelAspect;
    return c;
  }
  // Screen position and depth of a point; depth <= 0 means behind the camera.
  void Project(Vec3 p, float& sx, float& sy, float& depth) const {
    const Vec3 d = p - position;
    depth = Dot(d, forward);
    const float inverse = depth > 1e-6f ? 1.0f / depth : 0.0f;
    sx = centreX + Dot(d, right) * focal * inverse / pixelAspect;
    sy = centreY - Dot(d, up) * focal * inverse;
  }
  // The ray through screen position (sx, sy).
  Vec3 Ray(float sx, float sy) const {
    return Normalized(forward * focal + right * ((sx - centreX) * pixelAspect) - up * (sy - centreY));
  }
};

}  // namespace pictures
