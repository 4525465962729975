/*
 * Drives the simulated printer engine directly, with no socket between them. Bytes go in through
 * Receive, which appends what is not a command to the caller's print data, and replies wait in the
 * engine until TakeAnswers collects them. The tests cut one stream at each position, fill the
 * input buffer past its size, and hold back or silence the replies. The helpers turn requests and
 * replies into forms that can be compared.
 */
#include "SimPrinterEngine.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using sim::SimPrinterEngine;
namespace lang = simlanguage;

std::vector<BYTE> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string StatusRequest()
{
    // The iterator pair copies the whole array, so a zero byte in it would not end the request
    // early.
    return {std::begin(lang::StatusRequest), std::end(lang::StatusRequest)};
}

lang::StatusRecord RecordOf(const std::vector<BYTE>& answer)
{
    lang::StatusRecord record;
    EXPECT_EQ(answer.size(), sizeof(record));
    // A wrong size is reported above but does not stop the test, so the copy takes the smaller
    // size and stays inside both objects.
    std::memcpy(&record, answer.data(), std::min(answer.size(), sizeof(record)));
    return record;
}

TEST(SimPrinterEngineTest, CommandsAreAnsweredAndTakenOutOfThePrintDataWhereverTheyAreCut)
{
    // The literal breaks after \x1B because C is a hex digit and would otherwise be read as part
    // of the escape.
    const std::string stream = "AB\x1B"
                               "C" +
                               StatusRequest() + "D\x1B?QSPEED\r\x1B\x1B?S" + "E";
    // Both ends count: at cut 0 the first call gets no bytes, at the full size the second gets
    // none.
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        SimPrinterEngine printer;
        printer.SetQueryAnswer("SPEED", "4 ips");
        std::vector<BYTE> printData;
        const std::vector<BYTE> bytes = Bytes(stream);
        printer.Receive(bytes.data(), cut, printData);
        printer.Receive(bytes.data() + cut, bytes.size() - cut, printData);

        EXPECT_EQ(printData, Bytes("AB\x1B"
                                   "CD\x1B\x1B?SE"));
        EXPECT_EQ(printer.StatusRequests(), 1u);
        EXPECT_THAT(printer.Queries(), ::testing::ElementsAre("SPEED"));
        const std::vector<BYTE> answers = printer.TakeAnswers();
        // The 6 bytes after the record are the five of "4 ips" and the closing \x03.
        ASSERT_EQ(answers.size(), sizeof(lang::StatusRecord) + 6);
        EXPECT_EQ(std::vector<BYTE>(answers.end() - 6, answers.end()), Bytes("4 ips\x03"));
    }
}

TEST(SimPrinterEngineTest, TheBufferFillsWithPrintDataAndEmptiesOnlyWhileThePrinterCanPrint)
{
    SimPrinterEngine printer;
    printer.SetInputBuffer(1000, 300);
    std::vector<BYTE> printData;
    const std::vector<BYTE> job(800, 'x');
    const std::vector<BYTE> request = Bytes(StatusRequest());

    printer.Receive(job.data(), job.size(), printData);
    printer.Receive(request.data(), request.size(), printData);
    lang::StatusRecord record = RecordOf(printer.TakeAnswers());
    EXPECT_EQ(record.bufferSize, 1000u);
    EXPECT_EQ(record.bufferFree, 500u); // 300 printed before it answered
    EXPECT_EQ(record.labelsPrinted, 1u);

    printer.SetState(lang::State::PaperOut);
    printer.SetDeviceEvent("LabelStockExhausted");
    printer.Receive(request.data(), request.size(), printData);
    record = RecordOf(printer.TakeAnswers());
    EXPECT_EQ(record.state, lang::State::PaperOut);
    // Out of paper, nothing drains, so the free space stays at 500.
    EXPECT_EQ(record.bufferFree, 500u);
    EXPECT_STREQ(record.eventName, "LabelStockExhausted");
    EXPECT_EQ(printer.Overrun(), 0u);

    printer.Receive(job.data(), job.size(), printData);
    // 800 bytes meet 500 free ones, which leaves 300 over.
    EXPECT_EQ(printer.Overrun(), 300u);
}

TEST(SimPrinterEngineTest, AHeldAnswerGoesOutInPartsASilentPrinterSaysNothing)
{
    SimPrinterEngine printer;
    std::vector<BYTE> printData;
    const std::vector<BYTE> request = Bytes(StatusRequest());

    printer.HoldAnswers(10);
    printer.Receive(request.data(), request.size(), printData);
    EXPECT_EQ(printer.TakeAnswers().size(), 10u);
    EXPECT_TRUE(printer.TakeAnswers().empty());
    printer.ReleaseAnswers();
    EXPECT_EQ(printer.TakeAnswers().size(), sizeof(lang::StatusRecord) - 10);

    printer.SetSilent(true);
    printer.Receive(request.data(), request.size(), printData);
    EXPECT_TRUE(printer.TakeAnswers().empty());
    // Both requests count, the held one and the one left unanswered.
    EXPECT_EQ(printer.StatusRequests(), 2u);
    EXPECT_TRUE(printData.empty());
}

} // namespace
