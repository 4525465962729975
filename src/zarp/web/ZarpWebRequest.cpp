// "/zarp": a web client's ZARP text runs against the port of the printer or share that the
// request names, with the port's element handlers, and its answer is the response's body. A
// request under a valid transaction id runs once: a repeat with the same id and a text of the
// same length is answered from the first run's signature.
#include "core/log/EventLogLevel.h"
#include "core/strings/Codecs.h"
#include "portmon/PortContext.h"
#include "zarp/web/ServedRequest.h"
#include "zarp/web/WebServerHandler.h"
#include "zarp/web/ZARP_RequestSignature.h"

#include <algorithm>
#include <memory>

namespace
{

struct ZarpParameters
{
    OString printer;
    OString share;
    OString zarp;
    OString transactId;

    explicit ZarpParameters(const HttpRequest& request)
        : printer(request.GetParameter("printer"))
        , share(request.GetParameter("share"))
        , zarp(request.GetParameter("zarp"))
        , transactId(request.GetParameter("transactid"))
    {
    }

    // " Printer:" and " Share:", as every event of the path ends.
    OString Names() const { return " Printer:" + printer + " Share:" + share; }
};

// The share decides when both are given, even when no printer has it; the printer is still
// looked up first.
std::shared_ptr<PortContext> FindPort(const ZarpParameters& parameters)
{
    std::shared_ptr<PortContext> port;
    if (!parameters.printer.IsEmpty())
        port = PortContext::FindByPrinterName(parameters.printer);
    if (!parameters.share.IsEmpty())
        port = PortContext::FindByShareName(parameters.share);
    return port;
}

void Run(PortContext& port, OString text, ByteBuffer& answer)
{
    // The parameters are UTF-8; a text joined from pieces must give its bytes in UTF-8 too.
    text.SetCodePage(CodePage::Utf8);
    port.HandleZARPRequest(text.GetNarrowText(), answer);
}

// The text prefixed by the transaction element, whose answer leads the answer. The id stands
// unquoted, exactly as the client wrote it.
OString WithTransactionPrefix(const ZarpParameters& parameters)
{
    return "<transactid id=" + parameters.transactId + " />;" + parameters.zarp;
}

void RunOnce(WebServerHandler& handler, PortContext& port, uint64_t id, const OString& text,
             const ZarpParameters& parameters, ByteBuffer& answer)
{
    const ZARP_RequestSignature key(id, text);
    if (handler.FindDuplicateRequest(key, answer))
    {
        LogRequestEvent(EventLogLevel::DetailInfoF, [&] {
            return "ParseRequest: Duplicate ZARP request. TransactId:" + parameters.transactId +
                   " ZARP:" + text + parameters.Names();
        });
        return;
    }
    // The thread's previous request leaves the list before this one runs, so the list holds
    // at most one signature per thread.
    if (const auto last = ThreadRequestSignature::Get())
    {
        handler.RemoveRequestSignature(last);
        ThreadRequestSignature::Set(nullptr);
    }
    Run(port, text, answer);
    const auto signature = std::make_shared<ZARP_RequestSignature>();
    ThreadRequestSignature::Set(signature);
    signature->CopyKey(key);
    signature->SetResponse(answer);
    handler.AddRequestSignature(signature);
}

// Text: carriage returns, line feeds and bytes from 0x20 up (0x80 to 0xFF included), with a
// zero allowed as the last byte only. An empty answer is text.
bool IsTextAnswer(const ByteBuffer& answer)
{
    const uint8_t* end = answer.end();
    if (!answer.empty() && end[-1] == 0)
        --end;
    return std::all_of(answer.begin(), end,
                       [](uint8_t byte) { return byte >= 0x20 || byte == '\r' || byte == '\n'; });
}

OString AnswerText(const ByteBuffer& answer, bool isText)
{
    if (!isText)
        return "0x" + OString::HexFromBytes(answer.data(), static_cast<int>(answer.size()));
    OString text;
    text.AssignNarrowN(reinterpret_cast<const char*>(answer.data()),
                       static_cast<int>(answer.size()));
    return text;
}

} // namespace

void AnswerZarpRequest(WebServerHandler& handler, const ServedRequest& served)
{
    const ZarpParameters parameters(served.request);
    // Set for every "/zarp" request, refused ones included.
    *served.persist = served.request.GetParameter("persist") == "1" ? TRUE : FALSE;

    const std::shared_ptr<PortContext> port = FindPort(parameters);
    if (!port || parameters.zarp.IsEmpty())
    {
        LogRequestEvent(EventLogLevel::Warning, [] {
            return OString("Port or ZARP Empty. Setting status to HTTP_BAD_REQUEST");
        });
        served.response.SetStatus(400);
        return;
    }

    ByteBuffer answer;
    OString ran = parameters.zarp;
    if (parameters.transactId.IsEmpty())
    {
        // Clients of old send no transaction id; their requests run every time.
        LogRequestEvent(EventLogLevel::Warning, [&] {
            return "ParseRequest: ZARP request recieved without TransactId! Responding in "
                   "backwards compatible manner. ZARP:" +
                   parameters.zarp + " Client:" + OString(served.client) + parameters.Names();
        });
        Run(*port, ran, answer);
    }
    else
    {
        ran = WithTransactionPrefix(parameters);
        // An id that is no number of at most 16 hexadecimal digits runs without detection.
        uint64_t id = 0;
        if (ParseHex64(parameters.transactId, &id))
            RunOnce(handler, *port, id, ran, parameters, answer);
        else
            Run(*port, ran, answer);
    }

    // The status stays 200, whatever the elements answered.
    const bool isText = IsTextAnswer(answer);
    if (isText)
        served.response.SetTextBody(answer);
    else
        served.response.SetBinaryBody(answer);

    const auto log = GetModuleEventLog();
    if (EventLogText::IsEnabled(log, EventLogLevel::DetailInfoE))
        log->Log("ParseRequest: ZARP request. TransactId:" + parameters.transactId + " ZARP:" +
                     ran + parameters.Names() + " Response:" + AnswerText(answer, isText),
                 EventLogLevel::DetailInfoE);
}
