// The icon as rendered for the desktop at its small sizes: rings that stay rings, on a light tile inside a dark frame.
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Grey level of a pixel over a white ground.
int GreyOver(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return static_cast<int>(c.lightness() * c.alphaF() + 255 * (1 - c.alphaF()));
}

// At 16 to 48 pixels each size is drawn for itself: from the centre out to
// the frame a disc and a few rings (the large icon's fine rings would turn
// into a checkerboard of moire), the tile light just inside the frame, and
// the frame dark.
TEST(Icon, SmallSizesKeepRingsTileAndFrame) {
    for (const int size : {16, 24, 32, 48}) {
        SCOPED_TRACE(std::to_string(size));
        const QString file = QStringLiteral(RINGTIDE_ICONS_DIR "/%1x%1/apps/" RINGTIDE_APP_ID ".png").arg(size);
        const QImage icon(file);
        ASSERT_FALSE(icon.isNull()) << file.toStdString();
        ASSERT_EQ(icon.width(), size);
        const int y = size / 2;
        // Runs of dark and light along the middle row, from the centre to the frame.
        std::vector<int> runs;
        bool dark = GreyOver(icon, size / 2, y) < 128;
        int length = 0;
        for (int x = size / 2; x < size - 1; ++x) {
            const bool d = GreyOver(icon, x, y) < 128;
            if (d == dark) {
                ++length;
            } else {
                runs.push_back(length);
                dark = d;
                length = 1;
            }
        }
        runs.push_back(length);
        // The centre's disc and a few rings around it: the large icon's many
        // fine rings at this size would be a dozen runs of a pixel or two.
        const std::size_t darkRuns = (runs.size() + 1) / 2;
        EXPECT_GE(darkRuns, 2u) << "no rings";
        EXPECT_LE(darkRuns, 4u) << "too many rings for the size";
        EXPECT_GT(GreyOver(icon, size - 2, size / 2 - 1) + GreyOver(icon, size - 2, 2 * size / 5), 2 * 160)
            << "no light tile inside the frame";
        EXPECT_LT(GreyOver(icon, size - 1, y), 128) << "no frame";
    }
}

}  // namespace
