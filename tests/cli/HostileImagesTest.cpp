// Hostile image files through the built binary under memory and CPU caps: huge claims in a few bytes,
// endless input from devices, sparse files and pipes, and costly JPEGs, each refused in one line.
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {
namespace {

using testing::TRun;

// Far above what a sound reader needs for any file below (a few MB, a
// fraction of a second), far below what reading by the claim took (0.8 to
// 4 GB, 20 to 80 s).
constexpr rlim_t AddressSpaceBytes = rlim_t{512} << 20;
constexpr rlim_t CpuSeconds = 10;

// AddressSanitizer reserves terabytes of address space for its shadow, so
// the address-space cap cannot be set for its build; the CPU cap stays.
// GCC says it is there with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool CapAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool CapAddressSpace = false;
#else
constexpr bool CapAddressSpace = true;
#endif
#else
constexpr bool CapAddressSpace = true;
#endif

void SetCaps() {
    const rlimit cpu{CpuSeconds, CpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    if (CapAddressSpace) {
        const rlimit space{AddressSpaceBytes, AddressSpaceBytes};
        setrlimit(RLIMIT_AS, &space);
    }
}

void SayWhenUncapped() {
    if (!CapAddressSpace)
        std::printf("AddressSanitizer's build: run without the address-space cap, which its shadow memory cannot live under\n");
}

// In the program's child, before it starts: the caps, and a writer that
// feeds head and then zeros without end into target (a FIFO's name, or
// standard input through a pipe when empty) until the reader goes away.
std::function<void()> CappedWithEndlessWriter(const QByteArray& head, const QByteArray& target) {
    return [head, target] {
        int pipeEnds[2] = {-1, -1};
        if (target.isEmpty() && pipe(pipeEnds) != 0) _exit(127);
        const pid_t writer = fork();
        if (writer == 0) {
            // A writer that outlives a reader who never came ends by itself.
            alarm(60);
            signal(SIGPIPE, SIG_DFL);
            // Nothing of the test's or the program's descriptors is held
            // open by the writer but what it writes into.
            for (int fd = 0; fd < 1024; ++fd)
                if (fd != pipeEnds[1]) close(fd);
            const int out = target.isEmpty() ? pipeEnds[1] : open(target.constData(), O_WRONLY);
            if (out < 0) _exit(1);
            if (write(out, head.constData(), static_cast<std::size_t>(head.size())) != head.size()) _exit(1);
            static char zeros[65536];
            while (write(out, zeros, sizeof zeros) > 0) {
            }
            _exit(0);
        }
        if (target.isEmpty()) {
            dup2(pipeEnds[0], 0);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        SetCaps();
    };
}

void ExpectRefusal(const TRun& run, const QString& path, const char* reason, const std::string& name) {
    const std::string err = run.Err.toStdString();
    EXPECT_EQ(run.ExitCode, 1) << name << " (-1: killed, by the CPU cap if it took " << CpuSeconds << " s): " << err;
    EXPECT_TRUE(run.Out.isEmpty()) << name;
    EXPECT_EQ(run.Err.count('\n'), 1) << name << ": " << err;
    EXPECT_TRUE(run.Err.startsWith("Ringtide analyze: " + path.toUtf8() + ": ")) << name << ": " << err;
    EXPECT_EQ(err.find("memory"), std::string::npos) << name << ": " << err;
    if (reason != nullptr) {
        EXPECT_NE(err.find(reason), std::string::npos) << name << ": " << err;
    }
}

// Big-endian fields, PNG chunks with their CRC, JPEG segments.
QByteArray Be(std::uint32_t v, int bytes) {
    QByteArray b;
    for (int i = bytes - 1; i >= 0; --i) b += static_cast<char>(v >> (8 * i) & 0xFF);
    return b;
}

std::uint32_t Crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return Be(static_cast<std::uint32_t>(data.size()), 4) + typed + Be(Crc32(typed), 4);
}

// A PNG's signature and header, and its image data and end when given.
QByteArray PngHead(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0) {
    const QByteArray header = Be(width, 4) + Be(height, 4) + static_cast<char>(depth) + static_cast<char>(colourType) + '\0' + '\0' +
                              static_cast<char>(interlace);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header);
}

QByteArray JpegSegment(std::uint8_t marker, const QByteArray& body) {
    return QByteArray(1, '\xFF') + static_cast<char>(marker) + Be(static_cast<std::uint32_t>(body.size() + 2), 2) + body;
}

// A Huffman-coded JPEG's headers up to its first scan: quantisation, the
// frame (SOF0 baseline or SOF2 progressive), one DC table whose only code
// is one bit long, for components of factors 1 x 1.
QByteArray JpegHead(std::uint8_t frameMarker, int width, int height, int components) {
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += JpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray frame = QByteArray(1, '\x08') + Be(static_cast<std::uint32_t>(height), 2) + Be(static_cast<std::uint32_t>(width), 2) +
                       static_cast<char>(components);
    for (int c = 1; c <= components; ++c) frame += QByteArray(1, static_cast<char>(c)) + '\x11' + '\0';
    jpeg += JpegSegment(frameMarker, frame);
    QByteArray counts(16, '\0');
    counts[0] = 1;
    jpeg += JpegSegment(0xC4, QByteArray(1, '\0') + counts + QByteArray(1, '\0'));
    return jpeg;
}

// A progressive DC scan of component 1: first (ah 0) or a refinement (ah 1).
QByteArray DcScan(int ah, const QByteArray& data) {
    return JpegSegment(0xDA, QByteArray("\x01\x01\x00", 3) + '\0' + '\0' + static_cast<char>(ah << 4)) + data;
}

QByteArray Bmp(std::int32_t width, std::int32_t height, int bits, int pixelBytes) {
    QByteArray b(54, '\0');
    const auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    if (bits == 8) b += QByteArray(1024, '\x40');
    return b + QByteArray(pixelBytes, '\x55');
}

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// A header that claims far more than the file holds costs what the file
// holds: each is refused before memory is taken for its claim.
TEST(HostileImages, ClaimsBeyondTheDataAreRefusedAtOnce) {
    SayWhenUncapped();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray manyScans = JpegHead(0xC2, 8, 8, 1);
    for (int i = 0; i < 3000; ++i) manyScans += DcScan(0, QByteArray(1, '\0'));
    QByteArray refinements = JpegHead(0xC2, 8, 8, 1) + DcScan(0, QByteArray(1, '\0'));
    for (int i = 0; i < 40; ++i) refinements += DcScan(1, QByteArray(1, '\0'));
    const QByteArray eoi("\xFF\xD9", 2);
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    } cases[] = {
        {"grey16-11585.png", PngHead(11585, 11585, 16, 0) + PngChunk("IEND", {}), "the PNG file is truncated"},
        {"rgb16-interlaced-11585.png", PngHead(11585, 11585, 16, 2, 1) + PngChunk("IDAT", QByteArray(40, 'x')) + PngChunk("IEND", {}),
         "the PNG file is truncated"},
        {"header-only-8000.png", PngHead(8000, 8000, 8, 6), "the PNG file is truncated"},
        // Image data claiming 2 GB, of which the file holds four bytes: only those count.
        {"interlaced-claims-2gb.png", PngHead(11585, 11585, 16, 2, 1) + QByteArray("\x7F\xFF\xFF\xF0" "IDAT" "\x78\x9C\x62\x60", 12),
         "the PNG file is truncated"},
        // A text chunk claiming 800 MB in a 48-byte file, which libpng would allocate before reading it.
        {"text-claims-800mb.png", PngHead(16, 16, 8, 0) + QByteArray("\x32\x00\x00\x38" "tEXt" "Comment", 15), "the PNG file is truncated"},
        {"too-large-16384.png", PngHead(16384, 16384, 8, 0) + PngChunk("IEND", {}), "too large to measure"},
        {"20-bytes.ppm", "P6\n11585 11585\n255\n", "the PPM file is truncated"},
        {"16-bit.pgm", "P5 65535 2048 65535\n", "the PGM file is truncated"},
        {"claims-65523x122.bmp", Bmp(65523, 122, 24, 25), "the BMP file is truncated"},
        {"claims-11585-grey.bmp", Bmp(11585, -11585, 8, 100), "the BMP file is truncated"},
        {"progressive-30000.jpg", JpegHead(0xC2, 30000, 30000, 3) + DcScan(0, QByteArray(180, '\0')) + eoi, "too large to measure"},
        {"progressive-11585.jpg", JpegHead(0xC2, 11585, 11585, 3) + DcScan(0, QByteArray(180, '\0')) + eoi, "the JPEG file is truncated"},
        {"baseline-11585.jpg", JpegHead(0xC0, 11585, 11585, 1) + DcScan(0, QByteArray(180, '\0')) + eoi, "the JPEG file is truncated"},
        {"3000-scans.jpg", manyScans + eoi, "more than 100 scans"},
        {"bogus-refinements.jpg", refinements + eoi, "corrupt data"},
    };
    for (const auto& c : cases) {
        const QString path = WriteFile(dir, c.Name, c.Bytes);
        ASSERT_FALSE(path.isEmpty()) << c.Name;
        const TRun run = testing::Ringtide({"analyze", path}, QProcessEnvironment::systemEnvironment(), SetCaps);
        ExpectRefusal(run, path, c.Reason, c.Name);
    }
}

// A device, a sparse file of gigabytes and endless pipes are read no
// further than the format the first bytes name can use.
TEST(HostileImages, EndlessInputIsReadOnlyAsFarAsItsFormatGoes) {
    SayWhenUncapped();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = PngHead(64, 64, 8, 0);
    const QByteArray jpeg = JpegHead(0xC0, 64, 64, 1) + DcScan(0, {});
    const auto sparse = [&](const char* name, const QByteArray& head) {
        const QString path = WriteFile(dir, name, head);
        if (!path.isEmpty() && truncate(path.toLocal8Bit().constData(), off_t{3} << 30) != 0) return QString();
        return path;
    };
    const char* tooLong = "holds more data than its pixels can use";
    const struct {
        const char* Name;
        QString Path;
        const char* Reason;
    } files[] = {
        {"/dev/zero", "/dev/zero", "not an image"},
        {"3 GB of nothing", sparse("sparse", {}), "not an image"},
        {"a PNG header and 3 GB of zeros", sparse("sparse.png", png), tooLong},
        {"a JPEG's first scan and 3 GB of zeros", sparse("sparse.jpg", jpeg), tooLong},
    };
    for (const auto& f : files) {
        ASSERT_FALSE(f.Path.isEmpty()) << f.Name;
        const TRun run = testing::Ringtide({"analyze", f.Path}, QProcessEnvironment::systemEnvironment(), SetCaps);
        ExpectRefusal(run, f.Path, f.Reason, f.Name);
    }

    // Endless writers behind a FIFO and behind standard input.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* Name;
        QByteArray Head;
        bool Stdin;
        const char* Reason;
    } pipes[] = {
        {"PNG through a FIFO", png, false, tooLong},
        {"JPEG through standard input", jpeg, true, tooLong},
        {"nothing but zeros through standard input", {}, true, "not an image"},
    };
    for (const auto& p : pipes) {
        const QString path = p.Stdin ? QStringLiteral("/dev/stdin") : fifo;
        const TRun run = testing::Ringtide({"analyze", path}, QProcessEnvironment::systemEnvironment(),
                                           CappedWithEndlessWriter(p.Head, p.Stdin ? QByteArray() : fifo.toLocal8Bit()));
        ExpectRefusal(run, path, p.Reason, p.Name);
    }

    // A PGM's samples are read to their exact number, then measured: a
    // blank image is no pattern, a refusal of the analysis, not the reader.
    const TRun blank = testing::Ringtide({"analyze", fifo}, QProcessEnvironment::systemEnvironment(),
                                         CappedWithEndlessWriter("P5\n300 200\n255\n", fifo.toLocal8Bit()));
    ExpectRefusal(blank, fifo, nullptr, "a blank PGM through a FIFO");
    for (const char* reader : {"truncated", "damaged", "too large", "not an image"})
        EXPECT_EQ(blank.Err.indexOf(reader), -1) << blank.Err.toStdString();
}

}  // namespace
}  // namespace ringtide
