// Label, push button and edit box on Qt widgets.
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

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<TNative>(new QLabel)), FLabel(static_cast<QLabel*>(WidgetOf(*this))) {
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (WidgetOf(*this) != nullptr) FLabel->setText(QString::fromStdString(FCaption));
    BoundsChanged();
}

void TLabel::SetFocusControl(TWinControl* control) {
    FFocusControl = control;
    if (WidgetOf(*this) != nullptr) FLabel->setBuddy(control != nullptr ? WidgetOf(*control) : nullptr);
}

void TLabel::BoundsChanged() {
    if (WidgetOf(*this) == nullptr) return;
    const QSize text = FLabel->sizeHint();
    FLabel->resize(std::max(Width(), text.width()), std::max(Height(), text.height()));
}

namespace {

// Qt's push button takes Enter and Return only as a dialog's default button;
// ours takes them whenever it has the focus.
class TPushButtonWidget : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, std::make_unique<TNative>(new TPushButtonWidget)), FButton(static_cast<QPushButton*>(WidgetOf(*this))) {
    FButton->setAutoDefault(false);
    QObject::connect(FButton, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (WidgetOf(*this) != nullptr) FButton->setText(QString::fromStdString(FCaption));
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(new QLineEdit)) {
    QObject::connect(LineEdit(), &QLineEdit::textEdited, [this] { Dispatch([this] { Change(); }); });
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(WidgetOf(*this)); }

std::string TEdit::Text() const {
    if (HandleAllocated()) return LineEdit()->text().toStdString();
    return FText;
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    if (WidgetOf(*this) == nullptr) return;
    {
        const QSignalBlocker quiet(LineEdit());
        LineEdit()->setText(QString::fromStdString(FText));
    }
    if (HandleAllocated()) Change();
}

void TEdit::SetFocus() {
    if (WidgetOf(*this) == nullptr) return;
    LineEdit()->setFocus(Qt::TabFocusReason);
    LineEdit()->selectAll();
}

void TEdit::SetMarked(bool marked) {
    FMarked = marked;
    if (WidgetOf(*this) == nullptr) return;
    if (!marked) {
        // A palette with no role of its own: the box takes its parent's again.
        LineEdit()->setPalette(QPalette());
        return;
    }
    const QColor base = LineEdit()->parentWidget() != nullptr ? LineEdit()->parentWidget()->palette().color(QPalette::Base)
                                                               : QApplication::palette().color(QPalette::Base);
    const QColor warning(230, 0, 0);
    const auto mix = [](int a, int b) { return (a * 65 + b * 35) / 100; };
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(mix(base.red(), warning.red()), mix(base.green(), warning.green()),
                                            mix(base.blue(), warning.blue())));
    LineEdit()->setPalette(palette);
}

void TEdit::CreateWnd() {
    const QSignalBlocker quiet(LineEdit());
    LineEdit()->setText(QString::fromStdString(FText));
}

void TEdit::DestroyWnd() { FText = LineEdit()->text().toStdString(); }

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(new QPlainTextEdit)) {
    Editor()->setTabChangesFocus(true);
    Editor()->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QPlainTextEdit* TMemo::Editor() const { return static_cast<QPlainTextEdit*>(WidgetOf(*this)); }

std::string TMemo::Text() const { return WidgetOf(*this) != nullptr ? Editor()->toPlainText().toStdString() : FText; }

void TMemo::SetText(const std::string& text) {
    FText = text;
    if (WidgetOf(*this) != nullptr) Editor()->setPlainText(QString::fromStdString(FText));
    FormatHeadings();
}

void TMemo::SetHeadings(std::vector<std::string> headings) {
    FHeadings = std::move(headings);
    FormatHeadings();
}

void TMemo::FormatHeadings() {
    if (WidgetOf(*this) == nullptr || FHeadings.empty()) return;
    QTextDocument* document = Editor()->document();
    QFont font = Editor()->font();
    font.setBold(true);
    if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * 1.2)));
    else
        font.setPointSizeF(font.pointSizeF() * 1.2);
    QTextCharFormat heading;
    heading.setFont(font);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (std::find(FHeadings.begin(), FHeadings.end(), block.text().toStdString()) == FHeadings.end()) continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(heading);
    }
}

void TMemo::SetFixedPitch() {
    if (WidgetOf(*this) == nullptr) return;
    Editor()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TMemo::SetReadOnly(bool value) {
    FReadOnly = value;
    if (WidgetOf(*this) == nullptr) return;
    Editor()->setReadOnly(value);
    // Read-only, Qt's box selects by mouse only; the keyboard selects too.
    if (value) Editor()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace ringtide
