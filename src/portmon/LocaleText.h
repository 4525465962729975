// Status texts from the driver family's status-text module ("Tarnvik_V3_Status.dll" in the
// printer's driver package folder), which hands out localised strings through a locale context.
// Each printer and language gets one loaded module and context, kept in a process-wide cache
// until the process detaches; a LocaleText is the short-lived face that callers read through.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/containers/OStringMap.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "interface/VuzOvuInterface.h"
#include "status/StatusTextSource.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

class OEventLog;

// The status-text module of one printer, in one language. Without the module, its entry points
// or a locale context it gives empty texts.
class LocaleInterface
{
public:
    static constexpr char ModuleName[] = "Tarnvik_V3_Status.dll";

    LocaleInterface(const OString& language, const OString& printerName);
    ~LocaleInterface();
    LocaleInterface(const LocaleInterface&) = delete;
    LocaleInterface& operator=(const LocaleInterface&) = delete;

    // Where the printer's driver keeps its status-text module now: in its driver package
    // folder; empty for a driver without a package.
    static OString ModulePathOf(const OString& printerName);

    // Loads the module from that path and opens a context for the language; failures go to the
    // log.
    void Initialize(const OString& modulePath, const std::shared_ptr<OEventLog>& log);

    // The module's text for the id; empty when it has none. The module is called without a
    // lock, so it must take concurrent calls on one context.
    OString GetString(uint32_t messageId) const;

    const OString& GetModulePath() const noexcept { return m_modulePath; }

private:
    void LoadFunctionPointers(const std::shared_ptr<OEventLog>& log);
    // The export's address, or null after a report.
    void* LoadFunctionPointer(const char* name, const std::shared_ptr<OEventLog>& log);
    bool CallGetString(uint32_t messageId, wchar_t* buffer, DWORD size, DWORD& needed,
                       OString& text) const;

    OString m_language;
    OString m_printerName;
    OString m_modulePath;
    UniqueModule m_module;
    DWORD m_context = 0;
    CreateStatusLocaleContextFunction m_createContext = nullptr;
    DeleteStatusLocaleContextFunction m_deleteContext = nullptr;
    StatusGetStringFunction m_getString = nullptr;
};

// The process-wide cache of status-text modules, keyed by printer name, "_" and language. The
// module entry creates it at process attach and destroys it at detach; a lookup before Create
// (a test without the module entry) creates it on the spot.
class LocaleInterfaceStorage
{
public:
    static void Create();
    // Unloads every cached module; no LocaleText may be in use.
    static void Destroy();

    // The pair's interface, made and initialised on first use under the cache's lock, so that a
    // second thread asking for the same pair waits and then finds it. Never null. It serves as
    // long as the printer's driver names the same module; one whose module failed gives empty
    // texts until then. A V3 printer learns its package folder a little after its port opens,
    // and a printer may be set up again under its name: the first lookup after that loads the
    // module from its new place, rather than leaving the printer without texts until the
    // process ends.
    static LocaleInterface* GetLocaleInterface(const OString& printerName, const OString& language,
                                               const std::shared_ptr<OEventLog>& log);

    LocaleInterfaceStorage() = default;
    LocaleInterfaceStorage(const LocaleInterfaceStorage&) = delete;
    LocaleInterfaceStorage& operator=(const LocaleInterfaceStorage&) = delete;
    virtual ~LocaleInterfaceStorage();

    void Clear();

private:
    static LocaleInterfaceStorage& Instance();

    OCriticalSection m_lock;
    OStringMap<LocaleInterface*> m_interfaces; // owned
    // Interfaces whose module has moved: a LocaleText on another thread may still read one, so
    // they go with the cache. They are few, since a printer's module seldom moves.
    std::vector<std::unique_ptr<LocaleInterface>> m_replaced;
};

// The texts of one printer in one language; built on the stack for one use.
class LocaleText : public StatusTextSource
{
public:
    // An empty language stands for the system's default language.
    LocaleText(const OString& printerName, const OString& language,
               const std::shared_ptr<OEventLog>& log);

    OString GetString(uint32_t messageId) override;

    const OString& GetLanguage() const noexcept { return m_language; }

    // The system default locale's three-letter abbreviation in lower case ("enu", "deu").
    static OString DefaultLanguage();

private:
    OString m_language;
    OString m_printerName;
    LocaleInterface* m_interface; // owned by the cache
};
