// The help window on a 1920 x 1080 screen at the display scale factor the test runs at: all of its text reachable, its headings set apart.
#include "app/HelpForm.h"
#include "platform/qt/Native.h"
#include "tests/support/ConfigFolders.h"

#include <QApplication>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ringtide {
namespace {

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        help.Show();
        window = WidgetOf(help);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        text = window->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
    }

    testing::TConfigFolders config;
    TFormHelp help{nullptr};
    QWidget* window = nullptr;
    QPlainTextEdit* text = nullptr;
};

// The window within the work area, the text box within its client area, and
// the text's last line shown whole once the box is scrolled to its end: as
// opened, and with less room, as a window manager's frame or a small screen
// leaves it.
TEST_F(HelpWindow, WholeTextReachable) {
    const QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->availableGeometry().contains(window->frameGeometry()))
        << "window " << window->frameGeometry().width() << " x " << window->frameGeometry().height();
    for (const QSize client : {window->size(), QSize(640, 440), QSize(480, 300)}) {
        SCOPED_TRACE(std::to_string(client.width()) + " x " + std::to_string(client.height()));
        help.SetClientSize(client.width(), client.height());
        // The box follows the client area, and its text wraps anew at the
        // box's width before it is scrolled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == client && text->width() == client.width() - 164; }, 5000));
        QCoreApplication::processEvents();
        const QRect box(text->mapTo(window, QPoint(0, 0)), text->size());
        EXPECT_TRUE(window->rect().contains(box)) << "text box at " << box.top() << ", " << box.height()
                                                  << " high, in a client area " << window->height() << " high";
        const QTextBlock last = text->document()->lastBlock();
        ASSERT_TRUE(last.isValid());
        EXPECT_EQ(last.text().toStdString().rfind("Free software under the MIT licence", 0), 0U) << last.text().toStdString();
        // Where the last line's first and last characters are drawn, in the box's view.
        const auto lastLineShown = [&] {
            QTextCursor at(last);
            const QRect first = text->cursorRect(at);
            at.movePosition(QTextCursor::End);
            const QRect end = text->cursorRect(at);
            return first.top() >= 0 && end.bottom() <= text->viewport()->height();
        };
        // The box scrolled to its end by the keyboard, Ctrl+End ...
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(lastLineShown()) << "Ctrl+End leaves the last line cut off";
        // ... and by the scroll bar, dragged to its end until it grows no
        // more: the range counts the lines of what has been laid out, and
        // lines wrapped at another width are laid out as they come into view.
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        QScrollBar* bar = text->verticalScrollBar();
        for (int drags = 0; drags < 20 && bar->value() != bar->maximum(); ++drags) bar->setValue(bar->maximum());
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(lastLineShown()) << "the scroll bar's end leaves the last line cut off";
    }
}

// The section headings, and only they, are bold and larger than the text.
TEST_F(HelpWindow, HeadingsLookLikeHeadings) {
    const std::vector<std::string> headings = TFormHelp::Headings();
    int found = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty()) continue;
        const bool heading = std::find(headings.begin(), headings.end(), block.text().toStdString()) != headings.end();
        found += heading ? 1 : 0;
        QTextCursor inside(block);
        inside.movePosition(QTextCursor::Right);
        const QFont font = inside.charFormat().font();
        EXPECT_EQ(font.bold(), heading) << block.text().toStdString();
        const QFont plain = text->font();
        if (heading) {
            EXPECT_GT(QFontInfo(font).pixelSize(), QFontInfo(plain).pixelSize()) << block.text().toStdString();
        }
    }
    EXPECT_EQ(found, static_cast<int>(headings.size()));
}

}  // namespace
}  // namespace ringtide
