#include "zarp/elements/ZARP_Element_Job.h"

#include "core/spooler/Printer.h"
#include "portmon/PortContext.h"
#include "zarp/elements/ElementAttributes.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>

namespace
{

// No particular job: a cancel purges the queue, and the XML finds no record to describe.
constexpr DWORD AnyJob = static_cast<DWORD>(-1);

enum class JobAction
{
    None,
    Get,
    Cancel,
};

constexpr ZarpElement::NamedValue<JobAction> Actions[] = {
    {"get", JobAction::Get},
    {"cancel", JobAction::Cancel},
};

// The spooler's results are not looked at: the answer tells the caller what became of the jobs.
void Cancel(const OString& printerName, DWORD jobId)
{
    const Printer printer = Printer::Open(printerName, PRINTER_ALL_ACCESS);
    if (!printer)
        return;
    if (jobId != AnyJob)
        ::SetJobW(printer.Handle(), jobId, 0, nullptr, JOB_CONTROL_DELETE);
    else
        ::SetPrinterW(printer.Handle(), 0, nullptr, PRINTER_CONTROL_PURGE);
}

} // namespace

bool ZARP_Element_Job::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    ZARP_Buffer& content = document->GetCurrentBuffer();
    content.Clear();

    const JobAction action = ZarpElement::FindNamedValue(
        ZarpElement::Attribute(*document, "action", ""), Actions, JobAction::None);
    if (action == JobAction::None)
        return true;
    const char* idText = ZarpElement::Attribute(*document, "id", "");
    const DWORD jobId =
        *idText != '\0' ? static_cast<DWORD>(ZarpElement::DecimalValue(idText)) : AnyJob;
    if (action == JobAction::Cancel)
        Cancel(port.GetPrinterName(), jobId);

    const OString xml = port.GetJobStatusXml(
        jobId, ZarpElement::FlagValue(ZarpElement::Attribute(*document, "jobStatus", ""), true),
        ZarpElement::FlagValue(ZarpElement::Attribute(*document, "jobIdentity", ""), true),
        ZarpElement::FlagValue(ZarpElement::Attribute(*document, "pages", ""), false),
        ZarpElement::FlagValue(ZarpElement::Attribute(*document, "events", ""), false));
    // The XML's narrow form is the UTF-8 that its declaration names.
    const char* text = xml.GetNarrowText();
    if (text != nullptr)
        content.Append(text, static_cast<int32_t>(std::strlen(text)));
    return true;
}
