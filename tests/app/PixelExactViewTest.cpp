// The image view shows the bitmap pixel for pixel at the display's scale factor (QT_SCALE_FACTOR).
#include "app/MainForm.h"
#include "pattern/RingPattern.h"
#include "platform/qt/Native.h"
#include "tests/support/FormProbe.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ringtide {
namespace {

// Compares grabbed window pixels with the bitmap's own bytes, to show that the view does not
// stretch or blend the pattern on scaled displays. The tests cover the main view, the full-screen
// view and a move between screens. After showing the form each one stops the delayed redraw and
// calls MakeImage directly, so that the bitmap is settled before it is read. The scale factor
// comes from the environment and holds for the whole process, so other factors need separate runs.
TEST(PixelExactView, DevicePixelsEqualTheBitmapBytes) {
    testing::TMessageBoxCapture boxes;
    TFormMain form(nullptr);
    form.Show();
    const qreal ratio = WidgetOf(form)->devicePixelRatioF();
    // Without the variable the display is expected to be unscaled. The match is an ASSERT because
    // all offsets below are multiplied by this ratio.
    const qreal expected = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    ASSERT_DOUBLE_EQ(ratio, expected) << "the scale factor did not take effect";
    // However large the window is in device pixels, its top-left corner is on the screen.
    const QRect area = WidgetOf(form)->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(WidgetOf(form)->frameGeometry().topLeft()))
        << "window at " << WidgetOf(form)->frameGeometry().x() << "," << WidgetOf(form)->frameGeometry().y();

    // At scale 2, size 64 covers a whole 32 layout units, but 37 and 255 come to 18.5 and 127.5,
    // where rounding could easily stretch the image.
    for (int size : {37, 64, 255}) {
        form.TimerMake->SetEnabled(false);
        form.UpDownSize->SetPosition(static_cast<std::int16_t>(size));
        // Setting the position starts the timer again, so it is stopped a second time before
        // drawing by hand.
        form.TimerMake->SetEnabled(false);
        form.MakeImage();
        // The grabbed image is in device pixels, so it is indexed with scaled offsets but with an
        // unscaled bitmap size.
        const QImage shown = WidgetOf(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The view sits at (120, 8) in layout units.
        const int left = static_cast<int>(std::lround(120 * ratio));
        const int top = static_cast<int>(std::lround(8 * ratio));
        TBitmap* bitmap = form.ImageOut->Picture().Bitmap();
        ASSERT_EQ(bitmap->Width(), size);
        ASSERT_GE(shown.width(), left + size);
        int wrong = 0;
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                const QRgb px = shown.pixel(left + c, top + r);
                // The byte is a palette index, and it can stand for the colour because the palette
                // maps each index to the same grey level.
                const int grey = bitmap->ScanLine(r)[c];
                if (qRed(px) != grey || qGreen(px) != grey || qBlue(px) != grey) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "size " << size << " at scale " << ratio;
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST(PixelExactView, FullScreenCoversTheScreenInDevicePixels) {
    testing::TMessageBoxCapture boxes;
    TFormMain form(nullptr);
    form.Show();
    form.TimerMake->SetEnabled(false);
    form.MakeImage();
    form.MenuItemFullScreenClick(nullptr);
    ASSERT_TRUE(form.FullScreenImage->Showing());
    QWidget* view = nullptr;
    // The full-screen view is a top-level window of its own, so it is found by its state, not
    // through the form.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isFullScreen()) view = w;
    ASSERT_NE(view, nullptr);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TBitmap* bitmap = form.FullScreenImage->Picture().Bitmap();
    // The whole screen, its size in layout units times the scale factor.
    const QScreen* screen = view->screen();
    // A screen 1280 units wide at scale 1.5 needs a bitmap 1920 pixels wide. A bitmap of 1280
    // would have to be stretched to fill it.
    EXPECT_EQ(bitmap->Width(), std::lround(screen->geometry().width() * screen->devicePixelRatio()));
    EXPECT_EQ(bitmap->Height(), std::lround(screen->geometry().height() * screen->devicePixelRatio()));
    ASSERT_GE(shown.width(), bitmap->Width());
    ASSERT_GE(shown.height(), bitmap->Height());
    int wrong = 0;
    for (int r = 0; r < bitmap->Height(); ++r)
        for (int c = 0; c < bitmap->Width(); ++c) {
            // The view starts at the screen's corner, so unlike in the main window no offset is
            // added.
            const QRgb px = shown.pixel(c, r);
            const int grey = bitmap->ScanLine(r)[c];
            if (qRed(px) != grey || qGreen(px) != grey || qBlue(px) != grey) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << bitmap->Width() << " x " << bitmap->Height() << " at scale " << view->devicePixelRatioF();
    form.FullScreenImage->Hide();
    EXPECT_TRUE(boxes.Boxes.empty());
}

// Run with two screens of different sizes side by side.
TEST(FullScreenScreens, RedrawsForTheScreenItIsMovedTo) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With exactly two screens, the one that does not hold the form is the target of the move.
    ASSERT_EQ(screens.size(), 2) << "needs the two-screen configuration";
    testing::TMessageBoxCapture boxes;
    TFormMain form(nullptr);
    form.Show();
    form.TimerMake->SetEnabled(false);
    form.MakeImage();
    const QScreen* first = WidgetOf(form)->screen();
    QScreen* other = screens[0] == first ? screens[1] : screens[0];
    form.MenuItemFullScreenClick(nullptr);
    ASSERT_TRUE(form.FullScreenImage->Showing());
    // This pointer is used again after the move, so the redraw has to resize the same bitmap
    // object and not replace it.
    TBitmap* bitmap = form.FullScreenImage->Picture().Bitmap();
    // Sizes here are compared without a scale factor, so the test is meant for screens at scale 1.
    EXPECT_EQ(bitmap->Width(), first->geometry().width());
    EXPECT_EQ(bitmap->Height(), first->geometry().height());

    QWidget* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isFullScreen()) view = w;
    ASSERT_NE(view, nullptr);
    view->setGeometry(other->geometry());
    // The redraw comes through the event loop and is recognised by the new width, so the two
    // screens must differ in width and not just in height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bitmap->Width() == other->geometry().width(); }, 5000));
    EXPECT_EQ(bitmap->Height(), other->geometry().height());
    const int w = bitmap->Width(), h = bitmap->Height();
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(w * h));
    // Builds the reference at the new screen's size with gamma item 2, the form's default choice,
    // which this test leaves alone.
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(2)),
                    [&](int r) { return expected.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr);
    int wrong = 0;
    // Adds 1 for each row that differs, so the result is a number of rows, not of pixels.
    for (int r = 0; r < h; ++r)
        wrong += std::memcmp(bitmap->ScanLine(r), expected.data() + static_cast<std::ptrdiff_t>(r) * w, static_cast<std::size_t>(w)) != 0;
    EXPECT_EQ(wrong, 0) << "rows differ from the " << w << " x " << h << " pattern";
    form.FullScreenImage->Hide();
    EXPECT_TRUE(boxes.Boxes.empty());
}

}  // namespace
}  // namespace ringtide
