// The command line's output targets through the built binary: write failures that keep the old
// file, devices, FIFOs and descriptors written into, non-blocking output, read-only files, temporary
// files on signals, the longest names.
#include "tests/cli/CommandLineRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ringtide {
namespace {

using testing::DecodePgm;
using testing::Expected;
using testing::Ringtide;
using testing::TRun;

TEST(CommandLine, WriteFailuresNameThePathAndReasonAndKeepTheOldFile) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/zone.png"));
    const TRun run = Ringtide({QStringLiteral("--output"), missing});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, ("Ringtide: Cannot create file " + missing + ": No such file or directory\n").toUtf8());
    EXPECT_FALSE(QFile::exists(missing));
    // A name ending in a slash is a folder's, whether or not that exists.
    for (const auto& [name, reason] : {std::pair{QStringLiteral("new.png/"), "Is a directory"}, std::pair{QStringLiteral("/dev/null/"), "Not a directory"}}) {
        const QString output = name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
        const TRun slash = Ringtide({QStringLiteral("--output"), output, QStringLiteral("--format"), QStringLiteral("png")});
        EXPECT_EQ(slash.ExitCode, 1) << output.toStdString();
        EXPECT_EQ(slash.Err.toStdString(), "Ringtide: Cannot create file " + output.toStdString() + ": " + reason + "\n");
    }

    // A file-size limit makes the 1024 x 1024 image fail part-way, as a full
    // disk would; the signal it raises, left at its default, ends nothing.
    const QString file = dir.filePath(QStringLiteral("zone.pgm"));
    ASSERT_EQ(Ringtide({QStringLiteral("--size"), QStringLiteral("8"), QStringLiteral("--output"), file}).ExitCode, 0);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    const TRun limited = Ringtide({QStringLiteral("--size"), QStringLiteral("1024"), QStringLiteral("--output"), file},
                             QProcessEnvironment::systemEnvironment(), [] {
                                 const rlimit limit{100000, 100000};
                                 setrlimit(RLIMIT_FSIZE, &limit);
                                 signal(SIGXFSZ, SIG_DFL);
                             });
    EXPECT_EQ(limited.ExitCode, 1);
    EXPECT_EQ(limited.Err, ("Ringtide: Cannot write file " + file + ": File too large\n").toUtf8());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zone.pgm")});
}

// A run with descriptors of the test's choosing, for what QProcess cannot
// set up: a closed or full standard output, a non-blocking pipe, fd 3.
struct TSpawn {
    std::vector<std::string> Args;           // after the program; "setpriv" runs it as nobody
    std::vector<std::pair<int, int>> Fds;    // the child's descriptor and the test's (-1: closed)
    bool AsNobody = false;
};

pid_t Start(const TSpawn& spawn) {
    std::vector<std::string> argv;
    if (spawn.AsNobody)
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"};
    argv.push_back(RINGTIDE_EXECUTABLE);
    argv.insert(argv.end(), spawn.Args.begin(), spawn.Args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [child, ours] : spawn.Fds) {
        if (ours < 0)
            posix_spawn_file_actions_addclose(&actions, child);
        else
            posix_spawn_file_actions_adddup2(&actions, ours, child);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Everything a descriptor gives until its end, read on a thread of its own.
class TDrain {
public:
    explicit TDrain(int fd) : FThread([this, fd] {
        char chunk[65536];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) Bytes.append(chunk, static_cast<qsizetype>(n));
        close(fd);
    }) {}
    QByteArray Take() {
        if (FThread.joinable()) FThread.join();
        return Bytes;
    }
    ~TDrain() { Take(); }

    QByteArray Bytes;

private:
    std::thread FThread;
};

struct TPipe {
    int Read = -1, Write = -1;
    TPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) std::tie(Read, Write) = std::tie(ends[0], ends[1]);
    }
};

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A target that exists and is no regular file is written into, never
// replaced: as root the devices, the FIFO and the links stay what they were.
TEST(CommandLine, TargetsThatAreNoRegularFilesAreWrittenInto) {
    QTemporaryDir dir;
    const auto expected = Expected(64, 64, 2);
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.filePath(QStringLiteral("null.pgm")).toStdString();
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    struct Case {
        std::string output;
        int readerFd;         // the child's descriptor the output comes through, or -1
        const char* error;    // empty: exit 0
        mode_t type;          // what the target still is afterwards
    };
    const std::vector<Case> cases{
        {"/dev/null", -1, "", S_IFCHR},
        {"/dev/full", -1, "Ringtide: Cannot write file /dev/full: No space left on device\n", S_IFCHR},
        {link, -1, "", S_IFLNK},
        {fifo, -2, "", S_IFIFO},
        {"/dev/stdout", 1, "", S_IFLNK},
        {"/dev/fd/3", 3, "", 0},
        {"/proc/self/fd/3", 3, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        TPipe err, out;
        TSpawn spawn{{"--size", "64", "--format", "pgm", "--output", c.output}, {{2, err.Write}}};
        if (c.readerFd >= 0) spawn.Fds.push_back({c.readerFd, out.Write});
        const pid_t pid = Start(spawn);
        ASSERT_GT(pid, 0);
        close(err.Write);
        close(out.Write);
        TDrain errors(err.Read), output(out.Read);
        // The FIFO's reader, as a shell's other command would read it.
        std::optional<TDrain> fifoReader;
        if (c.readerFd == -2) fifoReader.emplace(open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
        const int status = WaitFor(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), *c.error ? 1 : 0);
        EXPECT_EQ(errors.Take().toStdString(), c.error);
        if (c.readerFd >= 0) {
            EXPECT_TRUE(DecodePgm(output.Take(), 64, 64) == expected);
        }
        if (fifoReader) {
            EXPECT_TRUE(DecodePgm(fifoReader->Take(), 64, 64) == expected);
        }
        struct stat info {};
        if (c.type != 0) {
            ASSERT_EQ(lstat(c.output.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & S_IFMT, c.type);
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("fifo"), QStringLiteral("null.pgm")}));
}

// A reader that starts late on a non-blocking pipe is waited for.
TEST(CommandLine, NonBlockingStandardOutputWaitsForItsReader) {
    TPipe out, err;
    fcntl(out.Write, F_SETFL, fcntl(out.Write, F_GETFL) | O_NONBLOCK);
    const pid_t pid = Start({{"--size", "1024", "--format", "pgm", "--output", "-"}, {{1, out.Write}, {2, err.Write}}});
    ASSERT_GT(pid, 0);
    close(out.Write);
    close(err.Write);
    TDrain errors(err.Read);
    // Not a byte read until the writer waits for room in the full pipe
    // (blocked in poll or ppoll), where it used to give up with EAGAIN.
    bool waiting = false;
    const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
    for (QElapsedTimer clock; !waiting && (clock.isValid() ? clock.elapsed() < 60000 : (clock.start(), true));) {
        std::ifstream in(syscall);
        int number = -1;
        in >> number;
        waiting = number == SYS_poll || number == SYS_ppoll;
        siginfo_t ended{};
        if (!waiting && waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) break;
        pollfd none{};
        poll(&none, 0, 2);
    }
    EXPECT_TRUE(waiting);
    TDrain output(out.Read);
    const int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(errors.Take(), QByteArray());
    EXPECT_TRUE(DecodePgm(output.Take(), 1024, 1024) == Expected(1024, 1024, 2));
}

// --help and --version are the program's output, and each command's:
// failing to write them fails the program.
TEST(CommandLine, HelpAndVersionReportWriteErrors) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::pair<int, const char*> targets[] = {{-1, "Bad file descriptor"}, {full, "No space left on device"}};
    const std::vector<std::string> runs[] = {{"--help"},           {"--version"},          {"analyze", "--help"}, {"analyze", "--version"},
                                             {"judge", "--help"}, {"judge", "--version"}, {"compare", "--help"}, {"compare", "--version"}};
    for (const auto& [stdoutFd, reason] : targets)
        for (const std::vector<std::string>& args : runs) {
            const std::string prefix = args.size() > 1 ? "Ringtide " + args.front() : "Ringtide";
            SCOPED_TRACE(prefix + " " + args.back() + ": " + reason);
            TPipe err;
            const pid_t pid = Start({args, {{1, stdoutFd}, {2, err.Write}}});
            ASSERT_GT(pid, 0);
            close(err.Write);
            TDrain errors(err.Read);
            const int status = WaitFor(pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(errors.Take().toStdString(), prefix + ": write error: " + reason + "\n");
        }
    close(full);
}

// A read-only file is its owner's protection: refused for a user as a
// plain create would refuse it, replaced by root; a user's file replaced
// by root stays the user's.
TEST(CommandLine, ReadOnlyFilesAreRefusedAndRootKeepsTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be root and to run the program as another user; CI runs as root";
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toLocal8Bit();
    ASSERT_EQ(chmod(folder.constData(), 0755), 0);
    ASSERT_EQ(chown(folder.constData(), 65534, 65534), 0);
    const std::string file = dir.filePath(QStringLiteral("zone.pgm")).toStdString();
    struct Case {
        const char* what;
        bool asNobody;
        mode_t mode;
        bool replaced;
    };
    for (const Case& c : {Case{"read-only, as a user", true, 0444, false}, Case{"read-only, as root", false, 0444, true},
                          Case{"the user's file, as root", false, 0640, true}}) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream(file, std::ios::trunc) << "old";
        }
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        TPipe err;
        TSpawn spawn{{"--size", "8", "--output", file}, {{2, err.Write}}, c.asNobody};
        const pid_t pid = Start(spawn);
        ASSERT_GT(pid, 0);
        close(err.Write);
        TDrain errors(err.Read);
        const int status = WaitFor(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 0 : 1);
        EXPECT_EQ(errors.Take().toStdString(), c.replaced ? "" : "Ringtide: Cannot create file " + file + ": Permission denied\n");
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        if (c.replaced)
            EXPECT_TRUE(DecodePgm(now, 8, 8) == Expected(8, 8, 2));
        else
            EXPECT_EQ(now, QByteArray("old"));
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zone.pgm")});
    }
}

// Interrupted, the command line removes its temporary file and ends as the
// signal would; one left by a process that is gone goes at the next write.
TEST(CommandLine, TemporaryFilesGoOnSignalsAndWhenTheirProcessIsGone) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("keep.png")).toStdString();
        const auto temporaries = [&] {
            return QDir(dir.path()).entryList({QStringLiteral(".keep.png.*.tmp")}, QDir::Files | QDir::Hidden);
        };
        // Caught while its temporary file is there: stopped, then signalled.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            QFile::remove(QString::fromStdString(file));
            const pid_t pid = Start({{"--size", "8192", "--output", file}, {}});
            ASSERT_GT(pid, 0);
            QElapsedTimer clock;
            clock.start();
            while (temporaries().isEmpty() && clock.elapsed() < 120000 && waitpid(pid, nullptr, WNOHANG) == 0) {
                pollfd none{};
                poll(&none, 0, 2);
            }
            kill(pid, SIGSTOP);
            int status = 0;
            waitpid(pid, &status, WUNTRACED);
            caught = WIFSTOPPED(status) && !temporaries().isEmpty();
            kill(pid, signal);
            kill(pid, SIGCONT);
            if (WIFSTOPPED(status)) status = WaitFor(pid);
            if (!caught) continue;
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        ASSERT_TRUE(caught) << "never caught while writing";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // Left behind by a process that is gone (one that ran and was reaped),
    // by this one, and for another name: only the first goes.
    QTemporaryDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    WaitFor(gone);
    const QStringList planted{QStringLiteral(".zone.pgm.%1.0.tmp").arg(gone), QStringLiteral(".zone.pgm.%1.3.tmp").arg(getpid()),
                              QStringLiteral(".other.pgm.%1.0.tmp").arg(gone)};
    for (const QString& name : planted) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(Ringtide({QStringLiteral("--size"), QStringLiteral("8"), QStringLiteral("--output"), dir.filePath(QStringLiteral("zone.pgm"))}).ExitCode, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{planted[2], planted[1], QStringLiteral("zone.pgm")}));
}

// Whatever the name's length, the temporary name fits the file system's longest.
TEST(CommandLine, LongestNamesAreWritten) {
    QTemporaryDir dir;
    QString accents;
    for (int i = 0; i < 125; ++i) accents += QChar(0xE9);  // 250 bytes in UTF-8
    for (const QString& name : {QString(236, QLatin1Char('n')) + QStringLiteral(".pgm"), QString(251, QLatin1Char('n')) + QStringLiteral(".pgm"),
                                accents + QStringLiteral(".pgm")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_LE(name.toUtf8().size(), 255);
        const QString file = dir.filePath(name);
        const TRun run = Ringtide({QStringLiteral("--size"), QStringLiteral("8"), QStringLiteral("--output"), file});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(DecodePgm(f.readAll(), 8, 8) == Expected(8, 8, 2));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QFile::remove(file);
    }
}

}  // namespace
}  // namespace ringtide
