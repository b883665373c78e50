// The registry accessor on the Windows registry's own functions.
#include "platform/Registry.h"

#include "platform/win32/WideStrings.h"

#include <memory>
#include <vector>

namespace ringtide {

namespace {

// The path below the root: a leading backslash only says that it starts there.
std::wstring SubKey(const std::string& key) {
    // The registry functions take a path relative to the root and without a leading backslash, so
    // "\Software\App" becomes "Software\App"; an empty key stays empty and means the root itself.
    std::wstring path = Utf16(key);
    while (!path.empty() && path.front() == L'\\') path.erase(path.begin());
    return path;
}

// Goes into the access mask of each open and create below, so that 32-bit and 64-bit builds work
// on the same 64-bit view of the registry.
constexpr REGSAM View = KEY_WOW64_64KEY;

}  // namespace

// Owns one open key: the destructor closes the handle, so copying is ruled out, as two owners
// would close it twice.
struct TRegistry::TOpenKey {
    explicit TOpenKey(::HKEY key) : Key(key) {}
    TOpenKey(const TOpenKey&) = delete;
    TOpenKey& operator=(const TOpenKey&) = delete;
    ~TOpenKey() { RegCloseKey(Key); }
    ::HKEY Key;
};

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

bool TRegistry::KeyExists(const std::string& key) const {
    ::HKEY opened = nullptr;
    // Uses a handle of its own, so a key opened by OpenKey stays as it is. A key that exists but
    // may not be read also gives false.
    if (RegOpenKeyExW(FRootKey, SubKey(key).c_str(), 0, KEY_READ | View, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // The former key goes first, so after a failed open no key is left and later reads cannot come
    // from the wrong one.
    CloseKey();
    const std::wstring path = SubKey(key);
    ::HKEY opened = nullptr;
    LSTATUS status = 0;
    // Creating also opens a key that is already there, and this is the branch that asks for write
    // access; WriteInteger fails on a key opened without canCreate.
    if (canCreate)
        status = RegCreateKeyExW(FRootKey, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | View,
                                 nullptr, &opened, nullptr);
    else
        status = RegOpenKeyExW(FRootKey, path.c_str(), 0, KEY_READ | View, &opened);
    if (status != ERROR_SUCCESS) return false;
    FKey = std::make_unique<TOpenKey>(opened);
    return true;
}

void TRegistry::CloseKey() { FKey.reset(); }

bool TRegistry::ValueExists(const std::string& name) const {
    return FKey && RegQueryValueExW(FKey->Key, Utf16(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    DWORD type = REG_NONE;
    if (!FKey || RegQueryValueExW(FKey->Key, Utf16(name).c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return TRegDataType::rdUnknown;
    if (type == REG_SZ || type == REG_EXPAND_SZ) return TRegDataType::rdString;
    if (type == REG_DWORD) return TRegDataType::rdInteger;
    return TRegDataType::rdUnknown;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!FKey ||
        RegQueryValueExW(FKey->Key, Utf16(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        throw ERegistryException(Format("Invalid data type for '%s'", name));
    return static_cast<std::int32_t>(value);
}

std::string TRegistry::ReadString(const std::string& name) const {
    const std::wstring wideName = Utf16(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    const auto invalid = [&] { return ERegistryException(Format("Invalid data type for '%s'", name)); };
    if (!FKey || RegQueryValueExW(FKey->Key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        throw invalid();
    // Settings are short; a value of more than 1 MiB is no setting of ours.
    if (size > (1u << 20)) throw invalid();
    // A value of 10 bytes gets room for 6 characters, one to spare. The second query takes that
    // room in bytes through got and returns the bytes read there; a value that has meanwhile
    // outgrown it makes the query fail.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(FKey->Key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) != ERROR_SUCCESS)
        throw invalid();
    // The stored string need not end in a null character.
    std::wstring value(text.data(), std::min<std::size_t>(got / sizeof(wchar_t), text.size()));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return Utf8(value);
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // The bits pass unchanged: -1 is stored as 0xFFFFFFFF, and ReadInteger's cast turns it back
    // into -1.
    const DWORD data = static_cast<DWORD>(value);
    if (!FKey ||
        RegSetValueExW(FKey->Key, Utf16(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) != ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to set data for '%s'", name));
}

std::string TRegistry::KeyFile(HKEY root, const std::string& key) {
    const std::string rootName = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    // "Software\App" and "\Software\App" give the same text, as a backslash is put in only when
    // the key does not start with one.
    return "the registry key " + rootName + (key.rfind('\\', 0) == 0 ? key : "\\" + key);
}

}  // namespace ringtide
