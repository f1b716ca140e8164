// Names the calling thread, so that profilers and scripts/measure_sound.py
// can tell the sound's threads apart (at most 15 characters; a no-op where
// the system has no thread names).
#pragma once

#if defined(__linux__)
#include <pthread.h>
#endif

namespace sound {

inline void NameThisThread([[maybe_unused]] const char* name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace sound
