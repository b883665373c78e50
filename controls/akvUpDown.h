// A spinner that remembers its position between runs.
#pragma once

#include "platform/ComCtrls.h"
#include "settings/RegistryVariables.h"

#include <memory>
#include <string>

namespace ringtide {

// Once loaded it reads its position from the setting NamedAs (its own name
// when empty); when destroyed it stores the position last read or applied
// while its window existed.
class TakvUpDown : public TUpDown {
public:
    using TUpDown::TUpDown;
    ~TakvUpDown() override;

    const std::string& NamedAs() const { return FNamedAs; }
    void SetNamedAs(std::string name) { FNamedAs = std::move(name); }

    void Loaded() override;

private:
    std::string FNamedAs;
    std::unique_ptr<TRegistryInteger> FSetting;
};

}  // namespace ringtide
