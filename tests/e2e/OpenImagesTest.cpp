// Ringtide --open IMAGE... on the real binary: the report or the comparison on a 1920 x 1080 screen at scale 1 and 2, Save report by keys;
// a long measuring with its progress, F1 served meanwhile, Cancel, and SIGTERM while it reads a pipe.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide::e2e {
namespace {

// The 512 x 512 pattern at gamma 1.5 halved, by a box or by keeping every
// other pixel, as an 8-bit grey PNG.
void WriteHalved(const QString& path, bool box) {
    const std::vector<std::uint8_t> pattern = ExpectedPattern(512, 2);
    QImage image(256, 256, QImage::Format_Grayscale8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            auto at = [&](int i, int j) { return int{pattern[static_cast<std::size_t>((2 * y + j) * 512 + 2 * x + i)]}; };
            image.scanLine(y)[x] = static_cast<uchar>(box ? (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4 : at(0, 0));
        }
    ASSERT_TRUE(image.save(path, "PNG"));
}

// The 2048 x 2048 pattern at gamma 1.5 halved by a box, as binary PGM.
void WriteLarge(const QString& path) {
    const std::vector<std::uint8_t> pattern = ExpectedPattern(2048, 2);
    QByteArray bytes("P5\n1024 1024\n255\n");
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            auto at = [&](int i, int j) { return int{pattern[static_cast<std::size_t>((2 * y + j) * 2048 + 2 * x + i)]}; };
            bytes.append(static_cast<char>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4));
        }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A pipe named as an image: Ringtide reads it until the test writes an image
// into it, so that the measuring lasts exactly as long as the test wants, as
// a large image's would on a slow machine.
class TImagePipe {
public:
    explicit TImagePipe(const QString& path) : FPath(path) { FMade = mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }
    bool Made() const { return FMade; }
    // Writes the file into the pipe once Ringtide has opened it and reads it
    // to its end; false when that has not happened within timeoutMs.
    bool Feed(const QString& file, int timeoutMs) {
        // The shell opens the pipe, in the child: the opening waits for the reader.
        QProcess cat;
        cat.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec cat -- \"$0\" > \"$1\""), file, FPath});
        const bool fed = cat.waitForFinished(timeoutMs) && cat.exitStatus() == QProcess::NormalExit && cat.exitCode() == 0;
        if (!fed) {
            cat.kill();
            cat.waitForFinished(3000);
        }
        return fed;
    }

private:
    QString FPath;
    bool FMade = false;
};

struct TOpenCase {
    int Scale;
    int Images;
};

void PrintTo(const TOpenCase& c, std::ostream* os) { *os << c.Images << " image(s) at scale " << c.Scale; }

class OpenImagesEndToEnd : public ::testing::TestWithParam<TOpenCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid() && images.isValid());
        env = ConfigEnvironment(config);
        box = images.filePath(QStringLiteral("ringtide-512x512-gamma-1.5.png"));
        point = images.filePath(QStringLiteral("point.png"));
        WriteHalved(box, true);
        WriteHalved(point, false);
    }

    // Starts the program with the arguments on a 1920 x 1080 screen.
    void Start(int scale, const QStringList& args) {
        display = std::make_unique<TVirtualDisplay>(QStringLiteral("1920x1080x24"));
        if (scale != 1) env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        app = std::make_unique<TRingtide>(*display, RingtideExecutable(), env, args);
    }

    // Starts the program on a 1920 x 1080 screen opening a pipe named as a
    // large image (largeReport names its report), which it measures once
    // FeedLarge writes the image into it.
    void StartOnALargeImage() {
        large = images.filePath(QStringLiteral("large.pgm"));
        WriteLarge(large);
        const QString name = images.filePath(QStringLiteral("ringtide-2048x2048-gamma-1.5.pgm"));
        pipe = std::make_unique<TImagePipe>(name);
        ASSERT_TRUE(pipe->Made());
        Start(1, {QStringLiteral("--open"), name});
    }
    bool FeedLarge() { return pipe->Feed(large, 30000); }
    const QString largeReport = QStringLiteral("Ringtide - analysis of ringtide-2048x2048-gamma-1.5.pgm");

    // Waits for the window to have the keyboard. With no window manager X
    // may leave the focus elsewhere when a window opens; it is then given to
    // the window, as a window manager would.
    void KeyboardTo(const QString& window) {
        if (display->WaitForFocus(window, 5000)) return;
        display->Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        ASSERT_TRUE(display->WaitForFocus(window, 10000)) << "the window never gets the keyboard";
    }

    // Waits up to timeoutMs for a file to appear, whole.
    static QImage WaitForPicture(const QString& file, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        QImage image;
        while (image.isNull() && clock.elapsed() < timeoutMs) {
            if (QFileInfo::exists(file)) image = QImage(file, "PNG");
            if (image.isNull()) QThread::msleep(100);
        }
        return image;
    }

    // Waits up to timeoutMs until no visible window has the title.
    bool WaitForNoWindow(const QString& title, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (display->FindWindow(title, 0)) {
            if (clock.elapsed() > timeoutMs) return false;
            QThread::msleep(50);
        }
        return true;
    }

    QTemporaryDir config;
    QTemporaryDir images;
    QString box, point, large;
    std::unique_ptr<TImagePipe> pipe;
    QProcessEnvironment env;
    std::unique_ptr<TVirtualDisplay> display;
    std::unique_ptr<TRingtide> app;
};

// The report (one image) or the comparison (two) opens beside the main
// window, within the screen; Tab goes from the figures to Save report,
// Return presses it and accepts the proposed name, and the page is saved
// beside the first image.
TEST_P(OpenImagesEndToEnd, TheReportOpensWithinTheScreenAndSavesByKeys) {
    const TOpenCase c = GetParam();
    QStringList args{QStringLiteral("--open"), box};
    if (c.Images == 2) args << point;
    Start(c.Scale, args);
    ASSERT_TRUE(display->FindWindow(MainCaption, 15000)) << "no main window";
    const QString caption = c.Images == 1 ? QStringLiteral("Ringtide - analysis of ringtide-512x512-gamma-1.5.png")
                                          : QStringLiteral("Ringtide - comparison of ringtide-512x512-gamma-1.5.png and point.png");
    const auto report = display->FindWindow(caption, 30000);
    ASSERT_TRUE(report) << "no window " << caption.toStdString();
    const QRect frame = display->Geometry(*report);
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame))
        << "the report lies at " << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();

    KeyboardTo(*report);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("Tab"));
    display->Key(QStringLiteral("Return"));
    const auto dialog = display->FindWindow(QStringLiteral("Save report"), 10000);
    ASSERT_TRUE(dialog) << "Save report was not pressed";
    KeyboardTo(*dialog);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("Return"));
    const QString saved = images.filePath(c.Images == 1 ? QStringLiteral("ringtide-512x512-gamma-1.5-report.png")
                                                        : QStringLiteral("ringtide-512x512-gamma-1.5-comparison.png"));
    const QImage page = WaitForPicture(saved, 15000);
    ASSERT_FALSE(page.isNull()) << "no page saved as " << saved.toStdString();
    EXPECT_EQ(page.width(), 1000);
    EXPECT_TRUE(app->Running());
}

INSTANTIATE_TEST_SUITE_P(ScalesAndImages, OpenImagesEndToEnd,
                         ::testing::Values(TOpenCase{1, 1}, TOpenCase{1, 2}, TOpenCase{2, 1}, TOpenCase{2, 2}),
                         [](const ::testing::TestParamInfo<TOpenCase>& param) {
                             return "Scale" + std::to_string(param.param.Scale) + "Images" + std::to_string(param.param.Images);
                         });

// A file that is not an image gets the usual error box; the image after it
// still opens, as its own report.
TEST_F(OpenImagesEndToEnd, AFileThatIsNoImageIsRefusedAndTheRestOpen) {
    const QString notes = images.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();
    Start(1, {QStringLiteral("--open"), notes, box});
    const auto error = display->FindWindow(QStringLiteral("Ringtide"), 30000);
    ASSERT_TRUE(error) << "no error box";
    EXPECT_TRUE(display->MessageBoxText(*error).contains(notes));
    display->DismissMessageBox();
    EXPECT_TRUE(display->FindWindow(QStringLiteral("Ringtide - analysis of ringtide-512x512-gamma-1.5.png"), 30000))
        << "the image after the refused file did not open";
    EXPECT_TRUE(display->FindWindow(MainCaption, 0));
}

// An image that takes long to measure: its progress window shows which one,
// while the main window goes on serving F1; the report opens once it is
// measured, and the progress goes.
TEST_F(OpenImagesEndToEnd, ALongMeasuringShowsItsProgressAndTheWindowServesF1) {
    StartOnALargeImage();
    if (HasFatalFailure()) return;
    const auto main = display->FindWindow(MainCaption, 15000);
    ASSERT_TRUE(main) << "no main window";
    const auto progress = display->FindWindow(QStringLiteral("Ringtide - measuring"), 15000);
    ASSERT_TRUE(progress) << "no progress window";

    KeyboardTo(*main);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("F1"));
    const auto help = display->FindWindow(QStringLiteral("Ringtide Help"), 15000);
    ASSERT_TRUE(help) << "F1 is not served while an image is measured";
    KeyboardTo(*help);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("Escape"));
    EXPECT_TRUE(WaitForNoWindow(QStringLiteral("Ringtide Help"), 10000)) << "Esc does not close the help";
    EXPECT_TRUE(display->FindWindow(QStringLiteral("Ringtide - measuring"), 0)) << "the progress went before the image was read";

    ASSERT_TRUE(FeedLarge()) << "the image was not read";
    EXPECT_TRUE(display->FindWindow(largeReport, 60000))
        << "no report once the image was measured";
    EXPECT_TRUE(WaitForNoWindow(QStringLiteral("Ringtide - measuring"), 10000)) << "the progress stays after the report opened";
    EXPECT_TRUE(app->Running());
}

// Waits up to timeoutMs until nobody reads the pipe: opening it to write
// without waiting then fails with ENXIO.
bool PipeLetGo(const QString& path, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int writer = open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0 && errno == ENXIO) return true;
        if (writer >= 0) close(writer);
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
}

// Esc in the progress window cancels the measuring: the progress goes at
// once, the pipe it waited on is let go with nothing written into it, no
// report opens, and the program goes on and ends as usual.
TEST_F(OpenImagesEndToEnd, CancelStopsTheMeasuringWithoutAReport) {
    StartOnALargeImage();
    if (HasFatalFailure()) return;
    const auto main = display->FindWindow(MainCaption, 15000);
    ASSERT_TRUE(main) << "no main window";
    const auto progress = display->FindWindow(QStringLiteral("Ringtide - measuring"), 15000);
    ASSERT_TRUE(progress) << "no progress window";
    KeyboardTo(*progress);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("Escape"));
    EXPECT_TRUE(WaitForNoWindow(QStringLiteral("Ringtide - measuring"), 10000)) << "Esc does not cancel";
    EXPECT_TRUE(PipeLetGo(images.filePath(QStringLiteral("ringtide-2048x2048-gamma-1.5.pgm")), 10000))
        << "the cancelled reading still waits on the pipe";
    EXPECT_TRUE(display->NoWindowFor(largeReport, 1000)) << "a cancelled measuring opened its report";
    KeyboardTo(*main);
    if (HasFatalFailure()) return;
    display->Key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(app->WaitForExit(30000)) << "Ctrl+Q does not end the program";
    EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->ExitCode(), 0);
}

// SIGTERM while an image is read closes the window as Close does: the
// program ends without waiting for the pipe it reads, which nobody writes
// to, with the settings stored and no report.
TEST_F(OpenImagesEndToEnd, SigtermWhileReadingAPipeEndsTheProgramAtOnce) {
    StartOnALargeImage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(display->FindWindow(QStringLiteral("Ringtide - measuring"), 30000)) << "no progress window";
    app->Signal(SIGTERM);
    EXPECT_TRUE(WaitForNoWindow(MainCaption, 10000)) << "SIGTERM does not close the window";
    ASSERT_TRUE(app->WaitForExit(30000)) << "the program waits for the pipe";
    EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->ExitCode(), 0);
    QFile settings(config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "the settings were not stored";
    const QJsonObject stored = QJsonDocument::fromJson(settings.readAll()).object();
    EXPECT_EQ(stored.value(QStringLiteral("Size")).toInt(), 256);
    EXPECT_EQ(stored.value(QStringLiteral("Gamma")).toInt(), 2);
}

}  // namespace
}  // namespace ringtide::e2e
