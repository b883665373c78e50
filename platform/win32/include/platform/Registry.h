// Registry accessor over the Windows registry.
#pragma once

#include "platform/Classes.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace ringtide {

// The system's own root handles: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
using HKEY = ::HKEY;

class ERegistryException : public Exception { using Exception::Exception; };

enum class TRegDataType { rdUnknown, rdString, rdInteger };

// Key paths and value names are UTF-8, given to the registry as UTF-16. A
// key is held open only between OpenKey and CloseKey (or the destructor).
// Values are read and written with the 64-bit view of the registry.
class TRegistry : public TObject {
public:
    TRegistry() = default;
    ~TRegistry() override { CloseKey(); }

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY root) {
        CloseKey();
        FRootKey = root;
    }

    // A key path beginning with a backslash is taken from the root.
    bool KeyExists(const std::string& key) const;
    // Opens the key, creating it and its parents when canCreate; false when it cannot be.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;
    // Raise ERegistryException when there is no such value of that type.
    std::int32_t ReadInteger(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    // Raises ERegistryException when the value cannot be stored.
    void WriteInteger(const std::string& name, std::int32_t value);

    // Where a key's values are kept, as a person finds them in the
    // registry editor: the root's name and the key's path.
    static std::string KeyFile(HKEY root, const std::string& key);

private:
    HKEY FRootKey = HKEY_CURRENT_USER;
    ::HKEY FKey = nullptr;  // the open key, null when none is open
};

}  // namespace ringtide
