// The Qt objects behind the platform's components, for the Qt units that
// reach each other's and for the widget tests.
#pragma once

class QAction;
class QWidget;

namespace ringtide {

class TMenuItem;
class TPopupMenu;

// The action that shows the item in menus and runs it by its shortcut.
QAction* ActionOf(const TMenuItem& item);
// Makes the menu's items' shortcuts, present and future, work in a window.
void AttachPopupMenu(TPopupMenu& menu, QWidget* window);

}  // namespace ringtide
