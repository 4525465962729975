// Named string values owned by the set: the cached driver settings and the fields of a job-log
// record. A name that was never set has no entry.
#pragma once

#include "core/containers/OStringMap.h"
#include "core/strings/OString.h"

#include <cstdint>
#include <memory>

class OPropertySet
{
public:
    struct Property
    {
        const OString& name;
        const OString& value;
    };
    using const_iterator = OKeyValueIterator<const OPropertySet, Property>;

    OPropertySet() = default;
    OPropertySet(OPropertySet&&) noexcept = default;
    OPropertySet& operator=(OPropertySet&&) noexcept = default;
    virtual ~OPropertySet() = default;

    // Stores a copy of the value under the name, replacing an earlier value of that name.
    void SetString(const OString& name, const OString& value);
    // Stores the value's decimal text.
    void SetUInt(const OString& name, uint32_t value);

    // The stored text, or null when the name has no entry.
    const OString* FindString(const OString& name) const;
    OString GetString(const OString& name, const OString& defaultValue = OString()) const;
    // The stored text read as atoi reads it (leading blanks, a sign, digits; saturating at the
    // int range); the default when the name has no entry or an empty one.
    int GetInt(const OString& name, int defaultValue) const;

    bool RemoveKey(const OString& name) { return m_values.RemoveKey(name); }
    // Deletes every value and frees the arrays.
    void Clear() noexcept { m_values.RemoveAll(); }

    int GetCount() const noexcept { return m_values.GetCount(); }
    const OString& GetKeyAt(int index) const noexcept { return m_values.GetKeyAt(index); }
    const OString& GetValueAt(int index) const noexcept { return *m_values.GetValueAt(index); }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, GetCount()}; }

private:
    OStringMap<std::unique_ptr<OString>> m_values; // never holds a null value
};
