// Memory and file streams.
#include "platform/Streams.h"

#include "platform/SysUtils.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace ringtide {

std::int64_t TStream::Size() {
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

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
    const std::int64_t n = std::clamp<std::int64_t>(Size() - FPosition, 0, std::max<std::int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const auto end = static_cast<std::size_t>(FPosition + count);
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FPosition;
    if (origin == TSeekOrigin::soEnd) base = Size();
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

TFileStream::TFileStream(const std::string& fileName) : FFile(std::make_unique<QFile>(QString::fromStdString(fileName))) {
    if (!FFile->open(QIODevice::ReadOnly)) throw EFOpenError(Format("Cannot open file %s", fileName));
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    const qint64 n = FFile->read(static_cast<char*>(buffer), count);
    return n < 0 ? 0 : n;
}

std::int64_t TFileStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FFile->pos();
    if (origin == TSeekOrigin::soEnd) base = FFile->size();
    FFile->seek(std::max<std::int64_t>(0, base + offset));
    return FFile->pos();
}

std::int64_t TFileStream::Size() { return FFile->size(); }

TSaveFileStream::TSaveFileStream(const std::string& fileName)
    : FFileName(fileName), FFile(std::make_unique<QSaveFile>(QString::fromStdString(fileName))) {
    if (!FFile->open(QIODevice::WriteOnly)) throw EFCreateError(Format("Cannot create file %s", fileName));
}

TSaveFileStream::~TSaveFileStream() {
    // Not committed: QSaveFile removes the temporary file and leaves the target alone.
    if (FFile->isOpen()) FFile->cancelWriting();
}

std::int64_t TSaveFileStream::Read(void*, std::int64_t) { return 0; }

std::int64_t TSaveFileStream::Write(const void* buffer, std::int64_t count) {
    const qint64 n = FFile->write(static_cast<const char*>(buffer), count);
    if (n != count) throw EWriteError(Format("Cannot write file %s", FFileName) + ": " + FFile->errorString().toStdString());
    return n;
}

std::int64_t TSaveFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FFile->pos();
    if (origin == TSeekOrigin::soEnd) base = FFile->size();
    FFile->seek(std::max<std::int64_t>(0, base + offset));
    return FFile->pos();
}

std::int64_t TSaveFileStream::Size() { return FFile->size(); }

void TSaveFileStream::Commit() {
    if (FFile->commit()) return;
    if (FFile->error() == QFileDevice::RenameError)
        throw EFCreateError(Format("Cannot create file %s", FFileName));
    throw EWriteError(Format("Cannot write file %s", FFileName) + ": " + FFile->errorString().toStdString());
}

}  // namespace ringtide
