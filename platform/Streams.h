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

// How TSaveFileStream treats the file it replaces.
struct TSaveOptions {
    // Commit() also waits until the new file is on the disk, so that not
    // even a power cut between the rename and the disk's own writing can
    // leave the name without its old or its new content; a program that
    // writes files for other programs, as the command line does, may leave
    // that to the file system, as other such tools do.
    bool SyncToDisk = true;
    // The program's own file (its settings): replaced even when it is
    // read-only, and a new one is readable by its owner alone unless it
    // replaces a file that could be read, whose permissions it keeps.
    bool OwnFile = false;
};

// A file written beside its final name and moved into place by Commit(), so
// that a failed write leaves any earlier file of that name whole. Without
// Commit() nothing is written. Every step is checked to the end: the writes,
// the flush to disk, the close and the rename.
//
// An existing file that the caller could not open for writing is refused,
// as a plain create would refuse it (root may write any file and replaces
// it). The new file keeps the old one's permissions, and its owner and
// group where the system lets us give them.
//
// Links are followed as the kernel follows them, except that a link in a
// sticky, world-writable folder, owned neither by us nor by the folder's
// owner, is refused wherever it stands on the path (the kernel's
// protected-links rule). A last link to a regular file replaces the file
// and the link stays; a link to nothing is replaced itself.
//
// A target that exists and is no regular file (a device, a FIFO, one of the
// program's open descriptors as /dev/fd/N or /dev/stdout) is written into
// as the shell's ">" does, never replaced. Where the folder allows no
// temporary file but the existing file may be written, the file is written
// in place at Commit(), once its whole new size is reserved on the disk;
// where that cannot be done, nothing is written.
//
// Temporary files are named ".<name>.<process>.<n>.tmp", shortened to fit
// the file system's longest name; those left by a process that is gone are
// removed at the next write of the same name.
//
// "Cannot create file %s" (with the system's reason as Reason()) when the
// file cannot be created or is refused; "Cannot write file %s: <the
// system's reason>" when writing fails.
class TSaveFileStream : public TStream {
public:
    explicit TSaveFileStream(const std::string& fileName, TSaveOptions options = {});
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
    enum class TMode { Replace, InPlace, Into };
    void Flush();
    [[noreturn]] void WriteFailed(int error);
    void Close();

    std::string FFileName;
    std::string FTarget;
    TSaveOptions FOptions;
    TMode FMode = TMode::Replace;
    int FFolder = -1;        // the target's folder, while a temporary file is in it
    std::string FTemporary;  // the temporary file's name in FFolder, empty when none
    int FSlot = -1;          // where a signal finds the temporary file
    int FHandle = -1;
    std::vector<std::uint8_t> FBuffer;
    std::int64_t FWritten = 0;
};

// From now on SIGINT, SIGTERM and SIGHUP first remove the temporary files
// of unfinished TSaveFileStreams, then end the program as the signal would.
// A signal that was ignored stays ignored.
void RemoveTemporaryFilesOnSignals();

// Writes all of it to an open handle, waiting while a non-blocking one is
// full; 0, or the system's error.
int WriteAll(int handle, const std::uint8_t* data, std::size_t size);

}  // namespace ringtide
