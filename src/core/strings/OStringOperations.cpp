// Searching, editing, substrings, case mapping and formatting of OString. Each operation works
// on the form that the string's mode chooses; indexes count characters of that form.
#include "core/strings/OString.h"
#include "core/strings/OStringData.h"
#include "core/strings/OStringSearch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace
{

using StringForm::Assign;

template <typename Unit>
using View = std::basic_string_view<Unit>;

int IndexOrNone(size_t index)
{
    return index == View<char>::npos ? -1 : static_cast<int>(index);
}

// The character as the wide form holds it: widened with its sign, as callers have always
// passed ASCII here.
wchar_t WidenWithSign(char c)
{
    return static_cast<wchar_t>(static_cast<signed char>(c));
}

template <typename Unit>
size_t FindText(View<Unit> text, View<Unit> sub, size_t from)
{
    return SubstringSearch<Unit>(sub).FindIn(text, from);
}

// Every occurrence of from, left to right, replaced by to in one pass. Each search starts after
// the last replaced occurrence, so replaced text is never searched again.
template <typename Unit>
int ReplaceIn(std::basic_string<Unit>& result, View<Unit> text, View<Unit> from, View<Unit> to)
{
    const SubstringSearch<Unit> search(from);
    int count = 0;
    size_t done = 0;
    for (size_t at; (at = search.FindIn(text, done)) != SubstringSearch<Unit>::NotFound;
         done = at + from.size())
    {
        if (count++ == 0)
            result.reserve(text.size());
        result.append(text.substr(done, at - done));
        result.append(to);
    }
    if (count > 0)
        result.append(text.substr(done));
    return count;
}

template <typename Unit>
size_t LeadingInSet(View<Unit> text, View<Unit> set)
{
    const size_t end = text.find_first_not_of(set);
    return end == View<Unit>::npos ? text.size() : end;
}

template <typename Unit>
size_t TrailingInSet(View<Unit> text, View<Unit> set)
{
    const size_t last = text.find_last_not_of(set);
    return last == View<Unit>::npos ? text.size() : text.size() - last - 1;
}

constexpr std::string_view Whitespace = " \t\r\n";

constexpr char HexDigits[] = "0123456789ABCDEF";

template <typename T>
std::array<unsigned char, sizeof(T)> LittleEndianBytes(T value)
{
    std::array<unsigned char, sizeof(T)> bytes{};
    for (auto& byte : bytes)
    {
        byte = static_cast<unsigned char>(value & 0xFF);
        value = static_cast<T>(value >> 8);
    }
    return bytes;
}

template <typename T>
OString DecimalText(T value)
{
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size() - 1, value).ptr;
    *end = '\0';
    return OString(digits.data());
}

// wvsprintf writes at most 1024 characters; the format's own arguments may point into the
// string being formatted, so the text is made before the string's buffer is touched.
constexpr int FormatRoom = 4096;

} // namespace

// ---------------------------------------------------------------------------------------------
// Search
//
// A read of a shared string chooses its form once: another thread may make the missing form
// of the block meanwhile, which turns the string's mode to wide halfway.

namespace
{

template <typename Unit>
int FindUnitIn(View<Unit> text, Unit c, int start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) >= text.size())
        return -1;
    return IndexOrNone(text.find(c, start));
}

template <typename Unit>
int FindTextIn(View<Unit> text, View<Unit> sub, int start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) >= text.size())
        return -1;
    if (sub.empty())
        return start;
    if (sub.size() == 1)
        return IndexOrNone(text.find(sub[0], start));
    return IndexOrNone(FindText(text, sub, start));
}

} // namespace

int OString::FindChar(char c, int start) const
{
    if (IsWideMode())
        return FindUnitIn<wchar_t>(GetWideText(), WidenWithSign(c), start);
    return FindUnitIn<char>(GetNarrowText(), c, start);
}

int OString::Find(const char* sub, int start) const
{
    if (sub == nullptr)
        return -1;
    if (IsWideMode())
    {
        const OString wideSub(sub);
        return FindTextIn<wchar_t>(GetWideText(), wideSub.GetWideText(), start);
    }
    return FindTextIn<char>(GetNarrowText(), sub, start);
}

int OString::ReverseFindChar(char c) const
{
    if (IsWideMode())
        return IndexOrNone(View<wchar_t>(GetWideText()).rfind(WidenWithSign(c)));
    return IndexOrNone(View<char>(GetNarrowText()).rfind(c));
}

int OString::FindOneOf(const char* set) const
{
    if (set == nullptr)
        return -1;
    return IndexOrNone(View<char>(GetNarrowText()).find_first_of(set));
}

int OString::ReverseFindOneOf(const OString& set) const
{
    if (UsesWideForm(set))
        return IndexOrNone(View<wchar_t>(GetWideText()).find_last_of(set.GetWideText()));
    return IndexOrNone(View<char>(GetNarrowText()).find_last_of(set.GetNarrowText()));
}

const wchar_t* WideFindSubstring(const wchar_t* text, const wchar_t* sub)
{
    if (text == nullptr || sub == nullptr || *text == L'\0')
        return nullptr;
    if (*sub == L'\0')
        return text;
    const size_t at = FindText<wchar_t>(text, sub, 0);
    return at == View<wchar_t>::npos ? nullptr : text + at;
}

// ---------------------------------------------------------------------------------------------
// Editing

int OString::Insert(int pos, const OString& s)
{
    if (UsesWideForm(s))
    {
        const wchar_t* text = s.GetWideText();
        return InsertWide(pos, text, static_cast<int>(std::wcslen(text)));
    }
    const char* text = s.GetNarrowText();
    return InsertNarrow(pos, text, static_cast<int>(std::strlen(text)));
}

namespace
{

// The n units of text (fewer when a zero ends it sooner) inserted at pos of the form, which
// becomes the block's only form.
template <typename Unit>
void InsertInto(OStringData& d, int pos, const Unit* text, int n)
{
    const size_t count = StringForm::BoundedLength(text, static_cast<size_t>(n));
    if (StringForm::PointsInto(text, Form<Unit>::Raw(d), Form<Unit>::Units(d)))
    {
        const std::basic_string<Unit> copy(text, count);
        InsertInto(d, pos, copy.c_str(), static_cast<int>(count));
        return;
    }
    Form<Unit>::MakeCurrent(d);
    const size_t length = Form<Unit>::Length(d);
    if (length == 0)
    {
        Assign(d, text, count, count);
        return;
    }
    const size_t at = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(length));
    d.Reserve(static_cast<int64_t>(length + count), true);
    Unit* buffer = Form<Unit>::Buffer(d);
    std::char_traits<Unit>::move(buffer + at + count, buffer + at, length - at + 1);
    std::char_traits<Unit>::copy(buffer + at, text, count);
    Form<Unit>::SetLength(d, length + count);
}

template <typename Unit>
void DeleteFrom(OStringData& d, int index, int count)
{
    Form<Unit>::MakeCurrent(d);
    const size_t length = Form<Unit>::Length(d);
    Unit* buffer = Form<Unit>::Buffer(d);
    std::char_traits<Unit>::move(buffer + index, buffer + index + count,
                                 length - index - count + 1);
    Form<Unit>::SetLength(d, length - count);
}

} // namespace

int OString::InsertNarrow(int pos, const char* text, int n)
{
    if (n <= 0 || text == nullptr)
        return GetLength();
    MakeUnique();
    InsertInto(*m_data, pos, text, n);
    return GetLength();
}

int OString::InsertWide(int pos, const wchar_t* text, int n)
{
    if (n <= 0 || text == nullptr)
        return GetLength();
    MakeUnique();
    InsertInto(*m_data, pos, text, n);
    return GetLength();
}

int OString::Delete(int index, int count)
{
    if (m_data == nullptr)
        return 0;
    MakeUnique(); // the block is this string's own, so its mode and length hold still
    const int length = GetLength();
    index = std::clamp(index, 0, length);
    count = std::min(count, length - index);
    if (count <= 0)
        return length;
    if (IsWideMode())
        DeleteFrom<wchar_t>(*m_data, index, count);
    else
        DeleteFrom<char>(*m_data, index, count);
    return GetLength();
}

void OString::PadLeftZeros(int width)
{
    if (GetLength() >= width)
        return;
    StringForm::CapacityFor(width); // a width that no string can hold fails before any work
    // The first zero moves the text to its wide form, whose length then counts.
    InsertWide(0, L"0", 1);
    const int missing = width - GetLength();
    if (missing > 0)
        InsertWide(0, std::wstring(missing, L'0').c_str(), missing);
}

int OString::Replace(const OString& from, const OString& to)
{
    if (UsesWideForm(from) || UsesWideForm(to))
        return ReplaceWide(from.GetWideText(), to.GetWideText());
    return ReplaceNarrow(from.GetNarrowText(), to.GetNarrowText());
}

namespace
{

template <typename Unit>
int ReplaceForm(OString& s, const Unit* text, const Unit* from, const Unit* to)
{
    if (from == nullptr || *from == Unit{})
        return 0;
    const View<Unit> fromText(from);
    const View<Unit> toText(to != nullptr ? to : View<Unit>());
    if (fromText == toText)
        return 0;
    std::basic_string<Unit> result;
    const int count = ReplaceIn<Unit>(result, text, fromText, toText);
    if (count > 0)
    {
        StringForm::CapacityFor(static_cast<int64_t>(result.size()));
        if constexpr (std::is_same_v<Unit, char>)
            s.AssignNarrowN(result.c_str(), static_cast<int>(result.size()));
        else
            s.AssignWideN(result.c_str(), static_cast<int>(result.size()));
    }
    return count;
}

} // namespace

int OString::ReplaceNarrow(const char* from, const char* to)
{
    return ReplaceForm(*this, GetNarrowText(), from, to);
}

int OString::ReplaceWide(const wchar_t* from, const wchar_t* to)
{
    return ReplaceForm(*this, GetWideText(), from, to);
}

void OString::TrimLeft(const OString& set)
{
    if (IsEmpty() || set.IsEmpty())
        return;
    MakeUnique(); // the mode must not change between counting and deleting
    const size_t count = IsWideMode() ? LeadingInSet<wchar_t>(GetWideText(), set.GetWideText())
                                      : LeadingInSet<char>(GetNarrowText(), set.GetNarrowText());
    Delete(0, static_cast<int>(count));
}

void OString::TrimRight(const OString& set)
{
    if (IsEmpty() || set.IsEmpty())
        return;
    MakeUnique(); // the mode must not change between counting and deleting
    const size_t count = IsWideMode() ? TrailingInSet<wchar_t>(GetWideText(), set.GetWideText())
                                      : TrailingInSet<char>(GetNarrowText(), set.GetNarrowText());
    Delete(GetLength() - static_cast<int>(count), static_cast<int>(count));
}

void OString::TrimLeftChar(char c)
{
    TrimLeft(OString(c));
}

void OString::TrimRightChar(char c)
{
    TrimRight(OString(c));
}

void OString::TrimRightWhitespace()
{
    TrimRight(OString(Whitespace.data()));
}

void OString::TrimWhitespace()
{
    TrimRightWhitespace();
    TrimLeft(OString(Whitespace.data()));
}

namespace
{

// The user's locale decides the mapping; a mapping that Windows refuses leaves the text alone.
void MapCase(OString& s, DWORD mapping)
{
    if (s.IsEmpty())
        return;
    const wchar_t* text = s.GetWideText();
    const int size = ::LCMapStringW(LOCALE_USER_DEFAULT, mapping, text, -1, nullptr, 0);
    if (size < 1)
        return;
    std::wstring mapped(size, L'\0');
    if (::LCMapStringW(LOCALE_USER_DEFAULT, mapping, text, -1, mapped.data(), size) == 0)
        return;
    s = mapped.c_str();
}

} // namespace

void OString::MakeUpper()
{
    MapCase(*this, LCMAP_UPPERCASE);
}

void OString::MakeLower()
{
    MapCase(*this, LCMAP_LOWERCASE);
}

// ---------------------------------------------------------------------------------------------
// Substrings

namespace
{

// The count characters of text from index, clamped to the text, in a string that already has
// the source's code page; the whole text shares the source's block instead.
template <typename Unit>
OString MidOf(const OString& source, OString result, View<Unit> text, int index, int count)
{
    const int length = static_cast<int>(text.size());
    index = std::max(index, 0);
    count = std::max(count, 0);
    if (index >= length)
        return result;
    count = std::min(count, length - index);
    if (index == 0 && count == length)
        return source;
    if constexpr (std::is_same_v<Unit, char>)
        result.AssignNarrowN(text.data() + index, count);
    else
        result.AssignWideN(text.data() + index, count);
    return result;
}

} // namespace

OString OString::Mid(int index, int count) const
{
    OString result;
    if (GetCodePage() != CodePage::Ansi)
        result.SetCodePage(GetCodePage());
    if (IsWideMode())
        return MidOf<wchar_t>(*this, std::move(result), GetWideText(), index, count);
    return MidOf<char>(*this, std::move(result), GetNarrowText(), index, count);
}

OString OString::Mid(int index) const
{
    return Mid(index, GetLength() - index);
}

OString OString::Left(int n) const
{
    return Mid(0, std::min(GetLength(), n));
}

OString OString::Right(int n) const
{
    const int length = GetLength();
    n = std::min(n, length);
    return Mid(length - n, n);
}

// ---------------------------------------------------------------------------------------------
// Formatting

void OString::Format(const char* format, ...)
{
    auto text = std::make_unique<char[]>(FormatRoom);
    if (format != nullptr)
    {
        va_list args;
        va_start(args, format);
        ::wvsprintfA(text.get(), format, args);
        va_end(args);
    }
    std::strcpy(GetBufferNarrow(FormatRoom), text.get());
}

void OString::FormatWide(const wchar_t* format, ...)
{
    auto text = std::make_unique<wchar_t[]>(FormatRoom);
    if (format != nullptr)
    {
        va_list args;
        va_start(args, format);
        ::wvsprintfW(text.get(), format, args);
        va_end(args);
    }
    std::wcscpy(GetBufferWide(FormatRoom), text.get());
}

void OString::SetHex(const void* bytes, int count)
{
    const int64_t n = count < 0 ? -int64_t{count} : int64_t{count};
    char* out = GetBufferNarrow(static_cast<int>(std::min<int64_t>(2 * n, INT_MAX)));
    if (bytes == nullptr)
        return;
    // A negative count walks the bytes backwards, which prints a little-endian integer most
    // significant byte first.
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (int64_t i = 0; i < n; ++i)
    {
        const unsigned char byte = count > 0 ? in[i] : in[n - 1 - i];
        *out++ = HexDigits[byte >> 4];
        *out++ = HexDigits[byte & 0x0F];
    }
    *out = '\0';
}

OString OString::HexFromBytes(const void* bytes, int count)
{
    OString result;
    result.SetHex(bytes, count);
    return result;
}

OString OString::HexFromUInt16(uint16_t value)
{
    const auto bytes = LittleEndianBytes(value);
    return HexFromBytes(bytes.data(), -static_cast<int>(bytes.size()));
}

OString OString::HexFromUInt32(uint32_t value)
{
    const auto bytes = LittleEndianBytes(value);
    return HexFromBytes(bytes.data(), -static_cast<int>(bytes.size()));
}

OString OString::HexFromUInt64(uint64_t value)
{
    const auto bytes = LittleEndianBytes(value);
    return HexFromBytes(bytes.data(), -static_cast<int>(bytes.size()));
}

void OString::AppendInt(int value)
{
    *this += OStringFromInt(value);
}

void OString::AppendUInt64(uint64_t value)
{
    *this += OStringFromUInt64(value);
}

OString OStringFromUInt(uint32_t value)
{
    return DecimalText(value);
}

OString OStringFromInt(int value)
{
    return DecimalText(value);
}

OString OStringFromUInt64(uint64_t value)
{
    return DecimalText(value);
}
