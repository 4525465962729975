#include "core/containers/OPropertySet.h"

#include "core/strings/Codecs.h"

#include <memory>

void OPropertySet::SetString(const OString& name, const OString& value)
{
    if (std::unique_ptr<OString>* existing = m_values.Find(name))
    {
        **existing = value; // shares the value's block
        return;
    }
    m_values.SetAt(name, std::make_unique<OString>(value));
}

void OPropertySet::SetUInt(const OString& name, uint32_t value)
{
    SetString(name, OStringFromUInt(value));
}

const OString* OPropertySet::FindString(const OString& name) const
{
    const std::unique_ptr<OString>* found = m_values.Find(name);
    return found != nullptr ? found->get() : nullptr;
}

OString OPropertySet::GetString(const OString& name, const OString& defaultValue) const
{
    const OString* found = FindString(name);
    return found != nullptr ? *found : defaultValue;
}

int OPropertySet::GetInt(const OString& name, int defaultValue) const
{
    const OString* found = FindString(name);
    if (found == nullptr || found->GetLength() < 1)
        return defaultValue;
    return DecimalValue(found->GetNarrowText());
}
