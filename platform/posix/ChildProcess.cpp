// Child processes and the temporary folder on POSIX systems: posix_spawn, a process group, a pidfd to wait on.
#include "platform/ChildProcess.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace ringtide {

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal handler needs to clean up: the child's process group and
// the temporary folder, open, with its path and its identity there.
volatile std::sig_atomic_t ChildGroup = 0;
volatile std::sig_atomic_t FolderHandle = -1;
char FolderPath[PATH_MAX] = {};
dev_t FolderDevice = 0;
ino_t FolderInode = 0;
struct sigaction Previous[std::size(EndingSignals)];
bool HandlersInstalled = false;

// Blocks the ending signals for as long as it lives, so that the state
// above changes in one step as a handler sees it.
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : EndingSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &FOld);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t FOld;
};

// Where a removal says what stays: "path: reason" for each entry, outside
// signal handlers only (a handler passes none and allocates nothing).
struct TLeftBehind {
    std::string Path;  // the folder being emptied, ending in '/'
    std::vector<std::string>* Lines;
};

void Note(const TLeftBehind* left, const char* name, int error) {
    if (left != nullptr) left->Lines->push_back(left->Path + name + ": " + std::strerror(error));
}

// Opens an entry of an open folder as a folder we may empty, without
// following a link: a folder the scaler made read-only, or unreadable, is
// made its owner's to change first. -1 with errno when it is no folder.
int OpenSubfolder(int folder, const char* name) {
    int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0 && errno == EACCES) {
        // No read permission: it is opened as a place only, given its owner's
        // permissions through the process's own name for that descriptor
        // (the very folder, wherever it is), then opened for reading.
        const int place = openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (place < 0) return -1;
        char path[32] = "/proc/self/fd/";
        char digits[12];
        int n = 0;
        for (unsigned v = static_cast<unsigned>(place); n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
        std::size_t at = std::strlen(path);
        while (n > 0) path[at++] = digits[--n];
        path[at] = '\0';
        if (chmod(path, S_IRWXU) == 0) sub = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int saved = errno;
        close(place);
        errno = saved;
        return sub;
    }
    struct stat info {};
    if (sub >= 0 && fstat(sub, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, (info.st_mode & 07777) | S_IRWXU);
    return sub;
}

// Removes everything in an open folder, with async-signal-safe calls only:
// the kernel's directory reads, unlinkat and openat. A link is removed
// itself, never what it points to, and subfolders are opened without
// following links, so nothing outside the folder is touched. Subfolders are
// emptied down to depth levels. Where left is given, what stays is noted.
void EmptyFolder(int folder, int depth, const TLeftBehind* left) {
    alignas(8) char buffer[4096];
    const std::size_t noted = left != nullptr ? left->Lines->size() : 0;
    for (bool removed = true; removed;) {
        removed = false;
        // Only the last pass's failures stand: an entry may go on a later pass.
        if (left != nullptr) left->Lines->resize(noted);
        lseek(folder, 0, SEEK_SET);
        for (;;) {
            const long n = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                struct TEntry {
                    std::uint64_t Inode;
                    std::int64_t Next;
                    unsigned short Length;
                    unsigned char Type;
                    char Name[1];
                };
                const auto* entry = reinterpret_cast<const TEntry*>(buffer + at);
                at += entry->Length;
                const char* name = entry->Name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (unlinkat(folder, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if ((errno != EISDIR && errno != EPERM) || depth == 0) {
                    Note(left, name, errno);
                    continue;
                }
                const int sub = OpenSubfolder(folder, name);
                if (sub < 0) {
                    Note(left, name, errno);
                    continue;
                }
                std::size_t inside = 0;
                if (left != nullptr) {
                    const TLeftBehind inner{left->Path + name + "/", left->Lines};
                    inside = left->Lines->size();
                    EmptyFolder(sub, depth - 1, &inner);
                    inside = left->Lines->size() - inside;
                } else {
                    EmptyFolder(sub, depth - 1, nullptr);
                }
                close(sub);
                if (unlinkat(folder, name, AT_REMOVEDIR) == 0)
                    removed = true;
                else if (errno != ENOTEMPTY || inside == 0)
                    // A folder left full is said by what it still holds.
                    Note(left, name, errno);
            }
        }
    }
}

// Removes the folder itself once it is empty, only while its name still
// leads to the folder made, not to a link or another folder put there.
// True when removed; else errno says why.
bool RemoveMadeFolder() {
    struct stat info {};
    if (fstatat(AT_FDCWD, FolderPath, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_dev != FolderDevice || info.st_ino != FolderInode) {
        errno = EXDEV;
        return false;
    }
    return rmdir(FolderPath) == 0;
}

extern "C" void EndChildAndRemoveFolder(int signal) {
    const int saved = errno;
    if (const pid_t group = ChildGroup; group > 0) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
    }
    if (const int folder = FolderHandle; folder >= 0) {
        fchmod(folder, S_IRWXU);
        EmptyFolder(folder, 8, nullptr);
        RemoveMadeFolder();
    }
    errno = saved;
    // The handler that was there before (it removes an unfinished file's
    // temporary) runs next, and ends the program; else the signal does.
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        if (EndingSignals[i] != signal) continue;
        const struct sigaction& before = Previous[i];
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
            before.sa_handler(signal);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallHandlers() {
    if (HandlersInstalled) return;
    HandlersInstalled = true;
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        const int s = EndingSignals[i];
        if (sigaction(s, nullptr, &Previous[i]) != 0 || Previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = EndChildAndRemoveFolder;
        sigemptyset(&action.sa_mask);
        for (int other : EndingSignals) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

int OpenPidHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits until the child has ended (it is left to be reaped) or the time is
// up; false when the time is up.
bool WaitForEnd(pid_t child, std::optional<double> timeoutSeconds) {
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    const auto left = [&]() -> int {
        if (!timeoutSeconds) return -1;
        const double ms = *timeoutSeconds * 1000 - std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        return ms <= 0 ? 0 : static_cast<int>(std::min(ms + 1, double(INT_MAX)));
    };
    const int handle = OpenPidHandle(child);
    if (handle >= 0) {
        for (;;) {
            pollfd wait{handle, POLLIN, 0};
            const int n = poll(&wait, 1, left());
            if (n > 0) break;
            if (n == 0) {
                close(handle);
                return false;
            }
            if (errno != EINTR) break;
        }
        close(handle);
        return true;
    }
    // Without process handles: look every few milliseconds.
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) return true;
        if (left() == 0) return false;
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

#ifdef PR_SET_CHILD_SUBREAPER
// Our children by /proc: with the process a subreaper, what a child leaves
// running when it ends comes to us, however far it went from its group
// (setsid, a daemon's double fork).
std::vector<pid_t> ProcessesLeftToUs() {
    std::vector<pid_t> found;
    DIR* all = opendir("/proc");
    if (all == nullptr) return found;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(all)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int handle = open(path, O_RDONLY | O_CLOEXEC);
        if (handle < 0) continue;
        char text[512];
        const ssize_t n = read(handle, text, sizeof text - 1);
        close(handle);
        if (n <= 0) continue;
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const char* nameEnd = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (nameEnd != nullptr && std::sscanf(nameEnd + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(all);
    return found;
}
#endif

// Ends what the child left running outside its group and reaps it, until
// nothing of it is left; only processes that came to us by the child.
void EndWhatTheChildLeft(const std::vector<pid_t>& before) {
#ifdef PR_SET_CHILD_SUBREAPER
    for (int round = 0; round < 1000; ++round) {
        std::vector<pid_t> left = ProcessesLeftToUs();
        left.erase(std::remove_if(left.begin(), left.end(), [&](pid_t p) { return std::find(before.begin(), before.end(), p) != before.end(); }),
                   left.end());
        if (left.empty()) return;
        for (const pid_t p : left) kill(p, SIGKILL);
        for (const pid_t p : left)
            while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
#else
    (void)before;
#endif
}

}  // namespace

TChildExit RunChildProcess(const std::vector<std::string>& arguments, std::optional<double> timeoutSeconds) {
    if (arguments.empty() || arguments.front().empty()) throw Exception("cannot run a program without a name");
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 2, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&reset, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    InstallHandlers();
#ifdef PR_SET_CHILD_SUBREAPER
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::vector<pid_t> ours = ProcessesLeftToUs();
#else
    const std::vector<pid_t> ours;
#endif
    pid_t child = 0;
    int error = 0;
    {
        const TSignalsHeld held;
        error = posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), environ);
        if (error == 0) ChildGroup = child;
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw Exception("cannot run " + arguments.front() + ": " + std::strerror(error));

    const bool ended = WaitForEnd(child, timeoutSeconds);
    int status = 0;
    {
        const TSignalsHeld held;
        // What it left running in its group goes with it; the group's
        // number stays its own until it is reaped.
        kill(-child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ChildGroup = 0;
    }
    EndWhatTheChildLeft(ours);
    if (!ended) return {TChildExit::TKind::TimedOut, SIGKILL};
    if (WIFSIGNALED(status)) return {TChildExit::TKind::Signalled, WTERMSIG(status)};
    return {TChildExit::TKind::Exited, WEXITSTATUS(status)};
}

std::string SignalName(int signal) {
    const char* name = strsignal(signal);
    return name != nullptr ? name : "signal " + std::to_string(signal);
}

TTemporaryFolder::TTemporaryFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp");
    if (pattern.back() != '/') pattern += '/';
    pattern += prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || pattern.size() >= sizeof FolderPath) {
        const int error = errno;
        throw EFCreateError("Cannot create a temporary folder in " + ExtractFilePath(pattern), std::strerror(error));
    }
    // Opened once, never through a link; every removal goes through this
    // handle. What mkdtemp made is ours: anything else found under its name
    // (another user's folder swapped in) is refused.
    const int handle = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (handle < 0 || fstat(handle, &info) != 0 || info.st_uid != geteuid()) {
        const int error = handle < 0 ? errno : EEXIST;
        if (handle >= 0) close(handle);
        throw EFCreateError("Cannot create a temporary folder in " + ExtractFilePath(pattern),
                            error == ELOOP ? "it was replaced by a link" : error == EEXIST ? "it was replaced" : std::strerror(error));
    }
    FPath = pattern + "/";
    InstallHandlers();
    const TSignalsHeld held;
    std::memcpy(FolderPath, pattern.c_str(), pattern.size() + 1);
    FolderDevice = info.st_dev;
    FolderInode = info.st_ino;
    FolderHandle = handle;
}

TTemporaryFolder::~TTemporaryFolder() { Remove(); }

std::vector<std::string> TTemporaryFolder::Remove() {
    std::vector<std::string> left;
    // Signals wait until it is done: a handler finds the folder whole or gone.
    const TSignalsHeld held;
    const int handle = FolderHandle;
    if (handle < 0) return left;
    const std::string path = FolderPath;
    fchmod(handle, S_IRWXU);
    const TLeftBehind lines{path + "/", &left};
    EmptyFolder(handle, 64, &lines);
    if (left.empty() && !RemoveMadeFolder())
        left.push_back(path + ": " + (errno == EXDEV ? std::string("no longer the folder made here; left alone") : std::strerror(errno)));
    FolderHandle = -1;
    close(handle);
    return left;
}

}  // namespace ringtide
