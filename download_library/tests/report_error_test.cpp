/*
 * Drives ReportError with a code and a printf-style message, then compares the log entries with
 * the expected lines. The code decides the form of a line: a hexadecimal prefix, a decimal prefix
 * followed by the system's text, or the message alone. The same lines are looked for in debug.txt
 * and, for a system code, in the buffer the caller passes. Entries are matched by position, so
 * they must come back in the order of the calls.
 */
#include "report_error.h"

#include <gtest/gtest.h>

#include <cstring>

#include "carrow_test_support.h"

namespace carrow::testing {
namespace {

using ReportErrorTest = CarrowTest;

struct ReportCase {
    DWORD code;
    const char* line;
};

TEST_F(ReportErrorTest, ChoosesTheWordingByCode) {
    const ReportCase cases[] = {
        {0x20000001, "0x20000001: step: PrtOpen() not executed"},
        {0x20000002, "0x20000002: step: PrtClaim() not executed"},
        {0x20000003, "0x20000003: step: \nCommunication with printer broken (printer offline?)"},
        {0x20000101, "0x20000101: step:(check the file exists in the path?)"},
        {0x20000102, "step"},
        {0x20000104, "step"},
        {0, "step"},
        {2, "2: step: The file or value was not found."},
        {258, "258: step: The wait timed out."},
        {0xDFFFFFFF, "-536870913: step: "},  // signed decimal, bit 29 clear
        {4242, "4242: step: "},              // no system text for the code
    };
    for (const auto& c : cases) {
        ReportError(nullptr, c.code, "%s", "step");
    }
    const auto entries = Entries();
    // Stops here on a wrong count, because the loop below indexes entries by the position in
    // cases.
    ASSERT_EQ(entries.size(), std::size(cases));
    std::string debug;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i], cases[i].line) << "code " << cases[i].code;
        debug += std::string(cases[i].line) + "\n";
    }
    // The debugger output has the same lines, without the time prefix.
    EXPECT_EQ(ReadFileText(folder_ / "debug.txt"), debug);
}

TEST_F(ReportErrorTest, FormatsTheMessageWithItsArguments) {
    ReportError(nullptr, 0x20000102, "\n Download(...) invalid download type type =  %d \n", 9);
    EXPECT_EQ(Entries(),
              std::vector<std::string>{"\n Download(...) invalid download type type =  9 \n"});
}

TEST_F(ReportErrorTest, LongMessagesAreCutToTheBuffer) {
    const std::string longText(3000, 'x');
    // One code for each prefix form: none, "2: " with 3 characters and "0x20000003: " with 12. The
    // prefix counts towards the limit, so 3 + (size - 4) and 12 + (size - 13) both give size - 1,
    // which leaves room for the terminating zero.
    for (DWORD code : {DWORD{0}, DWORD{2}, DWORD{0x20000003}}) {
        ReportError(nullptr, code, "%s", longText.c_str());
    }
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::string(kReportBufferSize - 1, 'x'));
    EXPECT_EQ(entries[1], "2: " + std::string(kReportBufferSize - 4, 'x'));
    EXPECT_EQ(entries[2], "0x20000003: " + std::string(kReportBufferSize - 13, 'x'));
}

TEST_F(ReportErrorTest, CallersBufferReceivesTheLineOfASystemCode) {
    char buffer[kReportBufferSize];
    // The fill shows whether a call wrote to the buffer: the 0x20000003 report must leave the
    // first '#' in place, while code 21 replaces it.
    std::memset(buffer, '#', sizeof buffer);
    ReportError(buffer, 0x20000003, "not for the caller");
    EXPECT_EQ(buffer[0], '#');
    ReportError(buffer, 21, "open");
    EXPECT_STREQ(buffer, "21: open: The device is not ready.");
    EXPECT_TRUE(Logged("21: open: The device is not ready."));
}

}  // namespace
}  // namespace carrow::testing
