// The stretched picture: a raytraced hall of columns over a chequered marble
// floor with mirrored balls, all straight lines and fine detail, so that the
// warp reads clearly.
#include <algorithm>
#include <cmath>
#include <optional>

#include "builders.h"
#include "noise.h"
#include "quantize.h"
#include "vec3.h"

namespace pictures {
namespace {

// The hall is traced at twice the picture's width and height and reduced at the end, which softens
// edges and fine detail.
constexpr int kScale = 2;
// Mode 13h shows 320x200 on a 4:3 screen: a pixel is 5/6 as wide as tall.
constexpr float kPixelAspect = 5.0f / 6.0f;

struct Ball {
  Vec3 centre;
  float radius;
  Rgb colour;
  float mirror;  // share of reflected light
};

constexpr Ball kBalls[] = {
    {{0.0f, 1.1f, 1.0f}, 1.1f, {0.9f, 0.92f, 1.0f}, 0.85f},
    {{-2.6f, 0.7f, 0.2f}, 0.7f, {0.85f, 0.12f, 0.1f}, 0.3f},
    {{2.5f, 0.8f, -0.4f}, 0.8f, {1.0f, 0.75f, 0.3f}, 0.55f},
    {{1.1f, 0.38f, -2.0f}, 0.38f, {0.2f, 0.45f, 1.0f}, 0.35f},
    {{-1.2f, 0.3f, -2.4f}, 0.3f, {0.3f, 0.9f, 0.4f}, 0.3f},
};

constexpr float kColumnX = 4.6f, kColumnRadius = 0.36f, kColumnHeight = 4.2f;
constexpr float kColumnSpacing = 3.2f;
// Position of the light for shading and shadows; its direction from the origin also places the sun
// in the sky.
const Vec3 kLight{-6.0f, 9.0f, -7.0f};

enum class Surface { kNone, kFloor, kBall, kColumn, kBeam };

// The nearest hit so far. The distance starts huge so that the first hit is taken, and each test
// replaces the record only with something nearer. The ball index is valid only when the surface is
// kBall.
struct Hit {
  float distance = 1e30f;
  Surface surface = Surface::kNone;
  Vec3 point, normal;
  int ball = -1;
};

// Solves the quadratic for ray and sphere, halved and without a leading factor, which needs a ray
// of unit length. Head on from 5 units away at a ball of radius 1: b = -5, c = 24, disc = 1, so t
// = 4.
void HitBalls(Vec3 origin, Vec3 ray, Hit& hit) {
  for (int i = 0; i < int(std::size(kBalls)); ++i) {
    const Vec3 oc = origin - kBalls[i].centre;
    const float b = Dot(oc, ray), c = Dot(oc, oc) - kBalls[i].radius * kBalls[i].radius;
    const float disc = b * b - c;
    if (disc < 0) continue;
    const float t = -b - std::sqrt(disc);
    // The small lower bound keeps a ray from hitting the surface it has just left.
    if (t > 1e-3f && t < hit.distance) {
      hit.distance = t;
      hit.surface = Surface::kBall;
      hit.point = origin + ray * t;
      hit.normal = (hit.point - kBalls[i].centre) * (1.0f / kBalls[i].radius);
      hit.ball = i;
    }
  }
}

// Two rows of columns along the hall, joined by a beam on top.
void HitColumns(Vec3 origin, Vec3 ray, Hit& hit) {
  for (const float side : {-kColumnX, kColumnX}) {
    // Ten columns a side, from z = -6.4 to 22.4.
    for (int k = -2; k < 8; ++k) {
      const float cz = float(k) * kColumnSpacing;
      const float ox = origin.x - side, oz = origin.z - cz;
      // Only the horizontal part of the ray counts for an upright cylinder, so its squared length
      // a is not 1 and has to be divided out. A vertical ray has a near 0 and is skipped below.
      const float a = ray.x * ray.x + ray.z * ray.z;
      const float b = ox * ray.x + oz * ray.z, c = ox * ox + oz * oz - kColumnRadius * kColumnRadius;
      const float disc = b * b - a * c;
      if (a < 1e-8f || disc < 0) continue;
      const float t = (-b - std::sqrt(disc)) / a;
      if (t <= 1e-3f || t >= hit.distance) continue;
      const Vec3 p = origin + ray * t;
      // The cylinder is endless; this cuts it to the shaft. The open top needs no cap, as the
      // wider beam lies on it.
      if (p.y < 0 || p.y > kColumnHeight) continue;
      hit.distance = t;
      hit.surface = Surface::kColumn;
      hit.point = p;
      hit.normal = Normalized({p.x - side, 0, p.z - cz});
    }
    // The beam: a box along z on top of the columns.
    const float x0 = side - 0.5f, x1 = side + 0.5f, y0 = kColumnHeight, y1 = kColumnHeight + 0.6f;
    float tNear = -1e30f, tFar = 1e30f;
    Vec3 normal;
    bool ok = true;
    // Narrows the stretch tNear..tFar in which the ray is between all pairs of planes so far. A
    // ray parallel to a pair never crosses it, so it just has to start between them.
    auto slab = [&](float o, float d, float lo, float hi, Vec3 n) {
      if (std::fabs(d) < 1e-8f) {
        if (o < lo || o > hi) ok = false;
        return;
      }
      float t0 = (lo - o) / d, t1 = (hi - o) / d;
      Vec3 nn = n * -1.0f;
      // The ray enters through the nearer plane. From o = 0 with d = -1 towards -5.1..-4.1, t0 =
      // 5.1 and t1 = 4.1 are swapped: it enters at 4.1 through the high face, whose normal is +n.
      if (t0 > t1) std::swap(t0, t1), nn = n;
      if (t0 > tNear) tNear = t0, normal = nn;
      tFar = std::min(tFar, t1);
    };
    slab(origin.x, ray.x, x0, x1, {1, 0, 0});
    slab(origin.y, ray.y, y0, y1, {0, 1, 0});
    slab(origin.z, ray.z, -10.0f, 30.0f, {0, 0, 1});
    // An empty stretch means a miss, and a tNear at or below zero means that the ray starts inside
    // the beam or past its near face.
    if (ok && tNear <= tFar && tNear > 1e-3f && tNear < hit.distance) {
      hit.distance = tNear;
      hit.surface = Surface::kBeam;
      hit.point = origin + ray * tNear;
      hit.normal = normal;
    }
  }
}

// The floor is the endless plane y = 0, which only a descending ray from above can reach. Balls
// and columns then replace it where they are nearer.
Hit Trace(Vec3 origin, Vec3 ray) {
  Hit hit;
  if (ray.y < -1e-6f) {
    const float t = -origin.y / ray.y;
    if (t > 1e-3f) {
      hit.distance = t;
      hit.surface = Surface::kFloor;
      hit.point = origin + ray * t;
      hit.normal = {0, 1, 0};
    }
  }
  HitBalls(origin, ray, hit);
  HitColumns(origin, ray, hit);
  return hit;
}

Rgb SkyColour(Vec3 ray) {
  const float up = std::max(ray.y, 0.0f);
  Rgb sky = Mix(Rgb{0.95f, 0.8f, 0.7f}, Rgb{0.15f, 0.3f, 0.75f}, std::pow(up, 0.55f));
  const Vec3 toSun = Normalized(kLight);
  const float sun = std::max(0.0f, Dot(ray, toSun));
  // The high power gives the small bright disc, the low one the wide glow around it.
  sky = sky + Rgb{1.0f, 0.85f, 0.6f} * (std::pow(sun, 200.0f) * 1.5f + std::pow(sun, 12.0f) * 0.25f);
  // A few streaks of high cloud.
  if (ray.y > 0.01f) {
    // Projects the ray onto a level plane overhead, hence the test that keeps ray.y away from
    // zero. The smaller factor on v draws the noise out into streaks along z, and the clouds fade
    // out below ray.y = 0.25.
    const float u = ray.x / ray.y, v = ray.z / ray.y;
    const float cloud = Smoothstep(0.55f, 0.8f, FractalNoise(u * 0.5f, v * 0.12f, 4, 31u));
    sky = Mix(sky, Rgb{1, 1, 1}, cloud * 0.6f * std::min(1.0f, ray.y * 4));
  }
  return sky;
}

Rgb FloorColour(Vec3 p) {
  // floor, unlike a plain cast, keeps the tiles around zero at full size, and & 1 works for
  // negative sums too: (-0.5, 0.5) gives -1 + 0, so 1, a dark tile.
  const int tile = (int(std::floor(p.x)) + int(std::floor(p.z))) & 1;
  // Marble veins: noise folded through a sine.
  const float vein = std::fabs(std::sin(p.x * 3.0f + p.z * 1.3f + 6.0f * FractalNoise(p.x * 0.9f, p.z * 0.9f, 4, 12u)));
  // The low power lifts the sine quickly, which leaves thin veins at 0.8 brightness where it
  // crosses zero.
  const float marble = 0.8f + 0.2f * std::pow(vein, 0.3f);
  const Rgb light{0.92f, 0.88f, 0.8f}, dark{0.12f, 0.1f, 0.16f};
  Rgb colour = (tile ? dark : light) * marble;
  // Grout between the tiles.
  const float fx = p.x - std::floor(p.x), fz = p.z - std::floor(p.z);
  const float edge = std::min({fx, 1 - fx, fz, 1 - fz});
  if (edge < 0.025f) colour = Rgb{0.35f, 0.33f, 0.3f};
  return colour;
}

Rgb ColumnColour(Vec3 p, Vec3 n) {
  // Fluting: shallow grooves around the shaft.
  const float angle = std::atan2(n.z, n.x);
  // The absolute cosine dips to zero 16 times around the shaft.
  const float flute = 0.85f + 0.15f * std::fabs(std::cos(angle * 8.0f));
  const float band = (std::fmod(p.y, 1.4f) < 0.06f) ? 0.7f : 1.0f;
  return Rgb{0.85f, 0.8f, 0.72f} * (flute * band);
}

// Something blocks the light only if it is nearer than the light itself. The ray is scaled to unit
// length so that both distances are in the same units.
bool InShadow(Vec3 point) {
  const Vec3 toLight = kLight - point;
  const float distance = Length(toLight);
  const Hit blocker = Trace(point, toLight * (1.0f / distance));
  return blocker.surface != Surface::kNone && blocker.distance < distance;
}

// Colours one ray: surface colour under the light, then the reflection by recursion, the highlight
// and the haze. A ray from the camera starts at depth 0 and is followed through at most three
// reflections.
Rgb Shade(Vec3 origin, Vec3 ray, int depth) {
  const Hit hit = Trace(origin, ray);
  if (hit.surface == Surface::kNone) return SkyColour(ray);
  Rgb base;
  float mirror = 0, shininess = 30;
  switch (hit.surface) {
    case Surface::kFloor: base = FloorColour(hit.point), mirror = 0.28f, shininess = 60; break;
    case Surface::kBall: base = kBalls[hit.ball].colour, mirror = kBalls[hit.ball].mirror, shininess = 80; break;
    case Surface::kColumn: base = ColumnColour(hit.point, hit.normal), mirror = 0.05f; break;
    case Surface::kBeam: base = Rgb{0.75f, 0.68f, 0.6f}, mirror = 0.05f; break;
    case Surface::kNone: break;
  }
  const Vec3 toLight = Normalized(kLight - hit.point);
  // The point is lifted off its surface, or rounding could let the surface shadow itself.
  const bool shadowed = InShadow(hit.point + hit.normal * 1e-3f);
  const float diffuse = shadowed ? 0.0f : std::max(0.0f, Dot(hit.normal, toLight));
  const Vec3 reflected = Reflect(ray, hit.normal);
  const float specular = shadowed ? 0.0f : std::pow(std::max(0.0f, Dot(reflected, toLight)), shininess);
  Rgb colour = base * (0.28f + 0.8f * diffuse);
  if (depth < 3 && mirror > 0) {
    // The reflection is tinted partly by the surface's own colour.
    colour = Mix(colour, Shade(hit.point + hit.normal * 1e-3f, reflected, depth + 1) * (base * 0.3f + Rgb{0.7f, 0.7f, 0.7f}),
                 mirror);
  }
  colour = colour + Rgb{1, 0.95f, 0.85f} * specular;
  // Haze towards the far end of the hall.
  const float haze = 1 - std::exp(-hit.distance * 0.025f);
  // The share of haze grows with distance: about 22% after 10 units, 63% after 40. Rays that reach
  // the sky have returned before this.
  return Mix(colour, Rgb{0.9f, 0.78f, 0.7f}, haze);
}

}  // namespace

PalettedPicture MakeStretchedPicture() {
  // The focal length and the centre grow with kScale, so changing the scale keeps the framing.
  const Camera camera = Camera::LookAt({0.6f, 2.1f, -7.2f}, {0.0f, 1.1f, 0.5f}, 200.0f * kScale,
                                       PictureWidth * kScale / 2.0f, PictureHeight * kScale / 2.0f, kPixelAspect);
  RgbImage render(PictureWidth * kScale, PictureHeight * kScale);
  for (int y = 0; y < render.Height(); ++y) {
    for (int x = 0; x < render.Width(); ++x) {
      render.At(x, y) = Shade(camera.position, camera.Ray(float(x) + 0.5f, float(y) + 0.5f), 0);
    }
  }
  PalettedPicture result;
  result.picture = Quantize(Downsample(render, kScale), {0, 256, 0.6f}, result.palette);
  return result;
}

}  // namespace pictures
