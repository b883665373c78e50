// Restoring and storing the selected item.
#include "controls/akvRadioGroup.h"

namespace ringtide {

void TakvRadioGroup::Loaded() {
    TRadioGroup::Loaded();
    if (IsDesigning() || FSetting) return;
    if (FNamedAs.empty()) FNamedAs = Name();
    FSetting = std::make_unique<TRegistryInteger>(FNamedAs, ItemIndex());
    // Applying the stored index is no click: the handler is away meanwhile.
    TNotifyEvent handler = std::move(OnClick);
    OnClick = nullptr;
    try {
        SetItemIndex(FSetting->Value);
    } catch (...) {
        OnClick = std::move(handler);
        throw;
    }
    OnClick = std::move(handler);
}

TakvRadioGroup::~TakvRadioGroup() {
    if (!FSetting) return;
    FSetting->Value = ItemIndex();
    FSetting.reset();
}

}  // namespace ringtide
