// Ringtide --open IMAGE... on the real binary: the report or the comparison on a 1920 x 1080 screen at scale 1 and 2, Save report by keys.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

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

    QTemporaryDir config;
    QTemporaryDir images;
    QString box, point;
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

}  // namespace
}  // namespace ringtide::e2e
