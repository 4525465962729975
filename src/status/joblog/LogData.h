// A job log's record: the text of each field, under the field's key. The job logger renders its
// values into it and a formatter writes it out.
#pragma once

#include "core/containers/OPropertySet.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>
#include <variant>

struct logField;

// A value as a record key yields it: a text, a 32-bit number or a local time.
using LogValue = std::variant<OString, uint32_t, SYSTEMTIME>;

class LogData : public OPropertySet
{
public:
    // Stores the value rendered by the field's format under the field's key. A format that does
    // not fit the kind of value stores the empty text, so a number is never shown as a time or
    // a time as text; an unknown format stores nothing.
    void SetField(const logField& field, const LogValue& value);

    // The text under the key, empty when the key was never set.
    OString GetText(const OString& key) const { return GetString(key); }
};
