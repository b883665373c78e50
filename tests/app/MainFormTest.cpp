// The main window: its layout, the debounced size input, the gamma choice and the error display.
#include "app/MainForm.h"
#include "pattern/RingPattern.h"
#include "imaging/BMPExtImage.h"
#include "platform/SysUtils.h"
#include "platform/qt/Native.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace ringtide {
namespace {

using testing::TFormProbe;
using testing::TMessageBoxCapture;

// Drives a real main window through Qt key, mouse and screen-grab calls and checks its layout,
// drawing and error boxes. The layout tests build the form without showing it. The MainFormRunning
// fixture shows it with a probe attached, which records the text changes, draws and picture
// changes that the tests count. A size change restarts a 1200 ms timer whose firing draws, while a
// gamma choice draws at once, so many tests wait for the first draw before they act. Tests that
// replace the tick source or simulate a lack of timers must undo it themselves, because that state
// is not part of the form.
struct ExpectedControl {
    const char* name;
    int left, top, width, height, tabOrder;
};

// Pins the designed layout as plain numbers, so an accidental change to the form's position, a
// control's bounds or a default shows up here. The form is not shown, so the values are those set
// during construction.
TEST(MainFormLayout, WindowAndComponentsAsLaidOut) {
    testing::TConfigFolders config;
    TFormMain form(nullptr);
    EXPECT_EQ(form.Name(), "FormMain");
    EXPECT_EQ(form.Left(), 192);
    EXPECT_EQ(form.Top(), 114);
    EXPECT_EQ(form.Width(), 658);
    EXPECT_EQ(form.Height(), 567);
    EXPECT_EQ(form.Caption(), "Ringtide - from Arlen Voss, Kestrow");
    EXPECT_EQ(form.Color(), clBtnFace);
    EXPECT_EQ(form.Font().Name, "MS Sans Serif");
    EXPECT_EQ(form.Font().Height, -11);
    EXPECT_EQ(form.Font().Color, clWindowText);
    EXPECT_EQ(form.Position(), TPosition::poScreenCenter);
    EXPECT_FALSE(form.Scaled());
    EXPECT_TRUE(form.AutoScroll());

    // Creation order, bounds and tab order (-1: not a tab stop).
    const std::vector<ExpectedControl> controls{
        {"ImageOut", 120, 8, 512, 512, -1},  {"LabelSize", 24, 8, 20, 13, -1},  {"ButtonClose", 16, 240, 81, 25, 4},
        {"ButtonSave", 16, 192, 81, 25, 3},  {"UpDownSize", 73, 24, 17, 21, 1}, {"EditSize", 24, 24, 49, 21, 0},
        {"RadioGroupGamma", 8, 64, 97, 105, 2},
    };
    // Eight components are the seven controls in the table plus the timer. This must be an ASSERT
    // because the loop indexes the components by position.
    ASSERT_EQ(form.ComponentCount(), 8);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& e = controls[i];
        // The cast also checks the creation order: a component that is not a control at one of the
        // first seven places gives null and ends the test.
        auto* c = dynamic_cast<TControl*>(form.Components(static_cast<int>(i)));
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->Name(), e.name);
        EXPECT_EQ(c->Left(), e.left) << e.name;
        EXPECT_EQ(c->Top(), e.top) << e.name;
        EXPECT_EQ(c->Width(), e.width) << e.name;
        EXPECT_EQ(c->Height(), e.height) << e.name;
        EXPECT_EQ(c->TabOrder(), e.tabOrder) << e.name;
        EXPECT_EQ(c->Parent(), &form) << e.name;
    }
    // The timer comes last and is checked apart from the table, which holds bounds, tab order and
    // parent for controls.
    EXPECT_EQ(form.Components(7)->Name(), "TimerMake");

    EXPECT_TRUE(form.ImageOut->AutoSize());
    EXPECT_EQ(form.LabelSize->Caption(), "Size");
    EXPECT_EQ(form.ButtonClose->Caption(), "Close");
    EXPECT_EQ(form.ButtonSave->Caption(), "Save");
    EXPECT_EQ(form.UpDownSize->Associate(), form.EditSize);
    EXPECT_EQ(form.UpDownSize->Min(), 5);
    EXPECT_EQ(form.UpDownSize->Max(), 1024);
    EXPECT_EQ(form.UpDownSize->Position(), 256);
    EXPECT_FALSE(form.UpDownSize->Thousands());
    EXPECT_FALSE(form.UpDownSize->Wrap());
    EXPECT_TRUE(form.UpDownSize->ArrowKeys());
    EXPECT_EQ(form.UpDownSize->Increment(), 1);
    EXPECT_EQ(form.UpDownSize->Orientation(), TUDOrientation::udVertical);
    EXPECT_EQ(form.UpDownSize->AlignButton(), TUDAlignButton::udRight);
    EXPECT_EQ(form.EditSize->Text(), "256");
    EXPECT_EQ(form.EditSize->Hint(), "Size in pixels, 5 to 1024");
    EXPECT_EQ(form.UpDownSize->Hint(), "Size in pixels, 5 to 1024");
    EXPECT_EQ(form.RadioGroupGamma->Caption(), " Gamma ");
    EXPECT_EQ(form.RadioGroupGamma->Items(), (std::vector<std::string>{"0.67", "1.0", "1.5", "2.2"}));
    EXPECT_EQ(form.RadioGroupGamma->Columns(), 1);
    // Item 2 is "1.5", which is why the drawing tests below build their expected pixels with
    // MakeGammaTable(1.5f).
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 2);
    // The timer is off until the form is shown; ShowingWritesThePositionAndDrawsAfterTheDelay
    // covers the moment it starts.
    EXPECT_FALSE(form.TimerMake->Enabled());
    EXPECT_EQ(form.TimerMake->Interval(), 1200);

    // Handlers assigned by the layout.
    EXPECT_TRUE(form.EditSize->OnChange);
    EXPECT_TRUE(form.RadioGroupGamma->OnClick);
    EXPECT_TRUE(form.ButtonClose->OnClick);
    EXPECT_TRUE(form.ButtonSave->OnClick);
    EXPECT_TRUE(form.TimerMake->OnTimer);
}

TEST(MainFormLayout, FormCreateGivesAnEmptyGreyEightBitBitmap) {
    testing::TConfigFolders config;
    TFormMain form(nullptr);
    auto* bitmap = dynamic_cast<TExtBitmap*>(form.ImageOut->Picture().Graphic());
    ASSERT_NE(bitmap, nullptr);
    // Empty but already 8-bit with a palette: the format is fixed before there are any pixels.
    // SaveBeforeTheFirstDrawDoesNothing exercises this same state.
    EXPECT_TRUE(bitmap->Empty());
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_NE(bitmap->Palette(), nullptr);
    const auto entries = bitmap->Palette()->Entries();
    ASSERT_EQ(entries.size(), 256u);
    // Entry i must have level i, so a pixel byte can be read directly as its grey level. Byte 200,
    // for example, shows as grey 200.
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(entries[i].peRed, i);
}

// Shows a fresh form for each test. Members are destroyed in reverse order: the probe goes before
// the form it watches, and the message box capture outlives the form, so it is still there while
// the form is torn down.
class MainFormRunning : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe has to be attached before Show, because showing the window already writes
        // "256" into the edit box and the tests count that change.
        probe = std::make_unique<TFormProbe>(form);
        form.Show();
    }

    // Selects the size text and types over it, key by key.
    void TypeSize(const char* text) {
        // Keys go to the inner line edit, as a user's would. Delete on the selected text is a
        // change of its own, so typing "64" gives three changes: "", "6" and "64".
        QLineEdit* editor = LineEditOf(*form.EditSize);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
    }

    // Must be called before a test changes anything, since it waits for a count of exactly 1. The
    // 5 s limit leaves room above the 1.2 s delay. A failed ASSERT in a helper returns from the
    // helper alone, so the test body still runs on.
    void WaitForFirstDraw() { ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 1; }, 5000)); }

    // The index is the item index, which relies on the radio buttons being created in item order:
    // 0 is "0.67" and 3 is "2.2".
    QRadioButton* GammaButton(int index) {
        return WidgetOf(*form.RadioGroupGamma)->findChildren<QRadioButton*>().at(index);
    }

    // Each test starts with nothing stored; declared first, so the window
    // stores its settings here before the folders go.
    testing::TConfigFolders config;
    TMessageBoxCapture boxes;
    TFormMain form{nullptr};
    std::unique_ptr<TFormProbe> probe;
};

TEST_F(MainFormRunning, ShowingWritesThePositionAndDrawsAfterTheDelay) {
    // The spinner's window writes its position into the edit box: one change.
    EXPECT_EQ(probe->Texts, std::vector<std::string>{"256"});
    EXPECT_TRUE(form.TimerMake->Enabled());
    // No draw may happen inside Show itself; the first one comes from the timer.
    EXPECT_EQ(probe->Draws, 0);
    WaitForFirstDraw();
    // The timer never fires early; on a busy machine it may fire late.
    EXPECT_GE(probe->DrawAfterChange.at(0), 1190) << "drawn before the 1200 ms delay";
    EXPECT_EQ(probe->Size(), 256);
    EXPECT_FALSE(form.TimerMake->Enabled());
    EXPECT_EQ(form.ImageOut->Width(), 256);
    EXPECT_EQ(form.ImageOut->Height(), 256);
    EXPECT_EQ(form.ImageOut->Left(), 120);
    EXPECT_EQ(form.ImageOut->Top(), 8);

    // The drawn pixels are the pattern at size 256, gamma 1.5.
    std::vector<std::uint8_t> expected(256 * 256);
    // Computes the reference with the same drawing function but into a plain buffer. The callback
    // gives the start of row r, so row 2 begins at byte 512.
    DrawRingPattern(RingGeometry(256, 256), MakeGammaTable(1.5f), [&](int r) { return expected.data() + r * 256; }, nullptr);
    // Rows are compared one by one through ScanLine, so the check does not depend on how the
    // bitmap orders or pads its rows in memory.
    auto* bitmap = form.ImageOut->Picture().Bitmap();
    for (int r = 0; r < 256; ++r)
        ASSERT_EQ(std::memcmp(bitmap->ScanLine(r), expected.data() + r * 256, 256), 0) << "row " << r;
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(MainFormRunning, TypingOneThousandDrawsOnceAfterTheLastKey) {
    WaitForFirstDraw();
    TypeSize("1000");
    // The first "256" is from showing the window and the "" from the Delete key; each digit then
    // adds one entry. All five new changes together must lead to a single draw.
    EXPECT_EQ(probe->Texts, (std::vector<std::string>{"256", "", "1", "10", "100", "1000"}));
    ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 2; }, 5000));
    EXPECT_GE(probe->DrawAfterChange.at(1), 1190) << "not 1.2 s after the last key";
    EXPECT_EQ(probe->Size(), 1000);
    // Waits longer than the 1200 ms interval, so a timer left running would produce a third draw
    // before the count is checked.
    QTest::qWait(1500);
    EXPECT_EQ(probe->Draws, 2) << "the timer fires once per burst of changes";
    // The view grew past the client area: scroll bars.
    EXPECT_EQ(form.ImageOut->Width(), 1000);
    // The view starts at (120, 8), so it reaches to 1120 across and 1008 down, beyond the 658 by
    // 567 window.
    EXPECT_TRUE(form.HorzScrollBarVisible());
    EXPECT_TRUE(form.VertScrollBarVisible());
}

TEST_F(MainFormRunning, OutOfRangeTextRestartsTheTimerAndKeepsTheSize) {
    WaitForFirstDraw();
    // 3 is below the minimum of 5. The change still leads to a draw, but with the last valid size,
    // and the text stays as typed instead of being corrected.
    TypeSize("3");
    EXPECT_TRUE(form.TimerMake->Enabled());
    ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 2; }, 5000));
    EXPECT_EQ(probe->Size(), 256);
    EXPECT_EQ(form.EditSize->Text(), "3");
}

TEST_F(MainFormRunning, GammaClickDrawsAtOnceAndTheTimerStillFires) {
    WaitForFirstDraw();
    TypeSize("64");
    // The click comes while the timer started by typing "64" is still running. The draw is counted
    // without waiting, so it must happen inside the click handler.
    QTest::mouseClick(GammaButton(3), Qt::LeftButton);
    EXPECT_EQ(probe->Draws, 2) << "a gamma click draws at once";
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 3);
    // The immediate draw already uses the typed size. The pending timer is not cancelled by it, so
    // a third draw follows.
    EXPECT_EQ(probe->Size(), 64);
    EXPECT_TRUE(form.TimerMake->Enabled());
    ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 3; }, 5000));

    // Clicking the selected item draws nothing.
    QTest::mouseClick(GammaButton(3), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(probe->Draws, 3);
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 3);
}

// Follows one position through keys, arrow buttons and typed text: 256 to 257, down twice to 255,
// and so on. Each step starts from the value the step before left behind.
TEST_F(MainFormRunning, SpinnerStepsAndKeysWriteTheText) {
    WaitForFirstDraw();
    QLineEdit* editor = LineEditOf(*form.EditSize);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(form.EditSize->Text(), "257");
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(form.EditSize->Text(), "255");
    // The arrow buttons step as the keys do.
    for (QToolButton* button : WidgetOf(*form.UpDownSize)->findChildren<QToolButton*>())
        QTest::mouseClick(button, Qt::LeftButton);  // one up, one down
    EXPECT_EQ(form.EditSize->Text(), "255");
    const auto arrows = WidgetOf(*form.UpDownSize)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // Picks the up button by its arrow, so the order in which Qt returns the children does not
    // matter.
    QTest::mouseClick(arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1], Qt::LeftButton);
    EXPECT_EQ(form.EditSize->Text(), "256");
    TypeSize("1024");
    QTest::keyClick(editor, Qt::Key_Up);  // at Max: nothing moves, nothing is written
    EXPECT_EQ(form.EditSize->Text(), "1024");
    EXPECT_EQ(probe->Texts.back(), "1024");
    // Text that is no number leaves the position at 1024, so the Down key gives 1023 and
    // overwrites the letters.
    TypeSize("xyz");
    QTest::keyClick(editor, Qt::Key_Down);  // from the last valid position
    EXPECT_EQ(form.EditSize->Text(), "1023");
}

TEST_F(MainFormRunning, SaveBeforeTheFirstDrawDoesNothing) {
    const std::string path = ExecutableFolder() + "Ringtide.bmp";
    // A file left by an earlier run would make the last check fail, so it is removed first.
    QFile::remove(QString::fromStdString(path));
    // The click follows Show directly, well inside the 1200 ms delay, so the bitmap is still
    // empty. Save must then neither write a file nor show an error.
    QTest::mouseClick(static_cast<QPushButton*>(WidgetOf(*form.ButtonSave)), Qt::LeftButton);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(MainFormRunning, CloseButtonClosesTheWindow) {
    ASSERT_TRUE(form.Visible());
    QTest::mouseClick(static_cast<QPushButton*>(WidgetOf(*form.ButtonClose)), Qt::LeftButton);
    EXPECT_FALSE(form.Visible());
}

TEST_F(MainFormRunning, NoTimerLeftIsReportedAndTheNextChangeRecovers) {
    WaitForFirstDraw();
    // Covers just the typing, so each restart of the timer fails during it. The switch is static
    // and must be turned off again here, or later tests would have no timers.
    TTimer::SimulateNoTimers(true);
    TypeSize("7");
    TTimer::SimulateNoTimers(false);
    ASSERT_FALSE(boxes.Boxes.empty());
    // Typing "7" makes two changes, the Delete and the digit, and so there may be more than one
    // box. The test looks at the first and does not fix the number.
    EXPECT_EQ(boxes.Boxes.front().Text, "Not enough timers available.");
    EXPECT_EQ(boxes.Boxes.front().Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes.Boxes.front().Title, Application->Title());
    QTest::qWait(1500);
    EXPECT_EQ(probe->Draws, 1) << "no redraw without a running timer";
    // The failed timer did not lose the typed value: Up steps from 7 to 8, and this change starts
    // the timer normally.
    QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_Up);
    ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 2; }, 5000));
    EXPECT_EQ(probe->Size(), 8);
}

TEST_F(MainFormRunning, ProgressRepaintsOnlyWhenTheDrawTakesLong) {
    WaitForFirstDraw();
    TypeSize("100");
    // Typing started the timer. It is stopped so that a timed draw cannot add picture changes to
    // the counts below.
    form.TimerMake->SetEnabled(false);
    form.MakeImage();  // from here on each draw keeps the size

    // A fast clock: every reading is 100 ms after the one before, so after
    // every third row pair more than 250 ms have passed. Start near the
    // wrap of the 32-bit count.
    std::uint32_t now = 0xFFFFFF00u;
    // The first reading is taken before the busy cursor is set; every later
    // one comes while the rows are drawn.
    bool busyWhileDrawing = true;
    int readings = 0;
    SetTickCountSource([&] {
        // Combining with the earlier result means that one reading without the busy cursor is
        // enough to fail the check at the end.
        if (readings++ > 0) busyWhileDrawing = busyWhileDrawing && Screen->Cursor() == crHourGlass;
        return now += 100;
    });
    const int before = probe->PictureChanges;
    form.MakeImage();
    const int slow = probe->PictureChanges - before;
    // A still clock: no progress repaint at all.
    SetTickCountSource([] { return 5u; });
    form.MakeImage();
    const int still = probe->PictureChanges - before - slow;
    // The tick source is shared by the whole program, so a clock left still would carry over into
    // later tests.
    SetTickCountSource(nullptr);

    // 50 row pairs and three readings per repaint: about 16 repaints, plus the
    // two re-dimensioning notifications (height 0, height 100) and the final
    // one of every draw.
    EXPECT_GE(slow, 3 + 12);
    EXPECT_EQ(still, 3);
    EXPECT_TRUE(busyWhileDrawing) << "the busy cursor was not shown while drawing";
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(MainFormRunning, ViewShowsTheWholePatternWhenOnlyTheFirstRowPairRepainted) {
    WaitForFirstDraw();
    form.UpDownSize->SetPosition(120);
    // SetPosition changes the text and so starts the timer; it has to be stopped after the call,
    // not before.
    form.TimerMake->SetEnabled(false);
    // A draw whose first row pair ends 1 s after it started, and no later one
    // takes long: one progress repaint, right after the middle rows.
    int readings = 0;
    // The first reading is 0 and all later ones are 1000. The first check sees 1000 ms pass and
    // repaints; after that the difference is 0, so the final repaint alone must bring the
    // remaining rows to the screen.
    SetTickCountSource([&] { return readings++ == 0 ? 0u : 1000u; });
    form.MakeImage();
    // The lambda refers to the local readings, so it must be removed before the test returns.
    SetTickCountSource(nullptr);
    QTest::qWait(50);

    // What the window system was given, not a fresh rendering of the widget.
    QWidget* window = WidgetOf(form);
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Finds where the view lies within the window, so the comparison does not depend on the layout
    // numbers.
    const QPoint at = WidgetOf(*form.ImageOut)->mapTo(window, QPoint(0, 0));
    std::vector<std::uint8_t> expected(120 * 120);
    DrawRingPattern(RingGeometry(120, 120), MakeGammaTable(1.5f), [&](int r) { return expected.data() + r * 120; }, nullptr);
    // Guards the pixel loop below, which would otherwise read outside the grabbed image.
    ASSERT_GE(shown.width(), at.x() + 120);
    ASSERT_GE(shown.height(), at.y() + 120);
    int wrongRows = 0;
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 120; ++c) {
            const int v = expected[static_cast<std::size_t>(r * 120 + c)];
            // RGB32 pixels and qRgb both carry full alpha, so whole values can be compared. The
            // break counts a row once, however many of its pixels differ.
            if (shown.pixel(at.x() + c, at.y() + r) != qRgb(v, v, v)) {
                ++wrongRows;
                break;
            }
        }
    EXPECT_EQ(wrongRows, 0) << "the view shows an unfinished pattern";
}

TEST_F(MainFormRunning, FocusStartsInTheSizeBoxAndTabGoesRoundInLayoutOrder) {
    // Qt reports no focus widget for a window that is not active, so the focus checks have to wait
    // for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
    QLineEdit* editor = LineEditOf(*form.EditSize);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("256")) << "typing should replace the size";

    QWidget* save = WidgetOf(*form.ButtonSave);
    QWidget* close = WidgetOf(*form.ButtonClose);
    // The spinner has tab order 1 but is skipped, and the gamma group is a single stop at its
    // selected item. The list runs one step past a full round to prove that Tab wraps.
    const std::vector<QWidget*> forward{GammaButton(2), save, close, editor, GammaButton(2)};
    for (std::size_t i = 0; i < forward.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), forward[i]) << "Tab " << i + 1;
    }
    const std::vector<QWidget*> backward{editor, close, save, GammaButton(2)};
    for (std::size_t i = 0; i < backward.size(); ++i) {
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier. The walk starts at the
        // gamma item where the forward walk ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), backward[i]) << "Shift+Tab " << i + 1;
    }

    // With no item selected the group's stop is its first item.
    form.RadioGroupGamma->SetItemIndex(-1);
    form.EditSize->SetFocus();
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), GammaButton(0));
}

TEST_F(MainFormRunning, ArrowKeysInTheGammaGroupSelectAndDrawAtOnce) {
    WaitForFirstDraw();
    form.RadioGroupGamma->SetFocus();
    ASSERT_EQ(QApplication::focusWidget(), GammaButton(2));
    // Down and Right step on, Up and Left back, round the ends; each draws.
    const std::vector<std::pair<Qt::Key, int>> steps{
        {Qt::Key_Down, 3}, {Qt::Key_Down, 0}, {Qt::Key_Right, 1}, {Qt::Key_Up, 0}, {Qt::Key_Left, 3}};
    // Counting from here and raising by one per key checks both that each step draws and that it
    // draws once, without any wait.
    int draws = probe->Draws;
    for (const auto& [key, index] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), index);
        EXPECT_EQ(QApplication::focusWidget(), GammaButton(index));
        EXPECT_EQ(probe->Draws, ++draws) << "no draw for item " << index;
    }
}

TEST_F(MainFormRunning, EnterReturnAndSpacePressAFocusedButton) {
    int clicks = 0;
    // Replaces the save handler, so the keys are counted and no file is written.
    form.ButtonSave->OnClick = [&](TObject*) { ++clicks; };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        form.ButtonSave->SetFocus();
        const int before = clicks;
        // Key_Enter is the keypad's key and Key_Return the main one; the modifier makes the event
        // match a real keypad press.
        QTest::keyClick(WidgetOf(*form.ButtonSave), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(clicks, before + 1) << "key " << key;
    }
    form.ButtonClose->SetFocus();
    QTest::keyClick(WidgetOf(*form.ButtonClose), Qt::Key_Return);
    EXPECT_FALSE(form.Visible());
}

TEST(ErrorDisplay, FullStopOnlyAfterCharactersThatSortAfterIt) {
    // The rule looks at the last byte: '.' is 0x2E, so '/' (0x2F), digits and letters get a full
    // stop, while '!', ')' and '-' lie below it and do not. The accented letter ends in byte 0xA9,
    // which must be compared as unsigned; as a negative char it would sort before '.'. Empty text
    // stays empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Cannot create file /tmp/x.bmp", "Cannot create file /tmp/x.bmp."},
        {"Ends with a full stop.", "Ends with a full stop."},
        {"Path/", "Path/."},  // '/' sorts after '.'
        {"Careful!", "Careful!"},
        {"(see above)", "(see above)"},
        {"dash -", "dash -"},
        {"", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9."},
        {"12", "12."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(TApplication::ErrorText(message), shown) << message;
}

TEST(ErrorDisplay, EventHandlerFailureShowsAnErrorBoxAndCarriesOn) {
    TMessageBoxCapture boxes;
    bool after = false;
    // Dispatch must keep the exception from leaving the handler: a library error and a standard
    // one each give one box, and the third call shows that later handlers still run.
    Dispatch([] { throw EFCreateError(Format("Cannot create file %s", "/nowhere/Ringtide.bmp")); });
    Dispatch([] { throw std::runtime_error("plain failure"); });
    Dispatch([&] { after = true; });
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Cannot create file /nowhere/Ringtide.bmp.");
    EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes.Boxes[0].Title, Application->Title());
    EXPECT_EQ(boxes.Boxes[1].Text, "plain failure.");
    EXPECT_TRUE(after);
}

TEST(ErrorDisplay, TitleIsTheExecutableNameWithoutExtension) {
    // The expected text is the name of the test program, so renaming that target means changing
    // this line too.
    EXPECT_EQ(Application->Title(), "ringtide_tests");
}

}  // namespace
}  // namespace ringtide
