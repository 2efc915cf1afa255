// The progress line: shown on a terminal only, and only for files larger
// than the threshold.
#include <gtest/gtest.h>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

TEST_F(ToolTest, ProgressLineOnlyForLargeFilesWhenStandardErrorIsATerminal)
{
    const std::string plain = folder / "big";
    writeFile(plain, sampleBytes(300 * 1024));
    settings.progressThreshold = 100 * 1024;

    settings.errIsTerminal = false;
    expectSuccess(encrypt(plain, "pw"));

    settings.errIsTerminal = true;
    const Outcome shown = encrypt(plain, "pw", {"--force"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err.rfind("\r" + plain + ": 0%", 0), 0u) << shown.err;
    EXPECT_NE(shown.err.find("\r" + plain + ": 100%\n"), std::string::npos) << shown.err;

    settings.progressThreshold = 300 * 1024;  // "larger than": a file of exactly the threshold shows none
    expectSuccess(encrypt(plain, "pw", {"--force"}));
}

}  // namespace
}  // namespace tandemvale::tooltest
