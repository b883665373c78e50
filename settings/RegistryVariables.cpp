// Registry location from the executable's name; loading and storing integer settings.
#include "settings/RegistryVariables.h"

#include "platform/SysUtils.h"

namespace ringtide {

std::string RegistryCompanyKey = "Arlen K Voss";
HKEY RegistryRootKey = HKEY_CURRENT_USER;

void InitializeRegistryLocation(const std::string& executableFileName) {
    if (UpperCase(executableFileName) == "MOORWTCH.EXE") {
        RegistryCompanyKey = "Brenmoor Instruments";
        RegistryRootKey = HKEY_LOCAL_MACHINE;
    }
}

namespace {

// The unit's start and end, once per process; declared after the variables
// above so that they are set first.
struct TUnitLifetime {
    TUnitLifetime() { InitializeRegistryLocation(ExecutableFileName()); }
    ~TUnitLifetime() { RegistryCompanyKey.clear(); }
} UnitLifetime;

}  // namespace

TRegistryVariable::TRegistryVariable(const std::string& name)
    : ValueName(name), RootKey(RegistryRootKey) {
    // The name without folder and extension, in the letter case the system
    // reports. A backslash in it would split it into two key parts, into
    // another program's key or a sub-key: such a name has no key at all, so
    // the defaults apply and nothing is stored.
    const std::string program = ChangeFileExtToNone(ExecutableFileName());
    if (!program.empty() && program.find('\\') == std::string::npos)
        KeyPath = "\\Software\\" + RegistryCompanyKey + "\\" + program;
}

TRegistryInteger::TRegistryInteger(const std::string& name, std::int32_t defaultValue)
    : TRegistryVariable(name), Value(defaultValue) {
    try {
        TRegistry registry;
        registry.SetRootKey(RootKey);
        // Opening without creating succeeds only for a key that exists.
        if (registry.OpenKey(KeyPath, false)) Value = registry.ReadInteger(ValueName);
    } catch (const std::exception&) {
        // Missing, of another type or unreadable: the default stays.
    }
}

TRegistryInteger::~TRegistryInteger() {
    try {
        TRegistry registry;
        registry.SetRootKey(RootKey);
        if (registry.OpenKey(KeyPath, true)) registry.WriteInteger(ValueName, Value);
    } catch (const std::exception&) {
        // Nothing is stored.
    }
}

}  // namespace ringtide
