/*
 * Calls the trace functions with made-up function names and line numbers and compares the
 * resulting lines with exact texts. A line goes to the debug output when its level does not exceed
 * traceLevel, and a level 1 line goes to the event log as well, whatever traceLevel is.
 * Utf8ForTrace prepares wide names for the %s of such calls, and its own tests need no log
 * capture.
 */
#include "trace.h"

#include <limits>
#include <string>

#include "qtl/kernel.h"
#include "qtl/testing/log_capture.h"
#include "settings/settings.h"

namespace norvik {
namespace {

using TraceTest = testing::LogCapture;

// At trace level 3 the lines of levels 3 and 2 pass and the one of level 4 is dropped. None of
// them is level 1, so the event log stays empty.
TEST_F(TraceTest, LevelFilterKeepsDeeperLevelsOut) {
    GlobalSettings().traceLevel = 3;
    Trace(3, kTracePlain, "PrtOpen", 42, "Start (Printer name: %s)",
          Utf8ForTrace(u"Talvik QTL7300", 64).c_str());
    Trace(2, kTracePlain, "PrtOpen", 43, "End (return value: 0x%x, %ld)", 0u, 0L);
    Trace(4, kTracePlain, "PrtOpen", 44, "%d bytes allocated", 10);
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{
                                "Level 3: Norvik PrtOpen 42 Start (Printer name: Talvik QTL7300)",
                                "Level 2: Norvik PrtOpen 43 End (return value: 0x0, 0)"}));
    EXPECT_TRUE(EventLines().empty());
}

TEST_F(TraceTest, LevelOneReachesTheEventLogEvenAtTraceLevelZero) {
    GlobalSettings().traceLevel = 0;
    // kTraceSystemError appends this code to the text and makes the entry an ERROR; kTracePlain
    // gives a WARNING without a code.
    SetLastError(1801);
    Trace(1, kTraceSystemError, "StartLM", 77, "Cannot open printer \"%s\"",
          Utf8ForTrace(u"Talvik X", 64).c_str());
    // Tracing must leave the last error as it was, so that a caller can still return it after
    // reporting a failure.
    EXPECT_EQ(GetLastError(), 1801u);
    Trace(1, kTracePlain, "PrtOpen", 78, "No printer name");
    EXPECT_TRUE(DebugLines().empty());
    EXPECT_EQ(
        EventLines(),
        (std::vector<std::string>{
            "ERROR\tNorvik\t0x40000001\tStartLM 77 Cannot open printer \"Talvik X\"; Error: 1801",
            "WARNING\tNorvik\t0x40000001\tPrtOpen 78 No printer name"}));
}

// The argument itself holds conversion marks. A second formatting pass would fetch arguments that
// were never passed, and %n would even write through one.
TEST_F(TraceTest, EventLogTextIsNeverUsedAsAFormatAgain) {
    Trace(1, kTracePlain, "PrtRead", 5, "%s", "100%d %s %n");
    EXPECT_EQ(EventLines(),
              std::vector<std::string>{"WARNING\tNorvik\t0x40000001\tPrtRead 5 100%d %s %n"});
}

TEST_F(TraceTest, HexTraceOfBytes) {
    GlobalSettings().traceLevel = 5;
    // The last byte is negative where char is signed; it must still come out as the two digits FF,
    // without sign extension.
    const char bytes[] = {'A', 'B', '\xFF'};
    TraceHex(5, kTraceHex, "PrtWrite", 9, bytes, sizeof bytes);
    EXPECT_EQ(DebugLines(), std::vector<std::string>{"Level 5: Norvik PrtWrite 9 4142FF"});
}

// 600 bytes split into 256, 256 and 88, which at two digits a byte gives lines of 512, 512 and 176
// digits.
TEST_F(TraceTest, HexTraceCutsIntoChunksOf256BytesAndStopsAtZero) {
    GlobalSettings().traceLevel = 5;
    const std::string data(600, 'x');
    TraceHex(5, kTraceHex, "ReadPrinterInf", 1, data.data(), data.size());
    // The zero is appended as a character because a literal would end at it. Of the five bytes
    // only "12" is traced, as 3132.
    const std::string withZero = std::string("12") + '\0' + "34";
    TraceHex(5, kTraceHex, "PrtWrite", 2, withZero.data(), withZero.size());

    const auto lines = DebugLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = "Level 5: Norvik ReadPrinterInf 1 ";
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u);
        EXPECT_EQ(lines[i].size() - prefix.size(), (i < 2 ? 512u : 176u));
    }
    EXPECT_EQ(lines[3], "Level 5: Norvik PrtWrite 2 3132");
}

// Two limits apply: the message alone is cut to kMaxTraceMessage, not counting the prefix, and the
// finished line to kMaxTraceLine. The long label brings the second one into play.
TEST_F(TraceTest, LongTextsAreCutAtTheirLimits) {
    GlobalSettings().traceLevel = 1;
    const std::string huge(5000, 'm');
    Trace(1, kTracePlain, "Label", 1, "%s", huge.c_str());
    const auto lines = DebugLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "Level 1: Norvik Label 1 ";
    EXPECT_EQ(lines[0].size(), prefix.size() + kMaxTraceMessage);

    const std::string label(200, 'L');
    Trace(1, kTracePlain, label.c_str(), 1, "%s", huge.c_str());
    EXPECT_EQ(DebugLines().back().size(), kMaxTraceLine);
}

// Wide names are traced in UTF-8, cut by UTF-16 units, not by bytes, so that
// a name of accented letters shows as many characters as a plain one.
TEST(Utf8ForTraceTest, CutsByUtf16UnitsBeforeConverting) {
    struct Case {
        const char16_t* text;
        std::size_t maxUnits;
        std::string expected;
    };
    const std::u16string accented(70, u'\u00FC');
    std::string accentedCut;
    // Each of these letters is one UTF-16 unit but two UTF-8 bytes, so 64 units give 128 bytes; a
    // cut by bytes would show only 32 letters.
    for (int i = 0; i < 64; ++i) {
        accentedCut += "\xC3\xBC";
    }
    // A null text becomes "(null)" while an empty one stays empty. The largest size_t stands for
    // no limit, and adding to it would wrap round to a tiny one.
    const Case cases[] = {
        {nullptr, 64, "(null)"},
        {u"", 64, ""},
        {u"Talvik QTL7300", 64, "Talvik QTL7300"},
        {u"Talvik QTL7300", 6, "Talvik"},
        {accented.c_str(), 64, accentedCut},
        {u"\u03A9\u00FC", std::numeric_limits<std::size_t>::max(), "\xCE\xA9\xC3\xBC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ForTrace(c.text, c.maxUnits), c.expected);
    }
}

}  // namespace
}  // namespace norvik
