// Child processes and the temporary folder on POSIX systems: posix_spawn, a process group, a pidfd to wait on.
#include "platform/ChildProcess.h"

#include "platform/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace ringtide {

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal handler needs to clean up: the child's process group and
// the temporary folder, open, with its path.
volatile std::sig_atomic_t ChildGroup = 0;
volatile std::sig_atomic_t FolderHandle = -1;
char FolderPath[PATH_MAX] = {};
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

// Removes everything in an open folder, with async-signal-safe calls only:
// the kernel's directory reads, unlinkat and openat. Subfolders are emptied
// down to a few levels, which is all a scaler makes.
void EmptyFolder(int folder, int depth) {
    alignas(8) char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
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
                if ((errno != EISDIR && errno != EPERM) || depth == 0) continue;
                const int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                EmptyFolder(sub, depth - 1);
                close(sub);
                if (unlinkat(folder, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
    }
}

extern "C" void EndChildAndRemoveFolder(int signal) {
    const int saved = errno;
    if (const pid_t group = ChildGroup; group > 0) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
    }
    if (const int folder = FolderHandle; folder >= 0) {
        EmptyFolder(folder, 8);
        rmdir(FolderPath);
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
    FPath = pattern + "/";
    InstallHandlers();
    const TSignalsHeld held;
    std::memcpy(FolderPath, pattern.c_str(), pattern.size() + 1);
    FolderHandle = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TTemporaryFolder::~TTemporaryFolder() {
    int handle = -1;
    {
        const TSignalsHeld held;
        handle = FolderHandle;
        FolderHandle = -1;
    }
    if (handle >= 0) close(handle);
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

}  // namespace ringtide
