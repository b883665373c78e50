// Full screen, Copy and Save As on the real binary, driven by keys as a person would.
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

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace ringtide::e2e {
namespace {

std::vector<std::uint8_t> GreyBytes(const QImage& image) {
    if (image.format() != QImage::Format_Grayscale8) return {};
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < image.height(); ++r) bytes.insert(bytes.end(), image.constScanLine(r), image.constScanLine(r) + image.width());
    return bytes;
}

// The built binary on a display of its own, with settings folders of its own
// and a Pictures folder the desktop names in them.
class ImageCommandsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid() && pictures.isValid());
        env = ConfigEnvironment(config);
        QDir().mkpath(config.filePath(QStringLiteral("user")));
        QFile dirs(config.filePath(QStringLiteral("user/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + pictures.path().toLocal8Bit() + "\"\n");
    }

    // Starts the program on a screen of that size and waits for its first
    // pattern; at a scale factor the view is that much further in.
    void Start(const QString& screen, int scale = 1, const QString& program = RingtideExecutable(),
               const QStringList& args = {}) {
        display = std::make_unique<TVirtualDisplay>(screen);
        if (scale != 1) env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        app = std::make_unique<TRingtide>(*display, program, env, args);
        const auto window = display->FindWindow(MainCaption, 15000);
        ASSERT_TRUE(window);
        main = display->Geometry(*window);
        // WaitForPattern looks at (120, 8) from the rectangle it is given.
        const QRect view(main.x() + 120 * (scale - 1), main.y() + 8 * (scale - 1), main.width(), main.height());
        std::string failure;
        ASSERT_GE(WaitForPattern(*display, view, 256, 2, 15000, &failure), 0) << failure;
    }

    // F11, and the full-screen window showing with the keyboard focus.
    void EnterFullScreen() {
        display->Key(QStringLiteral("F11"));
        const auto view = display->FindWindow(QStringLiteral("Ringtide - full screen"), 10000);
        ASSERT_TRUE(view) << "no full-screen window";
        ASSERT_TRUE(display->WaitForFocus(*view, 10000)) << "the full-screen window never gets the focus";
    }

    // Waits until the whole screen shows the w x h pattern at that gamma item.
    void ExpectScreen(int w, int h, int gammaIndex) {
        const auto expected = ExpectedPattern(w, h, gammaIndex);
        QElapsedTimer clock;
        clock.start();
        QImage shot;
        do {
            shot = display->Screenshot();
            if (shot.width() == w && shot.height() == h && GreyArea(shot, 0, 0, w, h) == expected) return;
        } while (clock.elapsed() < 15000);
        const QString path = QDir::temp().filePath(QStringLiteral("ringtide-e2e-full-%1.png").arg(getpid()));
        shot.save(path);
        FAIL() << "the screen does not show the " << w << " x " << h << " pattern at gamma item " << gammaIndex
               << "; last screenshot " << path.toStdString();
    }

    QByteArray Clipboard(const QString& type) {
        QProcess p;
        p.setProcessEnvironment(display->Environment());
        p.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                                         QStringLiteral("-o")});
        p.waitForFinished(10000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }

    // Opens Save As by its shortcut and accepts the proposed name with Return.
    void SaveAsWithTheProposedName() {
        display->Key(QStringLiteral("ctrl+shift+s"));
        const auto dialog = display->FindWindow(QStringLiteral("Save As"), 10000);
        ASSERT_TRUE(dialog) << "no Save As dialog";
        // Keys before the dialog has the focus would go nowhere.
        ASSERT_TRUE(display->WaitForFocus(*dialog, 10000)) << "the Save As dialog never gets the focus";
        display->Key(QStringLiteral("Return"));
    }

    QTemporaryDir config;
    QTemporaryDir pictures;
    QProcessEnvironment env;
    std::unique_ptr<TVirtualDisplay> display;
    std::unique_ptr<TRingtide> app;
    QRect main;
};

TEST_F(ImageCommandsEndToEnd, FullScreenAtTheScreensSizeGammaKeysAndBack) {
    Start(QStringLiteral("1600x1200x24"));
    EnterFullScreen();
    ExpectScreen(1600, 1200, 2);
    display->Key(QStringLiteral("2"));
    ExpectScreen(1600, 1200, 1);
    display->Key(QStringLiteral("Escape"));
    // The window as it was, its pattern drawn again at the new gamma.
    std::string failure;
    ASSERT_GE(WaitForPattern(*display, main, 256, 1, 10000, &failure), 0) << failure;
    // The group followed: closing stores gamma item 1.
    app->Signal(SIGTERM);
    ASSERT_TRUE(app->WaitForExit(10000));
    QFile stored(config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(stored.readAll()).object().value(QStringLiteral("Gamma")).toInt(-1), 1);
}

TEST_F(ImageCommandsEndToEnd, FullScreenAtScaleFactorTwoIsInDevicePixels) {
    Start(QStringLiteral("1280x1024x24"), 2);
    EnterFullScreen();
    ExpectScreen(1280, 1024, 2);
    display->Key(QStringLiteral("Escape"));
    std::string failure;
    const QRect view(main.x() + 120, main.y() + 8, main.width(), main.height());
    EXPECT_GE(WaitForPattern(*display, view, 256, 2, 10000, &failure), 0) << failure;
}

TEST_F(ImageCommandsEndToEnd, CopyPutsTheExactPatternOnTheClipboard) {
    Start(QStringLiteral("1280x1024x24"));
    display->Click(main.x() + 120 + 128, main.y() + 8 + 128);
    display->Key(QStringLiteral("ctrl+c"));
    QByteArray png;
    for (int i = 0; i < 50 && png.isEmpty(); ++i) {
        png = Clipboard(QStringLiteral("image/png"));
        if (png.isEmpty()) QThread::msleep(100);
    }
    const QString targets = QString::fromLatin1(Clipboard(QStringLiteral("TARGETS")));
    EXPECT_TRUE(targets.contains(QStringLiteral("image/bmp"))) << targets.toStdString();
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(GreyBytes(image), ExpectedPattern(256, 2));
    EXPECT_FALSE(Clipboard(QStringLiteral("image/bmp")).isEmpty());
}

TEST_F(ImageCommandsEndToEnd, MenuKeyOnTheClickedPatternOpensTheMenu) {
    Start(QStringLiteral("1280x1024x24"));
    display->Click(main.x() + 120 + 128, main.y() + 8 + 128);
    // The open menu is one more visible window of the program's class.
    const auto windows = [&] {
        return display->Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--class"), QStringLiteral("^Ringtide$")})
            .count(QLatin1Char('\n'));
    };
    const auto before = windows();
    display->Key(QStringLiteral("Menu"));
    QElapsedTimer clock;
    clock.start();
    while (windows() <= before && clock.elapsed() < 10000) QThread::msleep(50);
    ASSERT_GT(windows(), before) << "no menu opened";
    // C is Copy's access key in the open menu.
    display->Key(QStringLiteral("c"));
    QByteArray png;
    for (int i = 0; i < 50 && png.isEmpty(); ++i) {
        png = Clipboard(QStringLiteral("image/png"));
        if (png.isEmpty()) QThread::msleep(100);
    }
    EXPECT_EQ(GreyBytes(QImage::fromData(png, "PNG")), ExpectedPattern(256, 2));
}

TEST_F(ImageCommandsEndToEnd, SaveAsByKeysWritesTheProposedPngInPictures) {
    Start(QStringLiteral("1280x1024x24"));
    SaveAsWithTheProposedName();
    const QString file = pictures.filePath(QStringLiteral("ringtide-256x256-gamma-1.5.png"));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(file) && clock.elapsed() < 10000) QThread::msleep(100);
    QImage image(file, "PNG");
    EXPECT_EQ(GreyBytes(image), ExpectedPattern(256, 2));
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("ringtide-256x256-gamma-1.5.png")});
    EXPECT_TRUE(display->NoWindowFor(QStringLiteral("Ringtide"), 300)) << "a message after Save As";
}

TEST_F(ImageCommandsEndToEnd, SaveAsIntoAFolderThatCannotBeWrittenShowsTheReason) {
    // A read-only folder: as root only a read-only mount stops a write, in a
    // mount namespace of the program's own.
    int reason = EACCES;
    if (geteuid() == 0) {
        reason = EROFS;
        Start(QStringLiteral("1280x1024x24"), 1, QStringLiteral("unshare"),
              {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
               QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\""),
               QStringLiteral("sh"), pictures.path(), RingtideExecutable()});
    } else {
        ASSERT_TRUE(QFile::setPermissions(pictures.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        Start(QStringLiteral("1280x1024x24"));
    }
    if (HasFatalFailure()) return;
    SaveAsWithTheProposedName();
    const auto box = display->FindWindow(QStringLiteral("Ringtide"), 10000);
    ASSERT_TRUE(box) << "no error display";
    const QString file = pictures.filePath(QStringLiteral("ringtide-256x256-gamma-1.5.png"));
    EXPECT_EQ(display->MessageBoxText(*box).trimmed(),
              QStringLiteral("Cannot create file %1: %2.").arg(file, QString::fromLocal8Bit(std::strerror(reason))));
    display->DismissMessageBox();
    QFile::setPermissions(pictures.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_TRUE(app->Running()) << "the program carries on after the error";
}

}  // namespace
}  // namespace ringtide::e2e
