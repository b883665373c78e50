// The Qt objects behind the platform's components, for the Qt units that
// reach each other's and for the widget tests.
#pragma once

#include "platform/Controls.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;
class QLineEdit;

namespace ringtide {

class TEdit;
class TMenuItem;
class TPopupMenu;

// A control's widget; every kind of control that needs more of Qt derives
// its own.
struct TControl::TNative {
    // The widget starts hidden, outside any window.
    explicit TNative(QWidget* widget);
    virtual ~TNative() = default;
    // The widgets Tab stops at for the control, in order; by default its own
    // widget when that takes focus by Tab.
    virtual std::vector<QWidget*> TabStops() const;
    // Where children's widgets are placed.
    virtual QWidget* ClientWidget() const { return Widget.data(); }

    // Null once the window is destroyed.
    QPointer<QWidget> Widget;
    bool HandleAllocated = false;
};

// The Qt widget behind a control; null once its window is destroyed.
QWidget* WidgetOf(const TControl& control);
// The edit box's editor, for controls that attach to it.
QLineEdit* LineEditOf(const TEdit& edit);

// The action that shows the item in menus and runs it by its shortcut.
QAction* ActionOf(const TMenuItem& item);
// Makes the menu's items' shortcuts, present and future, work in a window.
void AttachPopupMenu(TPopupMenu& menu, QWidget* window);

}  // namespace ringtide
