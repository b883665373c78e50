// Byte streams: memory, a file read in place, and a file written atomically.
#pragma once

#include "platform/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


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

private:
    int FHandle = -1;
};

// Writes to an open handle that the stream does not own, such as standard
// output, every write checked: "Cannot write file %s: <the system's reason>"
// with the name given.
class THandleStream : public TStream {
public:
    THandleStream(int handle, std::string name) : FHandle(handle), FName(std::move(name)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // Only tells the position: the stream is written front to back.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FWritten; }

private:
    int FHandle;
    std::string FName;
    std::int64_t FWritten = 0;
};

// A file written beside its final name and moved into place by Commit(), so
// that a failed write leaves any earlier file of that name whole. Without
// Commit() nothing is written. Every step is checked to the end: the writes,
// the flush to disk, the close and the rename.
//
// A name that is a link to a regular file replaces the link's target; a
// link the kernel's protected-links rule would not follow (in a sticky,
// world-writable folder, owned neither by us nor by the folder's owner) is
// refused. Where the folder allows no temporary file but the existing file
// may be written, the file is written in place at Commit(): then a failure
// part-way can leave it neither old nor new, and is reported as any other.
//
// With syncToDisk, Commit() also waits until the new file is on the disk,
// so that not even a power cut between the rename and the disk's own
// writing can leave the name without its old or its new content; a program
// that writes files for other programs, as the command line does, may leave
// that to the file system, as other such tools do.
//
// "Cannot create file %s" when the file cannot be created or is refused;
// "Cannot write file %s: <the system's reason>" when writing fails.
class TSaveFileStream : public TStream {
public:
    explicit TSaveFileStream(const std::string& fileName, bool syncToDisk = true);
    ~TSaveFileStream() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // Only tells the position: the stream is written front to back.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FWritten; }
    void Commit();
    // The file that Commit() replaces: the name given, or a link's target.
    const std::string& Target() const { return FTarget; }

private:
    void Flush();
    [[noreturn]] void WriteFailed(int error);

    std::string FFileName;
    std::string FTarget;
    std::string FTemporary;  // empty when writing in place
    bool FSyncToDisk;
    int FHandle = -1;
    std::vector<std::uint8_t> FBuffer;
    std::int64_t FWritten = 0;
};

}  // namespace ringtide
