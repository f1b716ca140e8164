// The key script, --answers and the WHEN lists of --snapshot: any text gives
// events or one line of error, never a crash.
#include <string>

#include "platform/host/session/key_script.h"
#include "platform/host/session/moments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!host::ParseKeyScript(text, error) && error.empty()) __builtin_trap();
    error.clear();
    if (!host::AnswersScript(text, error) && error.empty()) __builtin_trap();
    error.clear();
    if (!host::ParseMoments(text, error) && error.empty()) __builtin_trap();
    return 0;
}
