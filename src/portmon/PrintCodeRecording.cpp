#include "portmon/PrintCodeRecording.h"

#include "core/io/OFile.h"
#include "core/io/SafeFileName.h"
#include "core/registry/DriverSettings.h"

namespace
{

constexpr char kExtension[] = ".prn";

// "<folder>\<base name>_"; an empty folder still gives the leading backslash.
OString NumberedPrefix(const OString& folder, const OString& baseName)
{
    return folder + "\\" + baseName + "_";
}

OString NumberedName(const OString& prefix, int counter)
{
    OString path = prefix;
    path.AppendInt(counter);
    path += kExtension;
    return path;
}

} // namespace

CaptureSettings CaptureSettings::Read(DriverSettings& settings)
{
    CaptureSettings read;
    read.overwrite = settings.GetCore().GetBool(DriverSetting::OverwriteFiles, false);
    read.recording = settings.GetPrintCodeRecording();
    read.directory = settings.GetLoggingDirectory();
    return read;
}

// ---------------------------------------------------------------------------------------------
// The remembered numbers

bool RecordFNList::GetFileName(const OString& folder, const OString& baseName, OString& path)
{
    path = OString();
    int start = 1;
    RecordFNNode* entry = FindName(baseName);
    if (entry != nullptr)
    {
        if (FileExists(NumberedName(NumberedPrefix(folder, baseName), entry->GetCounter())))
        {
            start = entry->GetCounter() + 1;
        }
        else
        {
            // The last capture of the name was deleted: its numbering starts over.
            DeleteEntry(entry);
            entry = nullptr;
        }
    }

    const int counter = ProbeFileName(start, folder, baseName, path);
    if (counter <= 0)
        return false;

    if (entry == nullptr)
    {
        InsertSorted(std::make_unique<RecordFNNode>(baseName, counter));
        return true;
    }
    entry->SetCounter(counter);
    MoveToOrder(entry);
    return true;
}

int RecordFNList::ProbeFileName(int start, const OString& folder, const OString& baseName,
                                OString& path)
{
    constexpr int coarseStep = 100;
    const OString prefix = NumberedPrefix(folder, baseName);
    int counter = start;
    while (counter + coarseStep <= MaxCounter && FileExists(NumberedName(prefix, counter)))
        counter += coarseStep;
    for (; counter <= MaxCounter; ++counter)
    {
        path = NumberedName(prefix, counter);
        if (!FileExists(path))
            return counter;
    }
    path = OString();
    return -1;
}

bool RecordFNList::InsertSorted(std::unique_ptr<RecordFNNode> node)
{
    const int counter = node->GetCounter();
    if (counter < MinRemembered)
        return false;
    if (m_count >= MaxEntries && counter <= GetTail()->GetCounter())
        return false;

    RecordFNNode* after = GetTail();
    while (after != nullptr && after->GetCounter() <= counter)
        after = Prev(after);
    RecordFNNode* taken = node.release();
    if (after != nullptr)
        InsertAfter(taken, after);
    else
        AddHead(taken);
    ++m_count;

    if (m_count > MaxEntries)
        DeleteEntry(GetTail());
    return true;
}

void RecordFNList::Clear() noexcept
{
    DeleteAll();
    m_count = 0;
}

RecordFNNode* RecordFNList::FindName(const OString& baseName) const
{
    for (RecordFNNode& entry : *this)
        if (entry.GetName().Compare(baseName) == 0)
            return &entry;
    return nullptr;
}

void RecordFNList::DeleteEntry(RecordFNNode* node) noexcept
{
    delete node; // the node leaves the list on its way out
    --m_count;
}

void RecordFNList::MoveToOrder(RecordFNNode* node) noexcept
{
    const int counter = node->GetCounter();
    while (Prev(node) != nullptr && Prev(node)->GetCounter() < counter)
        InsertBefore(node, Prev(node));
    while (Next(node) != nullptr && Next(node)->GetCounter() > counter)
        InsertAfter(node, Next(node));
}

// ---------------------------------------------------------------------------------------------
// The port's recording

void PrintCodeRecording::StartJob(const OString& documentName, const CaptureSettings& settings)
{
    SetFileBaseName(documentName);
    m_overwrite = settings.overwrite;
    m_recording = settings.recording;
    SetFolder(settings.directory);
    m_path = OString();
    if (!m_recording)
        return;

    // A folder that cannot be made still gets its path; the capture's open then fails.
    CreateDirectoryTree(m_folder);
    if (m_overwrite)
    {
        m_path = m_folder + "\\" + m_baseName + kExtension;
        m_firstWrite = true;
    }
    else if (m_remembered.GetFileName(m_folder, m_baseName, m_path))
    {
        m_firstWrite = true;
    }
}

bool PrintCodeRecording::Capture(const void* data, DWORD size)
{
    if (!m_recording || m_path.IsEmpty())
        return false;
    const uint32_t flags = OpenFlag::Write | OpenFlag::ShareReadWrite | OpenFlag::OpenAlways |
                           (m_firstWrite ? 0 : OpenFlag::Append);
    OFile file;
    if (!file.Open(m_path, flags))
        return false;
    m_firstWrite = false;
    // Straight to the file: the bytes are already one block, and a buffered tail would be
    // written only at the close, where a failure goes unseen.
    return file.WriteRaw(data, size) == size;
}

void PrintCodeRecording::SetFolder(const OString& folder)
{
    OString trimmed = folder;
    trimmed.TrimRight("\\");
    if (trimmed.Compare(m_folder) != 0)
        m_remembered.Clear();
    m_folder = trimmed;
}

void PrintCodeRecording::SetFileBaseName(const OString& documentName)
{
    m_baseName = MakeSafeFileName(documentName);
}
