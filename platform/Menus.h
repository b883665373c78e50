// Menu items with their shortcuts, and pop-up menus.
#pragma once

#include "platform/Classes.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace ringtide {

// One command of a menu. Its shortcut works in the window of the control
// whose pop-up menu holds it, whether the menu is open or not; a disabled
// item neither shows as available nor runs.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    // "&" marks the access key.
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
// Menu key while the control has the focus.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return FItems; }
    // Opens the menu at a point of the screen, in layout units.
    void Popup(int x, int y);

private:
    std::vector<TMenuItem*> FItems;
    std::unique_ptr<QMenu> FMenu;
};

}  // namespace ringtide
