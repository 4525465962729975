// The daily serial numbers of a port's printer, made by the "/serial" element. The port holds
// it and tells it where jobs begin and end; a request thread that took it keeps it alive for as
// long as it uses it, even when the port drops it meanwhile. Spooler, web and status threads
// reach it at once, so an implementation guards its own state.
#pragma once

#include <windows.h>

class ISerialGenerator
{
public:
    virtual ~ISerialGenerator() = default;
    virtual void BeginJob(DWORD jobId) = 0;
    virtual void EndJob(DWORD jobId) = 0;
    // The number to print; the next call gives the following one.
    virtual DWORD Next() = 0;

protected:
    ISerialGenerator() = default;
    ISerialGenerator(const ISerialGenerator&) = default;
    ISerialGenerator& operator=(const ISerialGenerator&) = default;
};
