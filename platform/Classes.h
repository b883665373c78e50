// Components: owned in creation order, named, loaded from a layout, told when a referenced one goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A rectangle from its left and top edges to just past its right and bottom ones.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    // Destroys the owned components, last created first, after telling every
    // component that asked for it that this one is going.
    ~TComponent() override;

    // Creates a component owned by this one; the owner frees it.
    template <class T, class... Args>
    T* CreateComponent(Args&&... args) {
        auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
        T* raw = component.get();
        InsertComponent(std::move(component));
        return raw;
    }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)).get(); }
    TComponent* FindComponent(const std::string& name) const;

    // Component state: loading from a layout, being edited in a designer.
    bool IsLoading() const { return FLoading; }
    bool IsDesigning() const { return FDesigning; }
    void SetDesigning(bool designing) { FDesigning = designing; }
    void BeginLoading() { FLoading = true; }

    // Runs once after the whole layout has been created and every setting applied.
    virtual void Loaded() { FLoading = false; }

    // Asks to be told (Notification with opRemove) when other is destroyed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    void DestroyComponents();

private:
    void InsertComponent(std::unique_ptr<TComponent> component);

    TComponent* FOwner;
    std::string FName;
    std::vector<std::unique_ptr<TComponent>> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FLoading = false;
    bool FDesigning = false;
};

}  // namespace ringtide
