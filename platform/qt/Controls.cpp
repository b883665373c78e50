// Control bounds, parenting, tab order and window lifetime on top of QWidget.
#include "platform/Controls.h"

#include "platform/Menus.h"
#include "platform/qt/Native.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace ringtide {

struct TControlWidget {
    QPointer<QWidget> widget;
};

TControl::TControl(TComponent* AOwner, QWidget* widget)
    : TComponent(AOwner), FWidget(std::make_unique<TControlWidget>()) {
    FWidget->widget = widget;
    if (widget != nullptr) widget->hide();
}

TControl::~TControl() {
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    delete FWidget->widget.data();
}

QWidget* TControl::Widget() const { return FWidget->widget.data(); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    if (QWidget* w = Widget(); w != nullptr && w->parentWidget() != nullptr) w->setGeometry(FLeft, FTop, FWidth, FHeight);
    BoundsChanged();
    if (FParent != nullptr) FParent->ChildBoundsChanged();
}

void TControl::SetHint(std::string hint) {
    FHint = std::move(hint);
    if (QWidget* w = Widget()) w->setToolTip(QString::fromStdString(FHint));
}

void TControl::SetAccessibleName(std::string name) {
    FAccessibleName = std::move(name);
    if (QWidget* w = Widget()) w->setAccessibleName(QString::fromStdString(FAccessibleName));
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    QWidget* w = Widget();
    if (w == nullptr || menu == nullptr || FPopupMenu != nullptr) return;
    FPopupMenu = menu;
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w, &QWidget::customContextMenuRequested, w, [this, w](const QPoint& at) {
        const QPoint global = w->mapToGlobal(at);
        FPopupMenu->Popup(global.x(), global.y());
    });
    AttachPopupMenu(*menu, w->window());
}

std::vector<QWidget*> TControl::TabStops() const {
    QWidget* w = Widget();
    if (w == nullptr || (w->focusPolicy() & Qt::TabFocus) == 0) return {};
    return {w};
}

bool TControl::CanFocus() const {
    const QWidget* w = Widget();
    return FHandleAllocated && w != nullptr && w->isEnabled() && !w->isHidden() && !TabStops().empty();
}

void TControl::SetFocus() {
    for (QWidget* w : TabStops())
        if (w->focusPolicy() & Qt::TabFocus) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    FParent = parent;
    QWidget* w = Widget();
    if (FParent != nullptr) {
        FParent->FControls.push_back(this);
        if (w != nullptr) {
            w->setParent(FParent->ClientWidget());
            w->setGeometry(FLeft, FTop, FWidth, FHeight);
            w->setVisible(FHandleAllocated);
        }
        FParent->UpdateTabChain();
        FParent->ChildBoundsChanged();
    } else if (w != nullptr) {
        w->setParent(nullptr);
        w->hide();
    }
}

void TControl::HandleNeeded() {
    if (FHandleAllocated || Widget() == nullptr) return;
    FHandleAllocated = true;
    if (FParent != nullptr) Widget()->show();
    CreateWnd();
}

void TControl::DestroyHandle() {
    if (!FHandleAllocated) return;
    DestroyWnd();
    FHandleAllocated = false;
    delete FWidget->widget.data();
}

TWinControl::TWinControl(TComponent* AOwner, QWidget* widget) : TControl(AOwner, widget) {}

TWinControl::~TWinControl() {
    for (TControl* child : FControls) child->FParent = nullptr;
    FControls.clear();
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

void TWinControl::UpdateTabChain() {
    QWidget* previous = nullptr;
    for (TControl* c : TabList())
        for (QWidget* w : c->TabStops()) {
            if (previous != nullptr) QWidget::setTabOrder(previous, w);
            previous = w;
        }
}

}  // namespace ringtide
