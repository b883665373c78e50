// The spinner: two arrow buttons, and the arrow keys in its edit box.
#include "platform/ComCtrls.h"

#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Native.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace ringtide {

namespace {

// Turns clicks on two arrow buttons, and the Up and Down keys in an associated edit box, into
// steps of 1 or -1 on a TUpDown. The constructor connects the buttons once, while AttachKeys puts
// this filter on the associate's editor and takes it off again. TUpDownNative owns the filter and
// remembers the editor it sits on. Both routes reach Step through Dispatch.
class TUpDownKeyFilter : public QObject {
public:
    explicit TUpDownKeyFilter(TUpDown* owner) : FOwner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Dispatch([this, key] { FOwner->Step(key == Qt::Key_Up ? 1 : -1); });
                // True ends the event here, so the edit box does not see the key as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TUpDown* FOwner;
};

// The spinner's widget, and the filter that takes the Up and Down keys from
// the associate's editor while it is attached.
struct TUpDownNative : TControl::TNative {
    using TNative::TNative;
    ~TUpDownNative() override { DetachKeys(); }
    // Does nothing harmful when no filter is attached, so AttachKeys and the destructor call it
    // without asking first.
    void DetachKeys() {
        // The editor may be gone already, with its edit box.
        if (KeyFilter && Editor != nullptr) Editor->removeEventFilter(KeyFilter.get());
        KeyFilter.reset();
        Editor = nullptr;
    }

    std::unique_ptr<TUpDownKeyFilter> KeyFilter;
    // Becomes null when Qt deletes the editor, which is what DetachKeys tests before it touches
    // it.
    QPointer<QLineEdit> Editor;
};

QWidget* MakeSpinnerWidget() {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow}) {
        auto* b = new QToolButton(w);
        b->setArrowType(arrow);
        // While a button is held down, Qt repeats its clicked signal, and each one is a further
        // step.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        // With their own size hints ignored, the buttons share the spinner's height equally and
        // can shrink with it.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(b);
    }
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

}  // namespace

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TUpDownNative>(MakeSpinnerWidget())) {
    for (QToolButton* b : WidgetOf(*this)->findChildren<QToolButton*>()) {
        // The arrow type is the one mark that tells the two buttons apart, here and in
        // ShowArrowNames.
        const int direction = b->arrowType() == Qt::UpArrow ? 1 : -1;
        QObject::connect(b, &QToolButton::clicked, [this, direction] { Dispatch([this, direction] { Step(direction); }); });
    }
}

void TUpDown::ShowArrowNames() {
    if (WidgetOf(*this) == nullptr) return;
    for (QToolButton* b : WidgetOf(*this)->findChildren<QToolButton*>())
        b->setAccessibleName(QString::fromStdString(b->arrowType() == Qt::UpArrow ? FUpName : FDownName));
}

void TUpDown::AttachKeys(bool attach) {
    auto& native = static_cast<TUpDownNative&>(Native());
    // Detaching comes first in every case: a repeated call leaves one filter rather than two, and
    // a changed associate does not leave the old editor filtered.
    native.DetachKeys();
    if (!attach || !FArrowKeys || FAssociate == nullptr) return;
    QLineEdit* editor = LineEditOf(*FAssociate);
    if (editor == nullptr) return;
    native.KeyFilter = std::make_unique<TUpDownKeyFilter>(this);
    native.Editor = editor;
    editor->installEventFilter(native.KeyFilter.get());
}

}  // namespace ringtide
