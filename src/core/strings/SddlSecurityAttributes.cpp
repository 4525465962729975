#include "core/strings/SddlSecurityAttributes.h"

#include <sddl.h>

#include <utility>

SddlSecurityAttributes::SddlSecurityAttributes(OString sddl) noexcept
    : m_sddl(std::move(sddl))
{
}

bool SddlSecurityAttributes::Build(OString sddl)
{
    m_sddl = std::move(sddl);
    return Build();
}

bool SddlSecurityAttributes::Build()
{
    m_attributes.lpSecurityDescriptor = nullptr;
    m_descriptor.reset();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            m_sddl.GetWideText(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    m_descriptor.reset(descriptor);
    m_attributes.lpSecurityDescriptor = descriptor;
    return true;
}
