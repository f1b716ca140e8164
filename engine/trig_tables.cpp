// The engine's shared state: one set of trig tables at a time.
#include <cmath>
#include <numbers>

#include "engine/transform.h"
#include "platform/program.h"

// Both tables are null until BuildTrigTables has run, and RotatePoints reads them without a check.
int16_t* SinTable = nullptr;
int16_t* CosTable = nullptr;
uint16_t AngleMask = 0;
uint8_t TrigBits = 0;

namespace {

// Build and free both clamp n here, so the same n leads to the same block size.
uint8_t ClampTrigBits(uint8_t n) {
    if (n == 0) return 1;
    return n > 14 ? 14 : n;
}

// Two bytes for each of the 2^bits entries: 8 bits take 512 bytes.
uint32_t TableBytes(uint8_t bits) { return 2u << bits; }

}  // namespace

void BuildTrigTables(uint8_t n) {
    const uint8_t bits = ClampTrigBits(n);
    const uint32_t count = 1u << bits;
    AngleMask = uint16_t(count - 1);
    SinTable = static_cast<int16_t*>(platform::GetMem(TableBytes(bits)));
    CosTable = static_cast<int16_t*>(platform::GetMem(TableBytes(bits)));
    const double half = count / 2.0;
    for (uint32_t i = 0; i < count; ++i) {
        // With 256 entries, entry 64 is 64 * pi / 128, a quarter turn, whose stored sine is 256.
        const double a = (i * std::numbers::pi) / half;
        // std::round takes halves away from zero.
        SinTable[i] = int16_t(std::round(std::sin(a) * 256));
        CosTable[i] = int16_t(std::round(std::cos(a) * 256));
    }
    TrigBits = bits;
}

void FreeTrigTables(uint8_t n) {
    const uint8_t bits = ClampTrigBits(n);
    platform::FreeMem(SinTable, TableBytes(bits));
    platform::FreeMem(CosTable, TableBytes(bits));
}
