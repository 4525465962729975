// The security-attributes record built from SDDL text, as the named mutexes and the registry's
// key security use it.
#include "core/strings/SddlSecurityAttributes.h"

#include <gtest/gtest.h>

namespace
{

constexpr const wchar_t* EveryoneAll = L"D:(A;OICI;GA;;;WD)";

DWORD AceCount(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl)
        return 0;
    ACL_SIZE_INFORMATION info{};
    ::GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
    return info.AceCount;
}

TEST(SddlSecurityAttributes, BuildsADescriptorFromTheText)
{
    SddlSecurityAttributes attributes(EveryoneAll);
    EXPECT_EQ(attributes.get()->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_EQ(attributes.get()->lpSecurityDescriptor, nullptr); // made only on request
    EXPECT_FALSE(attributes.get()->bInheritHandle);

    ASSERT_TRUE(attributes.Build());
    EXPECT_EQ(attributes.get()->lpSecurityDescriptor, attributes.GetDescriptor());
    EXPECT_EQ(AceCount(attributes.GetDescriptor()), 1U);

    const UniqueKernelHandle mutex(::CreateMutexW(attributes.get(), FALSE, nullptr));
    EXPECT_TRUE(mutex);
}

TEST(SddlSecurityAttributes, RebuildingReplacesTheDescriptor)
{
    SddlSecurityAttributes attributes(EveryoneAll);
    ASSERT_TRUE(attributes.Build());
    ASSERT_TRUE(attributes.Build(L"D:(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)"));
    EXPECT_EQ(AceCount(attributes.GetDescriptor()), 2U);

    EXPECT_FALSE(attributes.Build(L"D:(this is no SDDL)"));
    EXPECT_EQ(attributes.GetDescriptor(), nullptr);
    EXPECT_EQ(attributes.get()->lpSecurityDescriptor, nullptr);
}

} // namespace
