// Registry accessor: a per-user and a per-machine tree of keys holding named values.
#pragma once

#include "platform/Classes.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

// The Windows registry's own handle type, so that a root is handed to the
// system as it is; elsewhere only a name for the two roots below.
struct HKEY__;

namespace ringtide {

using HKEY = ::HKEY__*;
// The roots, with the Windows registry's values. <windows.h> defines the
// same two names as macros of the same type and value: where it came first,
// its macros stand for these.
#ifndef HKEY_CURRENT_USER
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(std::int32_t{-0x7FFFFFFF}));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(std::int32_t{-0x7FFFFFFE}));
#endif

class ERegistryException : public Exception { using Exception::Exception; };

enum class TRegDataType { rdUnknown, rdString, rdInteger };

// On Windows, keys and values are the registry's own: key paths and value
// names are UTF-8, given to it as UTF-16; a key is held open only between
// OpenKey and CloseKey (or the destructor); values are read and written with
// its 64-bit view.
//
// Elsewhere keys live where desktop programs keep their settings:
//   HKEY_CURRENT_USER  is $XDG_CONFIG_HOME (default ~/.config),
//   HKEY_LOCAL_MACHINE is the first folder of $XDG_CONFIG_DIRS (default /etc/xdg);
// a relative folder in either variable is ignored.
// The key \Software\A\B\C is the file <root>/A/B/C.json (Software is the root
// itself, which holds every program's settings); its parent keys are the
// folders <root>/A/B and <root>/A. Each file is a JSON object with one member
// per value: an integer that fits in 32 bits is an integer value, a string is
// a string value, anything else a value of another type.
//
// A write replaces its own member only, under a lock and by an atomic
// replace checked to the end, so concurrent writers lose nothing of each
// other's and a failed write leaves the file as it was. A lock held by
// another program for about 2 s means nothing is stored (one line on
// standard error). Only a regular file of at most 1 MiB is read, never
// blocking; a file that is anything else or not a JSON object is damaged
// and never thrown away: a new one is written only once the damaged one is
// kept beside as "<name>.json.damaged" (with a number added when that
// exists). A file we may not read is kept beside the same way, once: the new
// file is readable by its owner alone (or has the old file's permissions
// when that could be read), and the file this program wrote itself is never
// set aside, so each write holds every value stored so far.
class TRegistry : public TObject {
public:
    TRegistry();
    ~TRegistry() override;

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

    // Where a key's values are kept, for messages: on Windows the root's
    // name and the key's path, as a person finds them in the registry
    // editor; elsewhere the key's file, empty when the path names no such
    // file.
    static std::string KeyFile(HKEY root, const std::string& key);

    // The open key as the system holds it.
    struct TOpenKey;

private:
    HKEY FRootKey = HKEY_CURRENT_USER;
    std::unique_ptr<TOpenKey> FKey;  // null when no key is open
};

}  // namespace ringtide
