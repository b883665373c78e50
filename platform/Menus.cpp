// Menu items as Qt actions, pop-up menus as Qt menus.
#include "platform/Menus.h"

#include "platform/Forms.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace ringtide {

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FAction(std::make_unique<QAction>()) {
    // The shortcut belongs to the window the item is placed in.
    FAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(FAction.get(), &QAction::triggered, [this] { Dispatch([this] { Click(); }); });
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    FAction->setText(QString::fromStdString(FCaption));
}

void TMenuItem::SetShortCut(const std::string& keys) {
    FAction->setShortcut(QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText));
}

bool TMenuItem::Enabled() const { return FAction->isEnabled(); }

void TMenuItem::SetEnabled(bool value) { FAction->setEnabled(value); }

void TMenuItem::Click() {
    if (Enabled() && OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FMenu(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Add(TMenuItem* item) {
    FItems.push_back(item);
    FMenu->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) { FMenu->popup(QPoint(x, y)); }

}  // namespace ringtide
