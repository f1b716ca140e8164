// The steps of the show's timeline as chapters, in the order the timeline
// marks them (platform::MarkChapter): step k is entry k - 1.
#pragma once

#include <span>

#include "platform/program.h"

std::span<const platform::ChapterName> ShowChapters();
