// The streams every system shares: the base stream's helpers and the memory stream. The file
// streams are each system's own, in platform/posix/FileStreams.cpp and platform/win32/FileStreams.cpp.
#include "platform/Streams.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ringtide {

// Builds exact-count reads, writes and copies on a stream's own Read, Write and Seek, and
// implements the stream held in memory. Read and Write report a short transfer by their count,
// which the Buffer forms turn into an exception. Size seeks to the end and back; the save-file and
// handle streams accept that because both seeks land on the count written so far.
std::int64_t TStream::Size() {
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

// One short Read is enough to raise; it is not retried, and the bytes it did take are already
// consumed.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Copies from the source's current position in chunks of at most 64 KiB: 150000 bytes go as 65536,
// 65536 and 18928. A failure midway leaves the earlier chunks written.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 1 << 16)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // With 10 bytes, position 8 and count 5 this gives 2; a position beyond the end gives 0. The
    // inner max keeps the clamp's upper bound from falling below its lower one.
    const std::int64_t n = std::clamp<std::int64_t>(Size() - FPosition, 0, std::max<std::int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const auto end = static_cast<std::size_t>(FPosition + count);
    // Grows only when the write ends past the data: 5 bytes at position 8 of 10 make 13, while
    // overwriting in the middle keeps the length.
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FPosition;
    if (origin == TSeekOrigin::soEnd) base = Size();
    // Held at 0 from below but not at the end: a later Read there returns 0, and a Write extends
    // the data.
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

// A file being saved and a handle written through take no seek but to where
// they are: both write straight on, whatever the system.
std::int64_t TSaveFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Current and end are the same place here. With 100 bytes written, 100 from the beginning or 0
    // from either other origin passes; 99 from the beginning raises.
    const std::int64_t to = origin == TSeekOrigin::soBeginning ? offset : FWritten + offset;
    if (to != FWritten) throw EStreamError(Format("Cannot seek in file %s while writing it", FFileName));
    return FWritten;
}

// Reports no bytes, so ReadBuffer with a nonzero count raises EReadError.
std::int64_t THandleStream::Read(void*, std::int64_t) { return 0; }

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t to = origin == TSeekOrigin::soBeginning ? offset : FWritten + offset;
    if (to != FWritten) throw EStreamError(Format("Cannot seek in %s", FName));
    return FWritten;
}

}  // namespace ringtide
