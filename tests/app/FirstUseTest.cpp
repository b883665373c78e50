// What the main window offers a first-time user beyond its layout: keys, tooltips, the size box's mark, names, help.
#include "app/FirstUse.h"
#include "app/HelpForm.h"
#include "app/MainForm.h"
#include "platform/qt/Native.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ringtide {
namespace {

using testing::TFormProbe;
using testing::TMessageBoxCapture;

class FirstUse : public ::testing::Test {
protected:
    void SetUp() override {
        probe = std::make_unique<TFormProbe>(form);
        form.Show();
        // Window shortcuts reach the active window only.
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
    }
    void TearDown() override {
        if (form.FirstUse->FormHelp != nullptr) form.FirstUse->FormHelp->Close();
    }

    void WaitForDraws(int n) { ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == n; }, 5000)); }

    void TypeSize(const char* text) {
        QLineEdit* editor = LineEditOf(*form.EditSize);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
    }

    static std::string NameOf(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a != nullptr ? a->text(QAccessible::Name).toStdString() : "(no accessible interface)";
    }

    QWidget* HelpWindow() {
        return form.FirstUse->FormHelp != nullptr ? WidgetOf(*form.FirstUse->FormHelp) : nullptr;
    }
    bool HelpShowing() { return HelpWindow() != nullptr && HelpWindow()->isVisible(); }

    testing::TConfigFolders config;
    TMessageBoxCapture boxes;
    TFormMain form{nullptr};
    std::unique_ptr<TFormProbe> probe;
};

// Ctrl+S presses Save and Ctrl+Q or Ctrl+W press Close, wherever the focus
// is in the window; the buttons' own handlers run, so Save keeps its checks
// and Close its way of ending.
TEST_F(FirstUse, CtrlSPressesSaveAndCtrlQOrCtrlWPressClose) {
    WaitForDraws(1);
    int saves = 0;
    form.ButtonSave->OnClick = [&](TObject*) { ++saves; };
    int closes = 0;
    const TNotifyEvent close = form.ButtonClose->OnClick;
    form.ButtonClose->OnClick = [&](TObject* sender) {
        ++closes;
        close(sender);
    };
    QRadioButton* gamma = WidgetOf(*form.RadioGroupGamma)->findChildren<QRadioButton*>().at(2);
    const std::vector<QWidget*> focused{LineEditOf(*form.EditSize), gamma, WidgetOf(*form.ButtonClose), WidgetOf(*form.ImageOut)};
    for (QWidget* w : focused) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_EQ(saves, 4);
    EXPECT_EQ(closes, 0);

    for (Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
        form.EditSize->SetFocus();
        QTest::keyClick(LineEditOf(*form.EditSize), key, Qt::ControlModifier);
        EXPECT_FALSE(form.Visible()) << "Ctrl+" << char(key);
    }
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(saves, 4);
    // The size text, the draws and the timer are none of these keys' business.
    EXPECT_EQ(form.EditSize->Text(), "256");
    EXPECT_EQ(probe->Draws, 1);
}

TEST_F(FirstUse, TooltipsNameThePatternsMenuAndTheGammaToPick) {
    const std::string pattern = WidgetOf(*form.ImageOut)->toolTip().toStdString();
    EXPECT_EQ(pattern, "Right-click for Copy, Save As, Full screen (F11) and Analyze image (Ctrl+O)");
    // The keys it names are the menu's own.
    for (const TMenuItem* item : {form.MenuItemFullScreen, form.MenuItemAnalyze})
        EXPECT_NE(pattern.find("(" + ActionOf(*item)->shortcut().toString(QKeySequence::PortableText).toStdString() + ")"),
                  std::string::npos) << item->Caption();
    EXPECT_EQ(WidgetOf(*form.RadioGroupGamma)->toolTip().toStdString(), "Gamma of the display under test; 2.2 for sRGB");
    EXPECT_EQ(WidgetOf(*form.EditSize)->toolTip().toStdString(), "Size in pixels, 5 to 1024");
}

// Text the spinner cannot take marks the box and its tooltip says why, until
// the text is valid again; the timer still restarts and the draw keeps the
// size it had.
TEST_F(FirstUse, InvalidSizeTextIsMarkedUntilValidAgain) {
    WaitForDraws(1);
    QLineEdit* editor = LineEditOf(*form.EditSize);
    const QColor normal = editor->palette().color(QPalette::Base);
    struct Case {
        const char* text;
        const char* why;  // empty: valid
    };
    const std::vector<Case> cases{
        {"3", "\"3\" is not a whole number from 5 to 1024; the pattern stays 256 by 256 pixels"},
        {"1025", "\"1025\" is not a whole number"},
        {"12x", "\"12x\" is not a whole number"},
        {"2.5", "\"2.5\" is not a whole number"},
        {"-7", "\"-7\" is not a whole number"},
        {"", "No size: type a whole number from 5 to 1024"},
        {"5", ""},
        {"1024", ""},
        {"+64", ""},
    };
    for (const Case& c : cases) {
        TypeSize(c.text);
        const bool invalid = *c.why != '\0';
        EXPECT_EQ(form.EditSize->Marked(), invalid) << "'" << c.text << "'";
        const QColor base = editor->palette().color(QPalette::Base);
        if (invalid) {
            EXPECT_NE(base, normal) << "'" << c.text << "'";
            EXPECT_GT(base.red() - base.green(), 40) << "'" << c.text << "' is not tinted red";
            EXPECT_EQ(editor->toolTip().toStdString().rfind(c.why, 0), 0u) << editor->toolTip().toStdString();
        } else {
            EXPECT_EQ(base, normal) << "'" << c.text << "'";
            EXPECT_EQ(editor->toolTip().toStdString(), "Size in pixels, 5 to 1024");
        }
        EXPECT_TRUE(form.TimerMake->Enabled()) << "'" << c.text << "' did not restart the timer";
    }

    // Drawn while the text is invalid: the size stays, and so does the mark.
    TypeSize("3");
    WaitForDraws(2);
    EXPECT_EQ(probe->Size(), 256);
    EXPECT_TRUE(form.EditSize->Marked());
    // A step of the spinner writes a valid size, which clears it.
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(form.EditSize->Text(), "257");
    EXPECT_FALSE(form.EditSize->Marked());
    EXPECT_EQ(editor->palette().color(QPalette::Base), normal);
}

// In a dark desktop palette the mark is a dark red, so that the light text
// stays readable.
TEST(FirstUseDark, InvalidSizeMarkFollowsADarkPalette) {
    testing::TConfigFolders config;
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(53, 53, 53), QColor(25, 25, 25));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QColor base;
    {
        TFormMain form(nullptr);
        form.Show();
        form.EditSize->SetText("x");
        EXPECT_TRUE(form.EditSize->Marked());
        base = LineEditOf(*form.EditSize)->palette().color(QPalette::Base);
    }
    QApplication::setPalette(saved);
    EXPECT_LT(base.lightness(), 110) << base.name().toStdString();
    EXPECT_GT(base.red() - base.green(), 40) << base.name().toStdString();
}

TEST_F(FirstUse, EveryControlHasItsAccessibleName) {
    EXPECT_EQ(NameOf(WidgetOf(*form.EditSize)), "Size");
    EXPECT_EQ(NameOf(WidgetOf(*form.ButtonSave)), "Save");
    EXPECT_EQ(NameOf(WidgetOf(*form.ButtonClose)), "Close");
    EXPECT_EQ(NameOf(WidgetOf(*form.RadioGroupGamma)), "Gamma");
    std::vector<std::string> items;
    for (QRadioButton* b : WidgetOf(*form.RadioGroupGamma)->findChildren<QRadioButton*>()) items.push_back(NameOf(b));
    EXPECT_EQ(items, (std::vector<std::string>{"0.67", "1.0", "1.5", "2.2"}));
    std::vector<std::string> arrows;
    for (QToolButton* b : WidgetOf(*form.UpDownSize)->findChildren<QToolButton*>()) arrows.push_back(NameOf(b));
    EXPECT_EQ(arrows, (std::vector<std::string>{"Increase size", "Decrease size"}));

    // The label names the box it stands over.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(WidgetOf(*form.EditSize));
    ASSERT_NE(box, nullptr);
    const auto labels = box->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->object(), WidgetOf(*form.LabelSize));

    // The view says what it shows, after every draw.
    EXPECT_EQ(NameOf(WidgetOf(*form.ImageOut)), "Ring pattern, not drawn yet");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(*form.ImageOut))->role(), QAccessible::Graphic);
    WaitForDraws(1);
    EXPECT_EQ(NameOf(WidgetOf(*form.ImageOut)), "Ring pattern, 256 by 256 pixels, gamma 1.5");
    form.RadioGroupGamma->SetItemIndex(3);
    EXPECT_EQ(NameOf(WidgetOf(*form.ImageOut)), "Ring pattern, 256 by 256 pixels, gamma 2.2");
    TypeSize("97");
    WaitForDraws(3);
    EXPECT_EQ(NameOf(WidgetOf(*form.ImageOut)), "Ring pattern, 97 by 97 pixels, gamma 2.2");
}

// A screen reader checks a gamma button through its toggle action, with no
// click: the group follows and draws at once, as for a click.
TEST_F(FirstUse, ScreenReadersToggleOfAGammaButtonPicksIt) {
    WaitForDraws(1);
    QRadioButton* button = WidgetOf(*form.RadioGroupGamma)->findChildren<QRadioButton*>().at(3);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 3);
    EXPECT_EQ(probe->Draws, 2);
    EXPECT_EQ(NameOf(WidgetOf(*form.ImageOut)), "Ring pattern, 256 by 256 pixels, gamma 2.2");
}

// F1 and the menu's Help open one help window that leaves the main window
// usable; its text is plain and selectable, Esc closes it.
TEST_F(FirstUse, HelpOpensByF1AndTheMenuAndEscClosesIt) {
    EXPECT_FALSE(HelpShowing());
    // Before the first pattern too: help is no command on the pattern.
    EXPECT_TRUE(form.FirstUse->MenuItemHelp->Enabled());
    form.EditSize->SetFocus();
    QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_F1);
    ASSERT_TRUE(HelpShowing());
    EXPECT_TRUE(QTest::qWaitForWindowActive(HelpWindow())) << "the help window did not become the active one";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(HelpWindow()->windowTitle().toStdString(), "Ringtide Help");

    auto* text = HelpWindow()->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    const std::string help = text->toPlainText().toStdString();
    for (const char* part : {"zero at the centre", "half a cycle per pixel", "middle of each edge", "fade evenly to grey",
                             "Extra ring centres or moire", "aliasing", "lost contrast", "unequal scaling", "2.2 for most",
                             "sRGB", "Tab and Shift+Tab", "Menu key", "F11", "1 to 4", "Ctrl+C", "Ctrl+Shift+S", "Ctrl+S",
                             "Ctrl+Q", "Ringtide 1.0", "MIT licence"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_NE(help.find(config.User.toStdString() + "/Arlen K Voss/ringtide_tests.json"), std::string::npos)
        << "the help does not name the settings file";
    // Selectable by keyboard, as a whole.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->textCursor().selectedText().size(), text->toPlainText().size());
    // A picture of the pattern beside the text.
    EXPECT_EQ(form.FirstUse->FormHelp->ImagePattern->Picture().Width(), 128);

    // The main window goes on working meanwhile.
    WidgetOf(form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
    TypeSize("64");
    WaitForDraws(1);
    EXPECT_TRUE(HelpShowing());

    // Opening it again brings it to the front; Esc closes it.
    QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_F1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(HelpWindow()));
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(HelpShowing());

    // The menu's item opens the same window again.
    form.FirstUse->MenuItemHelp->Click();
    EXPECT_TRUE(HelpShowing());
    ASSERT_TRUE(QTest::qWaitForWindowActive(HelpWindow()));
    QTest::keyClick(HelpWindow()->findChild<QPlainTextEdit*>(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(HelpShowing());
    EXPECT_TRUE(form.Visible()) << "closing the help closed the main window";
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(FirstUse, MenuHoldsHelpAndAboutAfterItsCommands) {
    std::vector<std::string> captions;
    for (TMenuItem* item : form.PopupMenuImage->Items()) captions.push_back(item->Caption());
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(captions.end() - 3, captions.end()),
              (std::vector<std::string>{"-", "&Help", "A&bout Ringtide"}));

    form.FirstUse->MenuItemAbout->Click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Title, "About Ringtide");
    EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtApplication);
    EXPECT_EQ(boxes.Boxes[0].Text.rfind("Ringtide 1.0\n", 0), 0u) << boxes.Boxes[0].Text;
    EXPECT_NE(boxes.Boxes[0].Text.find("MIT licence"), std::string::npos) << boxes.Boxes[0].Text;
}

// The About box as shown: Ringtide's own icon, not the system's information sign.
TEST_F(FirstUse, AboutShowsTheProgramsIcon) {
    QPixmap drawn(64, 64);
    drawn.fill(QColor(12, 34, 56));
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(drawn));
    SetMessageBoxPresenter(nullptr);  // the real box, closed below once seen
    QImage shown;
    QString text;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000))
            return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        shown = box->iconPixmap().toImage();
        text = box->text();
        box->accept();
    });
    form.FirstUse->MenuItemAboutClick(nullptr);
    QApplication::setWindowIcon(saved);
    ASSERT_FALSE(shown.isNull()) << "no About box, or no icon in it";
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(12, 34, 56));
    EXPECT_EQ(text.toStdString().rfind("Ringtide 1.0\n", 0), 0u) << text.toStdString();
}

}  // namespace
}  // namespace ringtide
