// The tool's pieces that need no printer: the command line, the progress
// view's arithmetic, the printer choice's messages and the identifiers table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "command_line.h"
#include "command_report.h"
#include "printer_choice_text.h"
#include "progress_display.h"
#include "qtl/text.h"
#include "terminal.h"

namespace carrow_cli {
namespace {

using qtlops::ModuleIdentifiers;

// Braced literals as the owned strings ParseCommandLine takes; Words({}) is a command line with
// nothing on it.
std::vector<std::string> Words(std::initializer_list<const char*> words) {
    return std::vector<std::string>(words.begin(), words.end());
}

TEST(CommandLineTest, AcceptsEveryCommandWithItsOptionsAnywhere) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        std::string operand;
    };
    // The rows mix the forms the parser takes: "printers" alone means the list, --quiet may stand
    // before the command, a value follows as the next word or after =, and FRM is taken in
    // capitals. Behind -- a word is an operand even with a dash in front, so -in.ini is a file.
    const Case cases[] = {
        {Words({"printers"}), Command::PrintersList, ""},
        {Words({"printers", "list", "--json"}), Command::PrintersList, ""},
        {Words({"printers", "add", "Talvik A", "--port", "COM1:", "--device=/dev/x"}),
         Command::PrintersAdd, "Talvik A"},
        {Words({"printers", "remove", "Talvik A"}), Command::PrintersRemove, "Talvik A"},
        {Words({"--quiet", "version", "--printer", "Talvik A"}), Command::Version, ""},
        {Words({"download", "--type", "FRM", "fw.bin"}), Command::Download, "fw.bin"},
        {Words({"settings", "read", "out.ini", "--ref", "a.ref"}), Command::SettingsRead,
         "out.ini"},
        {Words({"settings", "write", "--", "-in.ini"}), Command::SettingsWrite, "-in.ini"},
        {Words({"ports", "--json"}), Command::Ports, ""},
        {Words({"printers", "add", "Talvik A", "--device", "/dev/x"}), Command::PrintersAdd,
         "Talvik A"},
        {Words({"printers", "add", "--detect", "Talvik A"}), Command::PrintersAdd, "Talvik A"},
        {Words({"printers", "add", "Talvik A", "--device", "/dev/x", "--line", "19200,e,7,1"}),
         Command::PrintersAdd, "Talvik A"},
        {Words({"version", "--device", "/dev/x"}), Command::Version, ""},
        {Words({"download", "fw.MOD", "--device", "/dev/x"}), Command::Download, "fw.MOD"},
        {Words({"settings", "read", "out.ini", "--device", "/dev/x"}), Command::SettingsRead,
         "out.ini"},
        {Words({"settings", "diff", "in.ini", "--ref", "a.ref"}), Command::SettingsDiff, "in.ini"},
        {Words({"settings", "write", "in.ini", "--verify"}), Command::SettingsWrite, "in.ini"},
        {Words({"download", "a.MOD", "--force", "--allow-unconfirmed"}), Command::Download,
         "a.MOD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.line.command, c.command);
        EXPECT_EQ(parsed.line.operand, c.operand);
    }

    const ParsedCommandLine add = ParseCommandLine(Words(
        {"printers", "add", "Talvik A", "--port", "COM1:", "--device=/dev/x", "--default", "-q"}));
    EXPECT_EQ(add.line.port, "COM1:");
    EXPECT_EQ(add.line.device, "/dev/x");
    EXPECT_TRUE(add.line.makeDefault);
    EXPECT_TRUE(add.line.quiet);
    const ParsedCommandLine version = ParseCommandLine(Words({"version", "--printer=talvik a"}));
    EXPECT_EQ(version.line.printer, "talvik a");
}

TEST(CommandLineTest, DownloadTypeComesFromTheExtensionUnlessGiven) {
    struct Case {
        std::vector<std::string> args;
        DLFileType type;
    };
    // The letter case of the extension does not matter (font.Fnt), and the dot in dir.x is not
    // taken for the start of one. With --type given, the extension is overruled: QTLFW200.MOD with
    // msr is DL_MSR.
    const Case cases[] = {
        {Words({"download", "QTLFW200.MOD"}), DL_MOD},
        {Words({"download", "dir.x/loader.frm"}), DL_FRM},
        {Words({"download", "font.Fnt"}), DL_FNT},
        {Words({"download", "asia.TBF"}), DL_TBF},
        {Words({"download", "image.pga"}), DL_PGA},
        {Words({"download", "reader.MSR"}), DL_MSR},
        {Words({"download", "QTLFW200.MOD", "--type", "msr"}), DL_MSR},
        {Words({"download", "noextension", "--type=Pga"}), DL_PGA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.line.type, c.type);
    }
}

TEST(CommandLineTest, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    // Unknown options (--frobnicate) are told apart from those that belong to another command
    // (--ref on download). The extensions bin and BST give no type, and bst is refused as a value
    // of --type too. A port alone is not enough for an add, which must name a device or detect
    // one, and naming and detecting exclude each other.
    const Case cases[] = {
        {Words({}), "no command"},
        {Words({"flash"}), "unknown command 'flash'"},
        {Words({"settings"}), "'read', 'write' or 'diff'"},
        {Words({"settings", "copy", "x.ini"}), "unknown command"},
        {Words({"download"}), "needs FILE"},
        {Words({"download", "a.MOD", "b.MOD"}), "unexpected argument 'b.MOD'"},
        {Words({"download", "firmware.bin"}), "--type"},
        {Words({"download", "boot.BST"}), "--type"},
        {Words({"download", "a.MOD", "--type", "bst"}), "--type takes"},
        {Words({"download", "a.MOD", "--ref", "x.ref"}), "takes no option --ref"},
        {Words({"version", "--printer"}), "--printer needs a value"},
        {Words({"version", "--printer="}), "not empty"},
        {Words({"version", "--frobnicate"}), "unknown option '--frobnicate'"},
        {Words({"download", "a.MOD", "--compare=yes"}), "takes no value"},
        {Words({"settings", "read", "o.ini", "--verify"}), "takes no option --verify"},
        {Words({"settings", "diff", "i.ini", "--force"}), "takes no option --force"},
        {Words({"printers", "add", "Talvik A", "--port", "COM1:"}), "--device"},
        {Words({"printers", "add", "Talvik A", "--detect", "--device", "/dev/x"}), "not both"},
        {Words({"version", "--printer", "Talvik A", "--device", "/dev/x"}), "not both"},
        {Words({"printers", "remove", "Talvik A", "--device", "/dev/x"}), "takes no option"},
        {Words({"ports", "extra"}), "unexpected argument"},
        {Words({"printers", "remove"}), "needs NAME"},
        {Words({"version", "extra"}), "unexpected argument"},
        {Words({"printers", "add", "Talvik A", "--device", "/dev/x", "--line", "9600,q,8,1"}),
         "--line takes the line settings"},
        {Words({"version", "--line", "9600,n,8,1"}), "takes no option --line"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        // A part is enough, so the wording around it may change. An accepted line has an empty
        // error, in which no part is found, and so fails the row.
        EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos)
            << "error: '" << parsed.error << "', expected part: " << c.errorPart;
    }
}

TEST(CommandLineTest, HelpNeedsNoOperands) {
    // download without FILE is refused above with "needs FILE"; a help request lifts that rule,
    // whether it comes as --help, -h or the word help in front.
    for (const auto& args : {Words({"download", "--help"}), Words({"help", "download"}),
                             Words({"settings", "read", "-h"})}) {
        const ParsedCommandLine parsed = ParseCommandLine(args);
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(parsed.line.help);
        EXPECT_NE(parsed.line.command, Command::None);
    }
    EXPECT_EQ(ParseCommandLine(Words({"--help"})).line.command, Command::None);
    EXPECT_NE(UsageText(Command::Download).find("--compare"), std::string::npos);
    EXPECT_NE(UsageText(Command::None).find("Carrow.log"), std::string::npos);
    EXPECT_NE(UsageText(Command::None).find("Environment: QTL_REGISTRY"), std::string::npos);
}

TEST(ProgressDisplayTest, PercentIsClampedBeforeItBecomesAWholeNumber) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Converting a NaN, an infinity or a float beyond int's range to int is undefined, so the
    // limits must be applied to the float first. Inside the range the fraction is dropped: 99.99
    // shows 99, and 100 is not shown before it is reached.
    const std::pair<float, int> cases[] = {
        {std::nanf(""), 0},
        {-kInf, 0},
        {-3.5f, 0},
        {0.0f, 0},
        {0.9f, 0},
        {50.7f, 50},
        {99.99f, 99},
        {100.0f, 100},
        {133.3f, 100},
        {kInf, 100},
        {std::numeric_limits<float>::max(), 100},
    };
    for (const auto& [progress, percent] : cases) {
        EXPECT_EQ(ClampPercent(progress), percent) << progress;
    }
}

TEST(ProgressDisplayTest, ElapsedTimeShowsMinutesAndHours) {
    // Whole seconds are shown: 3'599'999 ms is still 59:59, and one more millisecond makes
    // 1:00:00. Negative times and NaN count as zero, and 1e300 stops at 87600 hours, which is ten
    // years of 365 days.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},           {999, "00:00"}, {61'000, "01:01"},       {3'599'999, "59:59"},
        {3'600'000, "1:00:00"}, {-5, "00:00"},  {std::nan(""), "00:00"}, {1e300, "87600:00:00"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(FormatElapsed(ms), text) << ms;
    }
}

TEST(ProgressDisplayTest, BarLineFitsTheTerminalAndShowsTheState) {
    ProgressFrame frame{250.0f, "Downloading ...", 12'500, "", ""};
    const std::string line = BarLine(frame, true, 80);
    EXPECT_EQ(line, "[########################] 100%  Downloading ...  00:12");

    frame.progress = 50;
    // The first 32 characters are the bar with its brackets (26), a space, the percent in four
    // places and a space; at 50 half of the 24 cells are filled.
    EXPECT_EQ(BarLine(frame, true, 80).substr(0, 32), "[############............]  50% ");
    EXPECT_EQ(BarLine(frame, false, 80), "Downloading ...  00:12");

    // A narrow terminal cuts the status text, never inside a character.
    frame.status = "Zurück ÄÖÜ status text that is long";
    // With the full bar the fixed parts take 33 characters before the status and 7 after it. At 45
    // columns the line may have 44, which leaves 4, "Zurü", and a cut at 4 bytes would split the
    // ü. At 40 the full bar no longer fits beside the time.
    for (int columns : {20, 40, 45, 46, 47}) {
        const std::string cut = BarLine(frame, true, columns);
        const std::u16string characters = qtl::Utf8ToUtf16(cut);
        // The last column stays free: 20 columns allow 19 characters. These letters are one UTF-16
        // unit each, so size() counts characters.
        EXPECT_LE(characters.size(), static_cast<std::size_t>(std::max(columns, 20) - 1));
        // The check relies on the conversion turning half a character into U+FFFD.
        EXPECT_EQ(characters.find(u'\uFFFD'), std::u16string::npos) << cut;
        EXPECT_TRUE(cut.ends_with("  00:12")) << cut;
    }
}

TEST(ProgressDisplayTest, StatusLineNamesTimePercentAndText) {
    EXPECT_EQ(StatusLine({7.0f, "Downloading ...", 3'000, "", ""}, true),
              "[00:03]   7%  Downloading ...");
    EXPECT_EQ(StatusLine({0.0f, "Exit loader mode", 65'000, "", ""}, false),
              "[01:05]  Exit loader mode");
}

TEST(TerminalTest, WidthsCountCharactersAndCutsNeverSplitOne) {
    const std::string name = "caf\xc3\xa9 \xe2\x82\xac";  // "café €": 6 characters, 9 bytes
    EXPECT_EQ(DisplayWidth(name), 6u);
    // Counts 4 and 6 end in a character of two and of three bytes, which must come out whole; 99
    // is more than there is and gives the whole text.
    const std::pair<std::size_t, std::string> cuts[] = {
        {0, ""}, {3, "caf"}, {4, "caf\xc3\xa9"}, {5, "caf\xc3\xa9 "}, {6, name}, {99, name}};
    for (const auto& [count, cut] : cuts) {
        EXPECT_EQ(CutToWidth(name, count), cut) << count;
    }
    // Padding goes by the 6 characters, so width 8 adds two spaces; by the 9 bytes it would add
    // none. A text wider than the width is not cut.
    EXPECT_EQ(PadToWidth(name, 8), name + "  ");
    EXPECT_EQ(PadToWidth(name, 2), name);
    EXPECT_EQ(RedrawnLine("ab"), "\rab\x1b[K");
    EXPECT_EQ(CursorUp(0), "");
    EXPECT_EQ(CursorUp(3), "\x1b[3A");
    // Not a terminal: never redrawn, the width falls back to 80.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // For a plain file isatty gives 0 and the window size ioctl fails, so the fallbacks are what
    // is seen.
    EXPECT_FALSE(IsLiveTerminal(file));
    EXPECT_EQ(TerminalColumns(file), 80);
    EXPECT_FALSE(TerminalRows(file));
    std::fclose(file);
}

qtl::spooler::PrinterRecord Printer(const char16_t* name) {
    qtl::spooler::PrinterRecord record;
    record.name = name;
    return record;
}

TEST(PrinterChoiceTest, FollowsTheNamedThenDefaultThenOnlyRule) {
    const std::vector<qtl::spooler::PrinterRecord> one = {Printer(u"Office Laser"),
                                                          Printer(u"Talvik Line 1")};
    const std::vector<qtl::spooler::PrinterRecord> two = {
        Printer(u"Talvik Line 1"), Printer(u"Office Laser"), Printer(u"Talvik Line 2")};
    struct Case {
        const char* what;
        const std::vector<qtl::spooler::PrinterRecord>* table;
        std::optional<std::string> requested;
        std::optional<std::u16string> defaultName;
        std::u16string chosen;
        bool usageError;
    };
    // A requested name wins even outside the family and over the default. A default counts just
    // when it names a printer of the family; otherwise the family's single printer is taken, and
    // with several the user must name one, which is a usage error. An unknown name or a table
    // without the family fails too, but with another exit status.
    const Case cases[] = {
        {"named, other case", &two, "TALVIK LINE 2", std::nullopt, u"Talvik Line 2", false},
        {"named, outside the family", &two, "office laser", u"Talvik Line 1", u"Office Laser",
         false},
        {"named, unknown", &two, "Talvik Line 3", u"Talvik Line 1", u"", false},
        {"default of the family", &two, std::nullopt, u"talvik line 2", u"Talvik Line 2", false},
        {"default outside the family, one of it", &one, std::nullopt, u"Office Laser",
         u"Talvik Line 1", false},
        {"default outside the family, several", &two, std::nullopt, u"Office Laser", u"", true},
        {"default names no printer, several", &two, std::nullopt, u"Gone", u"", true},
        {"no default, one", &one, std::nullopt, std::nullopt, u"Talvik Line 1", false},
        {"no printer of the family", nullptr, std::nullopt, std::nullopt, u"", false},
    };
    // Letter case counts for belonging to the family: "talvik lowercase" does not, though a
    // requested name or a default is matched to the table in any case.
    const std::vector<qtl::spooler::PrinterRecord> none = {Printer(u"Office Laser"),
                                                           Printer(u"talvik lowercase")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Expected<std::u16string> choice =
            ChoosePrinter(c.requested, c.table ? *c.table : none, c.defaultName, "/x.reg");
        // An empty chosen name in a row stands for a failure; error() is read just after !choice
        // has been seen to hold.
        EXPECT_EQ(choice ? *choice : u"", c.chosen);
        EXPECT_EQ(!choice && choice.error().exitStatus == kExitUsage, c.usageError);
        EXPECT_EQ(choice.ok(), !c.chosen.empty());
        EXPECT_TRUE(choice.ok() || !choice.error().message.empty());
    }
    // Several printers and no default: the message lists the family only.
    const Expected<std::u16string> several =
        ChoosePrinter(std::nullopt, two, std::nullopt, "/x.reg");
    ASSERT_FALSE(several);
    EXPECT_NE(several.error().message.find("--printer"), std::string::npos);
    EXPECT_NE(several.error().message.find("\n  Talvik Line 1\n  Talvik Line 2"),
              std::string::npos);
    EXPECT_EQ(several.error().message.find("Office"), std::string::npos);
}

TEST(ModuleIdentifiersTest, TableShowsControlsOfAnIdentifierVisibly) {
    ModuleIdentifiers ids;
    // Written raw, \r\x1b[2K would put the cursor back to the line's start and clear it, so a
    // terminal would show just the text behind it. The table must have the two control characters
    // as \x0d and \x1b and the printable [2K unchanged.
    ids.byKind[0] = "QTL7300 FW\r\x1b[2K 9.99 FAKE.MOD";
    const std::string table = IdentifiersTable(ids);
    EXPECT_NE(table.find("QTL7300 FW\\x0d\\x1b[2K 9.99 FAKE.MOD\n"), std::string::npos) << table;
    EXPECT_EQ(table.find_first_of("\r\x1b"), std::string::npos) << table;
}

}  // namespace
}  // namespace carrow_cli
