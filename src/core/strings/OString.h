// OString: the string of the whole system. A reference-counted, copy-on-write handle to a block
// that holds the text in a narrow form (in the string's code page) and a wide form (UTF-16).
// Every change writes one form and empties the other; the other is made again when asked for,
// so text from the spooler (UTF-16) and text built from 8-bit literals mix freely.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string_view>

// Code pages with a meaning of their own, beside any Windows code page.
namespace CodePage
{
inline constexpr UINT Ansi = 0;      // the system's ANSI code page (GetACP at the time of use)
inline constexpr UINT Utf8 = 1208;   // UTF-8 through the system's own coder
inline constexpr UINT Bytes = 64999; // one byte per character: units narrow to their low byte
} // namespace CodePage

struct OStringData;

class OString
{
public:
    OString() noexcept = default;
    OString(const char* text);    // NOLINT(google-explicit-constructor): strings mix freely
    OString(const wchar_t* text); // NOLINT(google-explicit-constructor)
    explicit OString(char c);
    explicit OString(wchar_t c);
    OString(const OString& other) noexcept;
    OString(OString&& other) noexcept;
    ~OString();

    OString& operator=(const OString& other) noexcept;
    OString& operator=(OString&& other) noexcept;
    OString& operator=(const char* text);
    OString& operator=(const wchar_t* text);

    void AssignNarrowN(const char* text, int n);
    void AssignWideN(const wchar_t* text, int n);
    void SetCodePage(UINT codePage);
    UINT GetCodePage() const noexcept;

    // The accessors make the missing form on demand; the pointer stays valid until the string
    // is next changed or released. Strings sharing a block may be read from several threads.
    operator const char*() const { return GetNarrowText(); }  // NOLINT
    operator const wchar_t*() const { return GetWideText(); } // NOLINT
    const char* GetNarrowText() const;
    const wchar_t* GetWideText() const;

    int GetLength() const;
    bool IsEmpty() const noexcept;
    char* GetBufferNarrow(int n);
    wchar_t* GetBufferWide(int n);
    wchar_t GetAtWide(int index) const;

    // True when this string, or the pair with other, works on the wide forms.
    bool IsWideMode() const;
    bool UsesWideForm(const OString& other) const;

    OString& operator+=(const OString& s);
    OString& operator+=(const char* text);
    OString& operator+=(const wchar_t* text);
    OString& operator+=(char c);
    OString& operator+=(wchar_t c);

    int Compare(const OString& other) const;
    int CompareNoCase(const OString& other) const;
    bool operator==(const char* text) const;
    bool operator==(const OString& other) const { return Compare(other) == 0; }

    // Search: indexes count characters of the current form; -1 means none.
    int FindChar(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFindChar(char c) const;
    int FindOneOf(const char* set) const;
    int ReverseFindOneOf(const OString& set) const;

    // Editing; each returns the new length where a length is returned.
    int Insert(int pos, const OString& s);
    int InsertNarrow(int pos, const char* text, int n);
    int InsertWide(int pos, const wchar_t* text, int n);
    int Delete(int index, int count = 1);
    void PadLeftZeros(int width);
    int Replace(const OString& from, const OString& to);
    int ReplaceNarrow(const char* from, const char* to);
    int ReplaceWide(const wchar_t* from, const wchar_t* to);
    void TrimLeft(const OString& set);
    void TrimRight(const OString& set);
    void TrimLeftChar(char c);
    void TrimRightChar(char c);
    void TrimRightWhitespace();
    void TrimWhitespace();
    void MakeUpper();
    void MakeLower();

    OString Mid(int index, int count) const;
    OString Mid(int index) const;
    OString Left(int n) const;
    OString Right(int n) const;

    // wvsprintf syntax (no floating point); results beyond 1024 characters are cut.
    void Format(const char* format, ...);
    void FormatWide(const wchar_t* format, ...);
    void SetHex(const void* bytes, int count);
    static OString HexFromBytes(const void* bytes, int count);
    static OString HexFromUInt16(uint16_t value);
    static OString HexFromUInt32(uint32_t value);
    static OString HexFromUInt64(uint64_t value);
    void AppendInt(int value);
    void AppendUInt64(uint64_t value);

    // Detach before change: the block becomes this string's own.
    void MakeUnique();

private:
    void Release() noexcept;

    OStringData* m_data = nullptr;
};

OString operator+(const OString& a, const OString& b);
OString operator+(const OString& a, const char* b);
OString operator+(const OString& a, const wchar_t* b);
OString operator+(const char* a, const OString& b);

OString MakeOStringFromUTF8(const char* text);
OString OStringFromUInt(uint32_t value);
OString OStringFromInt(int value);
OString OStringFromUInt64(uint64_t value);

// ASCII-only comparisons without case: only a-z fold (to A-Z); -1 when either pointer is null.
int CompareNoCaseNarrow(const char* a, const char* b);
int CompareNoCaseWide(const wchar_t* a, const wchar_t* b);
int CompareNoCaseNarrowN(const char* a, const char* b, int n);
// Equality of two views (no terminator needed) under the same folding, as the names of
// protocol texts compare: header and parameter names, element actions.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept;
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept;

const wchar_t* WideFindSubstring(const wchar_t* text, const wchar_t* sub);
