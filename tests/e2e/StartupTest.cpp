// The real binary on a virtual display: window, first pattern, Close; and no display at all.
#include "tests/e2e/Desktop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ringtide::e2e {
namespace {

TEST(EndToEnd, FirstPatternIsExactAndCloseEndsTheProgram) {
    TVirtualDisplay display;
    QTemporaryDir config;
    QProcessEnvironment env = ConfigEnvironment(config);
    TRingtide app(display, RingtideExecutable(), env);

    const auto window = display.FindWindow(MainCaption, 15000);
    ASSERT_TRUE(window) << "no window titled " << MainCaption.toStdString();
    QElapsedTimer sinceShown;
    sinceShown.start();
    const QRect g = display.Geometry(*window);
    EXPECT_EQ(g.size(), QSize(658, 567));
    // Centred on the 1280 x 1024 screen.
    EXPECT_EQ(g.topLeft(), QPoint((1280 - 658) / 2, (1024 - 567) / 2));

    // The delay before the first draw is measured by the widget tests: seen
    // from here, the window may have shown well before it was found.
    std::string failure;
    ASSERT_GE(WaitForPattern(display, g, 256, 2, 20000, &failure), 0) << failure;
    EXPECT_LE(sinceShown.elapsed(), 8000);

    display.Click(g.x() + 16 + 40, g.y() + 240 + 12);
    ASSERT_TRUE(app.WaitForExit(10000)) << "Close did not end the program";
    EXPECT_EQ(app.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.ExitCode(), 0);
}

TEST(EndToEnd, WithoutADisplayOneSentenceAndExitStatusOne) {
    struct Case {
        const char* display;  // null: DISPLAY unset
        const char* says;
    };
    const Case cases[] = {{nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"}, {":4242", "\":4242\" (DISPLAY) cannot be opened"}};
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        if (c.display != nullptr) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QTemporaryDir config;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(RingtideExecutable(), {});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(p.exitCode(), 1);
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ringtide cannot start: "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.says))) << lines[0].toStdString();
    }
}

}  // namespace
}  // namespace ringtide::e2e
