// Speed of the engine's per-frame work: the flat fill against memset of the
// same spans, the shaded and textured fill rates, the sort, the point
// pipeline, and one frame of a torus of 160 points and 320 faces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/scan_convert.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"

namespace {

// Measures the engine's fills, its depth sort and its point pipeline, then joins them in a whole
// torus frame. Pixel rates rest on the spans that ScanConvertTriangle reports for the same
// triangles, counted outside the timed loops. Random input comes from fixed seeds, so repeated
// runs of one build get the same work. The torus benchmarks build the trig tables before the first
// rotation and free them after the last.
struct Triangle {
    int16_t x1, y1, x2, y2, x3, y3;
};

// A run of count bytes starting at offset in a screen buffer; the memset comparison writes exactly
// this range.
struct Span {
    uint16_t offset;
    uint32_t count;
};

ScreenBuffer AllocateBuffer() {
    ScreenBuffer buffer = 0;
    // 4096 paragraphs of 16 bytes are one full 64 KB segment, which a 16-bit span offset can
    // address throughout. A failed allocation throws, because the next line already writes to the
    // buffer.
    if (!platform::AllocateMemory(4096, buffer)) throw std::runtime_error("no DOS memory");
    std::memset(platform::PlainMemory(buffer), 0, BufferBytes);
    return buffer;
}

std::vector<Span> SpansOf(const Triangle& t) {
    std::vector<Span> spans;
    // The callback runs once per span; if it never runs, the list stays empty and PixelsOf gives
    // 0.
    engine::ScanConvertTriangle({t.x1, t.y1}, {t.x2, t.y2}, {t.x3, t.y3},
                                [&](uint16_t offset, uint32_t count) { spans.push_back({offset, count}); });
    return spans;
}

uint64_t PixelsOf(const Triangle& t) {
    uint64_t pixels = 0;
    for (const Span& span : SpansOf(t)) pixels += span.count;
    return pixels;
}

// Triangles with corners around the frame that cover at least `minimum` pixels.
std::vector<Triangle> LargeTriangles(int count, uint64_t minimum) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> x(-60, 380), y(-40, 240);
    std::vector<Triangle> triangles;
    // Draws until enough triangles pass, so the minimum has to be reachable or the loop never
    // ends. The callers' 12000 is under a fifth of a 320x200 frame's 64000 pixels.
    while (int(triangles.size()) < count) {
        // A braced list is evaluated left to right, so the six draws fall to the corners in a
        // fixed order.
        const Triangle t{int16_t(x(random)), int16_t(y(random)), int16_t(x(random)),
                         int16_t(y(random)), int16_t(x(random)), int16_t(y(random))};
        if (PixelsOf(t) >= minimum) triangles.push_back(t);
    }
    return triangles;
}

// Sums per triangle: a pixel under two triangles counts twice, as it is also drawn twice.
uint64_t PixelsOf(const std::vector<Triangle>& triangles) {
    uint64_t pixels = 0;
    for (const Triangle& t : triangles) pixels += PixelsOf(t);
    return pixels;
}

// FillTriangle and memset of exactly its spans, timed alternately in one run.
void BM_FillTriangleAgainstMemset(benchmark::State& state) {
    pc::Machine machine;
    const ScreenBuffer buffer = AllocateBuffer();
    uint8_t* bytes = platform::PlainMemory(buffer);
    const std::vector<Triangle> triangles = LargeTriangles(64, 12000);
    std::vector<Span> spans;
    // Spans are gathered before timing, so the memset side pays nothing for scan conversion.
    for (const Triangle& t : triangles) {
        for (const Span& span : SpansOf(t)) spans.push_back(span);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration fillTime{}, memsetTime{};
    uint8_t colour = 0;
    for (auto _ : state) {
        ++colour;
        const auto start = Clock::now();
        for (const Triangle& t : triangles) FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, colour, buffer);
        // Makes the compiler treat the buffer as read here, so the stores cannot be dropped or
        // moved past the clock reading.
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        for (const Span& span : spans) std::memset(bytes + span.offset, colour, span.count);
        benchmark::ClobberMemory();
        memsetTime += Clock::now() - middle;
        fillTime += middle - start;
    }
    const double pixels = double(PixelsOf(triangles)) * double(state.iterations());
    state.counters["fill_pixels_per_s"] = pixels / std::chrono::duration<double>(fillTime).count();
    state.counters["memset_pixels_per_s"] = pixels / std::chrono::duration<double>(memsetTime).count();
    // Time over time gives relative speed: 4 ms of filling against 1 ms of memset gives 0.25, a
    // fill at a quarter of memset's speed.
    state.counters["fill_to_memset_speed"] = std::chrono::duration<double>(memsetTime).count() /
                                             std::chrono::duration<double>(fillTime).count();
}
BENCHMARK(BM_FillTriangleAgainstMemset);

// The small triangles of the tunnel and the fans: a few hundred pixels each.
void BM_FillSmallTriangles(benchmark::State& state) {
    pc::Machine machine;
    const ScreenBuffer buffer = AllocateBuffer();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 300), y(0, 180), d(0, 30);
    std::vector<Triangle> triangles;
    for (int k = 0; k < 256; ++k) {
        const int16_t cx = int16_t(x(random)), cy = int16_t(y(random));
        // Corners can pass the frame's edges: cx 300 can give x 330, cx 0 can give x -15, and y
        // can reach 210.
        triangles.push_back({cx, cy, int16_t(cx + d(random)), int16_t(cy + d(random)), int16_t(cx - d(random) + 15),
                             int16_t(cy + d(random))});
    }
    for (auto _ : state) {
        for (const Triangle& t : triangles) FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, 9, buffer);
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_s"] =
        benchmark::Counter(double(PixelsOf(triangles)) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles_per_s"] =
        benchmark::Counter(256.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillSmallTriangles);

void BM_GouraudTriangle(benchmark::State& state) {
    pc::Machine machine;
    const ScreenBuffer buffer = AllocateBuffer();
    const std::vector<Triangle> triangles = LargeTriangles(64, 12000);
    for (auto _ : state) {
        for (const Triangle& t : triangles) {
            GouraudTriangle(t.x1, t.y1, 20, t.x2, t.y2, 140, t.x3, t.y3, 250, buffer);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_s"] = benchmark::Counter(double(PixelsOf(triangles)) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GouraudTriangle);

void BM_TextureTriangle(benchmark::State& state) {
    pc::Machine machine;
    // The picture stays zero-filled, as AllocateBuffer leaves it; the texture corners (0, 0),
    // (319, 20) and (150, 199) spread over a 320x200 picture.
    const ScreenBuffer buffer = AllocateBuffer(), picture = AllocateBuffer();
    const std::vector<Triangle> triangles = LargeTriangles(64, 12000);
    for (auto _ : state) {
        for (const Triangle& t : triangles) {
            TextureTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, 0, 0, 319, 20, 150, 199, {0, picture}, buffer);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_s"] = benchmark::Counter(double(PixelsOf(triangles)) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextureTriangle);

void BM_SortByDepth320(benchmark::State& state) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> depth(-780, 780);
    std::vector<DepthEntry> unsorted(320), list(320);
    for (int k = 0; k < 320; ++k) unsorted[k] = {int16_t(k + 1), depth(random)};
    for (auto _ : state) {
        // The sort works in place, so each pass restores the unsorted order; otherwise later
        // passes would sort a sorted list. The copy is part of the measured time.
        list = unsorted;
        SortByDepth(list.data(), 320);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SortByDepth320);

// Faces hold vertex numbers that count from 1, so users subtract 1 to index points.
struct Torus {
    std::vector<Point3> points;
    std::vector<Face> faces;
};

// A ring of 16 steps around a tube of 10, two faces per step.
Torus MakeTorus() {
    Torus torus;
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < 10; ++s) {
            // Both divisors are about the step count over 2 pi, so r from 0 to 15 and s from 0 to
            // 9 each go round once: r = 4 gives about pi / 2. The tube is flattened, 90 wide in
            // the ring's plane but 45 in z; r = 0, s = 0 gives (260, 0, 0).
            const double ring = r / 2.546479089, tube = s / 1.592;
            torus.points.push_back({int32_t(std::nearbyint(170 * std::cos(ring) + 90 * std::cos(tube) * std::cos(ring))),
                                    int32_t(std::nearbyint(170 * std::sin(ring) + 90 * std::cos(tube) * std::sin(ring))),
                                    int32_t(std::nearbyint(45 * std::sin(s / 1.59154931)))});
        }
    }
    // Both indices wrap to close the surface: v(16, 0) is vertex 1 and v(15, 10) is vertex 151.
    const auto v = [](int r, int s) { return int32_t(10 * (r % 16) + (s % 10) + 1); };
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < 10; ++s) {
            // The two faces split one quad along a shared edge and wind the same way, which the
            // visibility test in DrawTorusFrame relies on.
            torus.faces.push_back({v(r + 1, s), v(r, s + 1), v(r, s)});
            torus.faces.push_back({v(r + 1, s), v(r + 1, s + 1), v(r, s + 1)});
        }
    }
    return torus;
}

void BM_RotateAndProject160(benchmark::State& state) {
    pc::Machine machine;
    BuildTrigTables(10);
    const Torus torus = MakeTorus();
    std::vector<Point3> work(160);
    uint16_t angle = 0;
    for (auto _ : state) {
        angle = (angle + 9) & AngleMask;
        // Rotation reads the unchanged model and writes work, which projection then overwrites, so
        // rounding does not build up from pass to pass.
        RotatePoints(torus.points.data(), work.data(), 160, angle, uint16_t(angle * 3), uint16_t(angle * 5));
        ProjectPoints(work.data(), 160, 8, 850);
        benchmark::DoNotOptimize(work.data());
    }
    FreeTrigTables(10);
}
BENCHMARK(BM_RotateAndProject160);

// One frame of the shaded torus, from the model to the drawn frame.
void DrawTorusFrame(const Torus& torus, std::vector<Point3>& work, std::vector<DepthEntry>& depths,
                    uint16_t a1, uint16_t a2, uint16_t a3, ScreenBuffer frame) {
    RotatePoints(torus.points.data(), work.data(), 160, a1, a2, a3);
    ProjectPoints(work.data(), 160, 8, 850);
    // Moves the projected origin to (160, 100), the centre of a 320x200 frame, and leaves z alone.
    TranslatePoints(work.data(), 160, 160, 100, 0);
    for (int i = 0; i < 320; ++i) {
        const Face& f = torus.faces[i];
        // The sum of the three z values orders faces as their average would, without a division.
        // Face numbers are stored from 1 and reduced by 1 on lookup.
        depths[i] = {int16_t(i + 1), work[f.v1 - 1].z + work[f.v2 - 1].z + work[f.v3 - 1].z};
    }
    SortByDepth(depths.data(), 320);
    // Faces are drawn in sorted order, so later ones paint over earlier ones.
    for (const DepthEntry& entry : depths) {
        const Face& f = torus.faces[entry.face - 1];
        const Point3 &a = work[f.v1 - 1], &b = work[f.v2 - 1], &c = work[f.v3 - 1];
        // Only a positive result skips the face; zero still draws.
        if (FaceIsVisible(int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y), int16_t(c.x), int16_t(c.y)) > 0) {
            continue;
        }
        // Shade falls as z grows: z 240 gives 126, z -240 gives 186.
        GouraudTriangle(int16_t(a.x), int16_t(a.y), int16_t(156 - a.z / 8), int16_t(b.x), int16_t(b.y),
                        int16_t(156 - b.z / 8), int16_t(c.x), int16_t(c.y), int16_t(156 - c.z / 8), frame);
    }
}

void BM_TorusFrame(benchmark::State& state) {
    pc::Machine machine;
    BuildTrigTables(10);
    const ScreenBuffer frame = AllocateBuffer();
    const Torus torus = MakeTorus();
    std::vector<Point3> work(160);
    std::vector<DepthEntry> depths(320);
    uint16_t a1 = 0, a2 = 0, a3 = 0;
    for (auto _ : state) {
        // The masked counters never exceed AngleMask, so the differences stay within 0 to
        // AngleMask and the torus turns backwards through the angles. The frame is not cleared
        // between passes.
        DrawTorusFrame(torus, work, depths, AngleMask - a1, AngleMask - a2, AngleMask - a3, frame);
        benchmark::ClobberMemory();
        a1 = (a1 + 9) & AngleMask;
        a2 = (a2 + 11) & AngleMask;
        a3 = (a3 + 13) & AngleMask;
    }
    FreeTrigTables(10);
}
BENCHMARK(BM_TorusFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
