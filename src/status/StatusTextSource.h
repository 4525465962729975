// Where status texts come from: the driver family's status-text module, in the language that
// the caller chose. The port side supplies the real source; this layer only asks it by id.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>

class StatusTextSource
{
public:
    // The module's text for the message id, with its "%1" left in place; empty when it has none.
    virtual OString GetString(uint32_t messageId) = 0;

protected:
    StatusTextSource() = default;
    StatusTextSource(const StatusTextSource&) = default;
    StatusTextSource& operator=(const StatusTextSource&) = default;
    ~StatusTextSource() = default;
};
