// Component ownership, lookup and free notification.
#include "platform/Classes.h"

#include <algorithm>

namespace ringtide {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {}

TComponent::~TComponent() {
    // Copy: a notified component may unsubscribe while we walk the list.
    const auto notifies = FFreeNotifies;
    for (TComponent* other : notifies) {
        other->Notification(this, TOperation::opRemove);
        other->RemoveFreeNotification(this);
    }
    DestroyComponents();
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        // Take it out of the list first, so nobody finds a half-destroyed component.
        std::unique_ptr<TComponent> last = std::move(FComponents.back());
        FComponents.pop_back();
        last.reset();
    }
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
    FComponents.push_back(std::move(component));
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& c : FComponents)
        if (c->Name() == name) return c.get();
    return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
    if (other == nullptr || other == this) return;
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) == other->FFreeNotifies.end())
        other->FFreeNotifies.push_back(this);
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (other == nullptr) return;
    std::erase(FFreeNotifies, other);
    std::erase(other->FFreeNotifies, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace ringtide
