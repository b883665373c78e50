// Menu items with their shortcuts, and pop-up menus.
#pragma once

#include "platform/Classes.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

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
    void SetShortCut(const std::string& keys);
    bool Enabled() const;
    void SetEnabled(bool value);

    TNotifyEvent OnClick;
    // Runs OnClick as choosing the item does; nothing when it is disabled.
    void Click();

    QAction* Action() const { return FAction.get(); }

private:
    std::string FCaption;
    std::unique_ptr<QAction> FAction;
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
    // Opens the menu at a point of the screen, in layout units.
    void Popup(int x, int y);

private:
    friend class TControl;
    // Makes the items' shortcuts, present and future, work in a window.
    void AttachTo(QWidget* window);
    std::vector<TMenuItem*> FItems;
    std::unique_ptr<QMenu> FMenu;
    std::vector<QWidget*> FWindows;
};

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

private:
    std::unique_ptr<QAction> FAction;
};

}  // namespace ringtide
