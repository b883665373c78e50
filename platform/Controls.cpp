// Controls' settings, children and tab order, the same on every window system.
#include "platform/Controls.h"

#include <algorithm>

namespace ringtide {

// Setters store each value in the control first and then apply it to the window, and pass bounds
// and tab order changes on to the parent, which lays out or relinks its children.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    ApplyBounds();
    BoundsChanged();
    if (FParent != nullptr) FParent->ChildBoundsChanged();
}

void TControl::SetHint(std::string hint) {
    FHint = std::move(hint);
    ApplyHint();
}

void TControl::SetAccessibleName(std::string name) {
    FAccessibleName = std::move(name);
    ApplyAccessibleName();
}

void TControl::SetTabOrder(int value) {
    FTabOrder = value;
    if (FParent != nullptr) FParent->UpdateTabChain();
}

TWinControl::~TWinControl() {
    // The list holds plain pointers, so a child that outlives this control must not keep pointing
    // at it.
    for (TControl* child : FControls) child->FParent = nullptr;
    FControls.clear();
}

std::vector<TControl*> TWinControl::TabList() const {
    std::vector<TControl*> list;
    // A negative order, the default -1, keeps a child out.
    for (TControl* c : FControls)
        if (c->TabOrder() >= 0) list.push_back(c);
    std::stable_sort(list.begin(), list.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

}  // namespace ringtide
