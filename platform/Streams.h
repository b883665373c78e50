// Byte streams: memory, a file read in place, and a file written atomically.
#pragma once

#include "platform/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFile;
class QSaveFile;

namespace ringtide {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Reads or writes up to count bytes and returns how many were moved.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();
    // Bytes from the position to the end.
    std::int64_t Remaining() { return Size() - Position(); }

    // Read or write exactly count bytes, or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies count bytes from source at its position.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FData(std::move(bytes)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return FData; }
    std::uint8_t* Memory() { return FData.data(); }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

// A file opened for reading; "Cannot open file %s" when it cannot be.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& fileName);
    ~TFileStream() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

private:
    std::unique_ptr<QFile> FFile;
};

// A file written beside its final name and moved into place by Commit(), so
// that a failed write leaves any earlier file of that name whole. Without
// Commit() nothing is written. "Cannot create file %s" when the file cannot
// be created or put in place; "Cannot write file %s" when writing fails.
class TSaveFileStream : public TStream {
public:
    explicit TSaveFileStream(const std::string& fileName);
    ~TSaveFileStream() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void Commit();

private:
    std::string FFileName;
    std::unique_ptr<QSaveFile> FFile;
};

}  // namespace ringtide
