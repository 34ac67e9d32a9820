/*
 * Drives a PrinterModel with host bytes at made-up times and checks the answers, their due times
 * and the state left behind. ModelRun feeds the model and gathers its emissions; no real clock is
 * involved, so a test moves time on by passing a later `now`. Parameterized tables cover single
 * commands and bad input, and the Download fixture plays a host that sends a module. The remaining
 * tests cover parameters, fault settings and periodic status answers.
 */
#include "model/printer_model.h"

#include <gtest/gtest.h>

#include "model_test_support.h"

namespace qtl::sim {
namespace {

using testsupport::Bytes;
using testsupport::ModelRun;

const std::string kEnterSerial = "\x1b\x07L7";
const std::string kEnterUsb = "\x1b\x07L0";
// The acknowledgement equals the enter commands without their last digit, and it also answers the
// leave command.
const std::string kAck = "\x1b\x07L";
// The full identifier answer: the escape and "ID", the identifiers in module order joined by
// blanks, and one ';' at the end. Several tests compare against it byte by byte, so a changed
// default identifier must be changed here too.
const std::string kDefaultIds =
    "\x1bID$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
    "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FONT ASIA 1.00 QTLTB100.TBF "
    "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST $MOD$ FPGA 3.10 QTLFP310.PGA $MOD$ MSR 1.05 QTLMS105.MSR;";

struct CommandCase {
    const char* name;
    bool loadMode;  // enter load mode (ESC BEL L 7) first
    std::string command;
    std::string answer;  // "" = no answer
    double delay;        // due time after the command
};

// Found by GoogleTest through its name; it prints the case name instead of a dump of the struct
// with its control bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandAnswers : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandAnswers, AnswerHasExactBytesAndDelay) {
    const CommandCase& c = GetParam();
    ModelRun run;
    if (c.loadMode) {
        run.Feed(kEnterSerial, 0);
        // The acknowledgement is due only at 50 but can be taken at once, because emissions are
        // handed out ahead of time with their due time attached. Taking it here keeps it out of
        // the comparison below.
        ASSERT_EQ(run.TakeSent(), kAck);
    }
    const std::size_t before = run.emissions.size();
    run.Feed(c.command, 1000);
    run.Advance(1000 + c.delay);
    EXPECT_EQ(run.TakeSent(), c.answer);
    if (!c.answer.empty()) {
        // One emission means the answer came in one piece, which TakeSent alone would not show.
        ASSERT_EQ(run.emissions.size(), before + 1);
        EXPECT_DOUBLE_EQ(run.emissions.back().due, 1000 + c.delay);
    }
}

// Load sizes are three bytes, lowest first, so E0 03 00 announces 992. The load answer repeats the
// letters in upper case, and both fonts answer "FNT". The case names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Model, CommandAnswers,
    testing::Values(
        CommandCase{"EnterSerial", false, kEnterSerial, kAck, 50},
        // A USB printer restarts into its loader before it acknowledges.
        CommandCase{"EnterUsb", false, kEnterUsb, kAck, 8000},
        CommandCase{"Leave", true,
                    "\x1b\x07"
                    "E",
                    kAck, 50},
        CommandCase{"LeaveInNormalMode", false,
                    "\x1b\x07"
                    "E",
                    kAck, 50},
        CommandCase{"IdsNormalMode", false, "\x1bID", kDefaultIds, 50},
        CommandCase{"IdsLoadMode", true, "\x1bID", kDefaultIds, 50},
        CommandCase{"LoadMod", true, "\x1bMod" + Bytes({0xE0, 0x03, 0x00}), "\x1bMOD", 50},
        CommandCase{"LoadFrm", true,
                    "\x1b"
                    "Frm" +
                        Bytes({0x00, 0x01, 0x00}),
                    "\x1b"
                    "FRM",
                    50},
        CommandCase{"LoadFnt", true,
                    "\x1b"
                    "FNT" +
                        Bytes({0x40, 0x23, 0x01, 0x00}),
                    "\x1b"
                    "FNT",
                    50},
        CommandCase{"LoadTbf", true,
                    "\x1b"
                    "FNT" +
                        Bytes({0x40, 0x23, 0x01, 0x01}),
                    "\x1b"
                    "FNT",
                    50},
        CommandCase{"LoadPga", true, "\x1bPGA" + Bytes({0x20, 0x00, 0x00}), "\x1bPGA", 50},
        CommandCase{"LoadMsr", true, "\x1bMSR" + Bytes({0x20, 0x00, 0x00}), "\x1bMSR", 50},
        CommandCase{"LoadInNormalModeIgnored", false, "\x1bMod" + Bytes({0x20, 0, 0}), "", 50},
        CommandCase{"QueryKnown", false, "\x1b[16%u", "\x1b[16;5%u", 50},
        CommandCase{"QueryLargeValue", false, "\x1b[200%u", "\x1b[200;12345%u", 50},
        // The host's answer parser takes digits only: the 32-bit pattern.
        CommandCase{"QueryNegativeValue", false, "\x1b[201%u", "\x1b[201;4294867296%u", 50},
        CommandCase{"QueryUnknownIsZero", false, "\x1b[999%u", "\x1b[999;0%u", 50},
        CommandCase{"SetHasNoAnswer", false, "\x1b[16;7%u", "", 50},
        CommandCase{"ClosingHasNoAnswer", false, "\x1b[300/u", "", 50},
        CommandCase{"FinalHasNoAnswer", false, "\x1bX" + Bytes({0x02, 0x00}), "", 50},
        CommandCase{"OtherControlIgnored", false, "\x1b[1;2!z", "", 50}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(PrinterModel, AnswersOnlyWhenDue) {
    ModelRun run;
    run.Feed("\x1bID", 100);
    // The answer is queued by Feed itself, without any Advance; holding it back until 100 + 50 =
    // 150 is left to whoever takes the emission.
    ASSERT_EQ(run.emissions.size(), 1u);
    EXPECT_DOUBLE_EQ(run.emissions[0].due, 150);
}

TEST(PrinterModel, EnterAndLeaveSwitchTheMode) {
    ModelRun run;
    EXPECT_FALSE(run.model.InLoadMode());
    run.Feed(kEnterUsb, 0);
    EXPECT_TRUE(run.model.InLoadMode());
    // Sent at 10, long before the USB acknowledgement is due, to show that the mode changes when
    // the command is read and not when it is answered.
    run.Feed(
        "\x1b\x07"
        "E",
        10);
    EXPECT_FALSE(run.model.InLoadMode());
}

TEST(PrinterModel, MinusFormSendsSignedValue) {
    ModelConfig config = DefaultSimConfig().model;
    config.negativeForm = NegativeForm::Minus;
    ModelRun run(config);
    run.Feed("\x1b[201%u", 0);
    // The default form gives the same value as 4294867296, which is 2^32 - 100000.
    EXPECT_EQ(run.Sent(), "\x1b[201;-100000%u");
}

// A host splits the identifiers at each extension's first occurrence and the
// last "$MOD$" before it; every default identifier must come out whole, and
// the answer's data must end at its only ';' and fit the host's 299 bytes.
TEST(PrinterModel, DefaultIdentifiersSplitCleanlyForTheHost) {
    const std::string answer = IdentifierAnswer(DefaultSimConfig().model.identifiers);
    // Drops the escape and "ID", which are not part of the data the host stores.
    const std::string data = answer.substr(3);
    EXPECT_LE(data.size(), 299u);
    EXPECT_EQ(data.find(';'), data.size() - 1);
    for (const std::string& identifier : DefaultSimConfig().model.identifiers) {
        const std::string extension = identifier.substr(identifier.size() - 4);
        // The extension is the last four characters, such as ".PGA". If it also occurred earlier
        // in the answer, the host would cut at the wrong place and the comparison below would
        // fail.
        const std::size_t e = data.find(extension);
        ASSERT_NE(e, std::string::npos) << extension;
        const std::size_t m = data.rfind("$MOD$", e);
        ASSERT_NE(m, std::string::npos);
        // m + 6 steps over "$MOD$ " and e + 4 takes in the extension, so the piece between them is
        // the identifier without its marker.
        EXPECT_EQ("$MOD$ " + data.substr(m + 6, e + 4 - (m + 6)), identifier);
    }
}

TEST(PrinterModel, LongestIdentifiersStillFitTheHostBuffer) {
    std::array<std::string, kModuleTypeCount> identifiers;
    for (std::string& id : identifiers) {
        // The marker takes 5 characters, and filling up with 'X' reaches exactly the longest
        // length that CheckIdentifier must accept.
        id = "$MOD$" + std::string(kMaxIdentifierLength - 5, 'X');
        ASSERT_EQ(CheckIdentifier(id), "");
    }
    EXPECT_LE(IdentifierAnswer(identifiers).size() - 3, 299u);
}

class Download : public testing::Test {
  protected:
    // Enters load mode and announces a module of `fileSize` bytes the way the
    // host does: the size cut down to a multiple of 32.
    void Announce(const std::string& letters, std::size_t fileSize, double now, int extra = -1) {
        run.Feed(kEnterSerial, 0);
        // Integer division rounds down: 1000 / 32 * 32 = 992, which is sent as E0 03 00. The host
        // still sends all 1000 bytes, so the model sees up to 31 more than announced.
        const std::size_t announced = fileSize / 32 * 32;
        std::string command = "\x1b" + letters;
        command.push_back(static_cast<char>(announced & 0xFF));
        command.push_back(static_cast<char>((announced >> 8) & 0xFF));
        command.push_back(static_cast<char>((announced >> 16) & 0xFF));
        // A negative `extra` means no fourth byte. The font command needs one, with 1 for the
        // Asian font.
        if (extra >= 0) {
            command.push_back(static_cast<char>(extra));
        }
        run.Feed(command, now);
        // Throws away the acknowledgement and the load answer, so that tests see only what the
        // data brings about.
        run.TakeSent();
    }
    // Sends `file` in pages of 128 bytes: the first, a 2000 ms pause, the rest
    // back to back. Returns the time of the last page.
    double SendPages(const std::string& file, double start) {
        // 1000 bytes make 8 pages, the last of 104 bytes. Starting at 3100, the second goes out at
        // 5100 and the eighth at 5160.
        double now = start;
        for (std::size_t offset = 0; offset < file.size(); offset += 128) {
            run.Feed(file.substr(offset, 128), now);
            run.Advance(now);
            now += offset == 0 ? 2000 : 10;
        }
        // Takes back the step added after the last page, which is 2000 if that page was also the
        // first. The result holds for a file that is not empty.
        return now - (file.size() <= 128 ? 2000 : 10);
    }
    static std::string File(std::size_t size) {
        std::string file(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Data full of bytes that look like commands.
            constexpr std::string_view kLookalike = "\x1b[16;9%uID\x07L7\x1bX";
            // The pattern contains no "$MOD$", so a module built from it gets a made-up "LOADED"
            // identifier with its size.
            file[i] = kLookalike[i % kLookalike.size()];
        }
        return file;
    }

    ModelRun run;
};

TEST_F(Download, ThousandByteModuleIsProgrammedAndReported) {
    Announce("Mod", 1000, 100);
    const double last = SendPages(File(1000), 3100);
    // Nothing is answered while the data comes, the pause after the first
    // page included, nor right after the last page.
    EXPECT_EQ(run.TakeSent(), "");
    // Checks both sides of the 2500 ms quiet time: with the last page at 5160 the report is due at
    // 7660 and must not show up at 7659.
    run.Advance(last + 2499);
    EXPECT_EQ(run.TakeSent(), "");
    run.Advance(last + 2500);
    const std::string report = run.TakeSent();
    EXPECT_EQ(report,
              "\x1bID$MOD$ LOADED 1000 MOD01000.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
              "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FONT ASIA 1.00 QTLTB100.TBF "
              "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST $MOD$ FPGA 3.10 QTLFP310.PGA "
              "$MOD$ MSR 1.05 QTLMS105.MSR;");
    EXPECT_DOUBLE_EQ(run.emissions.back().due, last + 2500);
    ASSERT_EQ(run.model.Downloads().size(), 1u);
    // The two counts differ on purpose: 992 is the rounded size from the command, 1000 is what
    // really came, and the new identifier uses the latter.
    EXPECT_EQ(run.model.Downloads()[0].announced, 992u);
    EXPECT_EQ(run.model.Downloads()[0].received, 1000u);
    EXPECT_TRUE(run.model.Downloads()[0].programmed);
    EXPECT_TRUE(run.model.InLoadMode());
    // Back to commands: the host's leave command is acknowledged.
    run.Feed(
        "\x1b\x07"
        "E",
        last + 9000);
    EXPECT_EQ(run.TakeSent(), kAck);
}

TEST_F(Download, IdentifierLineInTheDataBecomesTheIdentifier) {
    Announce("PGA", 300, 0);
    std::string file = File(300);
    // The text before the marker and the line end with the semicolons after it must both stay out
    // of the identifier.
    file.replace(150, 40, "xx$MOD$ FPGA 4.00 QTLFP400.PGA\r\n;;;;;;;;;");
    SendPages(file, 10);
    // Far beyond any quiet time, for tests where the exact moment of the report does not matter.
    run.Advance(1e6);
    EXPECT_EQ(run.model.Identifiers()[Index(ModuleType::Pga)], "$MOD$ FPGA 4.00 QTLFP400.PGA");
    EXPECT_NE(run.Sent().find("$MOD$ FPGA 4.00 QTLFP400.PGA $MOD$ MSR"), std::string::npos);
}

TEST_F(Download, AsianFontUpdatesTheTbfIdentifier) {
    // The extra byte 1 makes this a Tbf download although the letters are "FNT", so the Latin
    // font's identifier must stay as it was.
    Announce("FNT", 64, 0, 1);
    SendPages(File(64), 10);
    run.Advance(1e6);
    EXPECT_EQ(run.model.Identifiers()[Index(ModuleType::Tbf)], "$MOD$ LOADED 64 TBF00064.TBF");
    EXPECT_EQ(run.model.Identifiers()[Index(ModuleType::Fnt)],
              "$MOD$ FONT LATIN 1.10 QTLFN110.FNT");
}

TEST_F(Download, LoaderLeavesLoadModeByItself) {
    Announce("Frm", 256, 0);
    SendPages(File(256), 10);
    run.Advance(1e6);
    // A Mod download stays in load mode after its report; a Frm download must end it without a
    // leave command.
    EXPECT_FALSE(run.model.InLoadMode());
    EXPECT_EQ(run.model.Identifiers()[Index(ModuleType::Frm)], "$MOD$ LOADED 256 FRM00256.FRM");
}

TEST_F(Download, EmptyFileIsReportedAfterTheQuietTime) {
    Announce("Mod", 0, 100);
    // No data will come, so the quiet time runs from the load command itself: 100 + 2500 = 2600.
    run.Advance(2599);
    EXPECT_EQ(run.TakeSent(), "");
    run.Advance(2600);
    EXPECT_NE(run.TakeSent().find("$MOD$ LOADED 0 MOD00000.MOD"), std::string::npos);
}

TEST_F(Download, BytesBeyondThirtyOneExtraAreCommands) {
    Announce("MSR", 63, 0);  // announced 32
    // 32 announced plus 31 extra bytes make 63, so the byte after the last 'd' is the first one
    // read as a command again. Data and query arrive in one Feed, which means the model must split
    // them itself.
    run.Feed(std::string(63, 'd') + "\x1bID", 10);
    // The report is due after the quiet time; the identifier query behind the
    // data is answered after it.
    run.Advance(1e6);
    const std::string sent = run.TakeSent();
    const std::string report = IdentifierAnswer(run.model.Identifiers());
    // The report after a download and the answer to an identifier query have the same form, so the
    // two replies are equal.
    EXPECT_EQ(sent, report + report);
    EXPECT_EQ(run.model.Downloads()[0].received, 63u);
}

TEST_F(Download, ShortDownloadIsGivenUpWithoutReport) {
    Announce("Mod", 1000, 0);
    run.Feed(File(500), 10);
    // The data came at 10 and a stalled download is given up 15000 ms later, so 15009 is the last
    // moment at which it is still open.
    run.Advance(10 + 14999);
    EXPECT_TRUE(run.model.Downloading());
    run.Advance(10 + 15000);
    EXPECT_FALSE(run.model.Downloading());
    EXPECT_EQ(run.TakeSent(), "");
    ASSERT_EQ(run.model.Downloads().size(), 1u);
    EXPECT_FALSE(run.model.Downloads()[0].programmed);
    EXPECT_EQ(run.model.Identifiers()[Index(ModuleType::Mod)],
              "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD");
    // After giving up, the model must read commands again and answer with unchanged identifiers.
    run.Feed("\x1bID", 20000);
    EXPECT_EQ(run.TakeSent(), kDefaultIds);
}

TEST(PrinterModel, ParameterRoundTrip) {
    ModelRun run;
    run.Feed("\x1b[16;-3%u\x1b[200;70000%u\x1b[555;42%u", 0);
    // Not committed yet: the old values are answered.
    run.Feed("\x1b[16%u", 10);
    EXPECT_EQ(run.TakeSent(), "\x1b[16;5%u");
    // This command commits the pending values. From then on -3 is answered as 4294967293, which is
    // 2^32 - 3, and the previously unknown 555 has a value too.
    run.Feed("\x1b[300/u", 20);
    run.Feed("\x1b[16%u\x1b[200%u\x1b[555%u", 30);
    EXPECT_EQ(run.TakeSent(), "\x1b[16;4294967293%u\x1b[200;70000%u\x1b[555;42%u");
    run.Feed("\x1bX" + Bytes({0x02, 0x00}), 40);
    EXPECT_EQ(run.TakeSent(), "");
    EXPECT_TRUE(run.model.PendingParameters().empty());
}

TEST(PrinterModel, PiecesCutAnywhereGiveTheSameAnswers) {
    // The load command announces 0x20 = 32 bytes and 40 follow, so the cuts also fall inside the
    // size bytes and the data.
    const std::string stream = kEnterSerial + "\x1bID\x1b[16;8%u\x1b[300/u\x1b[16%u" + "\x1bMod" +
                               Bytes({0x20, 0x00, 0x00}) + std::string(40, 'x') +
                               "\x1b\x07"
                               "E";
    ModelRun whole;
    whole.Feed(stream, 0);
    whole.Advance(1e6);
    for (std::size_t piece : {1u, 2u, 3u, 5u, 7u}) {
        ModelRun cut;
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            // Every piece is fed at time 0, so a difference in the answers can only come from
            // where the stream was cut.
            cut.Feed(stream.substr(i, piece), 0);
        }
        cut.Advance(1e6);
        EXPECT_EQ(cut.Sent(), whole.Sent()) << "pieces of " << piece;
    }
    EXPECT_EQ(whole.Sent().substr(0, 3 + kDefaultIds.size()), kAck + kDefaultIds);
}

// `skipped` counts bytes that belong to no command, while `dropped` counts whole commands that
// were begun and then refused.
struct BadInputCase {
    const char* name;
    std::string input;
    std::uint64_t skipped;
    std::uint64_t dropped;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsSkippedAndTheNextCommandIsAnswered) {
    const BadInputCase& c = GetParam();
    ModelRun run;
    run.Feed(c.input, 0);
    // The query right behind the bad input shows that the reader has found its way back, whatever
    // state the input left it in.
    run.Feed("\x1bID", 10);
    EXPECT_EQ(run.TakeSent(), kDefaultIds);
    EXPECT_EQ(run.model.SkippedBytes(), c.skipped);
    EXPECT_EQ(run.model.DroppedCommands(), c.dropped);
    EXPECT_EQ(run.Noted("skipped"), c.skipped > 0);
}

// The counts show where the reader gives up. In "TooManyDigits" the eleventh digit drops the
// command, which leaves "%u" as 2 skipped bytes. "Oversized" has 46 bytes, of which 40 go with the
// dropped command and 6 are skipped. In "EscInsideCommand" the first 4 bytes are skipped and the
// rest is a valid set command, which has no answer.
INSTANTIATE_TEST_SUITE_P(
    Model, BadInput,
    testing::Values(BadInputCase{"PlainText", "hello", 5, 0},
                    BadInputCase{"UnknownEscape", "\x1bQzz", 4, 0},
                    BadInputCase{"WrongCase", "\x1bMoD", 4, 0},
                    BadInputCase{"BadEnterDigit", "\x1b\x07L5", 4, 0},
                    BadInputCase{"BadParameterByte", "\x1b[1;x", 5, 0},
                    BadInputCase{"EscInsideCommand", "\x1b[12\x1b[16;1%u", 4, 0},
                    BadInputCase{"TooManyDigits", "\x1b[12345678901%u", 2, 1},
                    BadInputCase{"ValueOutOfRange", "\x1b[1;4294967296%u", 0, 1},
                    BadInputCase{"TooManyNumbers", "\x1b[" + std::string(10, ';') + "%u", 4, 1},
                    BadInputCase{"Oversized", "\x1b[1234567890;1234567890;1234567890;1234567890;",
                                 6, 1},
                    BadInputCase{"BadFinalSequence", "\x1bX" + Bytes({0x03, 0x00}), 4, 0}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

TEST(PrinterModel, UnfinishedCommandIsDroppedAfterQuietLine) {
    ModelRun run;
    run.Feed("\x1b[1", 0);
    run.Advance(999);
    EXPECT_EQ(run.model.DroppedCommands(), 0u);
    // NextDeadline is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(run.model.NextDeadline());
    EXPECT_DOUBLE_EQ(*run.model.NextDeadline(), 1000);
    run.Advance(1000);
    EXPECT_EQ(run.model.DroppedCommands(), 1u);
    // The rest of it, coming late, is no command.
    run.Feed("6%u", 2000);
    EXPECT_EQ(run.TakeSent(), "");
}

TEST(PrinterModel, SilencedAnswersAreNotSent) {
    ModelConfig config = DefaultSimConfig().model;
    config.faults.silent =
        static_cast<std::uint32_t>(Reply::Id) | static_cast<std::uint32_t>(Reply::Enter);
    ModelRun run(config);
    run.Feed(kEnterSerial + "\x1bID\x1b[16%u", 0);
    // Withholding an answer does not stop the command from taking effect: the mode changes
    // although the acknowledgement is never sent.
    EXPECT_TRUE(run.model.InLoadMode());
    EXPECT_EQ(run.Sent(), "\x1b[16;5%u");
    EXPECT_TRUE(run.Noted("withheld"));
}

TEST(PrinterModel, CutAnswersArriveInRepeatablePieces) {
    ModelConfig config = DefaultSimConfig().model;
    config.faults.cutAnswers = true;
    config.faults.seed = 7;
    ModelRun first(config);
    ModelRun second(config);
    for (ModelRun* run : {&first, &second}) {
        // Both runs use the same seed, so pieces and due times must match exactly.
        run->Feed("\x1bID\x1b[16%u", 0);
    }
    EXPECT_EQ(first.Sent(), kDefaultIds + "\x1b[16;5%u");
    // Two answers in at least four emissions, so cutting really took place; the joined bytes must
    // still be the plain answers.
    EXPECT_GE(first.emissions.size(), 4u);
    ASSERT_EQ(first.emissions.size(), second.emissions.size());
    for (std::size_t i = 0; i < first.emissions.size(); ++i) {
        EXPECT_EQ(first.emissions[i].bytes, second.emissions[i].bytes);
        EXPECT_DOUBLE_EQ(first.emissions[i].due, second.emissions[i].due);
        if (i > 0) {
            // Pieces may not overtake each other, or the host would receive the bytes in the wrong
            // order.
            EXPECT_GE(first.emissions[i].due, first.emissions[i - 1].due);
        }
    }
}

TEST(PrinterModel, NoiseBeforeAnswersHoldsNothingAParserWouldTake) {
    ModelConfig config = DefaultSimConfig().model;
    config.faults.noiseMax = 50;
    ModelRun run(config);
    for (int i = 0; i < 20; ++i) {
        run.Feed("\x1b[16%u", i);
    }
    std::string noise;
    std::string answers;
    for (const Emission& e : run.emissions) {
        (e.bytes[0] == '\x1b' ? answers : noise) += e.bytes;
    }
    // Each of the 20 queries gives one emission of noise and one answer. They are told apart by
    // the first byte, which is an escape only in answers.
    EXPECT_EQ(run.emissions.size(), 40u);
    EXPECT_EQ(noise.find_first_of("\x1b\x02$"), std::string::npos);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "\x1b[16;5%u";
    }
    EXPECT_EQ(answers, expected);
}

TEST(PrinterModel, UsbReenumerationTakesTheLineDownBeforeTheAcknowledgement) {
    ModelConfig config = DefaultSimConfig().model;
    config.faults.usbReenumerateMs = 4000;
    config.usbAckDelayMs = 1000;
    ModelRun run(config);
    run.Feed(kEnterUsb, 100);
    // The restart is due 50 ms after the command, at 150. The acknowledgement waits until the line
    // is back, 150 + 4000 + 50 = 4200, well after the 1100 that the delay of 1000 ms alone would
    // give.
    ASSERT_EQ(run.emissions.size(), 2u);
    EXPECT_EQ(run.emissions[0].kind, Emission::Kind::LineRestart);
    EXPECT_DOUBLE_EQ(run.emissions[0].due, 150);
    EXPECT_DOUBLE_EQ(run.emissions[0].downMs, 4000);
    EXPECT_EQ(run.emissions[1].bytes, kAck);
    EXPECT_DOUBLE_EQ(run.emissions[1].due, 150 + 4000 + 50);
    // The serial command has no restart.
    run.Feed(kEnterSerial, 10000);
    EXPECT_EQ(run.emissions.back().kind, Emission::Kind::Bytes);
}

TEST(PrinterModel, StatusAnswersAlternateAtTheConfiguredRate) {
    ModelConfig config = DefaultSimConfig().model;
    config.statusIntervalMs = 1000;
    ModelRun run(config);
    // Gives the model its starting time, from which the first status is due one interval later.
    run.Advance(0);
    EXPECT_DOUBLE_EQ(*run.model.NextDeadline(), 1000);
    for (double t = 1000; t <= 4000; t += 1000) {
        run.Advance(t);
    }
    const std::string status = "\x1b[0!z";
    const std::string controlPoint = "\x1b[1!t\x02READY\x03";
    // Four intervals pass, and the two kinds of status take turns, beginning with the plain one.
    EXPECT_EQ(run.Sent(), status + controlPoint + status + controlPoint);
}

}  // namespace
}  // namespace qtl::sim
