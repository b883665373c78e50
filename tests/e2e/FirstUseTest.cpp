// The keys a first-time user tries, the help window and the size box's mark, with the real binary.
#include "tests/e2e/Desktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ringtide::e2e {
namespace {

class FirstUseEndToEnd : public TCopiedRingtide {
protected:
    QString SettingsFile() const { return config.filePath(QStringLiteral("user/Arlen K Voss/Ringtide.json")); }
    QJsonObject Stored() const {
        QFile f(SettingsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Waits until no visible window has this title.
    bool WindowGone(const QString& title, int timeoutMs) const {
        QElapsedTimer clock;
        clock.start();
        while (display.FindWindow(title, 0))
            if (clock.elapsed() > timeoutMs) return false;
        return true;
    }
};

// Ctrl+S saves as Save does; Ctrl+Q and Ctrl+W end the program as Close
// does, with size and gamma stored.
TEST_F(FirstUseEndToEnd, CtrlSSavesAndCtrlQOrCtrlWCloseWithSettingsStored) {
    for (const QString& key : {QStringLiteral("ctrl+q"), QStringLiteral("ctrl+w")}) {
        QFile::remove(SettingsFile());
        Start();
        // The size box has the focus and its text is selected.
        display.Type(QStringLiteral("300"));
        ExpectPattern(300, 2);
        if (key == QStringLiteral("ctrl+q")) {
            display.Key(QStringLiteral("ctrl+s"));
            const auto box = display.FindWindow(QStringLiteral("Ringtide"), 10000);
            ASSERT_TRUE(box) << "Ctrl+S gave no confirmation";
            EXPECT_EQ(display.MessageBoxText(*box).trimmed(), QStringLiteral("Image saved to ") + folder.filePath(QStringLiteral("Ringtide.bmp")));
            display.DismissMessageBox();
            ASSERT_TRUE(WindowGone(QStringLiteral("Ringtide"), 5000));
            EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Ringtide.bmp"))));
            // The focus goes back to the window, as after Save's box.
            display.Click(main.x() + 300, main.y() + 300);
        }
        display.Key(key);
        ASSERT_TRUE(app->WaitForExit(10000)) << key.toStdString() << " did not end the program";
        EXPECT_EQ(app->ExitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->ExitCode(), 0);
        EXPECT_EQ(Stored().value(QStringLiteral("Size")).toInt(), 300) << key.toStdString();
        EXPECT_EQ(Stored().value(QStringLiteral("Gamma")).toInt(), 2) << key.toStdString();
    }
}

// F1 opens the help beside the window and Esc closes it; text that is no
// size tints the size box until it is one again.
TEST_F(FirstUseEndToEnd, HelpByF1ClosedByEscAndTheSizeBoxMarked) {
    Start();
    ExpectPattern(256, 2);
    display.Key(QStringLiteral("F1"));
    const auto help = display.FindWindow(QStringLiteral("Ringtide Help"), 10000);
    ASSERT_TRUE(help) << "F1 showed no help";
    ASSERT_TRUE(display.WaitForFocus(*help, 5000));
    display.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WindowGone(QStringLiteral("Ringtide Help"), 5000)) << "Esc left the help open";

    // Inside the box, right of the text: its background.
    const auto boxBackground = [&] { return display.Screenshot().pixelColor(main.x() + 24 + 42, main.y() + 24 + 10); };
    const QColor normal = boxBackground();
    const auto waitForTint = [&](bool tinted) {
        QElapsedTimer clock;
        clock.start();
        do {
            const QColor c = boxBackground();
            if (tinted ? c.red() - c.green() > 40 : c == normal) return true;
        } while (clock.elapsed() < 10000);
        return false;
    };
    display.Click(main.x() + 24 + 20, main.y() + 24 + 10);
    display.Key(QStringLiteral("ctrl+a"));
    display.Type(QStringLiteral("3"));
    EXPECT_TRUE(waitForTint(true)) << "the size box is not marked for '3'";
    display.Type(QStringLiteral("2"));
    EXPECT_TRUE(waitForTint(false)) << "the size box is still marked for '32'";
    ExpectPattern(32, 2);
}

}  // namespace
}  // namespace ringtide::e2e
