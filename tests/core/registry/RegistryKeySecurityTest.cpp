#include "core/registry/ORegistry.h"

#include "core/base/UniqueHandle.h"
#include "core/registry/RegistryTestKey.h"

#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>

#include <string>

namespace
{
using ::testing::HasSubstr;
using ::testing::Not;

class KeySecurityTest : public ::testing::Test
{
protected:
    // The key's access list as SDDL, or "" when it cannot be read.
    std::wstring DaclOf(const std::wstring& below)
    {
        UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, m_key.Below(below).c_str(), 0, READ_CONTROL,
                            key.put()) != ERROR_SUCCESS)
            return L"";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::GetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            return L"";
        const UniqueLocalMemory owned(descriptor);
        LPWSTR text = nullptr;
        if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
            return L"";
        const UniqueLocalMemory ownedText(text);
        return text;
    }

    OString PathOf(const wchar_t* below) { return m_key.Path() + "/" + below; }

    RegistryTestKey m_key{L"KeySecurity"};
    ORegistry m_registry;
};

TEST_F(KeySecurityTest, LevelsGiveTheirFixedLists)
{
    ASSERT_EQ(m_registry.SetValue(PathOf(L"K/v"), "x", 1, REG_BINARY), 1);

    // Wine 8 keeps the entries of a list but not its protection, so only the entries are read.
    const std::pair<uint32_t, const wchar_t*> levels[] = {
        {1, L"D:(A;OICI;KR;;;WD)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
        {2, L"D:(A;OICI;KA;;;WD)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
        {3, L"D:(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
        {4, L"D:(A;OICI;KR;;;WD)(A;OICI;KA;;;AU)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
        {5, L"D:(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
        {255, L"D:(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"},
    };
    for (const auto& [level, sddl] : levels)
    {
        ASSERT_TRUE(m_registry.SetKeySecurity(PathOf(L"K"), level));
        EXPECT_EQ(DaclOf(L"K"), sddl) << level;
    }

    ASSERT_TRUE(m_registry.SetKeySecurity(PathOf(L"K"), 0));
    EXPECT_THAT(DaclOf(L"K"), Not(HasSubstr(L";;;SY)"))) << "level 0 keeps no entries of its own";
}

TEST_F(KeySecurityTest, MissingKeysAreCreatedOnlyWhenAsked)
{
    EXPECT_FALSE(m_registry.SetKeySecurity(PathOf(L"New"), 1));
    EXPECT_FALSE(m_key.Exists(L"New"));

    EXPECT_TRUE(m_registry.SetKeySecurity(PathOf(L"New"), KeySecurity::CreateMissing | 1));
    // Wine 8 gives a created key its default list whatever the attributes hold, so only the
    // key itself is looked for.
    EXPECT_TRUE(m_key.Exists(L"New"));
}

TEST_F(KeySecurityTest, SubtreeResetReturnsEveryKeyBelowToInheritance)
{
    ASSERT_EQ(m_registry.SetValue(PathOf(L"Top/Mid%2Fdle/Leaf/v"), "x", 1, REG_BINARY), 1);
    ASSERT_TRUE(m_registry.SetKeySecurity(PathOf(L"Top/Mid%2Fdle"), 3));
    ASSERT_TRUE(m_registry.SetKeySecurity(PathOf(L"Top/Mid%2Fdle/Leaf"), 3));

    EXPECT_TRUE(m_registry.SetKeySecurity(PathOf(L"Top"), KeySecurity::ResetSubtree | 4));
    EXPECT_THAT(DaclOf(L"Top"), HasSubstr(L";;;AU)"));
    EXPECT_THAT(DaclOf(L"Top\\Mid/dle"), Not(HasSubstr(L";;;SY)")));
    EXPECT_THAT(DaclOf(L"Top\\Mid/dle\\Leaf"), Not(HasSubstr(L";;;SY)")));
}

TEST_F(KeySecurityTest, PathsThatNameNoKeyFail)
{
    EXPECT_FALSE(m_registry.SetKeySecurity(L"Foo", KeySecurity::CreateMissing | 1));
    EXPECT_FALSE(m_registry.SetKeySecurity(L"CURRENT_USER:", 1));
}
} // namespace

namespace
{
// Opens the keys below "Real" from "Mirror" instead, as a remote printer's registry does.
class MirroringRegistry : public ORegistry
{
public:
    UniqueRegKey OpenKey(const OString& keyPath, bool create) override
    {
        OString mirrored = keyPath;
        mirrored.Replace(L"/Real", L"/Mirror");
        return ORegistry::OpenKey(mirrored, create);
    }
};

TEST_F(KeySecurityTest, SubtreeResetListsThroughRedirectionButSetsTheUnredirectedKeys)
{
    MirroringRegistry registry;
    ASSERT_EQ(m_registry.SetValue(PathOf(L"Real/v"), "x", 1, REG_BINARY), 1);
    ASSERT_EQ(m_registry.SetValue(PathOf(L"Mirror/OnlyHere/v"), "x", 1, REG_BINARY), 1);
    ASSERT_TRUE(m_registry.SetKeySecurity(PathOf(L"Mirror/OnlyHere"), 3));

    EXPECT_TRUE(registry.SetKeySecurity(PathOf(L"Real"), KeySecurity::ResetSubtree | 4));
    EXPECT_THAT(DaclOf(L"Real"), HasSubstr(L";;;AU)"));
    EXPECT_THAT(DaclOf(L"Mirror\\OnlyHere"), HasSubstr(L";;;SY)")) << "a mirror key is not reset";
    EXPECT_FALSE(m_key.Exists(L"Real\\OnlyHere"));

    EXPECT_FALSE(registry.SetKeySecurity(PathOf(L"Missing"), 4));
}
} // namespace
