// The real binary driven from the keyboard alone, and ended by signals with its settings stored.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace ringtide::e2e {
namespace {

// Drives the copied program by keys or signals, waits for it to exit, and only then compares the
// stored settings with what the window last showed.
class KeyboardEndToEnd : public TCopiedRingtide {
protected:
    // A missing or unreadable file gives an empty object, whose values read as 0, so the checks
    // for nonzero sizes and gamma items fail.
    QJsonObject Stored() const {
        QFile f(config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

TEST_F(KeyboardEndToEnd, SizeTypedAtStartGammaByArrowSaveByReturnStoredOnTerm) {
    Start();
    // No click: the size box has the focus and its text is selected.
    display.Type(QStringLiteral("300"));
    ExpectPattern(300, 2);

    // Tab leaves the size box for the gamma group, where Down moves from item 2 to item 3.
    display.Key(QStringLiteral("Tab"));
    display.Key(QStringLiteral("Down"));
    ExpectPattern(300, 3);

    display.Key(QStringLiteral("Tab"));
    display.Key(QStringLiteral("Return"));
    const QString bmp = folder.filePath(QStringLiteral("Ringtide.bmp"));
    const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
    ASSERT_TRUE(box) << "Return on Save gave no confirmation";
    EXPECT_EQ(display.MessageBoxText(*box).trimmed(), QStringLiteral("Image saved to ") + bmp);
    display.DismissMessageBox();
    // The confirmation has already appeared, so the file is read without polling for it.
    QFile file(bmp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int stride = 300;  // already a multiple of 4
    ASSERT_EQ(bytes.size(), 1078 + stride * 300);
    const auto expected = ExpectedPattern(300, 3);
    // The file holds its rows bottom up: pattern row 0 is compared at 1078 + 299 * 300 = 90778,
    // and row 299 at 1078.
    for (int r = 0; r < 300; ++r)
        ASSERT_EQ(std::memcmp(bytes.constData() + 1078 + (299 - r) * stride, expected.data() + r * 300, 300), 0) << "row " << r;

    app->Signal(SIGTERM);
    ASSERT_TRUE(app->WaitForExit(10000));
    EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->ExitCode(), 0);
    EXPECT_EQ(Stored().value(QStringLiteral("Size")).toInt(), 300);
    EXPECT_EQ(Stored().value(QStringLiteral("Gamma")).toInt(), 3);
}

TEST_F(KeyboardEndToEnd, TermIntAndHupCloseAsCloseDoes) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Without this, a round could pass on the file left by the previous signal.
        QFile::remove(config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json")));
        Start();
        ExpectPattern(256, 2);
        app->Signal(signal);
        ASSERT_TRUE(app->WaitForExit(10000)) << strsignal(signal);
        EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit) << strsignal(signal);
        EXPECT_EQ(app->ExitCode(), 0) << strsignal(signal);
        EXPECT_EQ(Stored().value(QStringLiteral("Size")).toInt(), 256) << strsignal(signal);
        EXPECT_EQ(Stored().value(QStringLiteral("Gamma")).toInt(), 2) << strsignal(signal);
        // The rounds share one display, so a window left over could be mistaken for the next
        // round's.
        ASSERT_TRUE(display.NoWindowFor(MainCaption, 300));
    }
}

}  // namespace
}  // namespace ringtide::e2e
