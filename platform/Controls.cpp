// Controls: the tab order, the same on every window system.
#include "platform/Controls.h"

#include <algorithm>

namespace ringtide {

void TControl::SetTabOrder(int value) {
    FTabOrder = value;
    if (FParent != nullptr) FParent->UpdateTabChain();
}

std::vector<TControl*> TWinControl::TabList() const {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
        if (c->TabOrder() >= 0) list.push_back(c);
    std::stable_sort(list.begin(), list.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

}  // namespace ringtide
