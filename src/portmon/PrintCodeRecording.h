// Print-code recording: with the printer's "Logging/Print Code Recording" on, every byte that a
// job sends to the printer is also written to a capture file in "Logging/Directory". A job gets
// either one fixed file per document name, overwritten by each job, or a new numbered file
// ("<name>_<n>.prn"). Numbers are found by probing the folder; the last number of each name is
// remembered, so that a folder with many captures of one document is not probed from 1 again.
#pragma once

#include "core/containers/OList.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <memory>

class DriverSettings;

// The three settings of a job's capture.
struct CaptureSettings
{
    bool recording = false; // "Logging/Print Code Recording"
    OString directory;      // "Logging/Directory"
    bool overwrite = false; // "Logging/Overwrite Files"

    static CaptureSettings Read(DriverSettings& settings);
};

// The number of the last capture file made for one base name.
class RecordFNNode : public ONode
{
public:
    RecordFNNode(const OString& name, int counter)
        : m_name(name)
        , m_counter(counter)
    {
    }

    const OString& GetName() const noexcept { return m_name; }
    int GetCounter() const noexcept { return m_counter; }
    void SetCounter(int counter) noexcept { m_counter = counter; }

private:
    OString m_name;
    int m_counter;
};

// The remembered numbers: at most MaxEntries names, each at most once, only numbers from
// MinRemembered on, in descending order from head to tail, so the tail is the first to go.
class RecordFNList : public OList_T<RecordFNNode>
{
public:
    static constexpr int MaxEntries = 100;
    static constexpr int MinRemembered = 10;
    static constexpr int MaxCounter = 1000000;

    // A numbered capture file of the name that does not exist yet; false, path empty, when
    // every number up to MaxCounter is taken.
    bool GetFileName(const OString& folder, const OString& baseName, OString& path);

    // The first free number from start on, stepping by 100 while that stays within the limit
    // and by 1 after; -1 with path empty when none is free.
    static int ProbeFileName(int start, const OString& folder, const OString& baseName,
                             OString& path);

    // Whether the list kept the node; one it did not keep is deleted.
    bool InsertSorted(std::unique_ptr<RecordFNNode> node);

    void Clear() noexcept;
    int GetCount() const noexcept { return m_count; }

private:
    RecordFNNode* FindName(const OString& baseName) const;
    void DeleteEntry(RecordFNNode* node) noexcept;
    void MoveToOrder(RecordFNNode* node) noexcept;

    int m_count = 0;
};

// One port's capture state. Job start and end run under the port lock and the write path
// captures between them on the job's own calls, so the state has no lock of its own.
class PrintCodeRecording
{
public:
    // Names the job's capture file from the document name, or none when recording is off.
    void StartJob(const OString& documentName, const CaptureSettings& settings);
    void StopRecording() noexcept { m_recording = false; }

    bool IsRecording() const noexcept { return m_recording; }
    // The job's capture file; empty when it has none.
    const OString& Path() const noexcept { return m_path; }

    // Writes the bytes that the printer took to the capture file: emptied by the job's first
    // write, appended to by the later ones. A file that cannot be opened is skipped, and the
    // next write tries again to empty it. False when nothing was written.
    bool Capture(const void* data, DWORD size);

    // The folder without trailing backslashes; another folder forgets the remembered numbers.
    void SetFolder(const OString& folder);
    // The document name made safe for a file name in the folder.
    void SetFileBaseName(const OString& documentName);

    const OString& GetFolder() const noexcept { return m_folder; }
    const RecordFNList& GetRemembered() const noexcept { return m_remembered; }

private:
    OString m_folder;
    OString m_path;
    OString m_baseName;
    bool m_recording = false;
    bool m_firstWrite = false;
    bool m_overwrite = false;
    RecordFNList m_remembered;
};
