// Reads the version resource of a file and answers its string entries, such as the
// "ProductVersion" of the module's own file.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

class FileVersionInfo
{
public:
    // The path goes to the version API as given; a bare file name is searched for as
    // LoadLibrary would.
    explicit FileVersionInfo(const OString& path);

    // Reads the whole version resource. Throws OException with the system's error code (14 when
    // memory runs out) and the text "Internal STOP() issued." when it cannot.
    void Load();

    // The entry from the first of the translations that has it; empty when none has it, or
    // before a successful Load.
    OString GetString(const OString& name) const;

private:
    OString m_path;
    ByteBuffer m_block;
};
