// The file streams on Windows: UTF-16 paths, every write checked, flushed to disk and replaced whole.
#include "platform/Streams.h"

#include "platform/SysUtils.h"
#include "platform/win32/WideStrings.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace ringtide {

// The streams keep a C runtime descriptor that owns the system's handle, so
// that standard output and files are held alike.

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// Hands the handle to a descriptor that closes it; -1 (and the handle closed) when that fails.
int AdoptHandle(HANDLE handle, int flags) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

// Writes all of it, or returns the system's error.
DWORD WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return 0;
}

// Enough to keep write calls few; what a failure leaves behind does not depend on it.
constexpr std::size_t FlushSize = std::size_t{1} << 16;

// The temporary files being written, where the console's Ctrl+C, Ctrl+Break
// and close handler (which runs on a thread of its own) can find them.
std::mutex& TemporariesLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::wstring>& Temporaries() {
    static std::set<std::wstring> names;
    return names;
}
void Register(const std::wstring& name) {
    const std::lock_guard<std::mutex> hold(TemporariesLock());
    Temporaries().insert(name);
}
void Unregister(const std::wstring& name) {
    const std::lock_guard<std::mutex> hold(TemporariesLock());
    Temporaries().erase(name);
}

BOOL WINAPI RemoveTemporaries(DWORD) {
    {
        const std::lock_guard<std::mutex> hold(TemporariesLock());
        for (const std::wstring& name : Temporaries()) DeleteFileW(name.c_str());
        Temporaries().clear();
    }
    // The system's own handling ends the program as the event says.
    return FALSE;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_ACCESS_DENIED: return EACCES;
        default: return EIO;
    }
}

}  // namespace

void RemoveTemporaryFilesOnSignals() { SetConsoleCtrlHandler(RemoveTemporaries, TRUE); }

int WriteAll(int handle, const std::uint8_t* data, std::size_t size) {
    const HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return EBADF;
    const DWORD error = WriteAll(h, data, size);
    return error == 0 ? 0 : ErrnoOf(error);
}

TFileStream::TFileStream(const std::string& fileName) {
    const HANDLE handle = CreateFileW(Utf16(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) FHandle = AdoptHandle(handle, _O_RDONLY);
    if (FHandle < 0) throw EFOpenError(Format("Cannot open file %s", fileName));
}

TFileStream::~TFileStream() { _close(FHandle); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
        if (!ReadFile(HandleOf(FHandle), at + done, chunk, &n, nullptr) || n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN : origin == TSeekOrigin::soCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance{}, at{};
    distance.QuadPart = offset;
    // Before the start: the start, as for the other streams.
    if (!SetFilePointerEx(HandleOf(FHandle), distance, &at, method)) {
        distance.QuadPart = 0;
        SetFilePointerEx(HandleOf(FHandle), distance, &at, FILE_BEGIN);
    }
    return at.QuadPart;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    // Straight to the system's handle: bytes go out as they are, whatever
    // the descriptor's text mode would make of line ends.
    if (const DWORD error = WriteAll(HandleOf(FHandle), static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count)))
        throw EWriteError(Format("Cannot write file %s", FName) + ": " + SystemErrorText(error));
    FWritten += count;
    return count;
}

TSaveFileStream::TSaveFileStream(const std::string& fileName, TSaveOptions options)
    : FFileName(fileName), FTarget(fileName), FOptions(options) {
    const auto cannotCreate = [&](DWORD error) {
        return EFCreateError(Format("Cannot create file %s", fileName), SystemErrorText(error));
    };
    if (fileName.empty()) throw cannotCreate(ERROR_PATH_NOT_FOUND);
    const std::wstring wide = Utf16(fileName);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw cannotCreate(ERROR_ACCESS_DENIED);
    if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_ACCESS_DENIED) {
        // An existing file that the caller could not open for writing is
        // refused, as a plain create would refuse it: one marked read-only,
        // or one its access list keeps from us. The program's own file is
        // replaced all the same.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !FOptions.OwnFile) throw cannotCreate(ERROR_ACCESS_DENIED);
        const HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (existing == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED && !FOptions.OwnFile) throw cannotCreate(error);
        } else if (GetFileType(existing) != FILE_TYPE_DISK) {
            // A device (NUL, a console, a named pipe) is written into, never replaced.
            FHandle = AdoptHandle(existing, _O_WRONLY);
            if (FHandle < 0) throw cannotCreate(ERROR_TOO_MANY_OPEN_FILES);
            FMode = TMode::Into;
            return;
        } else {
            CloseHandle(existing);
        }
    }

    // A temporary file of our own, hidden, beside the target: the rename
    // that replaces the target stays within one volume.
    const std::string folder = ExtractFilePath(FTarget);
    const std::string base = ExtractFileName(FTarget);
    static unsigned counter = 0;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        const std::string name = folder + base + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter++) + ".tmp";
        const HANDLE handle = CreateFileW(Utf16(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);
        error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            FHandle = AdoptHandle(handle, _O_WRONLY);
            if (FHandle < 0) {
                DeleteFileW(Utf16(name).c_str());
                throw cannotCreate(ERROR_TOO_MANY_OPEN_FILES);
            }
            FTemporary = name;
            Register(Utf16(name));
        } else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (FHandle < 0) throw cannotCreate(error);
}

TSaveFileStream::~TSaveFileStream() {
    // Not committed: the temporary file goes, the target was never touched.
    if (FHandle >= 0) _close(FHandle);
    if (!FTemporary.empty()) {
        DeleteFileW(Utf16(FTemporary).c_str());
        Unregister(Utf16(FTemporary));
    }
}

void TSaveFileStream::WriteFailed(int error) {
    throw EWriteError(Format("Cannot write file %s", FFileName) + ": " + SystemErrorText(static_cast<DWORD>(error)));
}

std::int64_t TSaveFileStream::Read(void*, std::int64_t) { return 0; }

std::int64_t TSaveFileStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    FWritten += count;
    if (FBuffer.size() + static_cast<std::size_t>(count) > FlushSize) Flush();
    if (static_cast<std::size_t>(count) >= FlushSize) {
        if (const DWORD error = WriteAll(HandleOf(FHandle), bytes, static_cast<std::size_t>(count)))
            WriteFailed(static_cast<int>(error));
        return count;
    }
    if (FBuffer.capacity() < FlushSize) FBuffer.reserve(FlushSize);
    FBuffer.insert(FBuffer.end(), bytes, bytes + count);
    return count;
}

void TSaveFileStream::Flush() {
    if (const DWORD error = WriteAll(HandleOf(FHandle), FBuffer.data(), FBuffer.size())) WriteFailed(static_cast<int>(error));
    FBuffer.clear();
}

void TSaveFileStream::Commit() {
    if (FHandle < 0) throw EWriteError(Format("Cannot write file %s", FFileName) + ": already written");
    Flush();
    if (FMode == TMode::Into) {
        Close();
        return;
    }
    if (FOptions.SyncToDisk && !FlushFileBuffers(HandleOf(FHandle))) WriteFailed(static_cast<int>(GetLastError()));
    Close();
    const std::wstring temporary = Utf16(FTemporary), target = Utf16(FTarget);
    // One rename puts the new file in the old one's place, written through
    // to disk; a failure leaves the target as it was. (ReplaceFile would keep
    // the old file's security settings too, but can leave a file of its own
    // behind when it fails.)
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (FOptions.SyncToDisk ? MOVEFILE_WRITE_THROUGH : 0);
    // Complete, it need hide no longer.
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The program's own file is replaced even when it was marked read-only.
    if (FOptions.OwnFile) {
        const DWORD old = GetFileAttributesW(target.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), flags)) WriteFailed(static_cast<int>(GetLastError()));
    Unregister(temporary);
    FTemporary.clear();
}

void TSaveFileStream::Close() {
    const int descriptor = FHandle;
    FHandle = -1;
    if (_close(descriptor) != 0) WriteFailed(ERROR_WRITE_FAULT);
}

}  // namespace ringtide
