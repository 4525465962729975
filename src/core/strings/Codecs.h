// The small conversions the system shares: base64, the entity decoders of the request language,
// the CRC-32 that marks exported registry keys, the date-and-time text, decimal numbers,
// hexadecimal pairs and the URL decoding of web requests.
// The compressed-data frame is ByteBuffer::Compress and ByteBuffer::Decompress. Every codec takes
// time linear in its input and reports malformed input through its output, never by failing.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <optional>

#include <cstdint>

// Base64 of RFC 4648 with "=" padding and no line breaks.
constexpr uint32_t Base64EncodedSize(uint32_t count) noexcept
{
    return 4 * ((count + 2) / 3);
}

// Writes the base64 text of count bytes to output, which holds at least
// Base64EncodedSize(count) characters, and stores how many it wrote; no terminator.
void EncodeBase64(const void* bytes, uint32_t count, char* output, uint32_t* outCount) noexcept;

// Decodes the base64 text of source into destination (which may be source itself). The first
// "=" in the third or fourth place of a group ends the text; white space and characters
// outside the alphabet are not skipped but decoded as zero bits. Memory that runs out throws
// std::bad_alloc, the destination then unchanged: text left undecoded would pass for an answer.
void DecodeBase64(const ByteBuffer& source, ByteBuffer& destination);

// Request attribute values carry a quote, an ampersand and a less-than sign as "%apos;",
// "%amp;" and "%lt;"; each is replaced once, in that order.
OString DecodePercentEntities(const OString& text);

// Decodes "&amp;", "&lt;", "&gt;", "&quot;" and decimal references up to 255; any other complete
// reference of at most ten characters becomes "?", and an "&" without a ";" in reach stays.
OString DecodeXmlEntities(const OString& text);

// Continues a CRC-32 (zlib's, ISO-HDLC) over the text's UTF-16LE units and its terminator.
void UpdateCrc32WithString(uint32_t& crc, const OString& text);

// The time formatted with the runtime's strftime, in code page 0. Formats come from outside
// (job logs, the clock element): a format the runtime would reject, a time it would reject, or a
// result longer than 127 characters gives the empty text.
OString FormatSystemTime(const SYSTEMTIME& time, const OString& format);

// A FILETIME written as decimal text, as requests and stored settings carry it: read as a signed
// 64-bit number (leading blanks and a sign, digits up to the first other byte, 0 without any),
// in calendar fields without time-zone conversion. Nothing when Windows cannot convert it, which
// it cannot for a negative number. FileTimeText is the way back.
std::optional<SYSTEMTIME> SystemTimeFromFileTimeText(const char* text) noexcept;
OString FileTimeText(const SYSTEMTIME& time);

// The value of one hexadecimal digit as the request decoders count it: '0'-'9' their digit,
// anything else its low four bits plus 9, so that both letter cases give 10 to 15. Other
// characters are deliberately not rejected.
constexpr unsigned HexDigitCount(char c) noexcept
{
    return (c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0')
                                  : (static_cast<unsigned>(c) & 0x0F) + 9;
}

// Decimal text as the runtime's atoi reads it: white space, one sign, digits up to the first
// other byte, 0 without any (and for a null text); saturated at the 32-bit range, where atoi's
// result is undefined, so that a number too large never passes for a small one.
int32_t DecimalValue(const char* text) noexcept;

// Eight hexadecimal digits to a 32-bit value, the first pair the most significant byte. A pair
// cut short by the end of the text, and every pair after it, counts 0: "ab" gives 0xAB000000.
uint32_t ParseHex32(const char* text) noexcept;

// Up to sixteen hexadecimal digits (no prefix, no sign) to a 64-bit value; the empty text gives
// 0. False, with the value 0, for a longer text or any other character.
bool ParseHex64(const OString& text, uint64_t* value);

// Percent and plus decoding of a URL's text, byte by byte over its 8-bit form: "+" gives a
// blank, "%" and the next two characters one byte counted as HexDigitCount counts them, and a
// "%" without two characters behind it ends the text. The bytes are UTF-8 (code page 1208); a
// decoded byte 0 ends the result.
OString UrlDecode(const OString& text);
