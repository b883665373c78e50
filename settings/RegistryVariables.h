// Named integer settings in the registry: loaded on creation, stored on destruction.
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <string>

namespace ringtide {

// Where new settings live. Set when the unit starts, from the executable's
// file name: "MOORWTCH.EXE" in any letter case keeps its settings under
// "Brenmoor Instruments" for the whole machine; every other program under
// "Arlen K Voss" for the current user.
extern std::string RegistryCompanyKey;
extern HKEY RegistryRootKey;

// The unit's start-up rule, for a given executable file name (with extension).
void InitializeRegistryLocation(const std::string& executableFileName);

// A setting's location: \Software\<company>\<executable name without extension>.
class TRegistryVariable : public TObject {
public:
    explicit TRegistryVariable(const std::string& name);

    std::string ValueName;
    std::string KeyPath;
    HKEY RootKey;
};

// Registry failures never surface: on creation the default stays, on
// destruction nothing is stored.
class TRegistryInteger : public TRegistryVariable {
public:
    TRegistryInteger(const std::string& name, std::int32_t defaultValue);
    ~TRegistryInteger() override;

    std::int32_t Value;
};

}  // namespace ringtide
