// Settings in the real registry: REG_DWORD values under the program's key, failures silent.
#include "platform/Registry.h"
#include "platform/win32/WideStrings.h"
#include "settings/RegistryVariables.h"

#include <gtest/gtest.h>

namespace ringtide {
namespace {

// The key the running test program's settings live under, removed before and after each test.
class Registry : public ::testing::Test {
protected:
    // Relative to the hive, so without the leading backslash that KeyPath carries.
    static constexpr const wchar_t* Key = L"Software\\Arlen K Voss\\windows_tests";
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, Key); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Key); }

    // Goes straight to the system's API, so a test can plant types TRegistryInteger would not
    // write. The size is in bytes and, for strings, takes in the terminator.
    static void Store(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ::HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static bool Stored(const wchar_t* name, DWORD& value) {
        DWORD type = 0, size = sizeof value;
        // Any type is let through and then compared, so a string gives false; a value wider than
        // four bytes already fails for lack of room.
        return RegGetValueW(HKEY_CURRENT_USER, Key, name, RRF_RT_ANY, &type, &value, &size) == ERROR_SUCCESS && type == REG_DWORD;
    }
};

// The inner block matters: the values are stored when size and gamma are destroyed, so the raw
// reads must come after it.
TEST_F(Registry, FirstRunKeepsDefaultsAndStoresDwordsAtTheEnd) {
    {
        TRegistryInteger size("Size", 256), gamma("Gamma", 2);
        EXPECT_EQ(size.KeyPath, "\\Software\\Arlen K Voss\\windows_tests");
        EXPECT_EQ(size.RootKey, HKEY_CURRENT_USER);
        EXPECT_EQ(size.Value, 256);
        EXPECT_EQ(gamma.Value, 2);
        size.Value = 300;
        gamma.Value = -1;
    }
    DWORD value = 0;
    ASSERT_TRUE(Stored(L"Size", value));
    EXPECT_EQ(value, 300u);
    ASSERT_TRUE(Stored(L"Gamma", value));
    // The DWORD holds the same 32 bits as -1, and reading it back below must restore the sign.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    TRegistryInteger again("Gamma", 2);
    EXPECT_EQ(again.Value, -1);
}

// Both values are planted before the objects exist, since these read at construction. The defaults
// 256 and 2 stand in for the unusable values, then overwrite them as DWORDs when the block ends.
TEST_F(Registry, ValuesOfAnotherTypeAreIgnoredThenReplaced) {
    const wchar_t text[] = L"300";
    Store(L"Size", REG_SZ, text, sizeof text);
    const std::uint64_t wide = 77;
    Store(L"Gamma", REG_QWORD, &wide, sizeof wide);
    {
        TRegistryInteger size("Size", 256), gamma("Gamma", 2);
        EXPECT_EQ(size.Value, 256);
        EXPECT_EQ(gamma.Value, 2);
    }
    DWORD value = 0;
    ASSERT_TRUE(Stored(L"Size", value));
    EXPECT_EQ(value, 256u);
    ASSERT_TRUE(Stored(L"Gamma", value));
    EXPECT_EQ(value, 2u);
}

TEST_F(Registry, AccessorReadsTypesAndStrings) {
    // One UTF-16 unit here, expected back below as the two UTF-8 bytes C3 AB.
    const wchar_t text[] = L"Zo\u00EB";
    Store(L"Name", REG_SZ, text, sizeof text);
    // Above 65535, so a read cut to 16 bits would show up as 4464.
    const DWORD number = 70000;
    Store(L"Size", REG_DWORD, &number, sizeof number);
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\Arlen K Voss\\nothing here", false));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Arlen K Voss\\windows_tests", false));
    EXPECT_EQ(registry.GetDataType("Name"), TRegDataType::rdString);
    EXPECT_EQ(registry.GetDataType("Size"), TRegDataType::rdInteger);
    EXPECT_EQ(registry.GetDataType("None"), TRegDataType::rdUnknown);
    EXPECT_EQ(registry.ReadString("Name"), "Zo\xC3\xAB");
    EXPECT_EQ(registry.ReadInteger("Size"), 70000);
    // Unlike TRegistryInteger, which falls back to its default, the accessor throws for a wrong
    // type and for a missing value alike.
    EXPECT_THROW(registry.ReadInteger("Name"), ERegistryException);
    EXPECT_THROW(registry.ReadInteger("None"), ERegistryException);
}

TEST(RegistryLocation, MoorwatchInAnyCaseUsesTheMachineHive) {
    // Saved because InitializeRegistryLocation changes globals that the other tests' key path and
    // hive depend on.
    const std::string company = RegistryCompanyKey;
    const HKEY root = RegistryRootKey;
    InitializeRegistryLocation("moorwtch.exe");
    EXPECT_EQ(RegistryCompanyKey, "Brenmoor Instruments");
    EXPECT_EQ(RegistryRootKey, HKEY_LOCAL_MACHINE);
    RegistryCompanyKey = company;
    RegistryRootKey = root;
    // Holds only if the hive was the user's before the call, so this also checks the starting
    // state.
    EXPECT_EQ(RegistryRootKey, HKEY_CURRENT_USER);
}

}  // namespace
}  // namespace ringtide
