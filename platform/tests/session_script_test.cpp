/*
 * Runs recorded sessions through their text form and back, comparing bytes, delays and errors.
 * Escape and Unescape are tried alone first, then Parse on hand-written scripts and on
 * FormatHeader's result. The Writer tests record into an in-memory file, read it back through
 * Contents and hand the text to Parse, so writer and parser are held to the same format. Parse
 * gives either a script or an error text, hence the check on the script before its steps are
 * touched.
 */
#include "qtl/session_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "qtl/unique_fd.h"

namespace qtl::script {
namespace {

std::vector<BYTE> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A control byte becomes '^' and the byte plus 0x40: 0x0A gives 'J' (0x4A), 0x1E gives '^' (0x5E).
// That takes "^^", so the caret itself is written "^`". Bytes from 0x7F up stay as they are.
TEST(SessionScriptTest, EscapesTheBytesUmockdevEscapes) {
    struct Case {
        std::vector<BYTE> bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0x00}, "^@"},
        {{0x0A}, "^J"},
        {{0x1B, 'L', 'M'}, "^[LM"},
        {{0x1E}, "^^"},
        {{'^'}, "^`"},
        {{' ', 'a', ' '}, " a "},
        {{0x7F, 0x80, 0xFF}, "\x7F\x80\xFF"},
        {{'^', '@'}, "^`@"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Escape(c.bytes), c.text);
        const auto back = Unescape(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(*back, c.bytes) << c.text;
    }
}

TEST(SessionScriptTest, EveryByteSurvivesTheRoundTrip) {
    std::vector<BYTE> all;
    // The counter is an int because a BYTE would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<BYTE>(b));
    }
    const std::string text = Escape(all);
    // Chunks are stored one to a line, so a raw line break in the escaped text would cut a chunk
    // in two.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(Unescape(text), all);
}

TEST(SessionScriptTest, RefusesBrokenEscapes) {
    // A caret needs a partner from '@' to '`'. 'a' (0x61) lies just past that range, and the first
    // two texts end before the partner comes.
    for (const char* text : {"^", "ab^", "^a", "^\x7F"}) {
        EXPECT_FALSE(Unescape(text).has_value()) << text;
    }
}

TEST(SessionScriptTest, HeaderValuesCannotStartALineOfTheirOwn) {
    Header header;
    header.tool = "carrow 1.0";
    header.portKind = "usb";
    // Left unescaped, the part after the line break would parse as a write step of its own.
    header.printer = "evil\nw 0 injected";
    header.operation = "download";
    header.timeScale = 0.02;
    const std::string text = FormatHeader(header);
    const auto parsed = Parse(text);
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    for (const Step& step : parsed.script->steps) {
        EXPECT_EQ(step.kind, StepKind::kComment);
    }
    EXPECT_EQ(parsed.script->Comment(kPrinterKey), "evil\nw 0 injected");
    EXPECT_EQ(parsed.script->Comment(kTimeScaleKey), "0.02");
    EXPECT_EQ(parsed.script->Comment(kPortKindKey), "usb");
    EXPECT_EQ(parsed.script->Comment(kFormatKey), kFormatVersion);
}

TEST(SessionScriptTest, ParsesChunksCommentsAndTheEnd) {
    const auto parsed = Parse(
        "# a plain note\n"
        "# event: claim begins\n"
        "f 5 -\n"
        "w 0 ^[LM\n"
        "\n"
        "r 120 OK^M^J\r\n"
        "w 3  trailing \n"
        "Q\n"
        "w 0 after the end\n");
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    const auto& steps = parsed.script->steps;
    ASSERT_EQ(steps.size(), 5U);
    EXPECT_EQ(steps[0].key, "");
    EXPECT_EQ(steps[0].text, "a plain note");
    EXPECT_EQ(steps[1].key, "event");
    EXPECT_EQ(steps[1].text, "claim begins");
    EXPECT_EQ(steps[2].kind, StepKind::kWrite);
    EXPECT_EQ(steps[2].bytes, Bytes("\x1BLM"));
    EXPECT_EQ(steps[3].kind, StepKind::kRead);
    EXPECT_EQ(steps[3].delayMs, 120U);
    EXPECT_EQ(steps[3].bytes, Bytes("OK\r\n"));
    EXPECT_EQ(steps[3].lineNumber, 6U);
    EXPECT_EQ(steps[4].bytes, Bytes(" trailing "));
}

TEST(SessionScriptTest, NamesTheLineOfAnError) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"w 0 ok\nx 0 what\n", "line 2: not a line"},
        {"r ten ^J\n", "line 1: the delay \"ten\" is no whole number"},
        {"r -1 a\n", "no whole number"},
        {"# ok\nw 0 ab^\n", "line 2: a '^' at the end"},
        {"w\n", "line 1: not a line"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.text);
        EXPECT_FALSE(parsed.script.has_value()) << c.text;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Rewinds first, because writing left the file offset at the end. The offset belongs to the open
// file, so a Writer on the same descriptor must be done by then.
std::string Contents(int fd) {
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(SessionScriptTest, WriterTimesChunksAndLeavesEmptyOnesOut) {
    UniqueFd file(::memfd_create("recording", MFD_CLOEXEC));
    ASSERT_TRUE(file);
    Writer writer(file.get());
    writer.Comment(kEventKey, "claim begins");
    writer.Write(Bytes("\x1BLM"));
    writer.Read({});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    writer.Read(Bytes("^ok\n"));
    EXPECT_TRUE(writer.ok());
    const auto parsed = Parse(Contents(file.get()));
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    const auto& steps = parsed.script->steps;
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_EQ(steps[1].kind, StepKind::kWrite);
    EXPECT_EQ(steps[1].bytes, Bytes("\x1BLM"));
    EXPECT_EQ(steps[2].kind, StepKind::kRead);
    // Only a lower bound holds: a sleep may last longer than asked.
    EXPECT_GE(steps[2].delayMs, 30U);
    EXPECT_EQ(steps[2].bytes, Bytes("^ok\n"));
}

TEST(SessionScriptTest, WriterGivesUpOnAFailingFile) {
    // The descriptor is valid but open for reading only, so the write itself fails.
    UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Writer writer(readOnly.get());
    writer.Write(Bytes("abc"));
    EXPECT_FALSE(writer.ok());
}

TEST(SessionScriptTest, ConcurrentChunksStayWholeLines) {
    UniqueFd file(::memfd_create("recording", MFD_CLOEXEC));
    Writer writer(file.get());
    const std::vector<BYTE> chunk(3000, 'x');
    // Both threads share one Writer. If their lines mixed, Parse would fail, the count would miss
    // 400 or a chunk would differ.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            writer.Read(chunk);
        }
    });
    for (int i = 0; i < 200; ++i) {
        writer.Write(chunk);
    }
    reader.join();
    const auto parsed = Parse(Contents(file.get()));
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    ASSERT_EQ(parsed.script->steps.size(), 400U);
    for (const Step& step : parsed.script->steps) {
        EXPECT_EQ(step.bytes, chunk);
    }
}

TEST(SessionScriptTest, PortKindFollowsThePortName) {
    EXPECT_EQ(PortKindOf(u"USB001"), "usb");
    EXPECT_EQ(PortKindOf(u"usb002"), "usb");
    EXPECT_EQ(PortKindOf(u"COM1:"), "serial");
    // Shorter than the prefix "USB", so the comparison must cope with a name that ends early.
    EXPECT_EQ(PortKindOf(u"US"), "serial");
}

}  // namespace
}  // namespace qtl::script
