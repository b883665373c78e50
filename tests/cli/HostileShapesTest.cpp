// Images no pattern can be, of shapes that once cost the ring-spacing search minutes: each refused in one
// line by the built binary under a CPU-time limit far above what a sound analysis needs.
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <sys/resource.h>

namespace ringtide {
namespace {

using testing::TRun;

// A sound analysis refuses each image below in well under a second; a
// search quadratic in the long side took 20 to 30 seconds.
constexpr rlim_t CpuSeconds = 8;

TRun AnalyzeCapped(const QStringList& args) {
    return testing::Ringtide(QStringList{"analyze"} + args, QProcessEnvironment::systemEnvironment(), [] {
        const rlimit cpu{CpuSeconds, CpuSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
    });
}

// A binary 8-bit PGM of w x h samples.
QByteArray Pgm(int w, int h, const std::function<std::uint8_t(int x, int y)>& sample) {
    QByteArray b = "P5\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    const qsizetype header = b.size();
    b.resize(header + static_cast<qsizetype>(w) * h);
    char* p = b.data() + header;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *p++ = static_cast<char>(sample(x, y));
    return b;
}

std::uint8_t Blank(int, int) { return 128; }

std::uint8_t Noise(int x, int y) {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 2246822519u;
    v ^= v >> 15;
    v *= 2654435761u;
    return static_cast<std::uint8_t>(v >> 24);
}

// Bars 7 pixels wide across the long side: crossings too close to time, and
// no border to trim.
std::uint8_t Stripes(int x, int) { return x / 7 % 2 ? 200 : 40; }

// A 24-bit BMP header that claims width x height and holds 25 bytes of pixels.
QByteArray ShortBmp(int width, int height) {
    QByteArray b(79, '\0');
    auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 79, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int i = 54; i < 79; ++i) b[i] = static_cast<char>(i * 37);
    return b;
}

// Every image: exit 1 and one line naming the file, never a kill by the
// CPU limit nor a made-up measurement; a shape no pattern can fill is
// refused for that.
TEST(HostileShapes, AreRefusedInOneLineWithinACpuLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* narrow = "too narrow for the pattern";
    const struct {
        const char* Name;
        QByteArray Bytes;
        QStringList Options;
        const char* Reason;  // part of the line, or null where either the reader or the analysis may refuse
    } cases[] = {
        {"claims-65523x122.bmp", ShortBmp(65523, 122), {}, nullptr},
        {"blank-65535x32.pgm", Pgm(65535, 32, Blank), {}, narrow},
        {"blank-32x65535.pgm", Pgm(32, 65535, Blank), {}, narrow},
        {"noise-65535x32.pgm", Pgm(65535, 32, Noise), {}, narrow},
        {"noise-65535x40.pgm", Pgm(65535, 40, Noise), {"--source", "512", "--gamma", "1.0"}, narrow},
        {"blank-65523x122.pgm", Pgm(65523, 122, Blank), {}, "no rings found"},
        {"noise-65523x122.pgm", Pgm(65523, 122, Noise), {}, nullptr},
        {"noise-122x65523.pgm", Pgm(122, 65523, Noise), {"--gamma", "2.2"}, nullptr},
        {"stripes-65523x122.pgm", Pgm(65523, 122, Stripes), {}, nullptr},
        {"noise-20000x1000.pgm", Pgm(20000, 1000, Noise), {}, nullptr},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.Name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.Bytes), c.Bytes.size());
        file.close();
        const TRun run = AnalyzeCapped(QStringList{path} + c.Options);
        const std::string err = run.Err.toStdString();
        EXPECT_EQ(run.ExitCode, 1) << c.Name << " (-1: killed, by the CPU limit if it took " << CpuSeconds << " s)";
        EXPECT_TRUE(run.Out.isEmpty()) << c.Name;
        EXPECT_EQ(run.Err.count('\n'), 1) << c.Name << ": " << err;
        EXPECT_TRUE(run.Err.startsWith("Ringtide analyze: " + path.toUtf8() + ": ")) << c.Name << ": " << err;
        if (c.Reason) {
            EXPECT_NE(err.find(c.Reason), std::string::npos) << c.Name << ": " << err;
        }
        file.remove();
    }
}

}  // namespace
}  // namespace ringtide
