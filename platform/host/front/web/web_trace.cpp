// The page's trace: the CRC-32 is portable code there and a large part of the
// run, so two helper threads sum the frames; zlib's braided CRC is the faster.
#include <zlib.h>

#include "platform/host/outputs/trace.h"

namespace host {

TraceWriter::Summing TraceWriter::PlatformSumming() { return Summing::OnHelperThreads; }

uint32_t Crc32(const uint8_t* data, size_t size) { return uint32_t(crc32_z(0, data, size)); }

}  // namespace host
