// Menu items with their shortcuts, and pop-up menus.
#pragma once

#include "platform/Classes.h"

#include <memory>
#include <string>
#include <vector>

namespace ringtide {

class TControl;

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
    const std::string& ShortCut() const { return FShortCut; }
    void SetShortCut(const std::string& keys);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    TNotifyEvent OnClick;
    // Runs OnClick as choosing the item does; nothing when it is disabled.
    void Click();

    // The item as the window system holds it.
    struct TNative;
    TNative& Native() const { return *FNative; }

private:
    // Shows the caption, shortcut and state in the window system's item.
    void Changed();
    std::string FCaption;
    std::string FShortCut;
    bool FEnabled = true;
    std::unique_ptr<TNative> FNative;
};

// A menu that opens over a control: by the right mouse button, or by the
// Menu key while the control has the focus. Its items' shortcuts work in
// the control's window, items added later included.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return FItems; }
    // Opens the menu at a point of the screen, in the window system's
    // coordinates (layout units on Qt, device pixels on Windows), over the
    // program's main window.
    void Popup(int x, int y);

    struct TNative;
    TNative& Native() const { return *FNative; }

private:
    // Makes an item just added show in the menu and its shortcut work.
    void Added(TMenuItem* item);
    std::vector<TMenuItem*> FItems;
    std::unique_ptr<TNative> FNative;
};

// A command run by its keys anywhere in the window of the control it is
// attached to, with no menu item to show for it.
class TShortCut : public TComponent {
public:
    explicit TShortCut(TComponent* AOwner);
    ~TShortCut() override;

    // Key combinations as TMenuItem::SetShortCut takes them; any of them runs the command.
    void SetKeys(const std::vector<std::string>& keys);
    const std::vector<std::string>& Keys() const { return FKeys; }
    void Attach(const TControl& control);
    // The control whose window the keys work in; null until attached.
    const TControl* Control() const { return FControl; }

    TNotifyEvent OnExecute;

    struct TNative;
    TNative& Native() const { return *FNative; }

private:
    // Makes the keys work in the control's window.
    void Changed();
    std::vector<std::string> FKeys;
    const TControl* FControl = nullptr;
    std::unique_ptr<TNative> FNative;
};

}  // namespace ringtide
