/*
 * Moves driver images and modules from DOS files into the machine's memory and fills in the module
 * header record. An image is read twice from the same offset: first its header, which is checked
 * and gives the block size, then the whole image into that block. A module takes two calls:
 * ReadModule brings its bytes into a host vector, and HoldModule then reserves room of that size
 * in the machine without copying the bytes there. What HoldModule returns must go back through
 * ReleaseModule.
 */
#include "platform/sound/dos_loading.h"

#include <algorithm>

#include "platform/pc/dos_memory.h"
#include "platform/sound/driver_image_io.h"

namespace sound {

namespace {

constexpr uint32_t ParagraphBytes = 16;
// A block's size is a 16-bit count of paragraphs, so the largest is 65535 * 16 = 1,048,560 bytes.
constexpr uint32_t MaxBlockParagraphs = 0xFFFF;
constexpr uint64_t ExpandedPageBytes = 16384;

// Closes a DOS file on every way out of a load.
class OpenedFile {
public:
    // Takes over a handle that is already open; copying is deleted so that it is closed once.
    explicit OpenedFile(platform::FileHandle handle) : handle_(handle) {}
    ~OpenedFile() { platform::CloseFile(handle_); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

private:
    platform::FileHandle handle_;
};

// A short read counts as a failure too, as when the file ends before `count` bytes.
bool ReadExactly(platform::FileHandle file, void* destination, uint32_t count) {
    uint32_t got = 0;
    return platform::ReadFile(file, destination, count, got) == platform::DosError::None &&
           got == count;
}

// Reads `count` bytes into the conventional block at `segment`, in pieces that
// stay inside one 64 KB segment each.
bool ReadIntoBlock(platform::FileHandle file, platform::Segment segment, uint32_t count) {
    // A multiple of 16, so each piece starts on a paragraph at offset 0. For 40000 bytes, 32768 go
    // to `segment` and the other 7232 to `segment` + 0x800.
    constexpr uint32_t Piece = 0x8000;
    for (uint32_t done = 0; done < count; done += Piece) {
        const uint32_t size = std::min(Piece, count - done);
        const auto pieceSegment = platform::Segment(segment + done / ParagraphBytes);
        uint32_t got = 0;
        if (platform::ReadFileFar(file, pieceSegment, 0, size, got) != platform::DosError::None ||
            got != size) {
            return false;
        }
    }
    return true;
}

// Rounds up, with at least one paragraph: 0 bytes give 1, 17 give 2. 1,048,561 bytes would need
// 65536, which gives nullopt instead of being cut to 16 bits.
std::optional<uint16_t> ParagraphsFor(uint64_t bytes) {
    const uint64_t paragraphs = std::max<uint64_t>((bytes + ParagraphBytes - 1) / ParagraphBytes, 1);
    if (paragraphs > MaxBlockParagraphs) return std::nullopt;
    return uint16_t(paragraphs);
}

// The lowest byte comes first: 0x1234 with width 2 is stored as 0x34, 0x12.
void PutLittleEndian(platform::ModuleHeaderRecord& header, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) header[at + i] = uint8_t(value >> (8 * i));
}

uint16_t Clamped16(int value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); }

}  // namespace

uint8_t ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                        platform::Segment& image) {
    platform::FileHandle handle = 0;
    if (platform::OpenFile(fileName, handle) != platform::DosError::None) {
        return DriverResult::ReadFailure;
    }
    const OpenedFile file(handle);
    DriverImageHeaderBytes bytes{};
    if (platform::SeekFile(handle, offset) != platform::DosError::None ||
        !ReadExactly(handle, bytes.data(), uint32_t(bytes.size()))) {
        return DriverResult::ReadFailure;
    }
    card = ParseDriverImageHeader(bytes);
    // imageSize sizes the allocation below, so it is used only once the header has passed this
    // check.
    if (!IsValidDriverImage(card)) return DriverResult::BadIdentification;
    if (!AllocateBlock(card.imageSize, image)) return DriverResult::NoMemoryForImage;
    // Reading the header moved the file position, so it goes back: the block holds the image from
    // its first byte, header included.
    if (platform::SeekFile(handle, offset) != platform::DosError::None ||
        !ReadIntoBlock(handle, image, card.imageSize)) {
        platform::FreeMemory(image);
        return DriverResult::ReadFailure;
    }
    return DriverResult::Loaded;
}

bool AllocateBlock(uint32_t bytes, platform::Segment& block) {
    const std::optional<uint16_t> paragraphs = ParagraphsFor(bytes);
    return paragraphs && platform::AllocateMemory(*paragraphs, block);
}

uint16_t ReadModule(pc::Machine& machine, platform::FileHandle file, uint32_t offset, bool expanded,
                    std::vector<uint8_t>& data) {
    const uint32_t size = platform::FileSize(file);
    // An offset at or past the end gives an empty module; the unsigned subtraction would wrap.
    const uint32_t moduleBytes = size > offset ? size - offset : 0;
    const uint64_t expandedBytes =
        expanded ? uint64_t(machine.expandedMemory().FreePages()) * ExpandedPageBytes : 0;
    // The larger limit counts, not the sum, as a module is held in one place. With 100 free pages
    // that is 1,638,400 bytes. Passing here does not promise that HoldModule finds room.
    if (moduleBytes > std::max(expandedBytes, uint64_t(MaxBlockParagraphs) * ParagraphBytes)) {
        return ModuleResult::NoMemory;
    }
    data.resize(moduleBytes);
    if (platform::SeekFile(file, offset) != platform::DosError::None ||
        !ReadExactly(file, data.data(), moduleBytes)) {
        return ModuleResult::Corrupt;
    }
    return ModuleResult::Loaded;
}

std::optional<ModuleMemory> HoldModule(pc::Machine& machine, uint32_t bytes, uint16_t& useExpandedMemory) {
    ModuleMemory memory;
    if (useExpandedMemory != 0 && machine.expandedMemory().Allocate(bytes, memory.expandedHandle)) {
        memory.inExpandedMemory = true;
        return memory;
    }
    // The caller learns through its own flag that expanded memory is not used, even if the
    // conventional block fails as well.
    useExpandedMemory = 0;
    if (!AllocateBlock(bytes, memory.segment)) return std::nullopt;
    return memory;
}

void ReleaseModule(pc::Machine& machine, const ModuleMemory& memory) {
    // The flag tells which of the two fields is valid; the other is still zero.
    if (memory.inExpandedMemory) {
        machine.expandedMemory().Free(memory.expandedHandle);
    } else {
        platform::FreeMemory(memory.segment);
    }
}

void FillModuleHeader(const ModuleInfo& info, uint32_t moduleBytes, platform::ModuleHeaderRecord& header) {
    header.fill(0);
    // Longer text is cut and shorter text keeps the zeros of the fill, so a title of 32 characters
    // has no terminator.
    std::copy_n(info.title.begin(), std::min<size_t>(info.title.size(), 32), header.begin());
    std::copy_n(info.type.begin(), std::min<size_t>(info.type.size(), 4), header.begin() + 32);
    PutLittleEndian(header, 36, Clamped16(info.channels), 2);
    PutLittleEndian(header, 38, Clamped16(info.orders), 2);
    PutLittleEndian(header, 40, Clamped16(info.patterns), 2);
    PutLittleEndian(header, 42, Clamped16(info.instruments), 2);
    PutLittleEndian(header, 44, Clamped16(info.samples), 2);
    header[46] = uint8_t(std::clamp(info.speed, 0, 255));
    header[47] = uint8_t(std::clamp(info.tempo, 0, 255));
    PutLittleEndian(header, 48, moduleBytes, 4);
    for (int slot = 0; slot < 32; ++slot) {
        // With 4 channels, slots 0 to 3 hold 0 to 3 and the others 255. Beyond 32 channels every
        // slot is used, while the count at 36 still gives the full number.
        header[platform::ModuleHeaderChannelBytes + slot] = slot < info.channels ? uint8_t(slot) : 255;
    }
}

}  // namespace sound
