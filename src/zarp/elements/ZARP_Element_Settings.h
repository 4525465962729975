// "/settings": a printer's settings keys copied in both directions as registry text. "request"
// answers the keys that the client lacks or holds in another form (their CRC-32 decides),
// "update" imports text into them, "unrestrict" opens the printer's data key to authenticated
// users. The keys are the first-level subkeys of the printer's driver data ("DATA:") and of the
// driver family's machine-wide key ("LOCAL:"); text that names any other key writes nothing.
#pragma once

#include <cstdint>
#include <vector>

class OString;
class OStringArray;
class ZARP_Document;

struct ZARP_Element_Settings
{
    // The end-tag handler; its context is the port. Always true: an unknown action leaves the
    // content as it came.
    static bool Handle(ZARP_Document* document, void* context);

    // The entries of a request list ("[DATA:K1],0A1B2C3D;[LOCAL:K2]"), in order: each path
    // without its delimiters, and the CRC-32 the client holds for it (0 without exactly eight
    // hexadecimal digits). The arrays come empty and stay parallel.
    static void ParsePathList(const OString& text, OStringArray& paths,
                              std::vector<uint32_t>& crcs);
    static void SetAllowedRoots(OStringArray& roots);
};
