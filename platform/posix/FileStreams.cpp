// The file streams on POSIX systems: every write checked, synced when asked and renamed into place whole.
#include "platform/Streams.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {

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
bool ProtectedLink(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where a path leads, its links followed as the kernel follows them.
struct TResolved {
    std::string Path;  // without links and absolute; its last part may not exist yet
    std::string Link;  // the link that the last part was, when it was one
    bool Descriptors = false;  // Path names an open descriptor of a process
    int Descriptor = -1;       // and this is ours
    int Error = 0;
};

TResolved Resolve(const std::string& path) {
    TResolved result;
    const auto failed = [&result](int error) {
        result.Error = error;
        return result;
    };
    std::string done;  // the folders walked so far, without links; empty for the root
    if (path.empty() || path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return failed(errno);
        done = cwd;
        std::free(cwd);
        if (done == "/") done.clear();
    }
    std::vector<std::string> parts;  // still to walk, the next one last
    const auto push = [&parts](const std::string& text) {
        std::vector<std::string> ahead;
        for (std::size_t at = 0; at <= text.size();) {
            const auto slash = std::min(text.find('/', at), text.size());
            if (slash > at) ahead.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        parts.insert(parts.end(), ahead.rbegin(), ahead.rend());
    };
    push(path);
    const std::string ownDescriptors = "/proc/" + std::to_string(getpid()) + "/fd";
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.back();
        parts.pop_back();
        const bool last = parts.empty();
        if (part == ".") continue;
        if (part == "..") {
            const auto slash = done.find_last_of('/');
            done.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string here = done + "/" + part;
        // The entries of /proc/<pid>/fd stand for open files, not for the names they show.
        if (last && AllDigits(part) && done.rfind("/proc/", 0) == 0 && done.size() > 9 &&
            done.compare(done.size() - 3, 3, "/fd") == 0) {
            result.Path = here;
            result.Descriptors = true;
            if (done == ownDescriptors) result.Descriptor = std::stoi(part);
            return result;
        }
        struct stat info {};
        if (lstat(here.c_str(), &info) != 0) {
            if (errno != ENOENT || !last) return failed(errno);
            result.Path = here;
            return result;
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat folder {};
            if (stat(done.empty() ? "/" : done.c_str(), &folder) != 0) return failed(errno);
            if (ProtectedLink(folder, info)) return failed(EACCES);
            if (++links > 40) return failed(ELOOP);
            if (last && result.Link.empty()) result.Link = here;
            std::string text(4096, '\0');
            const ssize_t n = readlink(here.c_str(), text.data(), text.size());
            if (n < 0) return failed(errno);
            if (static_cast<std::size_t>(n) >= text.size()) return failed(ENAMETOOLONG);
            text.resize(static_cast<std::size_t>(n));
            if (!text.empty() && text[0] == '/') done.clear();
            push(text);
            continue;
        }
        if (!last && !S_ISDIR(info.st_mode)) return failed(ENOTDIR);
        done = here;
    }
    result.Path = done.empty() ? "/" : done;
    return result;
}

// Enough to keep write calls few; what a failure leaves behind does not depend on it.
constexpr std::size_t FlushSize = std::size_t{1} << 16;

// A temporary name's tail: "." + process + "." + counter + ".tmp", each
// number at most 10 digits, and the leading dot.
constexpr std::size_t TemporaryTail = 1 + 1 + 10 + 1 + 10 + 4;

// The part of a file name that its temporary files carry: all of it, or as
// much as fits the folder's longest name, cut between characters.
std::string TemporaryBase(int folder, const std::string& name) {
    long longest = fpathconf(folder, _PC_NAME_MAX);
    if (longest <= 0) longest = 255;
    const std::size_t room = static_cast<std::size_t>(longest) > TemporaryTail ? static_cast<std::size_t>(longest) - TemporaryTail : 1;
    if (name.size() <= room) return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// Removes the temporary files for this name that a process now gone left behind.
void RemoveStaleTemporaries(int folder, const std::string& base) {
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = fdopendir(listing);
    if (d == nullptr) {
        close(listing);
        return;
    }
    const std::string prefix = "." + base + ".";
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string numbers = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const auto dot = numbers.find('.');
        if (dot == std::string::npos || !AllDigits(numbers.substr(0, dot)) || !AllDigits(numbers.substr(dot + 1)) || dot > 10)
            continue;
        const long pid = std::stol(numbers.substr(0, dot));
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
            stale.push_back(name);
    }
    closedir(d);
    for (const std::string& name : stale) unlinkat(folder, name.c_str(), 0);
}

// The temporary files being written, where a signal handler can find them.
struct TTemporarySlot {
    volatile std::sig_atomic_t Used = 0;
    int Folder = -1;
    char Name[NAME_MAX + 1] = {};
};
TTemporarySlot TemporarySlots[8];

int Register(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(TemporarySlots)); ++i) {
        TTemporarySlot& slot = TemporarySlots[i];
        if (slot.Used) continue;
        slot.Folder = folder;
        std::memcpy(slot.Name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.Used = 1;
        return i;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) TemporarySlots[slot].Used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
    for (const TTemporarySlot& slot : TemporarySlots)
        if (slot.Used) unlinkat(slot.Folder, slot.Name, 0);
    // Ends the program as the signal would have, once the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

int WriteAll(int handle, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(handle, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking pipe whose reader is behind: wait for room.
                pollfd wait{handle, POLLOUT, 0};
                if (poll(&wait, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

TSaveFileStream::TSaveFileStream(const std::string& fileName, TSaveOptions options)
    : FFileName(fileName), FTarget(fileName), FOptions(options) {
    const auto cannotCreate = [&](int error) {
        return EFCreateError(Format("Cannot create file %s", fileName), std::strerror(error));
    };
    if (fileName.empty()) throw cannotCreate(ENOENT);
    const TResolved resolved = Resolve(fileName);
    if (resolved.Error != 0) throw cannotCreate(resolved.Error);

    // An open descriptor named by the path: written into as it stands.
    if (resolved.Descriptors) {
        FMode = TMode::Into;
        if (resolved.Descriptor >= 0) {
            const int flags = fcntl(resolved.Descriptor, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) throw cannotCreate(EBADF);
            FHandle = fcntl(resolved.Descriptor, F_DUPFD_CLOEXEC, 0);
        } else {
            FHandle = open(resolved.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
        if (FHandle < 0) throw cannotCreate(errno);
        return;
    }
    FTarget = resolved.Path;
    struct stat info {};
    bool exists = lstat(FTarget.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) throw cannotCreate(errno);
    // A name ending in a slash names a folder, which is no file to write.
    if (fileName.back() == '/') throw cannotCreate(exists && !S_ISDIR(info.st_mode) ? ENOTDIR : EISDIR);
    // A link that leads nowhere is replaced itself, and so is one to what
    // is no settings file: the program's own files are only ever files.
    if (!resolved.Link.empty() && (!exists || (FOptions.OwnFile && !S_ISREG(info.st_mode)))) {
        FTarget = resolved.Link;
        exists = lstat(FTarget.c_str(), &info) == 0;
        if (!exists) throw cannotCreate(errno);
    }
    if (exists && S_ISDIR(info.st_mode)) throw cannotCreate(EISDIR);
    const bool regular = exists && S_ISREG(info.st_mode);
    // A device, FIFO or socket: written into, as the shell's ">" does.
    if (exists && !regular && !S_ISLNK(info.st_mode) && !FOptions.OwnFile) {
        FMode = TMode::Into;
        FHandle = open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (FHandle < 0) throw cannotCreate(errno);
        return;
    }
    // What the caller could not open for writing, it cannot replace either.
    if (regular && !FOptions.OwnFile && faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0)
        throw cannotCreate(errno);

    FFolder = open(FolderOf(FTarget).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0) throw cannotCreate(errno);
    const std::string base = TemporaryBase(FFolder, ExtractFileName(FTarget));
    RemoveStaleTemporaries(FFolder, base);

    // A temporary file of our own, beside the target, created with the
    // permissions a new file would get.
    static unsigned counter = 0;
    int error = 0;
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        const std::string name = "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        // Known to a signal before it exists, so that no moment leaves it behind.
        FSlot = Register(FFolder, name);
        FHandle = openat(FFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FOptions.OwnFile ? 0600 : 0666);
        error = errno;
        if (FHandle >= 0) {
            FTemporary = name;
            break;
        }
        Unregister(FSlot);
        FSlot = -1;
        if (error != EEXIST) break;
    }
    if (FHandle >= 0) {
        if (regular) {
            // The old file's owner and group where the system lets us give
            // them (root always; others only a group they are in), then its
            // permissions, which a change of owner may have cut.
            if (info.st_uid != geteuid() || info.st_gid != getegid()) {
                [[maybe_unused]] const int given = fchown(FHandle, geteuid() == 0 ? info.st_uid : static_cast<uid_t>(-1), info.st_gid);
            }
            const bool keepMode = !FOptions.OwnFile || faccessat(AT_FDCWD, FTarget.c_str(), R_OK, AT_EACCESS) == 0;
            if (keepMode) (void)fchmod(FHandle, info.st_mode & 07777);
        }
        return;
    }
    close(FFolder);
    FFolder = -1;
    // No temporary file in this folder: the existing file, written in place.
    if ((error == EACCES || error == EPERM) && regular) {
        FMode = TMode::InPlace;
        FHandle = open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (FHandle < 0) error = errno;
    }
    if (FHandle < 0) throw cannotCreate(error);
}

TSaveFileStream::~TSaveFileStream() {
    // Not committed: the temporary file goes, the target was never touched.
    if (FHandle >= 0) close(FHandle);
    if (!FTemporary.empty()) unlinkat(FFolder, FTemporary.c_str(), 0);
    Unregister(FSlot);
    if (FFolder >= 0) close(FFolder);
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
    if (FMode == TMode::InPlace) {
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

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (const int error = WriteAll(FHandle, static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count)))
        throw EWriteError(Format("Cannot write file %s", FName) + ": " + std::strerror(error));
    FWritten += count;
    return count;
}

void TSaveFileStream::Flush() {
    if (const int error = WriteAll(FHandle, FBuffer.data(), FBuffer.size())) WriteFailed(error);
    FBuffer.clear();
}

void TSaveFileStream::Close() {
    const int handle = FHandle;
    FHandle = -1;
    if (close(handle) != 0) WriteFailed(errno);
}

void TSaveFileStream::Commit() {
    if (FHandle < 0) throw EWriteError(Format("Cannot write file %s", FFileName) + ": already written");
    if (FMode == TMode::Into) {
        // A device or a pipe: nothing to sync or rename.
        Flush();
        Close();
        return;
    }
    if (FMode == TMode::InPlace) {
        // The whole new size is reserved before the first byte is written,
        // so that a full disk or a file-size limit cannot stop the write
        // part-way and leave the file neither old nor new.
        rlimit limit {};
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(FWritten) > limit.rlim_cur)
            WriteFailed(EFBIG);
        if (FWritten > 0 && fallocate(FHandle, FALLOC_FL_KEEP_SIZE, 0, FWritten) != 0) WriteFailed(errno);
        if (lseek(FHandle, 0, SEEK_SET) != 0) WriteFailed(errno);
    }
    Flush();
    if (FMode == TMode::InPlace && ftruncate(FHandle, FWritten) != 0) WriteFailed(errno);
    if (FOptions.SyncToDisk && fsync(FHandle) != 0) WriteFailed(errno);
    Close();
    if (FMode == TMode::InPlace) return;
    if (renameat(FFolder, FTemporary.c_str(), FFolder, ExtractFileName(FTarget).c_str()) != 0) WriteFailed(errno);
    FTemporary.clear();
    Unregister(FSlot);
    FSlot = -1;
}

}  // namespace ringtide
