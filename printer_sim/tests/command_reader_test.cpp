/*
 * Feeds byte strings to a CommandReader and checks the events that come out: whole commands,
 * skipped bytes and dropped unfinished commands. PushAll drives the reader one byte at a time, and
 * OnlyCommand builds on it for inputs that must form exactly one command. The tests cover number
 * parsing, load commands with binary sizes, and what happens to bytes that form no command.
 */
#include "model/command_reader.h"

#include <gtest/gtest.h>

#include "model_test_support.h"

namespace qtl::sim {
namespace {

using testsupport::Bytes;

// The reader holds skipped bytes back until something ends the run, so the final flush is needed
// to see trailing ones. An unfinished command stays in the reader for the caller to inspect.
std::vector<ReadEvent> PushAll(CommandReader& reader, std::string_view bytes) {
    std::vector<ReadEvent> events;
    for (char c : bytes) {
        for (ReadEvent& e : reader.Push(c)) {
            events.push_back(std::move(e));
        }
    }
    if (auto skipped = reader.FlushSkipped()) {
        events.push_back(std::move(*skipped));
    }
    return events;
}

// Uses EXPECT and ADD_FAILURE because the ASSERT macros cannot be used in a function that returns
// a value. After a failure it hands back an empty Command.
Command OnlyCommand(std::string_view bytes) {
    CommandReader reader;
    std::vector<ReadEvent> events = PushAll(reader, bytes);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(reader.HasUnfinished());
    if (events.empty() || events[0].kind != ReadEvent::Kind::Command) {
        ADD_FAILURE() << "no command";
        return {};
    }
    EXPECT_EQ(events[0].command.raw, bytes);
    return events[0].command;
}

TEST(CommandReader, ParameterNumbers) {
    struct Case {
        std::string bytes;
        CommandKind kind;
        std::int32_t code;
        std::int32_t value;
    };
    const Case cases[] = {
        {"\x1b[16%u", CommandKind::ParamQuery, 16, 0},
        {"\x1b[%u", CommandKind::ParamQuery, 0, 0},  // an empty number is 0
        {"\x1b[16;-3%u", CommandKind::ParamSet, 16, -3},
        {"\x1b[255;12%u", CommandKind::ParamSet, 255, 12},
        {"\x1b[1;-2147483648%u", CommandKind::ParamSet, 1, INT32_MIN},
        {"\x1b[1;4294967295%u", CommandKind::ParamSet, 1, -1},  // unsigned pattern
        {"\x1b[300/u", CommandKind::Closing, 0, 0},
        {"\x1b[301/u", CommandKind::OtherControl, 0, 0},
        {"\x1b[1;2;3%u", CommandKind::OtherControl, 0, 0},
        {"\x1b[5-u", CommandKind::OtherControl, 0, 0},  // '-' as intermediate byte
    };
    for (const Case& c : cases) {
        // Leaves out the leading escape byte, which would garble the test output.
        SCOPED_TRACE(c.bytes.substr(1));
        const Command command = OnlyCommand(c.bytes);
        EXPECT_EQ(command.kind, c.kind);
        if (c.kind == CommandKind::ParamQuery || c.kind == CommandKind::ParamSet) {
            EXPECT_EQ(command.code, c.code);
            EXPECT_EQ(command.value, c.value);
        }
    }
}

TEST(CommandReader, LoadCommandSizeBytesMayLookLikeCommands) {
    // The size is three bytes, lowest first: 0x1B, 0x07, 0x4C make 0x4C071B. The reader must take
    // them by count, although 0x1B would otherwise start a new command.
    const Command command = OnlyCommand("\x1bMod" + Bytes({0x1B, 0x07, 0x4C}));
    EXPECT_EQ(command.kind, CommandKind::Load);
    EXPECT_EQ(command.module, ModuleType::Mod);
    EXPECT_EQ(command.announced, 0x4C071Bu);
}

TEST(CommandReader, FontExtraByteSelectsTheAsianFont) {
    EXPECT_EQ(OnlyCommand("\x1b"
                          "FNT" +
                          Bytes({0x40, 0x23, 0x01, 0x00}))
                  .module,
              ModuleType::Fnt);
    // The literal is split because "\x1bF" would be read as one longer hex escape. The size 0x40,
    // 0x23, 0x01 is 0x012340 = 74560, and the fourth byte 0x01 selects Tbf.
    const Command asian = OnlyCommand(
        "\x1b"
        "FNT" +
        Bytes({0x40, 0x23, 0x01, 0x01}));
    EXPECT_EQ(asian.module, ModuleType::Tbf);
    EXPECT_EQ(asian.announced, 74560u);
}

TEST(CommandReader, EscapeInsideAnUnknownCommandStartsTheNextOne) {
    CommandReader reader;
    const std::vector<ReadEvent> events = PushAll(reader, "ab\x1b\x1b\x1bID");
    ASSERT_FALSE(events.empty());
    std::string skipped;
    // How the skipped bytes are spread over events is left open, so they are joined before
    // comparing. The last of the three escapes belongs to the command, which leaves two in the
    // skipped text.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, ReadEvent::Kind::Skipped);
        skipped += events[i].bytes;
    }
    EXPECT_EQ(skipped, "ab\x1b\x1b");
    EXPECT_EQ(events.back().kind, ReadEvent::Kind::Command);
    EXPECT_EQ(events.back().command.kind, CommandKind::QueryIds);
}

TEST(CommandReader, UnfinishedCommandWaitsAndCanBeDropped) {
    CommandReader reader;
    // The empty result also shows that the flush in PushAll does not hand out a command that is
    // still waiting for its digit.
    EXPECT_TRUE(PushAll(reader, "\x1b\x07L").empty());
    EXPECT_TRUE(reader.HasUnfinished());
    const auto dropped = reader.DropUnfinished();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind, ReadEvent::Kind::Dropped);
    EXPECT_EQ(dropped->bytes, "\x1b\x07L");
    EXPECT_FALSE(reader.HasUnfinished());
}

}  // namespace
}  // namespace qtl::sim
