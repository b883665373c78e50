// The real binary on a virtual display: window, first pattern 1.2 s after showing, Close.
#include "tests/e2e/Desktop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ringtide::e2e {
namespace {

TEST(EndToEnd, FirstPatternIsExactAndCloseEndsTheProgram) {
    TVirtualDisplay display;
    QTemporaryDir config;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.filePath(QStringLiteral("user")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), config.filePath(QStringLiteral("machine")));
    TRingtide app(display, RingtideExecutable(), env);

    const auto window = display.FindWindow(MainCaption, 15000);
    ASSERT_TRUE(window) << "no window titled " << MainCaption.toStdString();
    QElapsedTimer sinceShown;
    sinceShown.start();
    const QRect g = display.Geometry(*window);
    EXPECT_EQ(g.size(), QSize(658, 567));
    // Centred on the 1280 x 1024 screen.
    EXPECT_EQ(g.topLeft(), QPoint((1280 - 658) / 2, (1024 - 567) / 2));

    // Not drawn at once: screenshots taken in the first 0.6 s show no pattern;
    // it comes about 1.2 s after the window showed.
    const auto expected = ExpectedPattern(256, 2);
    int earlyShots = 0;
    while (sinceShown.elapsed() < 600) {
        EXPECT_NE(GreyArea(display.Screenshot(), g.x() + 120, g.y() + 8, 256, 256), expected) << "drawn at once";
        ++earlyShots;
    }
    EXPECT_GT(earlyShots, 0);
    std::string failure;
    ASSERT_GE(WaitForPattern(display, g, 256, 2, 20000, &failure), 0) << failure;
    EXPECT_LE(sinceShown.elapsed(), 8000);

    display.Click(g.x() + 16 + 40, g.y() + 240 + 12);
    ASSERT_TRUE(app.WaitForExit(10000)) << "Close did not end the program";
    EXPECT_EQ(app.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.ExitCode(), 0);
}

}  // namespace
}  // namespace ringtide::e2e
