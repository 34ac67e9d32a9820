/*
 * Checks the text that the event log and debug output calls leave in a file, and the texts given
 * for system error codes. The sink tests share a fixture that creates an empty temporary file;
 * each test points one environment variable at it, makes its calls and compares the whole content.
 * TearDown clears both variables, so a later test does not write to a file that is gone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qtl/debug_output.h"
#include "qtl/error_text.h"
#include "qtl/event_log.h"

namespace {

class SinkFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/qtl-sink-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the name is needed, since the sinks are given a path; mkstemp has already created
        // the file.
        close(fd);
        path_ = name;
    }
    void TearDown() override {
        unsetenv("QTL_EVENTLOG");
        unsetenv("QTL_DEBUG_OUTPUT");
        unlink(path_.c_str());
    }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path_;
};

TEST_F(SinkFile, EventLogEntryIsOneEscapedLine) {
    setenv("QTL_EVENTLOG", path_.c_str(), 1);
    HANDLE source = RegisterEventSourceA(nullptr, "Norvik");
    ASSERT_NE(source, nullptr);
    // The string holds a real line feed and one backslash. In the file they become backslash-n and
    // two backslashes, which keeps the entry on one line and the escapes unambiguous.
    const char* strings[] = {"PrtOpen 12 line\nwith \\ break; Error: 2"};
    EXPECT_TRUE(
        ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0x40000001, nullptr, 1, 0, strings, nullptr));
    EXPECT_TRUE(qtl::WriteEventLogEntry(EVENTLOG_WARNING_TYPE, "Norvik", 0x40000001, "w"));
    DeregisterEventSource(source);
    EXPECT_EQ(Contents(),
              "ERROR\tNorvik\t0x40000001\tPrtOpen 12 line\\nwith \\\\ break; Error: 2\n"
              "WARNING\tNorvik\t0x40000001\tw\n");
}

TEST_F(SinkFile, DebugOutputAddsALineEndOnlyWhenMissing) {
    setenv("QTL_DEBUG_OUTPUT", path_.c_str(), 1);
    OutputDebugStringA("Level 1: Norvik PrtOpen 10 No printer name");
    // The wide text is written as UTF-8, so U+00E9 becomes the bytes C3 A9. It already ends its
    // line, so no second line end follows.
    OutputDebugStringW(u"wide \u00e9\n");
    EXPECT_EQ(Contents(), "Level 1: Norvik PrtOpen 10 No printer name\nwide \xc3\xa9\n");
}

TEST(ErrorText, EveryCodeTheSystemReturnsHasAText) {
    for (DWORD code :
         {0u,   1u,   2u,   5u,   6u,    8u,    14u,   21u,   24u,   28u,   31u,   50u,  87u,
          170u, 234u, 258u, 259u, 1167u, 1460u, 1702u, 1722u, 1726u, 1775u, 1780u, 1801u}) {
        const std::string text = qtl::SystemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
    }
    // A code without a text gives an empty string, not a placeholder.
    EXPECT_EQ(qtl::SystemErrorText(0x20000003), "");
}

}  // namespace
