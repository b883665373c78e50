// The command-line renderer through the built binary: exact pixels in every format, usage errors, the
// window module's place. What it writes into, and how writing fails, is in OutputTargetsTest.cpp.
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ringtide {
namespace {

using testing::DecodePgm;
using testing::Expected;
using testing::Ringtide;
using testing::TRun;

// Assembles four bytes from `at + 3` down to `at`, so the bytes 05 00 00 00 give 5. There is no
// bounds check here: the caller must know that `at + 4` bytes exist.
std::uint32_t Le32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    // Without the cast to an unsigned byte, a plain char of 0x80 or more could be sign-extended
    // and set all the higher bits.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// Pixels of a file in each format, top row first; empty when it is not a w x h 8-bit grey image.
std::vector<std::uint8_t> DecodeBmp(const QByteArray& b, int w, int h) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 8, while 1080 stays
    // 1080.
    const int stride = (w + 3) / 4 * 4;
    // The size is compared first, so the header reads after it cannot run past the end. The
    // palette starts at byte 54 and has 256 entries of four bytes, so pixels start at 1078; a 5 x
    // 5 file must have 1078 + 8 * 5 = 1118 bytes. The height must be stored as a positive number,
    // which in BMP means bottom row first.
    if (b.size() != 1078 + stride * h || b.left(2) != "BM" || Le32(b, 18) != static_cast<std::uint32_t>(w) ||
        Le32(b, 22) != static_cast<std::uint32_t>(h) || static_cast<std::uint8_t>(b[28]) != 8)
        return {};
    // Entry i must be the grey i in its three colour bytes. Only then is a pixel's palette index
    // also its grey value, which lets the raw bytes be compared with the expected pattern. The
    // fourth byte of an entry is not looked at.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            if (static_cast<std::uint8_t>(b[54 + 4 * i + c]) != i) return {};
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(w * h));
    for (int r = 0; r < h; ++r) {
        // The file holds the bottom row first. For h = 5 and a stride of 8, the top row r = 0 is
        // read from 1078 + 4 * 8 = 1110.
        const char* row = b.constData() + 1078 + (h - 1 - r) * stride;
        // Copies w bytes, not the stride, so the padding never reaches the result.
        pixels.insert(pixels.end(), row, row + w);
    }
    return pixels;
}


// Decodes with Qt and demands the grey format as loaded, without converting: a colour or palette
// PNG would look right on screen but is refused here. Data that cannot be read gives a null image,
// whose format does not match either.
std::vector<std::uint8_t> DecodePng(const QByteArray& b, int w, int h) {
    QImage image = QImage::fromData(b, "PNG");
    if (image.format() != QImage::Format_Grayscale8 || image.width() != w || image.height() != h) return {};
    std::vector<std::uint8_t> pixels;
    // QImage aligns its rows to four bytes, so each row is fetched through its own pointer and cut
    // to w; one copy of w * h bytes would take in padding at a width such as 5.
    for (int r = 0; r < h; ++r) pixels.insert(pixels.end(), image.constScanLine(r), image.constScanLine(r) + w);
    return pixels;
}

// The pattern's description a file carries: a PNG's Comment text, a PGM's
// comment line after the magic number; empty when there is none.
std::string DescriptionIn(const QByteArray& b, const QString& format) {
    if (format == QStringLiteral("png")) return QImage::fromData(b, "PNG").text(QStringLiteral("Comment")).toStdString();
    // The text starts after the five bytes of "P5\n# " and runs up to, but not including, the next
    // newline.
    if (format == QStringLiteral("pgm") && b.startsWith("P5\n# ")) return b.mid(5, b.indexOf('\n', 5) - 5).toStdString();
    return {};
}

// The key serves twice: it is the extension of the file that is written, which makes the program
// choose the format, and it picks the decoder that reads the file back. A new format needs an
// entry here to be covered.
const std::map<QString, std::vector<std::uint8_t> (*)(const QByteArray&, int, int)> Decoders{
    {QStringLiteral("bmp"), DecodeBmp}, {QStringLiteral("png"), DecodePng}, {QStringLiteral("pgm"), DecodePgm}};

// Pairs the text given to --gamma with the index that Expected takes for it; -1 stands for no
// gamma. The text also goes into the expected description, so it must be spelled as the
// description prints it.
const std::pair<const char*, int> Gammas[] = {{"0.67", 0}, {"1.0", 1}, {"1.5", 2}, {"2.2", 3}, {"none", -1}};

// Every format and gamma at sizes odd, even, square and not, each file
// decoded and compared with the definition; the format from the extension.
TEST(CommandLine, ExactPatternInEveryFormatGammaAndSize) {
    QTemporaryDir dir;
    // Widths 5, 6 and 7 need three, two and one bytes of BMP padding and the large ones none, so
    // every padding length occurs. 5 is also the smallest size the help text allows. The pairs 7 x
    // 5, 1920 x 1080 and 1080 x 1920 would show width and height being swapped.
    const std::vector<std::pair<int, int>> sizes{{5, 5}, {6, 6}, {7, 7}, {1024, 1024}, {7, 5}, {1920, 1080}, {1080, 1920}};
    for (const auto& [w, h] : sizes) {
        // Square sizes are given as one number and the others as WxH, so both spellings of --size
        // are used.
        const QString size = w == h ? QString::number(w) : QStringLiteral("%1x%2").arg(w).arg(h);
        for (const auto& [gamma, index] : Gammas) {
            // Computed once for each size and gamma, as the three formats must hold the same
            // pixels.
            const auto expected = Expected(w, h, index);
            for (const auto& [format, decode] : Decoders) {
                // The same three file names are used in every round, so each run also has to
                // replace what the last one left.
                const QString file = dir.filePath(QStringLiteral("zone.") + format);
                const TRun run = Ringtide({QStringLiteral("--size"), size, QStringLiteral("--gamma"), QString::fromLatin1(gamma),
                                      QStringLiteral("--output"), file});
                const std::string what = size.toStdString() + " gamma " + gamma + " " + format.toStdString();
                // Stops the test on failure, because the file of the round before would still be
                // there to be decoded.
                ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Err.toStdString();
                EXPECT_TRUE(run.Out.isEmpty() && run.Err.isEmpty()) << what << ": success is silent";
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << what;
                const QByteArray bytes = f.readAll();
                // A decoder returns an empty vector for a malformed file, so a wrong header or
                // size fails here just as a wrong pixel does.
                EXPECT_TRUE(decode(bytes, w, h) == expected) << what;
                // PNG and PGM say what they hold; the BMP stays the one the window's Save writes.
                if (format == QStringLiteral("bmp"))
                    EXPECT_FALSE(bytes.contains("Ringtide ring pattern")) << what;
                else
                    EXPECT_EQ(DescriptionIn(bytes, format), DescribePattern({w, h, gamma})) << what;
            }
        }
    }
}

// 8192 is the upper limit in the help text; the output is 67,108,864 pixels through a pipe.
// Standard output has no extension to tell the format from, so --format is given.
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
    // The script prints one line of text and then the raw pixels. The flush between them is needed
    // because print goes through Python's text layer and the pixels go straight to the buffer
    // beneath it; without it the pixels could come out first.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                                        "print(im.mode, im.size[0], im.size[1], sorted(im.info), im.info.get('Comment')); "
                                                        "sys.stdout.flush(); sys.stdout.buffer.write(im.tobytes())"),
                  file});
    ASSERT_TRUE(python.waitForFinished(30000));
    // A missing Pillow also ends the script with a non-zero status, so it shows up here with
    // Python's own message.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray out = python.readAllStandardOutput();
    // The first newline ends the text line. Later bytes of value 10 are pixels, so the output must
    // not be split into lines.
    const auto newline = out.indexOf('\n');
    // Nothing but the pattern's description beside the pixels.
    EXPECT_EQ(out.left(newline), QByteArray("L 37 21 ['Comment'] Ringtide ring pattern, 37 x 21 pixels, gamma 2.2"));
    const auto expected = Expected(37, 21, 3);
    // Takes everything after the newline, so anything but exactly 37 * 21 = 777 pixel bytes fails
    // too.
    EXPECT_TRUE(std::vector<std::uint8_t>(out.begin() + newline + 1, out.end()) == expected);
}

// Another spelling of an item's number picks that item; a number that is
// none of the four, however close, is refused.
TEST(CommandLine, GammaTakesEverySpellingOfTheSameNumber) {
    // Covers leading zeros, trailing zeros and a missing digit on either side of the point. The
    // second value is the index of the gamma meant: "002.2" must draw the same pixels as 2.2,
    // index 3.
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
    // A valid output name, so that the gamma is the one thing wrong with the command.
    const QString refused = dir.filePath(QStringLiteral("x.png"));
    // A general number parser would read "+1", "1e0" and " 1.5" as values on the list, and "0x1"
    // as well if it knows hexadecimal, so these hold the program to plain digits and a point.
    // "1,5" rules out a decimal comma and "NONE" shows that the word is case-sensitive.
    for (const char* text : {"2.21", "0.670001", "22", ".", "", "+1", "-1.5", "1e0", "1,5", " 1.5", "2.2.", "0x1", "NONE"}) {
        const TRun run = Ringtide({QStringLiteral("--gamma"), QString::fromLatin1(text), QStringLiteral("--output"), refused});
        EXPECT_EQ(run.ExitCode, 2) << "'" << text << "'";
        EXPECT_TRUE(run.Err.contains("invalid gamma")) << "'" << text << "': " << run.Err.toStdString();
    }
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongAndExitTwo) {
    // The arguments of one run and the UTF-8 text that its first line of error output must
    // contain.
    struct Case {
        QStringList args;
        const char* says;
    };
    // 4 and 8193 lie one outside the range of 5 to 8192, and 64x9000 is wrong in its height alone.
    // In the last two cases each control character must come back as U+FFFD with the text around
    // it kept.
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
        // What would act on the terminal is shown, not sent to it.
        {{QStringLiteral("--gamma"), QStringLiteral("\x1b[2J"), QStringLiteral("--output"), QStringLiteral("x.png")}, "invalid gamma '\uFFFD[2J'"},
        {{QStringLiteral("\x1b]0;title\x07")}, "unexpected argument '\uFFFD]0;title\uFFFD'"},
    };
    // The working folder of every run. Names such as x.png are relative, so a file written by
    // mistake would land here and be found by the check after the loop.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(RINGTIDE_EXECUTABLE), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString what = c.args.join(QLatin1Char(' '));
        EXPECT_EQ(p.exitCode(), 2) << what.toStdString();
        const QByteArray err = p.readAllStandardError();
        // Looks at the raw bytes, before any decoding, for the escape and bell characters that two
        // of the cases pass in.
        EXPECT_FALSE(err.contains('\x1b') || err.contains('\x07')) << what.toStdString();
        const QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line for the error and one for the hint, no more. This has to stop the test on
        // failure, since the next checks index both lines.
        ASSERT_EQ(lines.size(), 2) << what.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ringtide: ")) && lines[0].contains(QString::fromUtf8(c.says)))
            << what.toStdString() << ": " << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Try 'Ringtide --help'.")) << what.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << what.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a usage error wrote a file";
}

TEST(CommandLine, HelpAndVersion) {
    const TRun help = Ringtide({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    // Searched for piece by piece, so the layout of the help may change, but an option, range or
    // default that is dropped or altered fails.
    for (const char* part : {"--size N|WxH", "5 to 8192", "default 256", "--gamma G", "0.67, 1.0", "none", "default 1.5",
                             "--output FILE", "standard output", "--format F", "bmp, png or pgm", "--help", "--version", "Exit status"})
        EXPECT_TRUE(help.Out.contains(part)) << part;
    // -h is --help, for every command.
    EXPECT_EQ(Ringtide({QStringLiteral("-h")}).Out, help.Out);
    // The first line must name the command, which shows that its own help came out and not the
    // general one; -h must then match --help byte for byte.
    for (const char* command : {"analyze", "judge", "compare"}) {
        const TRun full = Ringtide({QString(command), QStringLiteral("--help")}), brief = Ringtide({QString(command), QStringLiteral("-h")});
        EXPECT_EQ(brief.ExitCode, 0) << command;
        EXPECT_TRUE(full.Out.startsWith("Usage: Ringtide " + QByteArray(command))) << command;
        EXPECT_EQ(brief.Out, full.Out) << command;
    }
    const TRun version = Ringtide({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, QByteArray("Ringtide 1.0\n"));
}

// The window module comes only from beside the executable or the
// installation's ../lib/ringtide: a copy alone loads nothing, not even the
// module at the folder it was built in.
TEST(CommandLine, WindowModuleOnlyRelativeToTheExecutable) {
    // One arrangement of files around a copy of the executable, with the exit status and output it
    // must lead to.
    struct Case {
        const char* what;
        const char* module;  // where a module is put, relative to the copy's folder, or none
        bool planted;        // the test's own module, which says so and exits 3
        int exitCode;
        const char* says;
    };
    // Status 3 and the "planted" line can only come from the test's module, so they prove that it
    // was loaded and run. An empty `says` means that the reason in the message is left open and
    // only its frame is checked.
    const std::vector<Case> cases{
        {"alone", nullptr, false, 1, "Ringtide cannot show its window: its window module is not installed.\n"},
        {"beside it", "bin/ringtide-window.so", true, 3, "planted module loaded\n"},
        {"installed", "lib/ringtide/ringtide-window.so", true, 3, "planted module loaded\n"},
        {"not a module", "bin/ringtide-window.so", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // Both folders are made in every case, so "alone" also covers folders that exist but hold
        // no module.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")) && QDir(dir.path()).mkpath(QStringLiteral("lib/ringtide")));
        const QString exe = dir.filePath(QStringLiteral("bin/Ringtide"));
        // A real copy and not a link, so that the executable's own folder is the temporary one.
        // QFile::copy carries the permissions over, which keeps the copy runnable.
        ASSERT_TRUE(QFile::copy(QStringLiteral(RINGTIDE_EXECUTABLE), exe));
        if (c.module != nullptr) {
            if (c.planted) {
                ASSERT_TRUE(QFile::copy(QStringLiteral(PLANTED_MODULE), dir.filePath(QString::fromLatin1(c.module))));
            } else {
                // The file object ends with this block, which closes it, so the text is on disk
                // before the program starts.
                QFile f(dir.filePath(QString::fromLatin1(c.module)));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("not a module") > 0);
            }
        }
        // With no display and the offscreen platform, a real window module loaded by mistake would
        // open nothing on the desktop of whoever runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // Both streams are joined because the planted module writes to standard output, while the
        // check does not depend on which stream carries the error message.
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        // With no exact text to compare, the message must still have the usual beginning, a full
        // stop at the end and a single line.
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
    // Neither this folder nor the home folder below is created. If the program made or wrote to
    // either, it would appear beside the picture in the listing.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    const QString file = dir.filePath(QStringLiteral("zone.bmp"));
    // Only the output is given, so size and gamma take their defaults and the format comes from
    // ".bmp".
    const TRun run = Ringtide({QStringLiteral("--output"), file}, env);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    // Hidden entries are listed too, so a dot file would also fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("zone.bmp")});

    // With this variable set, the dynamic loader prints the libraries the executable is linked to
    // and exits without running it; this is how ldd works. Libraries loaded later at run time are
    // not in that list.
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const TRun libraries = Ringtide({}, env);
    // Proves that a list was printed at all; without it, the absence of "Qt" would also hold for
    // empty output.
    EXPECT_TRUE(libraries.Out.contains("libc.so")) << libraries.Out.toStdString();
    EXPECT_FALSE(libraries.Out.contains("Qt")) << libraries.Out.toStdString();
}

}  // namespace
}  // namespace ringtide
