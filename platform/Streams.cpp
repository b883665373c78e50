// Memory and file streams.
#include "platform/Streams.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The file streams below are POSIX's; Windows has its own in platform/win32/FileStreams.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32

TFileStream::TFileStream(const std::string& fileName) {
    FHandle = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) throw EFOpenError(Format("Cannot open file %s", fileName));
}

TFileStream::~TFileStream() { close(FHandle); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = read(FHandle, at + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t at = lseek(FHandle, static_cast<off_t>(offset), whence);
    // Before the start: the start, as for the other streams.
    if (at < 0) at = lseek(FHandle, 0, SEEK_SET);
    return at;
}

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel refuses to follow a link in a sticky, world-writable folder
// unless the link is ours or the folder owner's (fs.protected_symlinks).
bool ProtectedLink(const std::string& link, const struct stat& linkInfo) {
    struct stat folder {};
    if (stat(FolderOf(link).c_str(), &folder) != 0) return true;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && linkInfo.st_uid != geteuid() && linkInfo.st_uid != folder.st_uid;
}

// Writes all of it, or returns the error.
int WriteAll(int handle, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(handle, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Enough to keep write calls few; what a failure leaves behind does not depend on it.
constexpr std::size_t FlushSize = std::size_t{1} << 16;

}  // namespace

TSaveFileStream::TSaveFileStream(const std::string& fileName, bool syncToDisk)
    : FFileName(fileName), FTarget(fileName), FSyncToDisk(syncToDisk) {
    const auto cannotCreate = [&](int error) {
        return EFCreateError(Format("Cannot create file %s", fileName), std::strerror(error));
    };
    if (fileName.empty()) throw cannotCreate(ENOENT);
    struct stat info {};
    const bool exists = lstat(fileName.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) throw cannotCreate(errno);
    if (exists && S_ISLNK(info.st_mode)) {
        if (ProtectedLink(fileName, info)) throw cannotCreate(EACCES);
        // A link to a regular file: the file is replaced and the link stays.
        // Any other link is replaced itself.
        struct stat targetInfo {};
        if (char* resolved = realpath(fileName.c_str(), nullptr)) {
            if (stat(resolved, &targetInfo) == 0 && S_ISREG(targetInfo.st_mode)) {
                FTarget = resolved;
                info = targetInfo;
            }
            std::free(resolved);
        }
    }
    if (exists && S_ISDIR(info.st_mode)) throw cannotCreate(EISDIR);
    const bool regular = exists && S_ISREG(info.st_mode);

    // A temporary file of our own, beside the target, created with the
    // permissions a new file would get.
    const std::string folder = FolderOf(FTarget);
    const std::string base = ExtractFileName(FTarget);
    static unsigned counter = 0;
    int error = 0;
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        const std::string name = folder + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        FHandle = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (FHandle >= 0) FTemporary = name;
        else if (error != EEXIST) break;
    }
    if (FHandle >= 0) {
        // The new file keeps the old one's permissions.
        if (regular) (void)fchmod(FHandle, info.st_mode & 07777);
        return;
    }
    // No temporary file in this folder: the existing file, written in place.
    if ((error == EACCES || error == EPERM) && regular) {
        FHandle = open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (FHandle < 0) error = errno;
    }
    if (FHandle < 0) throw cannotCreate(error);
}

TSaveFileStream::~TSaveFileStream() {
    // Not committed: the temporary file goes, the target was never touched.
    if (FHandle >= 0) close(FHandle);
    if (!FTemporary.empty()) unlink(FTemporary.c_str());
}

void TSaveFileStream::WriteFailed(int error) {
    throw EWriteError(Format("Cannot write file %s", FFileName) + ": " + std::strerror(error));
}

std::int64_t TSaveFileStream::Read(void*, std::int64_t) { return 0; }

std::int64_t TSaveFileStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    FWritten += count;
    // In place, nothing is written before Commit(): a save given up part-way
    // leaves the file alone.
    if (FTemporary.empty()) {
        FBuffer.insert(FBuffer.end(), bytes, bytes + count);
        return count;
    }
    if (FBuffer.size() + static_cast<std::size_t>(count) > FlushSize) Flush();
    if (static_cast<std::size_t>(count) >= FlushSize) {
        if (const int error = WriteAll(FHandle, bytes, static_cast<std::size_t>(count))) WriteFailed(error);
        return count;
    }
    if (FBuffer.capacity() < FlushSize) FBuffer.reserve(FlushSize);
    FBuffer.insert(FBuffer.end(), bytes, bytes + count);
    return count;
}

std::int64_t TSaveFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t to = origin == TSeekOrigin::soBeginning ? offset : FWritten + offset;
    if (to != FWritten) throw EStreamError(Format("Cannot seek in file %s while writing it", FFileName));
    return FWritten;
}

std::int64_t THandleStream::Read(void*, std::int64_t) { return 0; }

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (const int error = WriteAll(FHandle, static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count)))
        throw EWriteError(Format("Cannot write file %s", FName) + ": " + std::strerror(error));
    FWritten += count;
    return count;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t to = origin == TSeekOrigin::soBeginning ? offset : FWritten + offset;
    if (to != FWritten) throw EStreamError(Format("Cannot seek in %s", FName));
    return FWritten;
}

void TSaveFileStream::Flush() {
    if (const int error = WriteAll(FHandle, FBuffer.data(), FBuffer.size())) WriteFailed(error);
    FBuffer.clear();
}

void TSaveFileStream::Commit() {
    if (FHandle < 0) throw EWriteError(Format("Cannot write file %s", FFileName) + ": already written");
    if (FTemporary.empty() && lseek(FHandle, 0, SEEK_SET) != 0) WriteFailed(errno);
    Flush();
    if (FTemporary.empty() && ftruncate(FHandle, FWritten) != 0) WriteFailed(errno);
    if (FSyncToDisk && fsync(FHandle) != 0) WriteFailed(errno);
    const int handle = FHandle;
    FHandle = -1;
    if (close(handle) != 0) WriteFailed(errno);
    if (FTemporary.empty()) return;
    if (rename(FTemporary.c_str(), FTarget.c_str()) != 0) WriteFailed(errno);
    FTemporary.clear();
}

#endif  // _WIN32

}  // namespace ringtide
