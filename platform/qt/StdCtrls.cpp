// Label, push button, edit box and text box on Qt widgets.
#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/qt/Native.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFontDatabase>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace ringtide {

namespace {

// Puts a label, a button, an edit box and a text box on Qt widgets that their constructors create
// and hand to the base class. The casts from WidgetOf rely on that pairing of control and widget
// type. Setters store the value in a field first and then pass it to the widget if it still
// exists, as it is null once its window is destroyed. Clicks and typing come back through Dispatch
// to Click and Change.
QLabel* LabelOf(const TLabel& label) { return static_cast<QLabel*>(WidgetOf(label)); }

}  // namespace

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<TNative>(new QLabel)) {
    LabelOf(*this)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (QLabel* label = LabelOf(*this)) label->setText(QString::fromStdString(FCaption));
    // A new text changes the size hint, so the widget is measured again.
    BoundsChanged();
}

void TLabel::SetFocusControl(TWinControl* control) {
    FFocusControl = control;
    // With a buddy set, the letter marked by & in the caption moves the focus to that control.
    if (QLabel* label = LabelOf(*this)) label->setBuddy(control != nullptr ? WidgetOf(*control) : nullptr);
}

// The label's widget holds its text and buddy from the start.
void TLabel::CreateWnd() {}

// Width() and Height() act as minimums: with a width of 40 and a text 63 wide the widget becomes
// 63 wide, and a shorter caption later brings it back towards 40.
void TLabel::BoundsChanged() {
    QLabel* label = LabelOf(*this);
    if (label == nullptr) return;
    const QSize text = label->sizeHint();
    label->resize(std::max(Width(), text.width()), std::max(Height(), text.height()));
}

namespace {

// Qt's push button takes Enter and Return only as a dialog's default button;
// ours takes them whenever it has the focus.
class TPushButtonWidget : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The keypad's Enter carries this modifier and must count as a plain key; Ctrl+Enter still
        // goes on to Qt's handling.
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            // Holding the key down clicks once; the repeats are accepted too, so they don't travel
            // on to the parent.
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(new TPushButtonWidget)) {
    auto* button = static_cast<QPushButton*>(WidgetOf(*this));
    // Keeps a button in a dialog from becoming its default button just by getting the focus.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (auto* button = static_cast<QPushButton*>(WidgetOf(*this))) button->setText(QString::fromStdString(FCaption));
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TControl::TNative>(new QLineEdit)) {
    // Qt sends textEdited for the user's edits but not for setText, so SetText calls Change
    // itself.
    QObject::connect(LineEditOf(*this), &QLineEdit::textEdited, [this] { Dispatch([this] { Change(); }); });
}

QLineEdit* LineEditOf(const TEdit& edit) { return static_cast<QLineEdit*>(WidgetOf(edit)); }

// While the handle is allocated the editor holds the current text, including what was typed;
// before and after that FText does.
std::string TEdit::Text() const {
    if (HandleAllocated()) return LineEditOf(*this)->text().toStdString();
    return FText;
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    QLineEdit* editor = LineEditOf(*this);
    if (editor == nullptr) return;
    {
        // The block ends before Change runs, so that a handler that touches the editor finds its
        // signals working again.
        const QSignalBlocker quiet(editor);
        editor->setText(QString::fromStdString(FText));
    }
    if (HandleAllocated()) Change();
}

void TEdit::SetFocus() {
    QLineEdit* editor = LineEditOf(*this);
    if (editor == nullptr) return;
    editor->setFocus(Qt::TabFocusReason);
    // Setting the focus does nothing when the box already has it, so the text is selected
    // explicitly.
    editor->selectAll();
}

void TEdit::SetMarked(bool marked) {
    FMarked = marked;
    QLineEdit* editor = LineEditOf(*this);
    if (editor == nullptr) return;
    if (!marked) {
        // A palette with no role of its own: the box takes its parent's again.
        editor->setPalette(QPalette());
        return;
    }
    // The colour comes from the parent, not the editor, whose own palette may already be tinted:
    // marking twice gives the same shade.
    const QColor base = editor->parentWidget() != nullptr ? editor->parentWidget()->palette().color(QPalette::Base)
                                                          : QApplication::palette().color(QPalette::Base);
    const QColor warning(230, 0, 0);
    // 65 parts base to 35 parts warning, rounded down: on white, red is (255 * 65 + 230 * 35) /
    // 100 = 246, green and blue are 165.
    const auto mix = [](int a, int b) { return (a * 65 + b * 35) / 100; };
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(mix(base.red(), warning.red()), mix(base.green(), warning.green()),
                                            mix(base.blue(), warning.blue())));
    editor->setPalette(palette);
}

// Hands the text kept in FText to the editor without signals, since nothing was edited.
void TEdit::CreateWnd() {
    const QSignalBlocker quiet(LineEditOf(*this));
    LineEditOf(*this)->setText(QString::fromStdString(FText));
}

// Saves what was typed, so that Text() still answers once the handle is gone. The editor must
// still exist here.
void TEdit::DestroyWnd() { FText = LineEditOf(*this)->text().toStdString(); }

namespace {

QPlainTextEdit* EditorOf(const TMemo& memo) { return static_cast<QPlainTextEdit*>(WidgetOf(memo)); }

}  // namespace

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TControl::TNative>(new QPlainTextEdit)) {
    // Tab moves on to the next control instead of typing a tab character.
    EditorOf(*this)->setTabChangesFocus(true);
    EditorOf(*this)->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

// The box's widget holds its text and settings from the start to the end.
void TMemo::CreateWnd() {}
void TMemo::DestroyWnd() {}

std::string TMemo::Text() const { return EditorOf(*this) != nullptr ? EditorOf(*this)->toPlainText().toStdString() : FText; }

void TMemo::SetText(const std::string& text) {
    FText = text;
    if (QPlainTextEdit* editor = EditorOf(*this)) editor->setPlainText(QString::fromStdString(FText));
    // setPlainText drops the character formats, so the headings are formatted anew.
    FormatHeadings();
}

void TMemo::SetHeadings(std::vector<std::string> headings) {
    FHeadings = std::move(headings);
    FormatHeadings();
}

// A line counts as a heading when its whole text equals an entry of FHeadings, so "Notes:" does
// not match "Notes".
void TMemo::FormatHeadings() {
    QPlainTextEdit* editor = EditorOf(*this);
    if (editor == nullptr || FHeadings.empty()) return;
    QTextDocument* document = editor->document();
    QFont font = editor->font();
    font.setBold(true);
    // A font has its size either in pixels or in points, and pixelSize() is -1 for the latter. 15
    // pixels become 18, 10 points become 12.
    if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * 1.2)));
    else
        font.setPointSizeF(font.pointSizeF() * 1.2);
    QTextCharFormat heading;
    heading.setFont(font);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (std::find(FHeadings.begin(), FHeadings.end(), block.text().toStdString()) == FHeadings.end()) continue;
        QTextCursor cursor(block);
        // The format applies to a selection, so the cursor has to span the line first.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(heading);
    }
}

void TMemo::SetFixedPitch() {
    FFixedPitch = true;
    QPlainTextEdit* editor = EditorOf(*this);
    if (editor == nullptr) return;
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TMemo::SetReadOnly(bool value) {
    FReadOnly = value;
    QPlainTextEdit* editor = EditorOf(*this);
    if (editor == nullptr) return;
    // This also resets the interaction flags, so it has to come before the line that widens them;
    // with false it brings back full editing by itself.
    editor->setReadOnly(value);
    // Read-only, Qt's box selects by mouse only; the keyboard selects too.
    if (value) editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace ringtide
