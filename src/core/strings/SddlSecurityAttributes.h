// SddlSecurityAttributes: a SECURITY_ATTRIBUTES record whose descriptor is made from SDDL text,
// for CreateMutexW, RegCreateKeyExW and CreateDirectoryW. The record stays valid while this
// object lives; the descriptor is freed with LocalFree when the object goes or is rebuilt.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>

class SddlSecurityAttributes
{
public:
    SddlSecurityAttributes() noexcept = default;
    explicit SddlSecurityAttributes(OString sddl) noexcept;

    // The record points at the descriptor this object owns; a copy would free it twice.
    SddlSecurityAttributes(const SddlSecurityAttributes&) = delete;
    SddlSecurityAttributes& operator=(const SddlSecurityAttributes&) = delete;
    ~SddlSecurityAttributes() = default;

    // Converts the text (SDDL revision 1) into a descriptor, freeing the previous one first.
    // False, with the conversion's last error and no descriptor, when the text is rejected.
    bool Build();
    bool Build(OString sddl);

    // The record for Windows calls; its descriptor is null until Build succeeds.
    SECURITY_ATTRIBUTES* get() noexcept { return &m_attributes; }
    PSECURITY_DESCRIPTOR GetDescriptor() const noexcept { return m_descriptor.get(); }
    const OString& GetText() const noexcept { return m_sddl; }

private:
    OString m_sddl;
    UniqueLocalMemory m_descriptor;
    SECURITY_ATTRIBUTES m_attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};
