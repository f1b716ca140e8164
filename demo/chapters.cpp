/*
 * Keeps the show's timeline as one constant table, each entry a name, its starting order and row,
 * and whether Esc ends it.
 */
#include "demo/chapters.h"

namespace {

// The closing pictures always play to the end: Esc does nothing there.
constexpr platform::ChapterName Chapters[] = {
    {"Opening sequence", 0, 0, true},
    {"Title picture and radial wipe", 1, 52, true},
    {"Stretched picture", 4, 0, true},
    {"Sine rings", 11, 0, true},
    {"Triangle tunnel", 19, 0, true},
    {"Torus over a picture", 24, 0, true},
    {"Chequered sphere", 27, 0, true},
    {"Plasma", 30, 0, true},
    {"Smoke", 35, 50, true},
    {"Bouncing sprite", 42, 0, true},
    {"Additive square fans", 48, 0, true},
    {"First closing picture", 53, 0, false},
    {"Second closing picture", 57, 0, false},
    {"Third closing picture", 60, 0, false},
};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const platform::ChapterName> ShowChapters() { return Chapters; }
