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

    const auto expected = ExpectedPattern(256, 2);
    bool blankSeen = false;
    qint64 drawnAfter = -1;
    std::vector<std::uint8_t> area;
    while (sinceShown.elapsed() < 10000) {
        const qint64 before = sinceShown.elapsed();
        area = GreyArea(display.Screenshot(), g.x() + 120, g.y() + 8, 256, 256);
        if (area == expected) {
            drawnAfter = before;
            break;
        }
        if (sinceShown.elapsed() < 900) blankSeen = true;
    }
    ASSERT_EQ(area, expected) << "the image area is not the 256 x 256 pattern at gamma 1.5";
    EXPECT_TRUE(blankSeen) << "the pattern was there at once, not after the delay";
    EXPECT_GE(drawnAfter, 700);
    EXPECT_LE(drawnAfter, 4000);

    display.Click(g.x() + 16 + 40, g.y() + 240 + 12);
    ASSERT_TRUE(app.WaitForExit(10000)) << "Close did not end the program";
    EXPECT_EQ(app.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.ExitCode(), 0);
}

}  // namespace
}  // namespace ringtide::e2e
