// The driver family's status-text module, written small: a few texts in English and German,
// handed out through locale contexts. Two texts sit at the edges of what a caller's first
// buffer of 4096 characters holds.
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

namespace
{

enum class Language : DWORD
{
    English = 1,
    German = 2,
};

struct Text
{
    DWORD id;
    const wchar_t* english;
    const wchar_t* german;
};

constexpr Text kTexts[] = {
    {14000, L"Online", L"Online"},
    {14001, L"Ready", L"Bereit"},
    {14004, L"Offline", L"Offline"},
    {14005, L"No response", L"Keine Antwort"},
    {14007, L"Media out", L"Material leer"},
    {14010, L"Paper out", L"Papier leer"},
    {14013, L"Door open", L"Klappe offen"},
    {14020, L"Head open", L"Druckkopf offen"},
    {14100, L"Printed %1 labels", L"%1 Etiketten gedruckt"},
    // The numbered and device-event families: errors show their value in brackets, warnings
    // without them.
    {14075, L"Error [%1]", L"Fehler [%1]"},
    {14076, L"Warning %1", L"Warnung %1"},
    {14152, L"Cleaned", L"Gereinigt"},
    {14153, L"Cleaning due", L"Reinigung f\u00e4llig"},
    {14154, L"Never cleaned", L"Nie gereinigt"},
    {14155, L"Cleaning reported", L"Reinigung gemeldet"},
    {14250, L"Ribbon low", L"Farbband knapp"},
};

// Long texts: 4095 characters and the NUL fill the first buffer exactly; 4999 do not.
constexpr DWORD kFullBufferText = 14300;
constexpr DWORD kLongText = 14301;

std::atomic<LONG> g_liveContexts{0};

std::wstring TextFor(Language language, DWORD id)
{
    if (id == kFullBufferText)
        return std::wstring(4095, L'f');
    if (id == kLongText)
        return std::wstring(4999, L'l');
    for (const Text& text : kTexts)
        if (text.id == id)
            return language == Language::German ? text.german : text.english;
    return std::wstring();
}

} // namespace

extern "C"
{

    // Any language but "deu" reads English texts; a context is just its language.
    DWORD WINAPI CreateStatusLocaleContext(const wchar_t* language)
    {
        ++g_liveContexts;
        const bool german = language != nullptr && std::wcscmp(language, L"deu") == 0;
        return static_cast<DWORD>(german ? Language::German : Language::English);
    }

    void WINAPI DeleteStatusLocaleContext(DWORD context)
    {
        if (context != 0)
            --g_liveContexts;
    }

    BOOL WINAPI GetString(DWORD context, DWORD messageId, wchar_t* buffer, DWORD size,
                          DWORD* needed)
    {
        const std::wstring text = TextFor(static_cast<Language>(context), messageId);
        if (context == 0 || text.empty())
            return FALSE;
        const auto required = static_cast<DWORD>(text.size() + 1);
        if (size < required)
        {
            if (needed != nullptr)
                *needed = required;
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::wmemcpy(buffer, text.c_str(), required);
        return TRUE;
    }

    // For tests: contexts created and not yet deleted.
    LONG WINAPI StatusTextContextCount()
    {
        return g_liveContexts.load();
    }

} // extern "C"
