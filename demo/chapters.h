// The steps of the show's timeline as chapters: their names and the music
// position at which the timeline starts each.
#pragma once

#include "platform/host/session/chapters.h"

const host::Chapters& ShowChapters();
