// Save on the real binary, copied into a folder of its own: the file beside it and the confirmation.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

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

TEST_F(SaveEndToEnd, FileThatCannotBeCreatedIsReportedAndNothingAppears) {
    // Running as root, a read-only folder would not stop us: a folder of the
    // file's name does.
    ASSERT_TRUE(QDir().mkdir(bmp));
    Start();
    WaitForFirstPattern();
    ClickSave();
    const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
    ASSERT_TRUE(box);
    EXPECT_EQ(display.MessageBoxText(*box).trimmed(), QStringLiteral("Cannot create file ") + bmp + QStringLiteral("."));
    display.DismissMessageBox();
    EXPECT_TRUE(QFileInfo(bmp).isDir());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Ringtide")});
    EXPECT_TRUE(app->Running()) << "the program carries on after the error";
}

}  // namespace
}  // namespace ringtide::e2e
