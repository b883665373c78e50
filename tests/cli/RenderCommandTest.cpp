// The command-line renderer through the built binary: exact pixels in every format, usage errors, write failures.
#include "pattern/RingPattern.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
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

struct TRun {
    int ExitCode = -1;
    QByteArray Out, Err;
};

TRun Ringtide(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
         std::function<void()> inChild = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (inChild) p.setChildProcessModifier(inChild);
    p.start(QStringLiteral(RINGTIDE_EXECUTABLE), args);
    TRun run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return run;
    run.ExitCode = p.exitCode();
    run.Out = p.readAllStandardOutput();
    run.Err = p.readAllStandardError();
    return run;
}

// The pattern by the extended-precision definition, w x h, top row first.
std::vector<std::uint8_t> Expected(int w, int h, int gammaIndex) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr, TRingMethod::Exact);
    return pixels;
}

std::uint32_t Le32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// Pixels of a file in each format, top row first; empty when it is not a w x h 8-bit grey image.
std::vector<std::uint8_t> DecodeBmp(const QByteArray& b, int w, int h) {
    const int stride = (w + 3) / 4 * 4;
    if (b.size() != 1078 + stride * h || b.left(2) != "BM" || Le32(b, 18) != static_cast<std::uint32_t>(w) ||
        Le32(b, 22) != static_cast<std::uint32_t>(h) || static_cast<std::uint8_t>(b[28]) != 8)
        return {};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            if (static_cast<std::uint8_t>(b[54 + 4 * i + c]) != i) return {};
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(w * h));
    for (int r = 0; r < h; ++r) {
        const char* row = b.constData() + 1078 + (h - 1 - r) * stride;
        pixels.insert(pixels.end(), row, row + w);
    }
    return pixels;
}

std::vector<std::uint8_t> DecodePgm(const QByteArray& b, int w, int h) {
    const QByteArray header = "P5\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    if (!b.startsWith(header) || b.size() != header.size() + static_cast<qsizetype>(w) * h) return {};
    return {b.begin() + header.size(), b.end()};
}

std::vector<std::uint8_t> DecodePng(const QByteArray& b, int w, int h) {
    QImage image = QImage::fromData(b, "PNG");
    if (image.format() != QImage::Format_Grayscale8 || image.width() != w || image.height() != h) return {};
    std::vector<std::uint8_t> pixels;
    for (int r = 0; r < h; ++r) pixels.insert(pixels.end(), image.constScanLine(r), image.constScanLine(r) + w);
    return pixels;
}

const std::map<QString, std::vector<std::uint8_t> (*)(const QByteArray&, int, int)> Decoders{
    {QStringLiteral("bmp"), DecodeBmp}, {QStringLiteral("png"), DecodePng}, {QStringLiteral("pgm"), DecodePgm}};

const std::pair<const char*, int> Gammas[] = {{"0.67", 0}, {"1.0", 1}, {"1.5", 2}, {"2.2", 3}, {"none", -1}};

// Every format and gamma at sizes odd, even, square and not, each file
// decoded and compared with the definition; the format from the extension.
TEST(CommandLine, ExactPatternInEveryFormatGammaAndSize) {
    QTemporaryDir dir;
    const std::vector<std::pair<int, int>> sizes{{5, 5}, {6, 6}, {7, 7}, {1024, 1024}, {7, 5}, {1920, 1080}, {1080, 1920}};
    for (const auto& [w, h] : sizes) {
        const QString size = w == h ? QString::number(w) : QStringLiteral("%1x%2").arg(w).arg(h);
        for (const auto& [gamma, index] : Gammas) {
            const auto expected = Expected(w, h, index);
            for (const auto& [format, decode] : Decoders) {
                const QString file = dir.filePath(QStringLiteral("zone.") + format);
                const TRun run = Ringtide({QStringLiteral("--size"), size, QStringLiteral("--gamma"), QString::fromLatin1(gamma),
                                      QStringLiteral("--output"), file});
                const std::string what = size.toStdString() + " gamma " + gamma + " " + format.toStdString();
                ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Err.toStdString();
                EXPECT_TRUE(run.Out.isEmpty() && run.Err.isEmpty()) << what << ": success is silent";
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << what;
                EXPECT_TRUE(decode(f.readAll(), w, h) == expected) << what;
            }
        }
    }
}

TEST(CommandLine, LargestSizeToStandardOutputIsExact) {
    const TRun run = Ringtide({QStringLiteral("--size"), QStringLiteral("8192x8192"), QStringLiteral("--gamma"), QStringLiteral("none"),
                          QStringLiteral("--output"), QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("pgm")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(DecodePgm(run.Out, 8192, 8192) == Expected(8192, 8192, -1));
}

// An independent reader, as a user's tools would open the file: 8-bit grey,
// and nothing that would make a viewer alter the values.
TEST(CommandLine, PngReadByPillowIsPlainGreyWithoutColourManagement) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zone.png"));
    ASSERT_EQ(Ringtide({QStringLiteral("--size"), QStringLiteral("37x21"), QStringLiteral("--gamma"), QStringLiteral("2.2"),
                   QStringLiteral("--output"), file}).ExitCode, 0);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                                        "print(im.mode, im.size[0], im.size[1], sorted(im.info)); "
                                                        "sys.stdout.flush(); sys.stdout.buffer.write(im.tobytes())"),
                  file});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray out = python.readAllStandardOutput();
    const auto newline = out.indexOf('\n');
    EXPECT_EQ(out.left(newline), QByteArray("L 37 21 []"));
    const auto expected = Expected(37, 21, 3);
    EXPECT_TRUE(std::vector<std::uint8_t>(out.begin() + newline + 1, out.end()) == expected);
}

// Another spelling of an item's number picks that item; a number that is
// none of the four, however close, is refused.
TEST(CommandLine, GammaTakesEverySpellingOfTheSameNumber) {
    const std::pair<const char*, int> spellings[] = {{"1", 1},   {"1.00", 1},   {"01.0", 1}, {"1.", 1},    {"2.20", 3},
                                                     {".67", 0}, {"0.6700", 0}, {"1.50", 2}, {"002.2", 3}};
    for (const auto& [text, index] : spellings) {
        const TRun run = Ringtide({QStringLiteral("--size"), QStringLiteral("23x17"), QStringLiteral("--gamma"),
                                   QString::fromLatin1(text), QStringLiteral("--format"), QStringLiteral("pgm"),
                                   QStringLiteral("--output"), QStringLiteral("-")});
        ASSERT_EQ(run.ExitCode, 0) << text << ": " << run.Err.toStdString();
        EXPECT_TRUE(DecodePgm(run.Out, 23, 17) == Expected(23, 17, index)) << text;
    }
    QTemporaryDir dir;
    const QString refused = dir.filePath(QStringLiteral("x.png"));
    for (const char* text : {"2.21", "0.670001", "22", ".", "", "+1", "-1.5", "1e0", "1,5", " 1.5", "2.2.", "0x1", "NONE"}) {
        const TRun run = Ringtide({QStringLiteral("--gamma"), QString::fromLatin1(text), QStringLiteral("--output"), refused});
        EXPECT_EQ(run.ExitCode, 2) << "'" << text << "'";
        EXPECT_TRUE(run.Err.contains("invalid gamma")) << "'" << text << "': " << run.Err.toStdString();
    }
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongAndExitTwo) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--bogus")}, "unknown option '--bogus'"},
        {{QStringLiteral("-reverse")}, "unknown option '-reverse'"},  // Qt's options are none of ours
        {{QStringLiteral("stray")}, "unexpected argument 'stray'"},
        {{QStringLiteral("--size")}, "option '--size' needs a value"},
        {{QStringLiteral("--size"), QStringLiteral("4"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid size '4'"},
        {{QStringLiteral("--size"), QStringLiteral("8193"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid size '8193'"},
        {{QStringLiteral("--size"), QStringLiteral("12ab"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid size '12ab'"},
        {{QStringLiteral("--size=100x"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid size '100x'"},
        {{QStringLiteral("--size"), QStringLiteral("64x9000"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid size '64x9000'"},
        {{QStringLiteral("--gamma"), QStringLiteral("1.8"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid gamma '1.8'"},
        {{QStringLiteral("--format"), QStringLiteral("gif"), QStringLiteral("--output"), QStringLiteral("x.gif")}, "invalid format 'gif'"},
        {{QStringLiteral("--size"), QStringLiteral("64")}, "no output"},
        {{QStringLiteral("--output"), QStringLiteral("-")}, "needs --format"},
        {{QStringLiteral("--output"), QStringLiteral("zone.jpg")}, "cannot tell the format from 'zone.jpg'"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(RINGTIDE_EXECUTABLE), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString what = c.args.join(QLatin1Char(' '));
        EXPECT_EQ(p.exitCode(), 2) << what.toStdString();
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << what.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ringtide: ")) && lines[0].contains(QString::fromLatin1(c.says)))
            << what.toStdString() << ": " << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Try 'Ringtide --help'.")) << what.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << what.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a usage error wrote a file";
}

TEST(CommandLine, HelpAndVersion) {
    const TRun help = Ringtide({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* part : {"--size N|WxH", "5 to 8192", "default 256", "--gamma G", "0.67, 1.0", "none", "default 1.5",
                             "--output FILE", "standard output", "--format F", "bmp, png or pgm", "--help", "--version", "Exit status"})
        EXPECT_TRUE(help.Out.contains(part)) << part;
    const TRun version = Ringtide({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, QByteArray("Ringtide 1.0\n"));
}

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

    // A file-size limit makes the 1024 x 1024 image fail part-way, as a full disk would.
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
                                 signal(SIGXFSZ, SIG_IGN);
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

// --help and --version are the program's output: failing to write them fails the program.
TEST(CommandLine, HelpAndVersionReportWriteErrors) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    struct Case {
        const char* option;
        int stdoutFd;
        const char* reason;
    };
    for (const Case& c : {Case{"--help", -1, "Bad file descriptor"}, Case{"--version", -1, "Bad file descriptor"},
                          Case{"--help", full, "No space left on device"}, Case{"--version", full, "No space left on device"}}) {
        SCOPED_TRACE(std::string(c.option) + " " + c.reason);
        TPipe err;
        const pid_t pid = Start({{c.option}, {{1, c.stdoutFd}, {2, err.Write}}});
        ASSERT_GT(pid, 0);
        close(err.Write);
        TDrain errors(err.Read);
        const int status = WaitFor(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(errors.Take().toStdString(), std::string("Ringtide: write error: ") + c.reason + "\n");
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

// The window module comes only from beside the executable or the
// installation's ../lib/ringtide: a copy alone loads nothing, not even the
// module at the folder it was built in.
TEST(CommandLine, WindowModuleOnlyRelativeToTheExecutable) {
    struct Case {
        const char* what;
        const char* module;  // where a module is put, relative to the copy's folder, or none
        bool planted;        // the test's own module, which says so and exits 3
        int exitCode;
        const char* says;
    };
    const std::vector<Case> cases{
        {"alone", nullptr, false, 1, "Ringtide cannot show its window: its window module is not installed.\n"},
        {"beside it", "bin/ringtide-window.so", true, 3, "planted module loaded\n"},
        {"installed", "lib/ringtide/ringtide-window.so", true, 3, "planted module loaded\n"},
        {"not a module", "bin/ringtide-window.so", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")) && QDir(dir.path()).mkpath(QStringLiteral("lib/ringtide")));
        const QString exe = dir.filePath(QStringLiteral("bin/Ringtide"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RINGTIDE_EXECUTABLE), exe));
        if (c.module != nullptr) {
            if (c.planted) {
                ASSERT_TRUE(QFile::copy(QStringLiteral(PLANTED_MODULE), dir.filePath(QString::fromLatin1(c.module))));
            } else {
                QFile f(dir.filePath(QString::fromLatin1(c.module)));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("not a module") > 0);
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        if (*c.says)
            EXPECT_EQ(out.toStdString(), c.says);
        else
            EXPECT_TRUE(out.startsWith("Ringtide cannot show its window: ") && out.endsWith(".\n") && out.count('\n') == 1)
                << out.toStdString();
    }
}

// No display, no settings, and none of the window's libraries even loaded.
TEST(CommandLine, RendersWithoutDisplaySettingsOrWindowLibraries) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    const QString file = dir.filePath(QStringLiteral("zone.bmp"));
    const TRun run = Ringtide({QStringLiteral("--output"), file}, env);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("zone.bmp")});

    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const TRun libraries = Ringtide({}, env);
    EXPECT_TRUE(libraries.Out.contains("libc.so")) << libraries.Out.toStdString();
    EXPECT_FALSE(libraries.Out.contains("Qt")) << libraries.Out.toStdString();
}

}  // namespace
}  // namespace ringtide
