// Test entry point. The test runner restarts this program after a test hangs or ends the
// process; it then names the tests already done in the file that TARNVIK_TEST_SKIP points to,
// and they are left out.
#include <gmock/gmock.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

void SkipTestsNamedIn(const char* path)
{
    std::ifstream file(path);
    std::string filter = ::testing::GTEST_FLAG(filter);
    const bool hasNegative = filter.find('-') != std::string::npos;
    std::string skipped;
    for (std::string name; std::getline(file, name);)
    {
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            skipped += (skipped.empty() ? "" : ":") + name;
    }
    if (skipped.empty())
        return;
    ::testing::GTEST_FLAG(filter) = filter + (hasNegative ? ":" : "-") + skipped;
}

} // namespace

int main(int argc, char** argv)
{
    // A fault must end the process, not wait at an error dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::testing::InitGoogleMock(&argc, argv);
    if (const char* skipFile = std::getenv("TARNVIK_TEST_SKIP"))
        SkipTestsNamedIn(skipFile);
    return RUN_ALL_TESTS();
}
