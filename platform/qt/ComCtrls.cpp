// The spinner: two arrow buttons, arrow keys in the edit box, position kept in step with its text.
#include "platform/ComCtrls.h"

#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Native.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>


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

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(MakeSpinnerWidget())) {
    for (QToolButton* b : WidgetOf(*this)->findChildren<QToolButton*>()) {
        const int direction = b->arrowType() == Qt::UpArrow ? 1 : -1;
        QObject::connect(b, &QToolButton::clicked, [this, direction] { Dispatch([this, direction] { Step(direction); }); });
    }
}

TUpDown::~TUpDown() { AttachKeys(false); }

void TUpDown::SetArrowNames(const std::string& up, const std::string& down) {
    if (WidgetOf(*this) == nullptr) return;
    for (QToolButton* b : WidgetOf(*this)->findChildren<QToolButton*>())
        b->setAccessibleName(QString::fromStdString(b->arrowType() == Qt::UpArrow ? up : down));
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

void TUpDown::AttachKeys(bool attach) {
    QLineEdit* editor = FAssociate != nullptr ? LineEditOf(*FAssociate) : nullptr;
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
