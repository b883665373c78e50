// The radio group's selected item, the same for every toolkit: held within
// -1..Items-1, a click only for a newly selected item, none while loading.
#include "platform/ExtCtrls.h"

#include <algorithm>

namespace ringtide {

void TRadioGroup::SetItemIndex(int value) {
    if (IsLoading()) {
        FItemIndex = value;
        return;
    }
    const int count = static_cast<int>(FItems.size());
    if (value < -1) value = -1;
    if (value >= count) value = count - 1;
    if (value == FItemIndex) {
        SyncButtons();
        return;
    }
    FItemIndex = value;
    SyncButtons();
    if (FItemIndex >= 0) Click();
}

void TRadioGroup::Loaded() {
    TWinControl::Loaded();
    // The layout's index, held within the items like any other.
    FItemIndex = std::clamp(FItemIndex, -1, static_cast<int>(FItems.size()) - 1);
    SyncButtons();
}

void TRadioGroup::Click() {
    if (OnClick) OnClick(this);
}

}  // namespace ringtide
