// ORegistry: registry access in the registry path language. A path is one line of text that
// names a key and, in its last component, a value: "Settings:Cleaning/Reminders Enabled". The
// word before the first ':' is an alias ("DATA", "LOCAL", ...) or a root code ("2" for
// HKEY_LOCAL_MACHINE); '/' and '\' both separate key names; "%25", "%2F" and "%3A" stand for
// '%', '/' and ':' inside a name.
//
// Objects are cheap and used by one thread at a time: build one on the stack for a piece of
// work. Every call opens its key, works and closes it again; nothing is cached here.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

class OEventLog;
class OStringArray;

// Results of the value operations; counts are 0 or more.
namespace RegResult
{
inline constexpr int Failed = -1;         // the registry call failed (missing, access denied)
inline constexpr int BadPath = -2;        // the path does not parse
inline constexpr int KeyNotOpened = -3;   // the key cannot be opened
inline constexpr int BufferTooSmall = -4; // the value holds more bytes than the buffer
} // namespace RegResult

// The flags argument of ORegistry::SetKeySecurity.
namespace KeySecurity
{
inline constexpr uint32_t LevelMask = 0xFF;       // low byte: the level of the access list
inline constexpr uint32_t CreateMissing = 0x1000; // create a missing key with the level's list
inline constexpr uint32_t ResetSubtree = 0x2000;  // first reset every key below to inheritance
} // namespace KeySecurity

// Flags of ORegistry::ExportText.
namespace RegTextExport
{
inline constexpr uint32_t DeletionHeader = 0x1; // begin with "[-KEY]" so an import replaces
inline constexpr uint32_t StoreCrc = 0x2;       // store the text's CRC-32 as "(CRC32)"
} // namespace RegTextExport

// Flags of ORegistry::ImportText.
namespace RegTextImport
{
inline constexpr uint32_t EmptyKeys = 0x1; // empty each section's key before writing it
} // namespace RegTextImport

// Where a path lands in the registry. Everything that checks a key and everything that then
// touches it resolves through ORegistry::ResolveKey, so the two can never disagree about
// escapes, separators, aliases or the case of a root name.
struct RegistryKeyLocation
{
    HKEY root = nullptr; // a predefined root key
    OString keyPath;     // rooted and still escaped: "2:SOFTWARE/Quellory/Drivers"
    OString subkey;      // as the registry API takes it: "SOFTWARE\Quellory\Drivers"
    OString fullName;    // registry-text form: "HKEY_LOCAL_MACHINE\SOFTWARE\Quellory\Drivers"
};

class ORegistry
{
public:
    ORegistry();
    ORegistry(const ORegistry& other) = default;
    ORegistry& operator=(const ORegistry& other) = default;
    virtual ~ORegistry();

    // Joined in front of every path argument that has no alias or root code of its own.
    const OString& GetBasePath() const noexcept { return m_basePath; }
    void SetBasePath(const OString& basePath) { m_basePath = basePath; }

    // --- The path language ------------------------------------------------------------------

    // keyPath holds the base text and valuePath the path argument (possibly empty). On success
    // keyPath is the expanded key path and valuePath the decoded value name; with an empty
    // valuePath the whole text names the key. Both are normalised even when it fails.
    bool ParsePath(OString& keyPath, OString& valuePath);
    // Alias expansion in place; a subclass also fills its placeholders here.
    virtual void ExpandPath(OString& keyPath);
    // Root key and API subkey of a rooted key path; false for a bare root ("2:") and for a
    // subkey that the registry would cut short (a NUL, or past its longest name).
    static bool SplitRootPath(const OString& keyPath, HKEY* root, OString& subkey);
    // The key that a path names as a whole, in registry-text form; empty when it does not parse.
    OString GetFullKeyName(const OString& path);
    void GetFullKeyNames(const OStringArray& paths, OStringArray& fullNames);
    // The one resolution of a key name: a registry path taken whole, or a full key name of
    // registry text ("HKEY_LOCAL_MACHINE\...", root names in any case). Nothing when it names
    // no key under a root. A check compares fullName; the work that follows uses keyPath (as
    // base path, or with OpenKey), which parses back to the same key.
    std::optional<RegistryKeyLocation> ResolveKey(const OString& pathOrFullName);

    // --- Keys and values --------------------------------------------------------------------

    // Opens the key of an expanded key path: read/write, else read-only, else (when create is
    // set) created read/write. A subclass redirects keys here.
    virtual UniqueRegKey OpenKey(const OString& keyPath, bool create);

    int SetValue(const OString& path, const void* data, DWORD size, DWORD type);
    int QueryValue(const OString& path, void* buffer, DWORD size);
    bool SetString(const OString& path, const OString& text);
    OString GetString(const OString& path, const OString& defaultText);
    bool GetKeyInfo(const OString& path);
    bool GetValueInfo(const OString& path, DWORD* size, DWORD* type);
    // The whole argument names the key; the base path does not apply. Names sorted.
    int EnumKeys(const OString& keyPath, OStringArray& names);
    int EnumValues(const OString& keyPath, OStringArray& names);
    // The last component of the path is a wildcard pattern ('*', '?').
    int EnumKeysMatching(const OString& path, OStringArray& names);
    int EnumValuesMatching(const OString& path, OStringArray& names);
    bool Delete(const OString& path, bool recursive);
    bool DeleteMatching(const OString& path);

    // --- Allowed roots and key security -----------------------------------------------------

    // Whether the key of every path lies at or under one of the roots; paths and roots are
    // registry paths, each taken whole. The log is the caller's and receives nothing.
    bool ArePathsUnderRoots(std::shared_ptr<OEventLog> log, const OStringArray& paths,
                            const OStringArray& roots);
    // Replaces the access-control list of the key that the path names (KeySecurity flags).
    bool SetKeySecurity(const OString& path, uint32_t flags);

    // --- Registry text ----------------------------------------------------------------------

    // Appends the text of the key and, recursively, its subkeys (RegTextExport flags). Leaves
    // the base path set to the last key whose header it wrote.
    bool ExportText(const OString& path, OStringArray& lines, uint32_t flags);
    // Applies the text only when every section header lies under one of the allowed roots.
    bool ImportText(std::shared_ptr<OEventLog> log, const OStringArray& lines, uint32_t flags,
                    const OStringArray& allowedRoots);

private:
    UniqueRegKey OpenParsedKey(const OString& path, OString& valueName, bool create);

    OString m_basePath;
};

// Escaped copy of a key or value name for use inside a path, and the way back. Every name that
// is joined into a path goes through EscapePathComponent first.
OString EscapePathComponent(const OString& name);
OString UnescapePathComponent(const OString& text);

// Full key name ("HKEY_LOCAL_MACHINE\...") of a rooted key path, and the way back.
OString RootedPathToRegTextKey(const OString& keyPath);
OString RegTextKeyToPath(const OString& keyName);

// Whether a full key name equals one of the roots or lies below one (ASCII case ignored).
bool IsPathUnderAnyRoot(const OString& fullName, const OStringArray& rootFullNames);
