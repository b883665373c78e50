// Menu items with their shortcuts, and pop-up menus, on Win32 menus and accelerators.
#pragma once

#include "platform/Classes.h"

#include <string>
#include <vector>

#include <windows.h>

namespace ringtide {

// One command of a menu. Its shortcut works in the window of the control
// whose pop-up menu holds it, whether the menu is open or not; a disabled
// item neither shows as available nor runs.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    // "&" marks the access key; "-" makes the item a separator line.
    void SetCaption(std::string caption);
    // Key names joined by "+", as "Ctrl+Shift+S" or "F11"; empty for none.
    void SetShortCut(const std::string& keys);
    const std::string& ShortCut() const { return FShortCut; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }

    TNotifyEvent OnClick;
    // Runs OnClick as choosing the item does; nothing when it is disabled.
    void Click();

    // The command identifier of the item in menus and accelerator tables.
    WORD Command() const { return FCommand; }
    static TMenuItem* FromCommand(WORD command);
    // The item's shortcut as an accelerator; false when it has none.
    bool Accelerator(ACCEL& accelerator) const;

private:
    std::string FCaption;
    std::string FShortCut;
    bool FEnabled = true;
    WORD FCommand;
};

// A menu that opens over a control: by the right mouse button, or by the
// Menu key while the control has the focus.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return FItems; }
    // Opens the menu at a point of the screen, in device pixels, owned by a window.
    void Popup(int x, int y, HWND owner = nullptr);
    // Makes the items' shortcuts work in the application's windows.
    void InstallAccelerators() const;

private:
    std::vector<TMenuItem*> FItems;
};

class TControl;

// A command run by its keys anywhere in the window of the control it is
// attached to, with no menu item to show for it.
class TShortCut : public TComponent {
public:
    explicit TShortCut(TComponent* AOwner);
    ~TShortCut() override;

    // Key combinations as TMenuItem::SetShortCut takes them; any of them runs the command.
    void SetKeys(const std::vector<std::string>& keys);
    void Attach(const TControl& control);

    TNotifyEvent OnExecute;

    // Runs the command of a shortcut whose keys a key-down message brings
    // in its window; true when one ran (the message is then done).
    static bool Execute(const MSG& message);

private:
    std::vector<ACCEL> FKeys;
    const TControl* FControl = nullptr;
};

}  // namespace ringtide
