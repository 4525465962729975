/*
 * Fetches localised status texts by message id from a module in the printer's driver directory. A
 * LocaleText settles on a language and borrows a LocaleInterface from the process-wide storage,
 * which builds one on first use for a printer and language: load the module, resolve its entries,
 * create a context. If a step fails, the interface is cached all the same and its GetString
 * returns empty text. The storage owns the interfaces, so a LocaleText must not be used after
 * Destroy or Clear.
 */
#include "portmon/LocaleText.h"

#include "core/base/ModuleFunction.h"
#include "core/diag/FaultGuard.h"
#include "core/log/OEventLog.h"
#include "core/spooler/PrinterInfo.h"
#include "core/strings/TextUtilities.h"
#include "core/sync/OSynchronizer.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace
{

// The first buffer, in characters; a module that needs more says so, and gets one more call.
constexpr DWORD kFirstBufferSize = 4096;

std::atomic<LocaleInterfaceStorage*> g_storage{nullptr};

OString QuotedPath(const OString& path)
{
    return OString("\"") + path + "\"";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One module and context

LocaleInterface::LocaleInterface(const OString& language, const OString& printerName)
    : m_language(language)
    , m_printerName(printerName)
{
}

LocaleInterface::~LocaleInterface()
{
    // The destructor's body runs before the members are destroyed, so the module is still loaded
    // when its entry is called.
    if (m_deleteContext != nullptr && m_context != 0)
        CallForeignCode([&] { m_deleteContext(m_context); });
}

OString LocaleInterface::ModulePathOf(const OString& printerName)
{
    const PrinterInfo info(printerName);
    // The empty path is the signal by which Initialize knows not to load anything.
    if (info.IsLegacy())
        return OString();
    return info.GetDriverDirectory() + "\\" + ModuleName;
}

void LocaleInterface::Initialize(const OString& modulePath, const std::shared_ptr<OEventLog>& log)
{
    if (modulePath.IsEmpty())
    {
        // The one report of the interface's own that names no function in front.
        if (EventLogText::IsEnabled(log, EventLogLevel::Error))
            log->Log(OString("Attempt to use the refactored LocaleInterface on a Legacy driver!"),
                     EventLogLevel::Error);
        return;
    }

    m_modulePath = modulePath;
    m_module.reset(::LoadLibraryW(m_modulePath.GetWideText()));
    if (!m_module)
    {
        // Taken before the message is built, because any system call made on the way could
        // overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        LOG_ERROR(log, "Could not load: " + QuotedPath(m_modulePath) + " Last error: 0x" +
                           OString::HexFromUInt32(error));
        return;
    }

    LoadFunctionPointers(log);
    if (m_createContext != nullptr)
    {
        const wchar_t* language = m_language.GetWideText();
        // Stays 0 if the entry is missing, and GetString then never calls into the module.
        m_context = CallForeignCode([&] { return m_createContext(language); });
    }
}

void LocaleInterface::LoadFunctionPointers(const std::shared_ptr<OEventLog>& log)
{
    // Each entry on its own: a missing one leaves the others usable.
    m_createContext = reinterpret_cast<CreateStatusLocaleContextFunction>(
        LoadFunctionPointer("CreateStatusLocaleContext", log));
    m_deleteContext = reinterpret_cast<DeleteStatusLocaleContextFunction>(
        LoadFunctionPointer("DeleteStatusLocaleContext", log));
    m_getString = reinterpret_cast<StatusGetStringFunction>(LoadFunctionPointer("GetString", log));
    if (m_createContext != nullptr && m_deleteContext != nullptr && m_getString != nullptr)
        LOG_DETAIL(log, "Successfully loaded locale function pointers from: " +
                            QuotedPath(m_modulePath));
}

void* LocaleInterface::LoadFunctionPointer(const char* name, const std::shared_ptr<OEventLog>& log)
{
    auto* const address = GetModuleFunction<void*>(m_module.get(), name);
    if (address == nullptr)
    {
        const DWORD error = ::GetLastError();
        LOG_ERROR(log, "GetProcAddress(" + QuotedPath(name) + ") on " + QuotedPath(m_modulePath) +
                           " failed. GetLastError: 0x" + OString::HexFromUInt32(error));
    }
    return address;
}

// Makes at most two calls. If the module fails the first and reports 5000 characters needed, the
// buffer grows to 5000 and the call is repeated; a failure that reports 4096 or less ends with
// empty text. The second result needs no test, since the text is assigned only on success.
OString LocaleInterface::GetString(uint32_t messageId) const
{
    OString text;
    if (m_getString == nullptr || m_context == 0)
        return text;
    try
    {
        std::vector<wchar_t> buffer(kFirstBufferSize);
        DWORD needed = 0;
        if (CallGetString(messageId, buffer.data(), kFirstBufferSize, needed, text))
            return text;
        if (needed > kFirstBufferSize)
        {
            buffer.resize(needed);
            // The size goes in by value and the needed count by reference, so whatever the module
            // writes back cannot change the length that bounds the read of the buffer.
            CallGetString(messageId, buffer.data(), needed, needed, text);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A size that no buffer can hold gives no text, as any other failure does.
        text = OString();
    }
    return text;
}

bool LocaleInterface::CallGetString(uint32_t messageId, wchar_t* buffer, DWORD size, DWORD& needed,
                                    OString& text) const
{
    const BOOL found =
        CallForeignCode([&] { return m_getString(m_context, messageId, buffer, size, &needed); });
    if (!found)
        return false;
    // The module promises a NUL within the buffer; reading stops at its end all the same.
    text.AssignWideN(buffer, static_cast<int>(::wcsnlen(buffer, size)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// The cache

void LocaleInterfaceStorage::Create()
{
    Instance();
}

// The pointer is taken out before the delete, so a second call finds null and does nothing. A
// later lookup would build a new, empty cache.
void LocaleInterfaceStorage::Destroy()
{
    delete g_storage.exchange(nullptr);
}

LocaleInterfaceStorage& LocaleInterfaceStorage::Instance()
{
    LocaleInterfaceStorage* storage = g_storage.load();
    if (storage != nullptr)
        return *storage;
    // Two first lookups may race; one cache wins and the other is dropped unused.
    auto* made = new LocaleInterfaceStorage;
    // On failure the exchange loads the winner's pointer into storage, which is what the last line
    // returns.
    if (g_storage.compare_exchange_strong(storage, made))
        return *made;
    delete made;
    return *storage;
}

LocaleInterface* LocaleInterfaceStorage::GetLocaleInterface(const OString& printerName,
                                                            const OString& language,
                                                            const std::shared_ptr<OEventLog>& log)
{
    LocaleInterfaceStorage& storage = Instance();
    const OString key = printerName + "_" + language;
    // Worked out before the lock is taken, so other threads' lookups do not wait for it.
    const OString modulePath = LocaleInterface::ModulePathOf(printerName);
    const OScopedLock lock(storage.m_lock);
    LocaleInterface* const* found = storage.m_interfaces.Find(key);
    // A cached interface counts only while its path matches the printer's present one; a changed
    // driver directory leads to a new load.
    if (found != nullptr && (*found)->GetModulePath() == modulePath)
        return *found;
    // Built under the lock, so two threads asking for the same key share one interface instead of
    // each loading their own.
    auto made = std::make_unique<LocaleInterface>(language, printerName);
    made->Initialize(modulePath, log);
    // A LocaleText may still hold the old interface, so it is kept until Clear rather than
    // deleted. This must precede SetAt, which puts the new pointer under the same key.
    if (found != nullptr)
        storage.m_replaced.emplace_back(*found);
    storage.m_interfaces.SetAt(key, made.get());
    return made.release();
}

LocaleInterfaceStorage::~LocaleInterfaceStorage()
{
    Clear();
}

void LocaleInterfaceStorage::Clear()
{
    const OScopedLock lock(m_lock);
    // The map holds plain pointers, so its interfaces are deleted by hand before the entries go.
    for (auto entry : m_interfaces)
        delete entry.value;
    m_interfaces.RemoveAll();
    m_replaced.clear();
}

// ---------------------------------------------------------------------------------------------
// The callers' face

LocaleText::LocaleText(const OString& printerName, const OString& language,
                       const std::shared_ptr<OEventLog>& log)
    : m_language(language.IsEmpty() ? DefaultLanguage() : language)
    , m_printerName(printerName)
    , m_interface(LocaleInterfaceStorage::GetLocaleInterface(m_printerName, m_language, log))
{
}

OString LocaleText::GetString(uint32_t messageId)
{
    // Needs no null test: the storage hands out an interface even when its module could not be
    // loaded.
    return m_interface->GetString(messageId);
}

OString LocaleText::DefaultLanguage()
{
    // Room for a three-letter abbreviation such as ENU and its NUL. The system default is asked
    // for, so the language does not depend on which user's account the code runs under.
    char abbreviation[4] = {};
    ::GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, abbreviation,
                     sizeof(abbreviation));
    return OString(LanguageCodeToAbbreviation(abbreviation));
}
