// Menu items' and shortcuts' settings and rules, the same for every window system.
#include "platform/Menus.h"

namespace ringtide {

void TMenuItem::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    Changed();
}

void TMenuItem::SetShortCut(const std::string& keys) {
    FShortCut = keys;
    Changed();
}

void TMenuItem::SetEnabled(bool value) {
    FEnabled = value;
    Changed();
}

void TMenuItem::Click() {
    if (FEnabled && OnClick) OnClick(this);
}

void TPopupMenu::Add(TMenuItem* item) {
    FItems.push_back(item);
    Added(item);
}

void TShortCut::SetKeys(const std::vector<std::string>& keys) {
    FKeys = keys;
    Changed();
}

void TShortCut::Attach(const TControl& control) {
    FControl = &control;
    Changed();
}

}  // namespace ringtide
