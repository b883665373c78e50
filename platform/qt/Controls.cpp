// Control bounds, parenting, tab order and window lifetime on top of QWidget.
#include "platform/Controls.h"

#include "platform/Menus.h"
#include "platform/qt/Native.h"

#include <QWidget>

#include <algorithm>

namespace ringtide {

// Keeps each control's stored bounds, hint, accessible name and parent in step with the QWidget
// behind it. A widget starts hidden; SetParent places it in the parent's client widget,
// HandleNeeded marks it allocated and shows it, and DestroyHandle deletes it while the control
// lives on. TabStops names the widgets that take the Tab key, and UpdateTabChain, CanFocus and
// SetFocus all build on it.
TControl::TNative::TNative(QWidget* widget) : Widget(widget) {
    if (widget != nullptr) widget->hide();
}

std::vector<QWidget*> TControl::TNative::TabStops() const {
    QWidget* w = Widget.data();
    if (w == nullptr || (w->focusPolicy() & Qt::TabFocus) == 0) return {};
    return {w};
}

QWidget* WidgetOf(const TControl& control) { return control.Native().Widget.data(); }

TControl::TControl(TComponent* AOwner, std::unique_ptr<TNative> native) : TComponent(AOwner), FNative(std::move(native)) {}

TControl::~TControl() {
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    // The parent's list must drop the control first. Deleting null does nothing, so a control
    // without a widget needs no check.
    delete FNative->Widget.data();
}

bool TControl::HandleAllocated() const { return FNative->HandleAllocated; }

void TControl::ApplyBounds() {
    // The bounds are relative to a parent. Without one they are only stored, and SetParent applies
    // them later.
    if (QWidget* w = WidgetOf(*this); w != nullptr && w->parentWidget() != nullptr) w->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::ApplyHint() {
    if (QWidget* w = WidgetOf(*this)) w->setToolTip(QString::fromStdString(FHint));
}

void TControl::ApplyAccessibleName() {
    if (QWidget* w = WidgetOf(*this)) w->setAccessibleName(QString::fromStdString(FAccessibleName));
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    QWidget* w = WidgetOf(*this);
    // Only the first menu is taken, so the signal below is connected once and FPopupMenu is set
    // whenever it fires.
    if (w == nullptr || menu == nullptr || FPopupMenu != nullptr) return;
    FPopupMenu = menu;
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w, &QWidget::customContextMenuRequested, w, [this, w](const QPoint& at) {
        const QPoint global = w->mapToGlobal(at);
        FPopupMenu->Popup(global.x(), global.y());
    });
    AttachPopupMenu(*menu, w->window());
}

bool TControl::CanFocus() const {
    const QWidget* w = WidgetOf(*this);
    // isHidden() asks about this widget alone, so a control inside a window that is not shown yet
    // can still count as focusable.
    return FNative->HandleAllocated && w != nullptr && w->isEnabled() && !w->isHidden() && !FNative->TabStops().empty();
}

void TControl::SetFocus() {
    for (QWidget* w : FNative->TabStops())
        if (w->focusPolicy() & Qt::TabFocus) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    FParent = parent;
    QWidget* w = WidgetOf(*this);
    if (FParent != nullptr) {
        FParent->FControls.push_back(this);
        if (w != nullptr) {
            w->setParent(FParent->Native().ClientWidget());
            w->setGeometry(FLeft, FTop, FWidth, FHeight);
            // QWidget::setParent hides the widget, so it has to be shown again, but only if
            // HandleNeeded has run; otherwise that call shows it later.
            w->setVisible(FNative->HandleAllocated);
        }
        FParent->UpdateTabChain();
        FParent->ChildBoundsChanged();
    } else if (w != nullptr) {
        w->setParent(nullptr);
        w->hide();
    }
}

void TControl::HandleNeeded() {
    if (FNative->HandleAllocated || WidgetOf(*this) == nullptr) return;
    // Set before CreateWnd, so that a nested call from there returns at once.
    FNative->HandleAllocated = true;
    if (FParent != nullptr) WidgetOf(*this)->show();
    CreateWnd();
}

void TControl::DestroyHandle() {
    if (!FNative->HandleAllocated) return;
    // Runs while the widget and the flag are still in place, so the control can still reach its
    // widget.
    DestroyWnd();
    FNative->HandleAllocated = false;
    delete FNative->Widget.data();
}

TWinControl::TWinControl(TComponent* AOwner, std::unique_ptr<TNative> native) : TControl(AOwner, std::move(native)) {}

void TWinControl::UpdateTabChain() {
    QWidget* previous = nullptr;
    for (TControl* c : TabList())
        for (QWidget* w : c->Native().TabStops()) {
            // Qt links tab order in pairs: stops A, B and C become A to B, then B to C. The last
            // stop carries over from one control to the next.
            if (previous != nullptr) QWidget::setTabOrder(previous, w);
            previous = w;
        }
}

}  // namespace ringtide
