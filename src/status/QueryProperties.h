// One step of the interactive query pass: a command that a job hands the status monitor for the
// printer, and the answer the printer gave to it. The monitor owns the steps and touches them
// only under its query-pass lock.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

struct QueryProperties
{
    ByteBuffer command; // empty when the "execute" brought none
    OString name;
    OString secondName;  // the same text as the name
    ByteBuffer response; // empty until the step has run
};
