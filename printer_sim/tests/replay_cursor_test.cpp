/*
 * Checks how a recorded dialogue between a host and a printer is played back against the bytes a
 * host sends. A recording is parsed into a script; DialogueMap names the step a host byte position
 * belongs to, and ReplayCursor walks through the script. The tests hand host bytes to Take, ask
 * Next what is due and call Advance to pass an answer or a device event. Take and Advance return a
 * difference when the bytes depart from the recording, and Unfinished returns one while host bytes
 * are still owed.
 */
#include "replay/replay_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace qtl::sim {
namespace {

// A plain literal turns into a view that ends at its first NUL, so data with NUL bytes must come
// as a std::string with an explicit length.
std::vector<BYTE> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A text that does not parse fails the test but still yields an empty script, because a fatal
// ASSERT cannot be used in a function that returns a value.
script::Script Parsed(const std::string& text) {
    auto parsed = script::Parse(text);
    EXPECT_TRUE(parsed.script.has_value()) << parsed.error;
    return parsed.script.value_or(script::Script{});
}

// Load mode, a MOD load command announcing 8 bytes, the data in two pages of
// four, the identifier query, leave.
const std::string kDownload =
    "# event: claim begins\n"
    "w 0 ^[^GL7\n"
    "r 80 ^[^GL\n"
    "w 0 ^[Mod^H^@^@\n"
    "r 2 ^[MOD\n"
    "w 1 ABCD\n"
    "w 1 EFGH\n"
    "# event: device gone\n"
    "# event: device back\n"
    "w 5 ^[ID\n"
    "r 3 ^[IDx\n"
    "w 1 ^[^GE\n";

TEST(DialogueMapTest, NamesEveryStepOfADownload) {
    const DialogueMap map(Parsed(kDownload));
    // Positions count host bytes from 0: load mode takes 0 to 3, the load command 4 to 10, the
    // pages 11 to 18, the query 19 to 21 and the leave command 22 to 24, so 25 is one past the
    // end.
    const struct {
        std::size_t position;
        const char* step;
    } cases[] = {
        {0, "the load-mode command (ESC BEL L 7)"},
        {3, "the load-mode command (ESC BEL L 7)"},
        {4, "the load command of the MOD data (8 bytes)"},
        {10, "the load command of the MOD data (8 bytes)"},
        {11, "page 1 of the MOD data"},
        {14, "page 1 of the MOD data"},
        {15, "page 2 of the MOD data"},
        {19, "the identifier query (ESC I D)"},
        {22, "the leave command (ESC BEL E)"},
        {25, "after the end of the recording"},
    };
    EXPECT_EQ(map.HostBytes(), 25U);
    for (const auto& c : cases) {
        EXPECT_EQ(map.StepAt(c.position), c.step) << c.position;
    }
}

TEST(ReplayCursorTest, PlaysTheRecordingInOrderWhateverPiecesTheHostWrites) {
    ReplayCursor cursor(Parsed(kDownload));
    using Action = ReplayCursor::Action;
    ASSERT_EQ(cursor.Next(), Action::kWaitForHost);
    // The host's bytes in pieces that cut across the recorded writes; those
    // that come while an answer is due wait for it.
    EXPECT_FALSE(cursor.Take(Bytes("\x1B\x07")));
    EXPECT_FALSE(cursor.Take(Bytes("L7\x1BMo")));
    ASSERT_EQ(cursor.Next(), Action::kAnswer);
    EXPECT_EQ(cursor.Current().delayMs, 80U);
    EXPECT_EQ(cursor.Current().bytes, Bytes("\x1B\x07L"));
    EXPECT_FALSE(cursor.Advance());
    // The four bytes of the first write plus the three held ones (ESC M o), which are compared
    // once the answer is passed.
    EXPECT_EQ(cursor.HostPosition(), 7U);
    EXPECT_FALSE(cursor.Take(Bytes(std::string("d\x08\0\0", 4))));
    ASSERT_EQ(cursor.Next(), Action::kAnswer);
    EXPECT_FALSE(cursor.Advance());
    // One piece covers both recorded pages; the device event after them is what comes due next.
    EXPECT_FALSE(cursor.Take(Bytes("ABCDEFGH")));
    ASSERT_EQ(cursor.Next(), Action::kDeviceGone);
    EXPECT_FALSE(cursor.Advance());
    ASSERT_EQ(cursor.Next(), Action::kDeviceBack);
    EXPECT_FALSE(cursor.Advance());
    EXPECT_FALSE(cursor.Take(Bytes("\x1BID")));
    ASSERT_EQ(cursor.Next(), Action::kAnswer);
    EXPECT_FALSE(cursor.Advance());
    EXPECT_TRUE(cursor.Unfinished().has_value());
    // The literal is split because \x07E would be read as the single hex escape 0x7E.
    EXPECT_FALSE(
        cursor.Take(Bytes("\x1B\x07"
                          "E")));
    EXPECT_EQ(cursor.Next(), Action::kDone);
    EXPECT_FALSE(cursor.Unfinished().has_value());
}

// Leaves the cursor at host position 11, the first data byte, with both answers passed.
ReplayCursor PastTheLoadCommand() {
    ReplayCursor cursor(Parsed(kDownload));
    EXPECT_FALSE(cursor.Take(Bytes("\x1B\x07L7")));
    EXPECT_FALSE(cursor.Advance());
    EXPECT_FALSE(cursor.Take(Bytes(std::string("\x1BMod\x08\0\0", 7))));
    EXPECT_FALSE(cursor.Advance());
    return cursor;
}

TEST(ReplayCursorTest, TheFirstDifferentByteIsNamedWithItsPageAndLine) {
    ReplayCursor cursor = PastTheLoadCommand();
    EXPECT_FALSE(cursor.Take(Bytes("ABCDE")));
    const auto difference = cursor.Take(Bytes("fGH\x1BID"));
    ASSERT_TRUE(difference.has_value());
    // ABCD fill 11 to 14 and E matches at 15, so the f sent for F is byte 16. EFGH stands on the
    // seventh line, the leading event line included.
    EXPECT_EQ(difference->position, 16U);
    EXPECT_EQ(difference->step, "page 2 of the MOD data");
    EXPECT_EQ(difference->line, 7U);
    // The expected bytes run from the difference through all later host writes, across the device
    // events and the answer between them.
    EXPECT_EQ(difference->expected, Bytes("FGH\x1BID\x1B\x07"
                                          "E"));
    EXPECT_EQ(difference->received, Bytes("fGH\x1BID"));
    EXPECT_EQ(difference->Describe(),
              "at byte 16 (page 2 of the MOD data, line 7 of the recording): expected 46 47 48 1B "
              "49 44 1B 07 45 (\"FGH\\x1BID\\x1B\\x07E\"), received 66 47 48 1B 49 44 "
              "(\"fGH\\x1BID\")");
}

TEST(ReplayCursorTest, BytesBeyondTheRecordingAndAShortHostAreDifferences) {
    ReplayCursor cursor(Parsed("w 0 AB\nr 0 ok\n"));
    EXPECT_FALSE(cursor.Take(Bytes("A")));
    const auto missing = cursor.Unfinished();
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->position, 1U);
    EXPECT_EQ(missing->expected, Bytes("B"));
    EXPECT_TRUE(missing->received.empty());
    EXPECT_FALSE(cursor.Take(Bytes("B")));
    EXPECT_FALSE(cursor.Advance());
    const auto extra = cursor.Take(Bytes("Z"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->step, "after the end of the recording");
    EXPECT_TRUE(extra->expected.empty());
    EXPECT_EQ(extra->received, Bytes("Z"));
}

TEST(ReplayCursorTest, BytesThatCameEarlyAreComparedWhenTheirTurnComes) {
    ReplayCursor cursor(Parsed("w 0 A\nr 5 x\nw 0 B\n"));
    // "C" came while the answer was due; it differs once the answer is out.
    EXPECT_FALSE(cursor.Take(Bytes("AC")));
    // Take compared only A; passing the answer brings up the held C, so here Advance returns the
    // difference.
    const auto difference = cursor.Advance();
    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(difference->position, 1U);
    EXPECT_EQ(difference->expected, Bytes("B"));
}

}  // namespace
}  // namespace qtl::sim
