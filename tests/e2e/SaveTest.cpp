// Save on the real binary, copied into a folder of its own: the file beside it and the confirmation.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace ringtide::e2e {
namespace {

class SaveEndToEnd : public TCopiedRingtide {
protected:
    void SetUp() override {
        TCopiedRingtide::SetUp();
        bmp = folder.filePath(QStringLiteral("Ringtide.bmp"));
    }

    void WaitForFirstPattern() { ExpectPattern(256, 2); }

    void ClickSave() { display.Click(main.x() + 16 + 40, main.y() + 192 + 12); }

    // The saved file holds the 256 x 256 pattern at gamma 1.5, bottom row first.
    void ExpectSavedPattern() {
        QFile file(bmp);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_EQ(bytes.size(), 1078 + 256 * 256);
        const auto expected = ExpectedPattern(256, 2);
        for (int r = 0; r < 256; ++r)
            ASSERT_EQ(std::memcmp(bytes.constData() + 1078 + (255 - r) * 256, expected.data() + r * 256, 256), 0) << "row " << r;
    }

    QString bmp;
};

// Save before the first draw is a widget test: here it would race the timer.
TEST_F(SaveEndToEnd, SavedAndConfirmedEachTime) {
    Start();
    WaitForFirstPattern();
    for (int round = 1; round <= 2; ++round) {
        QFile::remove(bmp);
        ClickSave();
        const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
        ASSERT_TRUE(box) << "no confirmation in round " << round;
        EXPECT_EQ(display.MessageBoxText(*box).trimmed(), QStringLiteral("Image saved to ") + bmp) << "round " << round;
        ExpectSavedPattern();
        display.DismissMessageBox();
        if (round == 1) {
            // The command line's BMP of the same pattern is the same file, byte for byte.
            const QString cli = config.filePath(QStringLiteral("cli.bmp"));
            ASSERT_EQ(QProcess::execute(RingtideExecutable(), {QStringLiteral("--size"), QStringLiteral("256"), QStringLiteral("--gamma"),
                                                               QStringLiteral("1.5"), QStringLiteral("--output"), cli}), 0);
            QFile a(bmp), b(cli);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_EQ(a.readAll(), b.readAll()) << "the command line's BMP differs from Save's";
        }
        ASSERT_TRUE(display.NoWindowFor(QStringLiteral("Ringtide"), 300)) << "round " << round;
    }
}

// What Save meets, as root and as a user: a file it may not write is
// refused as a plain create would refuse it, and a folder the user cannot
// write points to Save As.
TEST_F(SaveEndToEnd, FilesThatCannotBeCreatedAreReportedWithTheReason) {
    struct Case {
        const char* what;
        bool asUser;                          // run as nobody, through setpriv
        bool needsRoot;                       // to run as nobody, or to be root
        std::function<void(const QString&)> prepare;  // given the folder and the file
        QString says;                         // empty: saved and confirmed
    };
    const QString pointer = QStringLiteral(". Save As (Ctrl+Shift+S, or a right click on the pattern) saves it in a folder of your choice.");
    const auto readOnlyFile = [this](const QString&) {
        QFile f(bmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("kept") == 4);
        f.close();
        ASSERT_EQ(chmod(bmp.toLocal8Bit().constData(), 0444), 0);
    };
    const std::vector<Case> cases{
        {"a folder of the file's name", false, false, [this](const QString&) { ASSERT_TRUE(QDir().mkdir(bmp)); },
         QStringLiteral(": Is a directory.")},
        {"a read-only file, as a user", true, true, readOnlyFile, QStringLiteral(": Permission denied.")},
        {"a read-only file, as root", false, true, readOnlyFile, QString()},
        {"a folder the user cannot write", true, true, [](const QString& dir) { ASSERT_EQ(chown(dir.toLocal8Bit().constData(), 0, 0), 0); },
         QStringLiteral(": Permission denied") + pointer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("Skipped '%s': needs root, to be root or to run the program as another user; CI runs as root.\n", c.what);
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString exe = dir.filePath(QStringLiteral("Ringtide"));
        ASSERT_TRUE(CopyRingtide(exe));
        bmp = dir.filePath(QStringLiteral("Ringtide.bmp"));
        const QByteArray folderBytes = dir.path().toLocal8Bit();
        ASSERT_EQ(chmod(folderBytes.constData(), 0755), 0);
        if (c.asUser) {
            ASSERT_EQ(chown(folderBytes.constData(), 65534, 65534), 0);
        }
        c.prepare(dir.path());
        struct stat before {};
        const bool existed = lstat(bmp.toLocal8Bit().constData(), &before) == 0;
        QFile old(bmp);
        const QByteArray oldBytes = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
        old.close();

        const QStringList user{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), exe};
        app = c.asUser ? std::make_unique<TRingtide>(display, QStringLiteral("setpriv"), env, user)
                       : std::make_unique<TRingtide>(display, exe, env);
        const auto window = display.FindWindow(MainCaption, 15000);
        ASSERT_TRUE(window);
        main = display.Geometry(*window);
        WaitForFirstPattern();
        ClickSave();
        const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
        ASSERT_TRUE(box);
        const QString text = display.MessageBoxText(*box).trimmed();
        display.DismissMessageBox();
        if (c.says.isEmpty()) {
            EXPECT_EQ(text, QStringLiteral("Image saved to ") + bmp);
            ExpectSavedPattern();
        } else {
            EXPECT_EQ(text, QStringLiteral("Cannot create file ") + bmp + c.says);
            struct stat after {};
            EXPECT_EQ(lstat(bmp.toLocal8Bit().constData(), &after) == 0, existed);
            if (existed) {
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
            QFile now(bmp);
            EXPECT_EQ(now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray(), oldBytes);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      (QStringList{QStringLiteral("Ringtide"), QStringLiteral("ringtide-window.so")}) +
                          (existed && !QFileInfo(bmp).isDir() ? QStringList{QStringLiteral("Ringtide.bmp")} : QStringList{}));
            EXPECT_TRUE(app->Running()) << "the program carries on after the error";
        }
        app.reset();
    }
}

// A user who cannot write the program's folder, as for an installed copy:
// Save's failure box keeps its words, and its Save As button (Alt+A) opens
// the Save As dialog, which writes the pattern where the user chooses.
TEST_F(SaveEndToEnd, SaveFailureLeadsOnToSaveAs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user; CI runs as root";
    const QByteArray folderBytes = folder.path().toLocal8Bit();
    ASSERT_EQ(chmod(folderBytes.constData(), 0755), 0);  // root's, the user may only read it
    QTemporaryDir mine;
    ASSERT_TRUE(mine.isValid());
    const QByteArray mineBytes = mine.path().toLocal8Bit();
    ASSERT_EQ(chmod(mineBytes.constData(), 0755), 0);
    ASSERT_EQ(chown(mineBytes.constData(), 65534, 65534), 0);
    const QString chosen = mine.filePath(QStringLiteral("chosen.png"));

    app = std::make_unique<TRingtide>(display, QStringLiteral("setpriv"), env,
                                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                  QStringLiteral("--clear-groups"), executable});
    const auto window = display.FindWindow(MainCaption, 15000);
    ASSERT_TRUE(window);
    main = display.Geometry(*window);
    WaitForFirstPattern();
    ClickSave();
    const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
    ASSERT_TRUE(box);
    EXPECT_EQ(display.MessageBoxText(*box).trimmed(),
              QStringLiteral("Cannot create file ") + bmp +
                  QStringLiteral(": Permission denied. Save As (Ctrl+Shift+S, or a right click on the pattern) saves it in a "
                                 "folder of your choice."));
    display.Key(QStringLiteral("alt+a"));
    const auto dialog = display.FindWindow(QStringLiteral("Save As"), 10000);
    ASSERT_TRUE(dialog) << "no Save As dialog after the box's Save As button";
    EXPECT_TRUE(display.NoWindowFor(QStringLiteral("Ringtide"), 300)) << "the box closed before the dialog";
    // The proposed name is selected in the name box: typed over with a whole path.
    ASSERT_TRUE(display.WaitForFocus(*dialog, 10000));
    display.Key(QStringLiteral("ctrl+a"));
    display.Type(chosen);
    display.Key(QStringLiteral("Return"));
    QElapsedTimer clock;
    clock.start();
    QImage saved;
    while (clock.elapsed() < 20000 && (saved = QImage(chosen)).isNull()) QThread::msleep(100);
    ASSERT_FALSE(saved.isNull()) << "nothing saved as " << chosen.toStdString();
    const QImage grey = saved.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(grey.size(), QSize(256, 256));
    const auto expected = ExpectedPattern(256, 2);
    for (int r = 0; r < 256; ++r) ASSERT_EQ(std::memcmp(grey.constScanLine(r), expected.data() + r * 256, 256), 0) << "row " << r;
    EXPECT_FALSE(QFileInfo::exists(bmp));
    EXPECT_TRUE(app->Running());
}

// Past a file-size limit (ulimit -f) Save fails as a full disk would, with
// the system's reason and no temporary file left, and the settings written
// at the end are stored whole or not at all: the signal such a limit raises
// ends nothing.
TEST_F(SaveEndToEnd, AFileSizeLimitFailsWritesCleanly) {
    const QString settings = config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json"));
    const auto startLimited = [this](int bytes) {
        app = std::make_unique<TRingtide>(display, QStringLiteral("/usr/bin/prlimit"), env,
                                          QStringList{QStringLiteral("--fsize=%1").arg(bytes), executable});
        const auto window = display.FindWindow(MainCaption, 15000);
        ASSERT_TRUE(window);
        main = display.Geometry(*window);
        WaitForFirstPattern();
    };
    const auto close = [this] {
        display.Click(main.x() + 16 + 40, main.y() + 240 + 12);
        ASSERT_TRUE(app->WaitForExit(10000));
        EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->ExitCode(), 0);
    };

    // Room for the settings, not for the 66 kB image.
    startLimited(20000);
    ClickSave();
    const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
    ASSERT_TRUE(box);
    const QString text = display.MessageBoxText(*box).trimmed();
    display.DismissMessageBox();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot write file ") + bmp + QStringLiteral(": File too large"))) << text.toStdString();
    EXPECT_TRUE(app->Running()) << "the program carries on after the error";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("Ringtide"), QStringLiteral("ringtide-window.so")}));
    close();
    QFile stored(settings);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();
    EXPECT_TRUE(before.contains("\"Size\": 256")) << before.toStdString();

    // No room for the settings: the file stays as it was, a changed size unstored.
    startLimited(8);
    display.Click(main.x() + 73 + 8, main.y() + 24 + 5);  // the spinner's up arrow
    ExpectPattern(257, 2);
    close();
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
    EXPECT_EQ(QDir(QFileInfo(settings).path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Ringtide.json")});
}

}  // namespace
}  // namespace ringtide::e2e
