// A radio group that remembers its selected item between runs.
#pragma once

#include "platform/ExtCtrls.h"
#include "settings/RegistryVariables.h"

#include <memory>
#include <string>

namespace ringtide {

// Once loaded it selects the item stored under NamedAs (its own name when
// empty) without raising OnClick; when destroyed it stores ItemIndex.
class TakvRadioGroup : public TRadioGroup {
public:
    using TRadioGroup::TRadioGroup;
    ~TakvRadioGroup() override;

    const std::string& NamedAs() const { return FNamedAs; }
    void SetNamedAs(std::string name) { FNamedAs = std::move(name); }

    void Loaded() override;

private:
    std::string FNamedAs;
    std::unique_ptr<TRegistryInteger> FSetting;
};

}  // namespace ringtide
