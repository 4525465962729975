// OString: the shared block, its two forms, assignment, appending and comparison.
#include "core/strings/OString.h"
#include "core/strings/OStringData.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

namespace
{

using StringForm::Assign;

class FormLockGuard
{
public:
    explicit FormLockGuard(SRWLOCK& lock) noexcept
        : m_lock(lock)
    {
        ::AcquireSRWLockExclusive(&m_lock);
    }
    ~FormLockGuard() { ::ReleaseSRWLockExclusive(&m_lock); }
    FormLockGuard(const FormLockGuard&) = delete;
    FormLockGuard& operator=(const FormLockGuard&) = delete;

private:
    SRWLOCK& m_lock;
};

template <typename Unit>
const Unit* PresentIn(const std::atomic<Unit*>& buffer) noexcept
{
    Unit* text = buffer.load(std::memory_order_acquire);
    if (text == nullptr || std::atomic_ref<Unit>(*text).load(std::memory_order_acquire) == Unit{})
        return nullptr;
    return text;
}

// Allocates the buffer of a form that has none; the new buffer holds the empty text.
template <typename Unit>
Unit* BufferOf(std::atomic<Unit*>& buffer, size_t units)
{
    Unit* text = buffer.load(std::memory_order_acquire);
    if (text == nullptr)
    {
        text = new Unit[std::max<size_t>(units, 1)];
        text[0] = Unit{};
        buffer.store(text, std::memory_order_release);
    }
    return text;
}

template <typename Unit>
void EmptyIn(std::atomic<Unit*>& buffer) noexcept
{
    if (Unit* text = buffer.load(std::memory_order_relaxed))
        text[0] = Unit{};
}

template <typename Unit>
void FreeIn(std::atomic<Unit*>& buffer) noexcept
{
    delete[] buffer.exchange(nullptr, std::memory_order_relaxed);
}

template <typename Unit>
int LengthOfForm(const Unit* present, const std::atomic<uint32_t>& known) noexcept
{
    if (present == nullptr)
        return 0;
    const uint32_t length = known.load(std::memory_order_relaxed);
    if (length == OStringData::UnknownLength)
        return static_cast<int>(std::char_traits<Unit>::length(present));
    return static_cast<int>(length);
}

// A buffer of the given size holding a copy of a present form, or null for a missing one.
template <typename Unit>
std::unique_ptr<Unit[]> CopyOfForm(const Unit* present, size_t units)
{
    if (present == nullptr)
        return nullptr;
    auto copy = std::make_unique_for_overwrite<Unit[]>(units);
    std::char_traits<Unit>::copy(copy.get(), present, std::char_traits<Unit>::length(present) + 1);
    return copy;
}

// Comparison of two zero-terminated texts by the key that each unit maps to; the first
// difference decides, and the terminator takes part like any other unit.
template <typename Unit, typename Key>
int CompareBy(const Unit* a, const Unit* b, Key key, size_t limit = SIZE_MAX)
{
    for (size_t i = 0; i < limit; ++i)
    {
        const auto x = key(a[i]);
        const auto y = key(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (a[i] == Unit{})
            break;
    }
    return 0;
}

template <typename Unit>
Unit FoldAsciiLetter(Unit c) noexcept
{
    return c >= Unit{'a'} && c <= Unit{'z'} ? static_cast<Unit>(c - ('a' - 'A')) : c;
}

// Narrow texts compare as signed bytes, so bytes from 0x80 sort below ASCII and below the end
// of the text; sorted lists and keys stored by earlier versions rely on that order.
signed char NarrowKey(char c) noexcept
{
    return static_cast<signed char>(c);
}
signed char NarrowKeyNoCase(char c) noexcept
{
    return static_cast<signed char>(FoldAsciiLetter(c));
}
uint16_t WideKey(wchar_t c) noexcept
{
    return static_cast<uint16_t>(c);
}
uint16_t WideKeyNoCase(wchar_t c) noexcept
{
    return static_cast<uint16_t>(FoldAsciiLetter(c));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The block

OStringData::~OStringData()
{
    FreeNarrow();
    FreeWide();
}

size_t OStringData::NarrowBytesFor(uint32_t characters) const noexcept
{
    // UTF-8 (the string's own and Windows') and GB18030 take up to four bytes per wide unit;
    // every other code page at most two.
    constexpr UINT Gb18030 = 54936;
    const UINT page = codePage == CodePage::Ansi ? ::GetACP() : codePage;
    const bool wideBytes = page == CodePage::Utf8 || page == CP_UTF8 || page == Gb18030;
    return size_t{characters} * (wideBytes ? 4 : 2);
}

const char* OStringData::PresentNarrow() const noexcept
{
    return PresentIn(narrow);
}

const wchar_t* OStringData::PresentWide() const noexcept
{
    return PresentIn(wide);
}

const char* OStringData::Narrow()
{
    if (const char* text = PresentNarrow())
        return text;
    MakeNarrowFromWide();
    const char* text = PresentNarrow();
    return text != nullptr ? text : "";
}

const wchar_t* OStringData::Wide()
{
    if (const wchar_t* text = PresentWide())
        return text;
    MakeWideFromNarrow();
    const wchar_t* text = PresentWide();
    return text != nullptr ? text : L"";
}

// Readers of a shared block may get here at the same time; the lock lets one of them make the
// form, and Publish lets the others, who test without the lock, see it whole or not at all.
void OStringData::MakeNarrowFromWide()
{
    const wchar_t* source = PresentWide();
    if (source == nullptr)
        return;
    const FormLockGuard guard(formLock);
    if (HasNarrow())
        return;
    const std::string text = StringForm::WideToNarrow(source, codePage, NarrowBytes());
    StringForm::Publish(BufferOf(narrow, NarrowBytes()), narrowLength, text.data(), text.size());
}

void OStringData::MakeWideFromNarrow()
{
    const char* source = PresentNarrow();
    if (source == nullptr)
        return;
    const FormLockGuard guard(formLock);
    if (HasWide())
        return;
    const std::wstring text = StringForm::NarrowToWide(source, codePage, capacity);
    StringForm::Publish(BufferOf(wide, capacity), wideLength, text.data(), text.size());
}

char* OStringData::NarrowBuffer()
{
    return BufferOf(narrow, NarrowBytes());
}

wchar_t* OStringData::WideBuffer()
{
    return BufferOf(wide, capacity);
}

void OStringData::EmptyNarrow() noexcept
{
    EmptyIn(narrow);
}

void OStringData::EmptyWide() noexcept
{
    EmptyIn(wide);
}

void OStringData::FreeNarrow() noexcept
{
    FreeIn(narrow);
}

void OStringData::FreeWide() noexcept
{
    FreeIn(wide);
}

void OStringData::MakeNarrowCurrent()
{
    Narrow();
    EmptyWide();
}

void OStringData::MakeWideCurrent()
{
    Wide();
    EmptyNarrow();
}

int OStringData::NarrowLength() const noexcept
{
    return LengthOfForm(PresentNarrow(), narrowLength);
}

int OStringData::WideLength() const noexcept
{
    return LengthOfForm(PresentWide(), wideLength);
}

bool OStringData::IsMultiByte() const noexcept
{
    return StringForm::IsMultiByteCodePage(codePage);
}

void OStringData::Reserve(int64_t n, bool keep)
{
    if (n + 1 <= int64_t{capacity})
    {
        if (!keep)
        {
            EmptyNarrow();
            EmptyWide();
        }
        return;
    }
    // A text that grows with its content kept grows by half at least, so that building a long
    // text a character at a time stays linear.
    const int64_t wanted =
        keep ? std::max(n, std::min<int64_t>(capacity + capacity / 2, StringForm::MaxCharacters))
             : n;
    const uint32_t grown = StringForm::CapacityFor(wanted);
    // Both new buffers exist before either old one goes, so a failed allocation leaves the
    // block as it was.
    auto narrowCopy = keep ? CopyOfForm(PresentNarrow(), NarrowBytesFor(grown)) : nullptr;
    auto wideCopy = keep ? CopyOfForm(PresentWide(), grown) : nullptr;
    FreeNarrow();
    FreeWide();
    capacity = grown;
    narrow.store(narrowCopy.release(), std::memory_order_relaxed);
    wide.store(wideCopy.release(), std::memory_order_relaxed);
}

void OStringData::AssignEmpty() noexcept
{
    if (capacity == 0)
    {
        capacity = 32;
        return;
    }
    EmptyNarrow();
    EmptyWide();
}

// The block is still shared, so another reader may be making its missing form right now.
OStringData* OStringData::Clone() const
{
    const FormLockGuard guard(formLock);
    auto copy = std::make_unique<OStringData>();
    copy->capacity = capacity;
    copy->codePage = codePage;
    copy->narrowLength.store(narrowLength.load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
    copy->wideLength.store(wideLength.load(std::memory_order_relaxed), std::memory_order_relaxed);
    auto narrowCopy = CopyOfForm(PresentNarrow(), NarrowBytes());
    auto wideCopy = CopyOfForm(PresentWide(), capacity);
    copy->narrow.store(narrowCopy.release(), std::memory_order_relaxed);
    copy->wide.store(wideCopy.release(), std::memory_order_relaxed);
    return copy.release();
}

// ---------------------------------------------------------------------------------------------
// Construction and assignment

OString::OString(const char* text)
    : m_data(new OStringData)
{
    *this = text;
}

OString::OString(const wchar_t* text)
    : m_data(new OStringData)
{
    *this = text;
}

OString::OString(char c)
    : m_data(new OStringData)
{
    const char text[] = {c, '\0'};
    *this = text;
}

OString::OString(wchar_t c)
    : m_data(new OStringData)
{
    const wchar_t text[] = {c, L'\0'};
    *this = text;
}

OString::OString(const OString& other) noexcept
    : m_data(other.m_data)
{
    if (m_data != nullptr)
        m_data->count.fetch_add(1, std::memory_order_relaxed);
}

OString::OString(OString&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
{
}

OString::~OString()
{
    Release();
}

OString& OString::operator=(const OString& other) noexcept
{
    if (this == &other || m_data == other.m_data)
        return *this;
    if (other.m_data != nullptr)
        other.m_data->count.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_data = other.m_data;
    return *this;
}

OString& OString::operator=(OString&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
    }
    return *this;
}

OString& OString::operator=(const char* text)
{
    MakeUnique();
    if (text == nullptr || *text == '\0')
        m_data->AssignEmpty();
    else
    {
        const size_t length = std::strlen(text);
        Assign(*m_data, text, length, length);
    }
    return *this;
}

OString& OString::operator=(const wchar_t* text)
{
    MakeUnique();
    if (text == nullptr || *text == L'\0')
        m_data->AssignEmpty();
    else
    {
        const size_t length = std::wcslen(text);
        Assign(*m_data, text, length, length);
    }
    return *this;
}

void OString::AssignNarrowN(const char* text, int n)
{
    MakeUnique();
    const size_t room = std::max(n, 0);
    Assign(*m_data, text, text != nullptr ? StringForm::BoundedLength(text, room) : 0, room);
}

void OString::AssignWideN(const wchar_t* text, int n)
{
    MakeUnique();
    const size_t room = std::max(n, 0);
    Assign(*m_data, text, text != nullptr ? StringForm::BoundedLength(text, room) : 0, room);
}

void OString::SetCodePage(UINT codePage)
{
    MakeUnique();
    if (codePage == m_data->codePage)
        return;
    // The narrow text is read in the old code page before the new one takes over; its buffer
    // goes, since the new code page may need a narrow buffer of another size.
    m_data->Wide();
    m_data->FreeNarrow();
    m_data->codePage = codePage;
}

UINT OString::GetCodePage() const noexcept
{
    return m_data != nullptr ? m_data->codePage : CodePage::Ansi;
}

void OString::MakeUnique()
{
    if (m_data == nullptr)
        m_data = new OStringData;
    else if (m_data->count.load(std::memory_order_acquire) != 1)
    {
        OStringData* own = m_data->Clone();
        Release();
        m_data = own;
    }
}

void OString::Release() noexcept
{
    if (m_data != nullptr && m_data->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_data;
    m_data = nullptr;
}

// ---------------------------------------------------------------------------------------------
// State

const char* OString::GetNarrowText() const
{
    return m_data != nullptr ? m_data->Narrow() : "";
}

const wchar_t* OString::GetWideText() const
{
    return m_data != nullptr ? m_data->Wide() : L"";
}

int OString::GetLength() const
{
    if (m_data == nullptr)
        return 0;
    if (m_data->HasWide())
        return m_data->WideLength();
    if (!m_data->IsMultiByte())
        return m_data->NarrowLength();
    return static_cast<int>(std::wcslen(m_data->Wide()));
}

bool OString::IsEmpty() const noexcept
{
    return m_data == nullptr || (!m_data->HasNarrow() && !m_data->HasWide());
}

char* OString::GetBufferNarrow(int n)
{
    MakeUnique();
    n = std::max(n, 0);
    m_data->Reserve(n, false);
    char* buffer = m_data->NarrowBuffer();
    // A caller that fills all n characters need not add the terminator itself.
    buffer[n] = '\0';
    m_data->narrowLength.store(OStringData::UnknownLength, std::memory_order_relaxed);
    return buffer;
}

wchar_t* OString::GetBufferWide(int n)
{
    MakeUnique();
    n = std::max(n, 0);
    m_data->Reserve(n, false);
    wchar_t* buffer = m_data->WideBuffer();
    buffer[n] = L'\0';
    m_data->wideLength.store(OStringData::UnknownLength, std::memory_order_relaxed);
    return buffer;
}

wchar_t OString::GetAtWide(int index) const
{
    // The index is meant to lie within the text; outside the buffer it reads nothing.
    if (m_data == nullptr || index < 0)
        return L'\0';
    const wchar_t* text = m_data->Wide();
    if (*text == L'\0' || static_cast<uint32_t>(index) >= m_data->capacity)
        return L'\0';
    return text[index];
}

bool OString::IsWideMode() const
{
    return m_data != nullptr && m_data->IsWideMode();
}

bool OString::UsesWideForm(const OString& other) const
{
    // The code pages are compared as stored: 0 and 1252 differ even where the ANSI code page
    // is 1252.
    return IsWideMode() || other.IsWideMode() || GetCodePage() != other.GetCodePage();
}

// ---------------------------------------------------------------------------------------------
// Appending

namespace
{

template <typename Unit>
void Append(OStringData& d, const Unit* text, size_t length)
{
    Form<Unit>::MakeCurrent(d);
    const size_t current = Form<Unit>::Length(d);
    d.Reserve(static_cast<int64_t>(current + length), true);
    Unit* buffer = Form<Unit>::Buffer(d);
    std::char_traits<Unit>::copy(buffer + current, text, length);
    buffer[current + length] = Unit{};
    Form<Unit>::SetLength(d, current + length);
}

} // namespace

OString& OString::operator+=(const OString& s)
{
    if (s.IsEmpty())
        return *this;
    if (IsEmpty())
        return *this = s;
    if (&s == this)
    {
        // The copy shares the block, so the change below detaches from it and reads the old one.
        const OString copy(s); // NOLINT(performance-unnecessary-copy-initialization)
        return *this += copy;
    }
    MakeUnique();
    if (UsesWideForm(s))
    {
        const wchar_t* text = s.GetWideText();
        Append(*m_data, text, std::wcslen(text));
    }
    else
    {
        const char* text = s.GetNarrowText();
        Append(*m_data, text, std::strlen(text));
    }
    return *this;
}

OString& OString::operator+=(const char* text)
{
    return *this += OString(text);
}

OString& OString::operator+=(const wchar_t* text)
{
    return *this += OString(text);
}

OString& OString::operator+=(char c)
{
    if (c != '\0')
    {
        MakeUnique();
        Append(*m_data, &c, 1);
    }
    return *this;
}

OString& OString::operator+=(wchar_t c)
{
    if (c != L'\0')
    {
        MakeUnique();
        Append(*m_data, &c, 1);
    }
    return *this;
}

OString operator+(const OString& a, const OString& b)
{
    OString result(a);
    result += b;
    return result;
}

OString operator+(const OString& a, const char* b)
{
    OString result(a);
    result += b;
    return result;
}

OString operator+(const OString& a, const wchar_t* b)
{
    OString result(a);
    result += b;
    return result;
}

OString operator+(const char* a, const OString& b)
{
    OString result(a);
    result += b;
    return result;
}

OString MakeOStringFromUTF8(const char* text)
{
    OString result;
    result.SetCodePage(CodePage::Utf8);
    result = text;
    result.SetCodePage(CodePage::Ansi);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Comparison

int OString::Compare(const OString& other) const
{
    if (UsesWideForm(other))
        return CompareBy(GetWideText(), other.GetWideText(), WideKey);
    return CompareBy(GetNarrowText(), other.GetNarrowText(), NarrowKey);
}

int OString::CompareNoCase(const OString& other) const
{
    if (UsesWideForm(other))
        return CompareNoCaseWide(GetWideText(), other.GetWideText());
    return CompareNoCaseNarrow(GetNarrowText(), other.GetNarrowText());
}

bool OString::operator==(const char* text) const
{
    return Compare(OString(text)) == 0;
}

int CompareNoCaseNarrow(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    return CompareBy(a, b, NarrowKeyNoCase);
}

int CompareNoCaseWide(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    return CompareBy(a, b, WideKeyNoCase);
}

int CompareNoCaseNarrowN(const char* a, const char* b, int n)
{
    if (n <= 0)
        return 0;
    if (a == nullptr || b == nullptr)
        return -1;
    return CompareBy(a, b, NarrowKeyNoCase, static_cast<size_t>(n));
}

namespace
{

template <typename Unit>
bool EqualsFolded(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Unit x, Unit y) {
               return FoldAsciiLetter(x) == FoldAsciiLetter(y);
           });
}

} // namespace

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept
{
    return EqualsFolded(a, b);
}

bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) noexcept
{
    return EqualsFolded(a, b);
}
