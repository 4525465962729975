// The shared block behind OString, and the form rules that the string and its operations share.
// Private to src/core/strings: nothing outside the string's own files includes it.
//
// A block is changed only by the single OString that owns it (count 1). Strings that share a
// block may read it from several threads at once, and a read may have to make the missing form
// in the shared block; that making happens under the block's lock and is published by storing
// the first unit last, so a reader that finds a form present never sees it half-written. A copy
// that detaches from a shared block takes the same lock, so no form appears while it copies.
#pragma once

#include "core/strings/OString.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct OStringData
{
    std::atomic<uint32_t> count{1};
    std::atomic<char*> narrow{nullptr};
    std::atomic<wchar_t*> wide{nullptr};
    uint32_t capacity = 0; // characters each buffer holds, terminator included
    UINT codePage = CodePage::Ansi;
    mutable SRWLOCK formLock = SRWLOCK_INIT; // taken to make a missing form, and to copy the block

    // Lengths of the forms while present, so that appending and length queries need no scan.
    // A form that a caller wrote through its writable buffer is measured instead.
    static constexpr uint32_t UnknownLength = UINT32_MAX;
    std::atomic<uint32_t> narrowLength{0};
    std::atomic<uint32_t> wideLength{0};

    OStringData() = default;
    OStringData(const OStringData&) = delete;
    OStringData& operator=(const OStringData&) = delete;
    ~OStringData();

    // Bytes of the narrow buffer: room for the longest narrow text the capacity can give.
    size_t NarrowBytes() const noexcept { return NarrowBytesFor(capacity); }
    size_t NarrowBytesFor(uint32_t characters) const noexcept;

    // A form is present when its buffer exists and its first unit is not zero. Safe to call
    // while another thread publishes the missing form.
    const char* PresentNarrow() const noexcept;
    const wchar_t* PresentWide() const noexcept;
    bool HasNarrow() const noexcept { return PresentNarrow() != nullptr; }
    bool HasWide() const noexcept { return PresentWide() != nullptr; }

    // The form, made from the other one when missing (under the lock); an empty text when
    // neither is present.
    const char* Narrow();
    const wchar_t* Wide();

    // Owner only (count 1): the writable buffer, allocated when missing.
    char* NarrowBuffer();
    wchar_t* WideBuffer();
    void EmptyNarrow() noexcept;
    void EmptyWide() noexcept;
    void FreeNarrow() noexcept;
    void FreeWide() noexcept;

    // Owner only: the form made present (from the other one when needed), the other emptied.
    void MakeNarrowCurrent();
    void MakeWideCurrent();

    // Owner only: room for n characters. When n + 1 exceeds the capacity, the capacity becomes
    // the multiple of 32 above n (above half as much again as before, with keep), and with keep
    // each present form moves to a buffer of the new size; without keep both forms end up empty.
    void Reserve(int64_t n, bool keep);
    // Owner only: the empty text; a block that never had room gets room for 31 characters.
    void AssignEmpty() noexcept;

    // Lengths of the present forms (0 when missing).
    int NarrowLength() const noexcept;
    int WideLength() const noexcept;

    // Whether the code page (0 read as the ANSI code page) is one of the multi-byte pages.
    bool IsMultiByte() const noexcept;
    bool IsWideMode() const noexcept { return HasWide() || IsMultiByte(); }

    // A copy of this block with the same capacity, code page and forms, taken while no reader
    // can make a missing form, so that each form comes with its own length.
    OStringData* Clone() const;

private:
    void MakeNarrowFromWide();
    void MakeWideFromNarrow();
};

namespace StringForm
{
// Multi-byte code pages, for the wide-mode test.
bool IsMultiByteCodePage(UINT codePage) noexcept;

// The text of a form converted into the other one, as the code page reads it; the result is
// cut to fit a buffer of `room` units with its terminator. A conversion that Windows rejects
// gives an empty result.
std::wstring NarrowToWide(const char* text, UINT codePage, size_t room);
std::string WideToNarrow(const wchar_t* text, UINT codePage, size_t room);

// The longest text a string holds; four bytes a character must still fit a 32-bit size.
inline constexpr int64_t MaxCharacters = 0x0FFFFFFF - 32;

// The capacity for a text of that many characters: the multiple of 32 above it. Throws
// std::bad_alloc beyond MaxCharacters.
uint32_t CapacityFor(int64_t characters);

// Copies a text into a form's buffer so that a concurrent reader sees it complete or not at all:
// the length and the units after the first go first, the first unit last (with release order).
template <typename Unit>
void Publish(Unit* buffer, std::atomic<uint32_t>& lengthOfForm, const Unit* text,
             size_t length) noexcept
{
    if (length == 0)
        return;
    for (size_t i = 1; i < length; ++i)
        buffer[i] = text[i];
    buffer[length] = Unit{};
    lengthOfForm.store(static_cast<uint32_t>(length), std::memory_order_relaxed);
    std::atomic_ref<Unit>(buffer[0]).store(text[0], std::memory_order_release);
}

// True when text points into the given buffer, so that a change of the buffer would change
// the text being copied into it.
template <typename Unit>
bool PointsInto(const Unit* text, const Unit* buffer, size_t units) noexcept
{
    const auto p = reinterpret_cast<uintptr_t>(text);
    const auto b = reinterpret_cast<uintptr_t>(buffer);
    return buffer != nullptr && p >= b && p < b + units * sizeof(Unit);
}
} // namespace StringForm

// The narrow and the wide form behind one interface, so that operations with a narrow and a
// wide twin are written once.
template <typename Unit>
struct Form;

template <>
struct Form<char>
{
    static char* Raw(const OStringData& d) noexcept
    {
        return d.narrow.load(std::memory_order_acquire);
    }
    static size_t Units(const OStringData& d) noexcept { return d.NarrowBytes(); }
    static const char* Text(OStringData& d) { return d.Narrow(); }
    static char* Buffer(OStringData& d) { return d.NarrowBuffer(); }
    static void MakeCurrent(OStringData& d) { d.MakeNarrowCurrent(); }
    static int Length(const OStringData& d) noexcept { return d.NarrowLength(); }
    static void SetLength(OStringData& d, size_t n) noexcept
    {
        d.narrowLength.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
    }
};

template <>
struct Form<wchar_t>
{
    static wchar_t* Raw(const OStringData& d) noexcept
    {
        return d.wide.load(std::memory_order_acquire);
    }
    static size_t Units(const OStringData& d) noexcept { return d.capacity; }
    static const wchar_t* Text(OStringData& d) { return d.Wide(); }
    static wchar_t* Buffer(OStringData& d) { return d.WideBuffer(); }
    static void MakeCurrent(OStringData& d) { d.MakeWideCurrent(); }
    static int Length(const OStringData& d) noexcept { return d.WideLength(); }
    static void SetLength(OStringData& d, size_t n) noexcept
    {
        d.wideLength.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
    }
};

namespace StringForm
{
// Owner only: the text of `length` units becomes the block's only form, in a buffer with room
// for at least `room` characters. A text inside the block's own buffer is copied out first.
template <typename Unit>
void Assign(OStringData& d, const Unit* text, size_t length, size_t room)
{
    if (PointsInto(text, Form<Unit>::Raw(d), Form<Unit>::Units(d)))
    {
        const std::basic_string<Unit> copy(text, length);
        Assign(d, copy.data(), length, room);
        return;
    }
    d.Reserve(static_cast<int64_t>(room < length ? length : room), false);
    Unit* buffer = Form<Unit>::Buffer(d);
    std::char_traits<Unit>::copy(buffer, text, length);
    buffer[length] = Unit{};
    Form<Unit>::SetLength(d, length);
}

// Units of text before its terminator, looking at no more than limit units.
template <typename Unit>
size_t BoundedLength(const Unit* text, size_t limit) noexcept
{
    size_t length = 0;
    while (length < limit && text[length] != Unit{})
        ++length;
    return length;
}
} // namespace StringForm
