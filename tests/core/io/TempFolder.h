// A folder of the test's own under the temporary folder, removed with what it holds.
#pragma once

#include "core/base/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace testsupport
{

class TempFolder
{
public:
    explicit TempFolder(const wchar_t* prefix = L"TarnvikTest")
    {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // The temporary path ends in a backslash, so the name can follow directly, for example
        // TarnvikTest1234_0. The process id separates programs running at once, the counter
        // separates folders within one.
        m_path = std::wstring(base) + prefix + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                 std::to_wstring(s_counter++);
        // Process ids repeat between runs in one Wine prefix, and a folder whose module was
        // still loaded when its test ended stays behind; start from an empty folder.
        RemoveTree(m_path);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    // Objects declared after the folder are destroyed before it, so a test's files are already
    // closed when the tree is removed.
    ~TempFolder() { RemoveTree(m_path); }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::wstring Path(const wchar_t* name) const { return m_path + L"\\" + name; }

    // Replaces the file if it exists. The handle closes on return, so the file can then be opened
    // with any share mode.
    void Put(const wchar_t* name, const std::string& bytes) const
    {
        const UniqueFileHandle file(::CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    // A missing file gives an empty string, just as an empty file does; a test that must tell them
    // apart has to ask otherwise.
    std::string Get(const wchar_t* name) const
    {
        const UniqueFileHandle file(::CreateFileW(Path(name).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return std::string();
        std::string bytes(::GetFileSize(file.get(), nullptr), '\0');
        DWORD read = 0;
        ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        // Cuts the string to what was really read; a failed read leaves it empty.
        bytes.resize(read);
        return bytes;
    }

private:
    // Works depth first, because RemoveDirectoryW removes only empty folders. Results are ignored,
    // so a file in use simply stays behind.
    static void RemoveTree(const std::wstring& path)
    {
        WIN32_FIND_DATAW found;
        const UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &found));
        if (find)
        {
            do
            {
                const std::wstring name = found.cFileName;
                // Following "." would recurse without end, and ".." would climb out and delete the
                // parent's content.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = path + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(child);
                else
                    ::DeleteFileW(child.c_str());
            } while (::FindNextFileW(find.get(), &found));
        }
        ::RemoveDirectoryW(path.c_str());
    }

    static inline int s_counter = 0;
    std::wstring m_path;
};

} // namespace testsupport
