// "/encode": turns the bytes of its own content from what was sent (base64, "ZLIB" frames) into
// what is passed on (frames, base64, a hexadecimal dump laid out by its attributes). Built into
// every document, so it works in the print stream and in requests alike.
#pragma once

class ZARP_Document;

struct ZARP_Element_Encode
{
    // The end-tag handler; takes no context.
    static bool Handle(ZARP_Document* document, void* context);

    // Each replaces the innermost element's content by its transform, or leaves it as it is
    // when the transform does not apply.
    static bool Inflate(ZARP_Document* document);
    static bool DecodeBase64(ZARP_Document* document);
    static bool HexDump(ZARP_Document* document);
};
