// Hostile input through the exports of the built DLL: mutated ZARP in the print stream and in
// "/zarp" requests, mutated HTTP requests, registry text for "/settings", and printer answers
// of every shape. No input may make an exception frame report (a fault, a trap of the hardened
// build, an exception that escaped), hang, end the process, or let a settings update touch a key
// outside the printer's and the family's settings keys. The runs are seeded and bounded; the
// inputs that once failed stay below as fixed cases.
#include "support/HostileInput.h"
#include "SimHostPort.h"
#include "SimPrinter.h"
#include "SimStatusLanguage.h"
#include "core/base/UniqueHandle.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/SpooledJob.h"
#include "support/TcpPortSettings.h"
#include "support/TestModule.h"
#include "support/WebServerCalls.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsplp.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using testsupport::FaultWatch;
using testsupport::HostileRun;
using testsupport::HttpAnswer;
using testsupport::InputWatchdog;
using testsupport::LoadedModule;
using testsupport::Mutator;
using testsupport::TestDrivers;
using testsupport::TestPrinters;
using testsupport::UrlEncoded;
using testsupport::WebExports;

namespace
{

using namespace std::string_literals;
using namespace std::string_view_literals;

// The short run of the suite; TARNVIK_HOSTILE_INPUTS makes it as long as wanted.
constexpr uint64_t kSuiteInputs = 150;

// Elements as clients write them, every handler of the port's table among them.
constexpr std::string_view kZarpSamples[] = {
    "<packet>data</packet>"sv,
    "<page quantity='2' pitch='100'/>"sv,
    "<encode in='base64' out='hex'>YWJj</encode>"sv,
    "<encode in='hex' out='base64' line_length='4' line_header='[' line_footer=']'>616263</encode>"sv,
    "<encode in='binary' out='hex' hex_segment='2' space='1'>xyz</encode>"sv,
    "<encode in='zlib' out='hex'>ZLIB</encode>"sv,
    "<input_buffer action='get' length='16'/>"sv,
    "<input_buffer action='size'/>"sv,
    "<input_buffer action='check' length='4'/>"sv,
    "<input_buffer action='flush'/>"sv,
    "<job action='get' id='1' pages='1' events='1'/>"sv,
    "<network action='enumerate'/>"sv,
    "<port action='get' name='name'/>"sv,
    "<port action='get' name='device_id'/>"sv,
    "<port action='get' name='parallel_status'/>"sv,
    "<query action='execute' name='q'>ask</query>"sv,
    "<query action='get' value='response' index='0'/>"sv,
    "<query action='get' value='status' name='q'/>"sv,
    "<query name='Counters' id='q1'><request name='labels' id='r1' responsePattern='l.*' "
    "sendTimeout='100' receiveStartTimeout='100' receiveIntervalTimeout='100'>ask</request></query>"sv,
    "<request query='q1' id='r1' get='status'/>"sv,
    "<request query='q1' id='#1' get='response'/>"sv,
    "<query id='q1' get='requests'/>"sv,
    "<settings action='request'>[DATA:\\Hostile],00000000;[LOCAL:\\Hostile]</settings>"sv,
    "<state action='get' name='Status'/>"sv,
    "<state action='get' name='Status' language='de'/>"sv,
    "<smart_card type='1' reader='0' copies='1'>data</smart_card>"sv,
    "<clock action='insert' time='133541199300000000' format='%H%M%S' transform='postek-date'/>"sv,
    "<clock action='insert' time='now' format='%Y-%m-%d %j %U %%'/>"sv,
    "<cleaning action='get' name='status' language='en'/>"sv,
    "<log file='status window' type='error' message='m' process='p'/>"sv,
    "<serial reset='daily' digits='6' padding='true' transform='postek-serial'/>"sv,
    "<macaddress transform='postek-mac-address'/>"sv,
    "<transactid id='7'/>"sv,
    "<rfid_log action='start' type='1' size='8'/>"sv,
    "<rfid_log action='write'>0102</rfid_log>"sv,
    "<sleep time='1'/>"sv,
    "&lt;&gt;&amp;&#65;&#x42;"sv,
    "<end/>"sv,
};

constexpr std::string_view kZarpTokens[] = {"<zarp>"sv,
                                            "</zarp>"sv,
                                            "<"sv,
                                            ">"sv,
                                            "/>"sv,
                                            "</"sv,
                                            "='"sv,
                                            "'"sv,
                                            "\""sv,
                                            "="sv,
                                            " "sv,
                                            "&amp;"sv,
                                            "&lt;"sv,
                                            "&#0;"sv,
                                            "&#x110000;"sv,
                                            "&#99999999999;"sv,
                                            "&"sv,
                                            ";"sv,
                                            "<![CDATA["sv,
                                            "]]>"sv,
                                            "<!--"sv,
                                            "-->"sv,
                                            "<?xml?>"sv,
                                            "\0"sv,
                                            "\r\n"sv,
                                            "ZLIB"sv,
                                            "%"sv,
                                            "%s%n%x"sv,
                                            " in='zlib'"sv,
                                            " out='binary'"sv,
                                            " index='-1'"sv,
                                            " length='-1'"sv,
                                            " digits='99'"sv,
                                            " format='%c%Z%#x'"sv,
                                            " action='set'"sv,
                                            " action='get'"sv,
                                            " name=''"sv,
                                            " id=''"sv};

// Registry text of settings updates, inside the roots and beside them, in every spelling.
constexpr std::string_view kRegistrySamples[] = {
    "[DATA:\\Hostile]\r\n\"Text\"=\"value\"\r\n\"Number\"=dword:00000010\r\n"
    "\"Bytes\"=hex:01,02,03\r\n\"Expand\"=hex(2):41,00,00,00\r\n\"Multi\"=hex(7):41,00,00,00,00,"
    "00\r\n"
    "@=\"default\"\r\n\r\n"sv,
    "[DATA:\\Hostile\\Deep]\r\n\"Wrapped\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,"
    "11,12,13,14,15,16,17,\\\r\n  18,19,1a,1b\r\n\r\n"sv,
    "[-DATA:\\Hostile\\Deep]\r\n\r\n"sv,
    "[LOCAL:\\Hostile]\r\n\"Name\"=\"x\\\\y\\\"z\"\r\n\"Gone\"=-\r\n\r\n"sv,
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\Hostile\\Sub]\r\n\"Q\"=hex(b):01,00,00,00,"
    "00,"
    "00,00,00\r\n\r\n"sv,
    "[SETTINGS:\\Hostile]\r\n\"S\"=\"s\"\r\n\r\n"sv,
    "[DATA:Hostile]\r\n\"Beside\"=\"no\"\r\n\r\n"sv,
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\DriversX]\r\n\"Beside\"=\"no\"\r\n\r\n"sv,
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\..\\Other]\r\n\"Up\"=\"no\"\r\n\r\n"sv,
    "[hkey_local_machine\\software\\quellory\\other]\r\n\"Case\"=\"no\"\r\n\r\n"sv,
    "[HKEY_CURRENT_USER\\Software\\Quellory\\Drivers\\Hostile]\r\n\"User\"=\"no\"\r\n\r\n"sv,
    "[2:SOFTWARE/Quellory/Other]\r\n\"Coded\"=\"no\"\r\n\r\n"sv,
    "[USER:\\Hostile]\r\n\"Alias\"=\"no\"\r\n\r\n"sv,
    "[PNPDATA:]\r\n\"Alias\"=\"no\"\r\n\r\n"sv,
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Other]\r\n\r\n"sv,
};

constexpr std::string_view kRegistryTokens[] = {"["sv,
                                                "]"sv,
                                                "[-"sv,
                                                "\\"sv,
                                                "/"sv,
                                                ".."sv,
                                                "\""sv,
                                                "="sv,
                                                "dword:"sv,
                                                "hex:"sv,
                                                "hex("sv,
                                                "):"sv,
                                                ","sv,
                                                "\r\n"sv,
                                                "\n"sv,
                                                "\r"sv,
                                                "\\\r\n  "sv,
                                                "@"sv,
                                                "-"sv,
                                                "DATA:"sv,
                                                "LOCAL:"sv,
                                                "SETTINGS:"sv,
                                                "USER:"sv,
                                                "PRINT:"sv,
                                                "HKEY_LOCAL_MACHINE\\"sv,
                                                "HKEY_CURRENT_USER\\"sv,
                                                "2:"sv,
                                                "1:"sv,
                                                "%5C"sv,
                                                "%2E%2E"sv,
                                                "%"sv,
                                                "::"sv,
                                                "//"sv,
                                                "ff,"sv,
                                                "zz,"sv,
                                                ";"sv,
                                                ",00000000"sv,
                                                "\0"sv};

constexpr std::string_view kHttpSamples[] = {
    "GET /zarp?printer=PRINTER&zarp=%3Ctransactid%20id%3D%271%27%2F%3E HTTP/1.1\r\nHost: x\r\n"
    "Connection: keep-alive\r\n\r\n"sv,
    "POST /zarp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 46\r\n\r\nprinter=PRINTER&zarp=%3Cend%2F%3E&transactid=1"sv,
    "GET /info?printer=PRINTER HTTP/1.1\r\n\r\n"sv,
    "GET /tickcount HTTP/1.0\r\nConnection: close\r\n\r\n"sv,
    "GET /other/path?a=b&c HTTP/1.1\r\nX: y\r\n\r\n"sv,
    "GET /zarp?share=SHARE&persist=1&zarp=%3Cstate%20name%3D%27Status%27%2F%3E HTTP/1.1\r\n\r\n"sv,
};

constexpr std::string_view kHttpTokens[] = {"GET "sv,
                                            "POST "sv,
                                            "/zarp"sv,
                                            "/info"sv,
                                            "/tickcount"sv,
                                            "?"sv,
                                            "&"sv,
                                            "="sv,
                                            "%"sv,
                                            "%0"sv,
                                            "%00"sv,
                                            "%zz"sv,
                                            "%C3%A4"sv,
                                            "%F0%9F"sv,
                                            "+"sv,
                                            "printer="sv,
                                            "share="sv,
                                            "zarp="sv,
                                            "transactid="sv,
                                            "persist=1"sv,
                                            "\r\n"sv,
                                            "\n"sv,
                                            "\r"sv,
                                            "\r\n\r\n"sv,
                                            "\0"sv,
                                            " "sv,
                                            "\t"sv,
                                            "HTTP/1.1"sv,
                                            ": "sv,
                                            "Content-Length: "sv,
                                            "Content-Length: -1"sv,
                                            "Content-Length: 4294967296"sv,
                                            "Content-Type: application/x-www-form-urlencoded"sv,
                                            "Content-Type: multipart/form-data; boundary=x"sv,
                                            "Connection: "sv,
                                            "*"sv};

// The answers that a printer gives its queries: text, bytes of every value, the end mark where
// it does not belong, and nothing.
constexpr std::string_view kAnswerSamples[] = {"head closed"sv,
                                               "42 labels"sv,
                                               ""sv,
                                               "\x03\x03"sv,
                                               "\x02\x28\x00\x00\x00\x00"sv,
                                               "\x1B?ST"sv,
                                               "labels labels labels"sv,
                                               "\0\0\0"sv};

std::string Replaced(std::string_view sample, std::string_view name, const std::string& value)
{
    std::string text(sample);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
    {
        text.replace(at, name.size(), value);
        at += value.size();
    }
    return text;
}

// One registry key and everything below it, as read; the way back for keys that the inputs may
// change.
struct RegistryTree
{
    std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values;
    std::map<std::wstring, RegistryTree> keys;
    bool exists = false;

    // The key and, when deep, everything below it; otherwise its subkeys are named only.
    static RegistryTree Read(HKEY root, const std::wstring& path, bool deep = true)
    {
        RegistryTree tree;
        UniqueRegKey key;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return tree;
        tree.exists = true;
        // Updates nest keys deeply: the names' room is on the heap, not on each level's stack.
        std::vector<wchar_t> name(16384);
        for (DWORD i = 0;; ++i)
        {
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD type = 0;
            DWORD size = 0;
            if (::RegEnumValueW(key.get(), i, name.data(), &nameLength, nullptr, &type, nullptr,
                                &size) != ERROR_SUCCESS)
                break;
            std::vector<BYTE> bytes(size);
            nameLength = static_cast<DWORD>(name.size());
            ::RegEnumValueW(key.get(), i, name.data(), &nameLength, nullptr, &type, bytes.data(),
                            &size);
            tree.values[name.data()] = {type, bytes};
        }
        for (DWORD i = 0;; ++i)
        {
            DWORD nameLength = static_cast<DWORD>(name.size());
            if (::RegEnumKeyExW(key.get(), i, name.data(), &nameLength, nullptr, nullptr, nullptr,
                                nullptr) != ERROR_SUCCESS)
                break;
            const std::wstring subkey(name.data());
            tree.keys[subkey] = deep ? Read(root, SubkeyPath(path, subkey)) : RegistryTree{};
        }
        return tree;
    }

    void Write(HKEY root, const std::wstring& path) const
    {
        ::RegDeleteTreeW(root, path.c_str());
        if (!exists)
            return;
        UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key.put(), nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : values)
            ::RegSetValueExW(key.get(), name.c_str(), 0, value.first, value.second.data(),
                             static_cast<DWORD>(value.second.size()));
        for (const auto& [name, tree] : keys)
            tree.Write(root, SubkeyPath(path, name));
    }

    bool operator==(const RegistryTree&) const = default;

    static std::wstring SubkeyPath(const std::wstring& path, const std::wstring& name)
    {
        std::wstring subkey = path;
        subkey += L'\\';
        subkey += name;
        return subkey;
    }
};

// Keys beside and above the two roots of a settings update: what a write outside them would
// change. Each key beside them holds a value of its own; of each key above them, its values and
// the names of its subkeys are watched, the roots' own names left out, since an update may
// delete and make a root itself.
class OutsideKeys
{
public:
    explicit OutsideKeys(const std::wstring& printerKey)
    {
        for (const std::wstring& path :
             {std::wstring(L"SOFTWARE\\Quellory\\DriversX"),
              std::wstring(L"SOFTWARE\\Quellory\\Other"), printerKey + L"\\PrinterDriverDataX",
              printerKey + L"\\PnPData"})
            m_canaries.push_back({HKEY_LOCAL_MACHINE, path, {}});
        m_canaries.push_back({HKEY_CURRENT_USER, L"Software\\Quellory\\Drivers\\Hostile", {}});
        for (const Key& canary : m_canaries)
        {
            UniqueRegKey key;
            ::RegCreateKeyExW(canary.root, canary.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr);
            const wchar_t text[] = L"canary";
            ::RegSetValueExW(key.get(), L"Canary", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text);
        }
        m_parents = {
            {HKEY_LOCAL_MACHINE, L"", {}},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE", {}},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quellory", L"Drivers"},
            {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", {}},
            {HKEY_LOCAL_MACHINE, printerKey, L"PrinterDriverData"},
            {HKEY_CURRENT_USER, L"", {}},
            {HKEY_CURRENT_USER, L"Software", {}},
            {HKEY_CURRENT_USER, L"Software\\Quellory\\Drivers", {}}};
        Rebase();
    }
    ~OutsideKeys()
    {
        for (const Key& canary : m_canaries)
            ::RegDeleteTreeW(canary.root, canary.path.c_str());
    }
    OutsideKeys(const OutsideKeys&) = delete;
    OutsideKeys& operator=(const OutsideKeys&) = delete;

    // The keys that differ from their state at the last rebase; empty when none does.
    std::string Changed() const
    {
        std::string changed;
        for (size_t i = 0; i < m_canaries.size(); ++i)
        {
            if (!(RegistryTree::Read(m_canaries[i].root, m_canaries[i].path) == m_canaryTrees[i]))
                changed += Name(m_canaries[i]) + " ";
        }
        for (size_t i = 0; i < m_parents.size(); ++i)
        {
            if (!(Shape(m_parents[i]) == m_parentShapes[i]))
                changed += Name(m_parents[i]) + " ";
        }
        return changed;
    }

    void Rebase()
    {
        m_canaryTrees.clear();
        for (const Key& canary : m_canaries)
            m_canaryTrees.push_back(RegistryTree::Read(canary.root, canary.path));
        m_parentShapes.clear();
        for (const Key& parent : m_parents)
            m_parentShapes.push_back(Shape(parent));
    }

    std::pair<HKEY, std::wstring> FirstCanary() const
    {
        return {m_canaries.front().root, m_canaries.front().path};
    }

private:
    struct Key
    {
        HKEY root;
        std::wstring path;
        std::wstring rootName; // the subkey that is a root of the updates, if any
    };
    struct KeyShape
    {
        std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values;
        std::vector<std::wstring> subkeys;
        bool operator==(const KeyShape&) const = default;
    };

    static KeyShape Shape(const Key& watched)
    {
        KeyShape shape;
        RegistryTree tree = RegistryTree::Read(watched.root, watched.path, false);
        shape.values = std::move(tree.values);
        for (const auto& entry : tree.keys)
        {
            if (::CompareStringOrdinal(entry.first.c_str(), -1, watched.rootName.c_str(), -1,
                                       TRUE) != CSTR_EQUAL)
                shape.subkeys.push_back(entry.first);
        }
        return shape;
    }

    static std::string Name(const Key& key)
    {
        return std::string(key.root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") +
               OString(key.path.c_str()).GetNarrowText();
    }

    std::vector<Key> m_canaries;
    std::vector<RegistryTree> m_canaryTrees;
    std::vector<Key> m_parents;
    std::vector<KeyShape> m_parentShapes;
};

// The DLL loaded, a printer with its port open on the host's port table and shared, and a web
// server handler, as the spooler and the host's web server have them.
class HostileInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_ports.AllFound());
        ASSERT_TRUE(m_web.AllFound());
        m_printer = m_printers.Add(L"Hostile Input", m_portName.c_str());
        ASSERT_TRUE(TestPrinters::Share(m_printer, m_shareName.c_str()));
        testsupport::MarkDriverDataInitialized(m_printer);
        OpenPort();
        m_server = m_web.initialize();
        ASSERT_NE(m_server, 0u);
        (void)m_faults.Take();
    }

    void TearDown() override { ClosePort(); }

    // A new host port now and then, since it records every byte it was given.
    void OpenPort()
    {
        m_host = std::make_unique<sim::SimHostPort>();
        // No read entry point: the port runs without a status-monitor thread.
        m_host->Remove(&MONITOR2::pfnReadPort);
        ASSERT_TRUE(m_ports.open(nullptr, m_host->MonitorHandle(), m_portName.data(),
                                 const_cast<wchar_t*>(m_printer.GetWideText()), &m_port,
                                 m_host->Table()));
    }
    void ClosePort()
    {
        if (m_port != nullptr)
        {
            EXPECT_TRUE(m_ports.close(m_port));
        }
        m_port = nullptr;
    }

    // The ZARP text as a "/zarp" request for the printer or its share, by GET or by form POST.
    std::string ZarpRequest(Mutator& mutator, const std::string& zarp) const
    {
        std::string query = mutator.OneIn(4) ? "share=" + UrlEncoded(OString(m_shareName.c_str()))
                                             : "printer=" + UrlEncoded(m_printer);
        query += "&zarp=" + UrlEncoded(zarp);
        if (mutator.OneIn(3))
            query += "&transactid=" + std::to_string(mutator.Below(20));
        if (mutator.OneIn(2))
            return "GET /zarp?" + query + " HTTP/1.1\r\n\r\n";
        return "POST /zarp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " +
               std::to_string(query.size()) + "\r\n\r\n" + query;
    }

    // One request handed over and its response read and released; what was wrong with it. A
    // well-formed "/zarp" request must reach the port, which a refusal would hide.
    std::string Exchange(const std::string& request, bool reachesPort = false) const
    {
        const std::string response = m_web.Exchange(m_server, request);
        // An empty request is the one that gets no response.
        if (response.empty() != request.empty())
            return response.empty() ? "no response" : "a response to nothing";
        if (response.empty())
            return {};
        if (!response.starts_with("HTTP/1.1 ") || response.find("\r\n\r\n") == std::string::npos)
            return "a malformed response: " + response.substr(0, 200);
        if (reachesPort && !response.starts_with("HTTP/1.1 200 "))
            return "refused: " + response.substr(0, response.find("\r\n"));
        return {};
    }

    // The stream spooled as the spooler does, in pieces of any size, through one job.
    std::string Print(std::mt19937& random, const std::string& stream, DWORD jobId)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"hostile"), nullptr, const_cast<wchar_t*>(L"RAW")};
        if (!m_ports.startDoc(m_port, const_cast<wchar_t*>(m_printer.GetWideText()), jobId, 1,
                              reinterpret_cast<BYTE*>(&info)))
            return "the job did not start";
        size_t position = 0;
        int refused = 0;
        while (position < stream.size() && refused < 100)
        {
            const size_t cut =
                std::uniform_int_distribution<size_t>(1, stream.size() - position)(random);
            DWORD written = 0;
            auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(stream.data() + position));
            if (m_ports.write(m_port, bytes, static_cast<DWORD>(cut), &written) && written > 0)
            {
                position += written;
                refused = 0;
            }
            else
                ++refused;
        }
        m_ports.endDoc(m_port);
        return position < stream.size()
                   ? "the port stopped taking data at " + std::to_string(position)
                   : std::string();
    }

    // Runs the inputs of a run, each inside the watchdog; the first failure names its input.
    template <typename Input>
    void RunAll(const char* test, uint64_t count, Input&& input)
    {
        const HostileRun run = HostileRun::FromEnvironment(test, count);
        InputWatchdog watchdog;
        ULONGLONG lastReport = ::GetTickCount64();
        for (uint64_t index = run.first; index < run.first + run.count; ++index)
        {
            const std::string name = std::string(test) + " input " + std::to_string(index) +
                                     " of seed " + std::to_string(run.seed);
            watchdog.Begin(name);
            std::mt19937 random = run.InputRandom(index);
            std::string described;
            std::string wrong = input(random, described);
            watchdog.End();
            const std::string seen = m_faults.Take();
            if (!seen.empty())
                wrong += (wrong.empty() ? "" : "; ") + seen;
            if (!wrong.empty())
            {
                FAIL() << name << ": " << wrong << "\ninput: " << described;
            }
            // A long run says how far it got now and then, so that it is not taken for a hang.
            if (::GetTickCount64() - lastReport > 30000)
            {
                lastReport = ::GetTickCount64();
                std::printf("%s: %llu inputs done\n", test,
                            static_cast<unsigned long long>(index + 1 - run.first));
                std::fflush(stdout);
            }
        }
    }

    std::wstring PrinterKey() const
    {
        return L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" +
               std::wstring(m_printer.GetWideText());
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_ports{m_dll};
    WebExports m_web{m_dll};
    FaultWatch m_faults{m_dll.Get()};
    std::unique_ptr<sim::SimHostPort> m_host;
    TestPrinters m_printers;
    std::wstring m_portName = testsupport::UniqueName(L"HOSTILE") + L":";
    std::wstring m_shareName = testsupport::UniqueName(L"HostileShare");
    OString m_printer;
    HANDLE m_port = nullptr;
    uint64_t m_server = 0;
};

// What makes an input fail is seen: a spooler that hands over a buffer it does not own makes
// the frame of the port call catch the fault, and the watch sees both the fault in the DLL and
// the frame's report.
TEST_F(HostileInputTest, TheWatchSeesAFaultThatAFrameCaught)
{
    DOC_INFO_1W info{const_cast<wchar_t*>(L"unowned"), nullptr, const_cast<wchar_t*>(L"RAW")};
    ASSERT_TRUE(m_ports.startDoc(m_port, const_cast<wchar_t*>(m_printer.GetWideText()), 1, 1,
                                 reinterpret_cast<BYTE*>(&info)));
    EXPECT_EQ(m_faults.Take(), "");
    auto* unowned = reinterpret_cast<BYTE*>(uintptr_t{16}); // NOLINT(performance-no-int-to-ptr)
    DWORD written = 0;
    EXPECT_FALSE(m_ports.write(m_port, unowned, 64, &written));
    const std::string seen = m_faults.Take();
    EXPECT_NE(seen.find("fault 0xC0000005 at the DLL's offset"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Caught in [PMIE_WritePort]"), std::string::npos) << seen;
    EXPECT_TRUE(m_ports.endDoc(m_port));
}

// Inputs that once failed, each with what went wrong then.
struct Finding
{
    bool web; // as a "/zarp" request, else in the print stream
    std::string_view zarp;
    std::string_view wrong;
    size_t longestAnswer; // of a web request's body
};

constexpr Finding kFindings[] = {
    {false, "<encode in='binary' out='hex' line_length='-2147483648'>ab</encode>",
     "one less than the smallest line length overflowed: a trap of the hardened build", 0},
    {false, "<encode in='binary' out='hex' hex_segment='-99999999999'>abc</encode>",
     "one less than the smallest segment overflowed in the same way", 0},
    {true,
     "<serial reset='daily' digits='18446744073709551616' padding='true' "
     "transform='postek-serial'/>",
     "a serial number padded to 2147483647 digits: a minute's work on 64 bits, out of memory "
     "on 32",
     1025},
};

TEST_F(HostileInputTest, InputsThatOnceFailed)
{
    for (const Finding& finding : kFindings)
    {
        SCOPED_TRACE(std::string(finding.wrong) + ": " + std::string(finding.zarp));
        std::mt19937 random(1);
        if (finding.web)
        {
            const HttpAnswer answer =
                m_web.Ask(m_server, "GET /zarp?printer=" + UrlEncoded(m_printer) +
                                        "&zarp=" + UrlEncoded(std::string(finding.zarp)) +
                                        " HTTP/1.1\r\n\r\n");
            EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
            EXPECT_LE(answer.body.size(), finding.longestAnswer);
        }
        else
        {
            EXPECT_EQ(Print(random, "<zarp>" + std::string(finding.zarp) + "</zarp>", 1), "");
        }
        EXPECT_EQ(m_faults.Take(), "");
    }
}

// Mutated markup among print data, through the port calls of one job each.
TEST_F(HostileInputTest, ZarpInThePrintStream)
{
    uint64_t jobs = 0;
    RunAll("ZarpInThePrintStream", kSuiteInputs, [&](std::mt19937& random, std::string& described) {
        Mutator mutator(random, kZarpTokens);
        std::string stream = testsupport::RandomPlain(random, mutator.Below(200));
        const int documents = static_cast<int>(mutator.Below(3)) + 1;
        for (int i = 0; i < documents; ++i)
            stream += "<zarp>" +
                      mutator.Compose(kZarpSamples, static_cast<int>(mutator.Below(5)) + 1) +
                      (mutator.OneIn(5) ? "" : "</zarp>") +
                      testsupport::RandomPlain(random, mutator.Below(100));
        stream = mutator.Mutate(stream, static_cast<int>(mutator.Below(3)));
        testsupport::BoundSleeps(stream);
        described = stream;
        if (++jobs % 256 == 0)
        {
            ClosePort();
            OpenPort();
        }
        return Print(random, stream, static_cast<DWORD>(jobs));
    });
}

// Mutated requests of every path, and well-formed "/zarp" requests of mutated markup.
TEST_F(HostileInputTest, WebRequests)
{
    const std::string printer = UrlEncoded(m_printer);
    const std::string share = UrlEncoded(OString(m_shareName.c_str()));
    RunAll("WebRequests", kSuiteInputs, [&](std::mt19937& random, std::string& described) {
        Mutator mutator(random, kHttpTokens);
        std::string request;
        if (mutator.OneIn(2))
        {
            Mutator zarp(random, kZarpTokens);
            std::string text = zarp.Compose(kZarpSamples, static_cast<int>(mutator.Below(4)) + 1);
            testsupport::BoundSleeps(text);
            described = request = ZarpRequest(mutator, text);
            // The port runs the text only when it holds more than blanks before its first zero.
            const std::string_view upToZero(text.c_str());
            const bool runs = std::any_of(upToZero.begin(), upToZero.end(),
                                          [](char c) { return c > ' ' && c < 0x7F; });
            return Exchange(request, runs);
        }
        else
        {
            request = mutator.Compose(kHttpSamples, static_cast<int>(mutator.Below(2)) + 1);
            request = Replaced(Replaced(request, "PRINTER", printer), "SHARE", share);
            testsupport::BoundSleeps(request);
        }
        described = request;
        return Exchange(request);
    });
}

// Settings updates and requests of mutated registry text, by the web and in the print stream.
// After each, nothing outside the printer's "DATA:" and the family's "LOCAL:" key has changed,
// and both are put back as they were.
TEST_F(HostileInputTest, SettingsText)
{
    OutsideKeys outside(PrinterKey());
    const std::wstring dataKey = PrinterKey() + L"\\PrinterDriverData";
    const std::wstring localKey = L"SOFTWARE\\Quellory\\Drivers";
    const RegistryTree data = RegistryTree::Read(HKEY_LOCAL_MACHINE, dataKey);
    const RegistryTree local = RegistryTree::Read(HKEY_LOCAL_MACHINE, localKey);

    // The watch sees a change that the test makes itself.
    {
        const auto [root, path] = outside.FirstCanary();
        const DWORD one = 1;
        ASSERT_EQ(::RegSetKeyValueW(root, path.c_str(), L"Seen", REG_DWORD, &one, sizeof one),
                  ERROR_SUCCESS);
        ASSERT_NE(outside.Changed(), "");
        ::RegDeleteKeyValueW(root, path.c_str(), L"Seen");
        outside.Rebase();
        ASSERT_EQ(outside.Changed(), "");
    }

    RunAll("SettingsText", kSuiteInputs, [&](std::mt19937& random, std::string& described) {
        Mutator mutator(random, kRegistryTokens);
        std::string element;
        if (mutator.OneIn(4))
        {
            std::string list;
            const int entries = static_cast<int>(mutator.Below(4));
            for (int i = 0; i < entries; ++i)
                list += mutator.Mutate("[DATA:\\Hostile],0000000" + std::to_string(i) + ";", 1);
            element = "<settings action='request'>" + mutator.Mutate(list, 2) + "</settings>";
        }
        else
        {
            std::string text =
                mutator.Compose(kRegistrySamples, static_cast<int>(mutator.Below(4)) + 1);
            // The element's content is markup: the text's own '<' and '&' go as entities.
            std::string escaped;
            for (const char c : text)
                escaped += c == '<' ? "&lt;"s : c == '&' ? "&amp;"s : std::string(1, c);
            element = std::string("<settings action='") + (mutator.OneIn(8) ? "UPDATE" : "update") +
                      "'>" + escaped + "</settings>";
        }
        described = element;
        std::string wrong = mutator.OneIn(4) ? Print(random, "<zarp>" + element + "</zarp>", 1)
                                             : Exchange(ZarpRequest(mutator, element), true);
        const std::string changed = outside.Changed();
        if (!changed.empty())
        {
            wrong += (wrong.empty() ? "" : "; ") + ("wrote outside the settings keys: " + changed);
            outside.Rebase();
        }
        if (!(RegistryTree::Read(HKEY_LOCAL_MACHINE, dataKey) == data))
            data.Write(HKEY_LOCAL_MACHINE, dataKey);
        if (!(RegistryTree::Read(HKEY_LOCAL_MACHINE, localKey) == local))
            local.Write(HKEY_LOCAL_MACHINE, localKey);
        // Putting the roots back touches the times of the keys above them.
        outside.Rebase();
        return wrong;
    });
}

// The printer's side: answers to the job's queries of any bytes, unasked status blocks of any
// content (the test family's status module hands a block that follows its raw mark on as it
// stands), records of any numbers and line noise, while a job with queries prints and a client
// reads the status and the answers.
TEST_F(HostileInputTest, PrinterAnswers)
{
    constexpr wchar_t Monitor[] = L"TARNVIK_CONFIG_MONITOR";
    ::SetEnvironmentVariableW(Monitor, L"caps0=0 caps1=0x8");
    sim::SimPrinter printer;
    ASSERT_TRUE(printer);
    testsupport::TcpPortSettings tcpPort(testsupport::UniqueName(L"IP_127.0.0.1_"),
                                         testsupport::TcpPortAddress{.portNumber = printer.Port()});
    testsupport::PackagedPrinter package(L"Hostile Answers");
    package.AddModule(L"Tarnvik_ConfigModule_TST.dll");
    testsupport::MarkDriverDataInitialized(package.Name());
    for (const auto& [setting, value] : {std::pair{"Settings:TCP Port Delayed Close Period", 0},
                                         std::pair{"Settings:Status/Status Monitoring Mode", 1},
                                         std::pair{"Settings:Status/Active Polling Interval", 20},
                                         std::pair{"Settings:Status/Idle Polling Interval", 20}})
    {
        const DWORD number = static_cast<DWORD>(value);
        PrinterRegistry registry(package.Name());
        ASSERT_GT(registry.SetValue(OString(setting), &number, sizeof number, REG_DWORD), 0);
    }
    sim::SimHostPort host;
    HANDLE port = nullptr;
    std::wstring portName = tcpPort.PortName();
    ASSERT_TRUE(m_ports.open(nullptr, host.MonitorHandle(), portName.data(),
                             const_cast<wchar_t*>(package.Name().GetWideText()), &port,
                             host.Table()));

    const auto ask = [&](const std::string& request) {
        std::wstring name(request.begin(), request.end());
        char answer[512] = {};
        DWORD returned = 0;
        m_ports.getData(port, 0, name.data(), nullptr, 0, answer, sizeof answer, &returned);
    };
    const auto query = [](const char* name) {
        return std::string(reinterpret_cast<const char*>(simlanguage::QueryPrefix),
                           sizeof(simlanguage::QueryPrefix)) +
               name + '\r';
    };
    RunAll("PrinterAnswers", kSuiteInputs / 20, [&](std::mt19937& random, std::string& described) {
        Mutator mutator(random, {});
        const std::string head =
            mutator.Compose(kAnswerSamples, static_cast<int>(mutator.Below(3)) + 1);
        const std::string count = mutator.Mutate(
            std::string(kAnswerSamples[mutator.Below(std::size(kAnswerSamples))]), 3);
        std::string event(mutator.Below(30), '\0');
        for (char& c : event)
            c = static_cast<char>(mutator.Below(256));
        std::vector<BYTE> unasked;
        const int blocks = static_cast<int>(mutator.Below(3));
        for (int i = 0; i < blocks; ++i)
        {
            // A raw block of either version, a record of random numbers, or noise.
            const size_t kind = mutator.Below(3);
            const size_t size = kind == 0   ? 1 + (mutator.OneIn(2) ? 320 : 20)
                                : kind == 1 ? sizeof(simlanguage::StatusRecord)
                                            : mutator.Below(64) + 1;
            std::vector<BYTE> bytes(size);
            for (BYTE& byte : bytes)
                byte = static_cast<BYTE>(mutator.Below(256));
            if (kind == 0)
                bytes[0] = 0x04;
            if (kind == 1)
                bytes[0] = simlanguage::StartOfRecord;
            unasked.insert(unasked.end(), bytes.begin(), bytes.end());
        }
        const uint32_t buffer = static_cast<uint32_t>(mutator.Below(1u << 20)) + 64;
        printer.WithPrinter([&](sim::SimPrinterEngine& engine) {
            engine.SetQueryAnswer("HS", head);
            engine.SetQueryAnswer("PC", count);
            engine.SetDeviceEvent(event);
            engine.SetState(mutator.OneIn(2) ? simlanguage::State::InkLow : 0);
            engine.SetInputBuffer(buffer, sim::SimPrinterEngine::kPrintAll);
        });
        described = "answers \"" + head + "\" and \"" + count + "\", event \"" + event +
                    "\", buffer " + std::to_string(buffer) + ", unasked " +
                    std::string(unasked.begin(), unasked.end());
        ask("<state action='get' name='Status'/>");
        printer.Send(unasked);
        DOC_INFO_1W info{const_cast<wchar_t*>(L"answers"), nullptr, const_cast<wchar_t*>(L"RAW")};
        if (!m_ports.startDoc(port, const_cast<wchar_t*>(package.Name().GetWideText()), 0, 1,
                              reinterpret_cast<BYTE*>(&info)))
            return std::string("the job did not start");
        // The query pass waits for the poll cycles of its steps: one job in four asks.
        const std::string stream =
            mutator.OneIn(4) ? "<zarp><query action='execute' name='head'>" + query("HS") +
                                   "</query><query action='execute' name='count'>" + query("PC") +
                                   "</query></zarp>label<zarp><end/></zarp>"
                             : "label<zarp><page quantity='1'/></zarp>";
        // Offered again after each refusal, at the spooler's pace, until the port takes it: a
        // status that the printer's next answer clears holds the job only until then.
        for (size_t position = 0; position < stream.size();)
        {
            DWORD written = 0;
            auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(stream.data() + position));
            if (m_ports.write(port, bytes, static_cast<DWORD>(stream.size() - position), &written))
                position += written;
            else
                ::Sleep(20);
        }
        m_ports.endDoc(port);
        for (const char* request :
             {"<query action='get' value='response' name='head'/>",
              "<query action='get' value='response' index='1'/>",
              "<state action='get' name='Status'/>", "<input_buffer action='size'/>",
              "<cleaning action='get' name='status'/>"})
            ask(request);
        return std::string();
    });
    EXPECT_TRUE(m_ports.close(port));
    ::SetEnvironmentVariableW(Monitor, nullptr);
}

} // namespace
