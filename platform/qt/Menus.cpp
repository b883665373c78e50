// Menu items as Qt actions, pop-up menus as Qt menus.
#include "platform/Menus.h"

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/qt/Native.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace ringtide {

// Keeps a QAction behind a menu item and behind a shortcut, and a QMenu behind a pop-up menu. One
// action serves both the menu entry and the keys, since it is added to the menu and to the windows
// attached to it. Items and windows may come in either order: Added and AttachPopupMenu each catch
// up with what the other has registered. A triggered action runs through Dispatch to Click or
// OnExecute.
struct TMenuItem::TNative {
    QAction Action;
};

struct TPopupMenu::TNative {
    QMenu Menu;
    std::vector<QWidget*> Windows;  // where the items' shortcuts work
};

struct TShortCut::TNative {
    QAction Action;
};

namespace {

// Shortcuts belong to the window their control is placed in.
void RunInWindow(QAction& action, std::function<void()> run) {
    // Such a shortcut fires only while a widget holding the action is in the active window, hence
    // the addAction calls on windows below.
    action.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&action, &QAction::triggered, [run = std::move(run)] { Dispatch(run); });
}

QKeySequence Sequence(const std::string& keys) { return QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText); }

}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {
    RunInWindow(FNative->Action, [this] { Click(); });
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::Changed() {
    QAction& action = FNative->Action;
    // A separator with a text would show it beside the line.
    const bool separator = FCaption == "-";
    action.setSeparator(separator);
    action.setText(separator ? QString() : QString::fromStdString(FCaption));
    action.setShortcut(Sequence(FShortCut));
    action.setEnabled(FEnabled);
}

QAction* ActionOf(const TMenuItem& item) { return &item.Native().Action; }

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Added(TMenuItem* item) {
    FNative->Menu.addAction(ActionOf(*item));
    for (QWidget* window : FNative->Windows) window->addAction(ActionOf(*item));
}

// Returns at once, with the menu still open; x and y are screen coordinates.
void TPopupMenu::Popup(int x, int y) { FNative->Menu.popup(QPoint(x, y)); }

void AttachPopupMenu(TPopupMenu& menu, QWidget* window) {
    TPopupMenu::TNative& native = menu.Native();
    native.Windows.push_back(window);
    // Without this, Added would later use a dead window. The menu as context ends the connection
    // if the menu goes first.
    QObject::connect(window, &QObject::destroyed, &native.Menu, [&native, window] { std::erase(native.Windows, window); });
    for (TMenuItem* item : menu.Items()) window->addAction(ActionOf(*item));
}

TShortCut::TShortCut(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {
    RunInWindow(FNative->Action, [this] {
        if (OnExecute) OnExecute(this);
    });
}

TShortCut::~TShortCut() = default;

void TShortCut::Changed() {
    QList<QKeySequence> sequences;
    for (const std::string& k : FKeys) sequences.append(Sequence(k));
    // Replaces the earlier set, so keys dropped from FKeys stop working.
    FNative->Action.setShortcuts(sequences);
    if (FControl != nullptr)
        if (QWidget* w = WidgetOf(*FControl)) w->window()->addAction(&FNative->Action);
}

}  // namespace ringtide
