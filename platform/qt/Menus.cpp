// Menu items as Qt actions, pop-up menus as Qt menus.
#include "platform/Menus.h"

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace ringtide {

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FAction(std::make_unique<QAction>()) {
    // The shortcut belongs to the window the item is placed in.
    FAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(FAction.get(), &QAction::triggered, [this] { Dispatch([this] { Click(); }); });
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    // A separator with a text would show it beside the line.
    const bool separator = FCaption == "-";
    FAction->setSeparator(separator);
    FAction->setText(separator ? QString() : QString::fromStdString(FCaption));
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
    for (QWidget* window : FWindows) window->addAction(item->Action());
}

void TPopupMenu::AttachTo(QWidget* window) {
    FWindows.push_back(window);
    QObject::connect(window, &QObject::destroyed, FMenu.get(), [this, window] { std::erase(FWindows, window); });
    for (TMenuItem* item : FItems) window->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) { FMenu->popup(QPoint(x, y)); }

TShortCut::TShortCut(TComponent* AOwner) : TComponent(AOwner), FAction(std::make_unique<QAction>()) {
    FAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(FAction.get(), &QAction::triggered, [this] {
        Dispatch([this] {
            if (OnExecute) OnExecute(this);
        });
    });
}

TShortCut::~TShortCut() = default;

void TShortCut::SetKeys(const std::vector<std::string>& keys) {
    QList<QKeySequence> sequences;
    for (const std::string& k : keys) sequences.append(QKeySequence(QString::fromStdString(k), QKeySequence::PortableText));
    FAction->setShortcuts(sequences);
}

void TShortCut::Attach(const TControl& control) {
    if (QWidget* w = control.Widget()) w->window()->addAction(FAction.get());
}

}  // namespace ringtide
