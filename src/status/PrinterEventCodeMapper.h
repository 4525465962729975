// Device events by name: some printers report "InkCartridgeLow" or "HeadCrash" beside their
// status codes. A driver family's mapper gives the status-text module's message id for each
// event name it knows. Mappers are made once per process and shared by every port of the family.
#pragma once

#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"

#include <cstdint>
#include <map>
#include <memory>

class PrinterEventCodeMapper
{
public:
    virtual ~PrinterEventCodeMapper();

    // True and the id when the name (case-sensitive) is known; the out value is untouched
    // otherwise.
    bool GetEventCode(const OString& eventName, uint32_t* messageId);

protected:
    PrinterEventCodeMapper() = default;
    virtual OCriticalSection& GetLock() = 0;
    void Insert(const char* eventName, uint32_t messageId);

private:
    struct ByCompare
    {
        bool operator()(const OString& a, const OString& b) const { return a.Compare(b) < 0; }
    };
    std::map<OString, uint32_t, ByCompare> m_codes;
};

// The family's mapper, made on first use; empty for a family that has none.
std::shared_ptr<PrinterEventCodeMapper> GetPrinterEventCodeMapper(const OString& familyCode);
