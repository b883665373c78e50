// What the Win32 units reach of each other's windows, menus and shortcuts.
#pragma once

#include <windows.h>

namespace ringtide {

class TMenuItem;
class TPopupMenu;

// Makes the menu's items' shortcuts work in the application's windows.
void InstallAccelerators(const TPopupMenu& menu);
// Opens the menu at a point of the screen, in device pixels, owned by a
// window, and runs the item chosen.
void ShowPopupMenu(const TPopupMenu& menu, int x, int y, HWND owner);
// The item of a menu command; null when there is none.
TMenuItem* MenuItemOfCommand(WORD command);
// Runs the command of a shortcut whose keys a key-down message brings in
// its window; true when one ran (the message is then done).
bool RunShortCut(const MSG& message);

}  // namespace ringtide
