// The native build's trace: libdeflate's CRC-32 on the processor's carry-less
// multiply costs about what copying the frame would, so the machine's thread
// sums each frame itself.
#include <libdeflate.h>

#include "platform/host/outputs/trace.h"

namespace host {

TraceWriter::Summing TraceWriter::PlatformSumming() { return Summing::OnMachineThread; }

uint32_t Crc32(const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); }

}  // namespace host
