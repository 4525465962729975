// The registry bound to one printer: the placeholders "[PRINTER]", "[SERVER]", "[PORT]" and "[OEM]"
// take that printer's names, and for a printer reached through another computer or a terminal
// session every key of the print configuration and of the driver family lives in a local mirror per
// server, so that two servers' printers of one name never share settings.
#pragma once

#include "core/registry/ORegistry.h"
#include "core/strings/OString.h"
#include "core/sync/OMutex.h"

class OStringArray;

class PrinterRegistry : public ORegistry
{
public:
    explicit PrinterRegistry(const OString& printerName);
    // Shares the names and the base path; its own mutex object opens the same named mutex.
    PrinterRegistry(const PrinterRegistry& other);
    PrinterRegistry& operator=(const PrinterRegistry&) = delete;
    ~PrinterRegistry() override;

    void ExpandPath(OString& keyPath) override;
    UniqueRegKey OpenKey(const OString& keyPath, bool create) override;

    // "DATA:" + name for every subkey of the printer's driver data, then "LOCAL:" + name for the
    // machine-wide keys that hold settings.
    void ListSettingKeys(OStringArray& keys);

    // Rewrites the key names of registry-text headers ("[KEY]", "[-KEY]") between an alias path and
    // its full key name, ASCII case ignored; other lines stay.
    void HeadersAliasToFull(const OString& aliasPath, OStringArray& lines);
    void HeadersFullToAlias(const OString& aliasPath, OStringArray& lines);

    // The machine-wide lock of every reader and writer of printer settings. No operation of this
    // class takes it; callers that keep a key's text and its CRC-32 consistent do.
    OMutex& GetMutex() noexcept { return m_mutex; }

    const OString& GetPrinterName() const noexcept { return m_printerName; }
    const OString& GetShortPrinterName() const noexcept { return m_shortPrinterName; }
    const OString& GetPortName() const noexcept { return m_portName; }
    const OString& GetMachineName() const noexcept { return m_machineName; }
    const OString& GetOemCode() const noexcept { return m_oemCode; }
    bool IsRemote() const noexcept { return m_remote; }

private:
    OString MirrorKeyPath(const OString& keyPath) const;

    OString m_printerName;
    OString m_shortPrinterName;
    OString m_portName;
    OString m_machineName;
    OString m_oemCode;
    bool m_remote = false;
    bool m_redirect = false;
    OMutex m_mutex;
};
