// Label, push button and edit box on Qt widgets.
#include "platform/StdCtrls.h"

#include "platform/Forms.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace ringtide {

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel), FLabel(static_cast<QLabel*>(Widget())) {
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Widget() != nullptr) FLabel->setText(QString::fromStdString(FCaption));
    BoundsChanged();
}

void TLabel::BoundsChanged() {
    if (Widget() == nullptr) return;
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
    : TWinControl(AOwner, new TPushButtonWidget), FButton(static_cast<QPushButton*>(Widget())) {
    FButton->setAutoDefault(false);
    QObject::connect(FButton, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Widget() != nullptr) FButton->setText(QString::fromStdString(FCaption));
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit) {
    QObject::connect(LineEdit(), &QLineEdit::textEdited, [this] { Dispatch([this] { Change(); }); });
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

std::string TEdit::Text() const {
    if (HandleAllocated()) return LineEdit()->text().toStdString();
    return FText;
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    if (Widget() == nullptr) return;
    {
        const QSignalBlocker quiet(LineEdit());
        LineEdit()->setText(QString::fromStdString(FText));
    }
    if (HandleAllocated()) Change();
}

void TEdit::SetFocus() {
    if (Widget() == nullptr) return;
    LineEdit()->setFocus(Qt::TabFocusReason);
    LineEdit()->selectAll();
}

void TEdit::CreateWnd() {
    const QSignalBlocker quiet(LineEdit());
    LineEdit()->setText(QString::fromStdString(FText));
}

void TEdit::DestroyWnd() { FText = LineEdit()->text().toStdString(); }

void TEdit::Change() {
    if (OnChange) OnChange(this);
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, new QPlainTextEdit) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void TMemo::SetText(std::string text) {
    FText = std::move(text);
    if (Widget() != nullptr) static_cast<QPlainTextEdit*>(Widget())->setPlainText(QString::fromStdString(FText));
}

}  // namespace ringtide
