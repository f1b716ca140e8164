/*
 * Builds the chapter table on the first call and returns a reference to that same static object
 * afterwards; entries stand in rising order of music position, as {1, 52} before {4, 0}.
 */
#include "demo/chapters.h"

const host::Chapters& ShowChapters() {
    static const host::Chapters chapters = {
        {"Opening sequence", {0, 0}},
        {"Title picture and radial wipe", {1, 52}},
        {"Stretched picture", {4, 0}},
        {"Sine rings", {11, 0}},
        {"Triangle tunnel", {19, 0}},
        {"Torus over a picture", {24, 0}},
        {"Chequered sphere", {27, 0}},
        {"Plasma", {30, 0}},
        {"Smoke", {35, 50}},
        {"Bouncing sprite", {42, 0}},
        {"Additive square fans", {48, 0}},
        {"First closing picture", {53, 0}},
        {"Second closing picture", {57, 0}},
        {"Third closing picture", {60, 0}},
    };
    return chapters;
}
