// The spinner: two arrow buttons, arrow keys in the edit box, position kept in step with its text.
#include "platform/ComCtrls.h"

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <charconv>

namespace ringtide {

class TUpDownKeyFilter : public QObject {
public:
    explicit TUpDownKeyFilter(TUpDown* owner) : FOwner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Dispatch([this, key] { FOwner->Step(key == Qt::Key_Up ? 1 : -1); });
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TUpDown* FOwner;
};

namespace {

QWidget* MakeSpinnerWidget() {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow}) {
        auto* b = new QToolButton(w);
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(b);
    }
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

}  // namespace

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, MakeSpinnerWidget()) {
    for (QToolButton* b : Widget()->findChildren<QToolButton*>()) {
        const int direction = b->arrowType() == Qt::UpArrow ? 1 : -1;
        QObject::connect(b, &QToolButton::clicked, [this, direction] { Dispatch([this, direction] { Step(direction); }); });
    }
}

TUpDown::~TUpDown() { AttachKeys(false); }

void TUpDown::SetArrowNames(const std::string& up, const std::string& down) {
    if (Widget() == nullptr) return;
    for (QToolButton* b : Widget()->findChildren<QToolButton*>())
        b->setAccessibleName(QString::fromStdString(b->arrowType() == Qt::UpArrow ? up : down));
}

std::int16_t TUpDown::Clamp(int value) const {
    return static_cast<std::int16_t>(std::clamp(value, static_cast<int>(FMin), static_cast<int>(std::max(FMin, FMax))));
}

std::optional<std::int16_t> TUpDown::ParsePosition(const std::string& text) const {
    // Leading blanks and a sign are allowed, nothing may follow the digits;
    // digit grouping is taken out first when the spinner writes it.
    std::string digits;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size(); ++i)
        if (!(FThousands && text[i] == ',')) digits += text[i];
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    long value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (digits.empty() || error != std::errc() || end != last) return std::nullopt;
    if (value < FMin || value > FMax) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

std::string TUpDown::FormatPosition(std::int16_t value) const {
    const std::string digits = std::to_string(value < 0 ? -static_cast<int>(value) : static_cast<int>(value));
    std::string text = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (FThousands && i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::int16_t TUpDown::Position() {
    if (HandleAllocated() && FAssociate != nullptr)
        if (const auto parsed = ParsePosition(FAssociate->Text())) FPosition = *parsed;
    return FPosition;
}

void TUpDown::SetPosition(std::int16_t value) {
    if (!HandleAllocated()) {
        FPosition = value;
        return;
    }
    FPosition = Clamp(value);
    WriteAssociate();
}

void TUpDown::SetMin(std::int16_t value) {
    FMin = value;
    if (HandleAllocated()) FPosition = Clamp(FPosition);
}

void TUpDown::SetMax(std::int16_t value) {
    FMax = value;
    if (HandleAllocated()) FPosition = Clamp(FPosition);
}

void TUpDown::Step(int direction) {
    const int current = Position();
    int next = current + direction * FIncrement;
    if (FWrap) {
        if (next > FMax) next = FMin;
        if (next < FMin) next = FMax;
    }
    next = Clamp(next);
    // At a bound without wrapping nothing moves and nothing is written.
    if (next == current) return;
    FPosition = static_cast<std::int16_t>(next);
    WriteAssociate();
}

void TUpDown::SetAssociate(TEdit* edit) {
    if (edit == FAssociate) return;
    AttachKeys(false);
    if (FAssociate != nullptr) RemoveFreeNotification(FAssociate);
    FAssociate = edit;
    if (FAssociate != nullptr) FreeNotification(FAssociate);
    if (HandleAllocated()) {
        AttachKeys(true);
        WriteAssociate();
    }
}

void TUpDown::WriteAssociate() {
    if (FAssociate != nullptr) FAssociate->SetText(FormatPosition(FPosition));
}

void TUpDown::AttachKeys(bool attach) {
    QLineEdit* editor = FAssociate != nullptr ? FAssociate->LineEdit() : nullptr;
    if (!attach) {
        if (FKeyFilter && editor != nullptr) editor->removeEventFilter(FKeyFilter.get());
        FKeyFilter.reset();
        return;
    }
    if (!FArrowKeys || editor == nullptr) return;
    FKeyFilter = std::make_unique<TUpDownKeyFilter>(this);
    editor->installEventFilter(FKeyFilter.get());
}

void TUpDown::CreateWnd() {
    // The window takes the range first, then the position, which it holds
    // within the range and writes into the associate.
    FPosition = Clamp(FPosition);
    if (FAssociate != nullptr) {
        FAssociate->HandleNeeded();
        AttachKeys(true);
        WriteAssociate();
    }
}

void TUpDown::DestroyWnd() { AttachKeys(false); }

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FAssociate) {
        // The edit box is going: its editor goes with it, so drop the filter without touching it.
        FKeyFilter.reset();
        FAssociate = nullptr;
    }
}

}  // namespace ringtide
