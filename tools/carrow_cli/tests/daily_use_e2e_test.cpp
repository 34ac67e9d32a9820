// carrow as a user meets it in a terminal and in scripts: help for every
// command, --version, and what goes to which stream.
#include <gtest/gtest.h>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/version.h"

namespace carrow_cli::testing {
namespace {

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string TextOf(const std::string& json, std::string_view name) {
    std::string error;
    const std::optional<JsonValue> value = ReadJson(json, &error);
    // Checked with EXPECT, as gtest's ASSERT macros need a function without a result. A text that
    // does not parse is recorded as a failure and still gives "(missing)", as does a name the
    // object lacks.
    EXPECT_TRUE(value.has_value()) << error << " in: " << json;
    const JsonValue* member = value ? value->Find(name) : nullptr;
    return member != nullptr ? member->text : std::string("(missing)");
}

// gtest makes a new object for each test, so no test sees the CliStack that another one used.
class DailyUse : public ::testing::Test {
  protected:
    CliStack stack_;
};

TEST_F(DailyUse, HelpCoversEveryCommandAndSubcommand) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;
    };
    // A group without a subcommand shows the help of its members: "help settings" is looked up
    // here by its write line and after the loop by its read line.
    const Case cases[] = {
        {{"help"}, "Usage:\n  carrow printers [list]"},
        {{"help", "printers"}, "carrow printers remove NAME"},
        {{"help", "printers", "list"}, "carrow printers [list]"},
        {{"help", "printers", "add"}, "carrow printers add NAME"},
        {{"help", "printers", "remove"}, "carrow printers remove NAME"},
        {{"help", "version"}, "Usage: carrow version"},
        {{"help", "download"}, "Usage: carrow download FILE"},
        {{"help", "settings"}, "Usage: carrow settings write IN.ini"},
        {{"help", "settings", "read"}, "Usage: carrow settings read OUT.ini"},
        {{"help", "settings", "write"}, "Usage: carrow settings write IN.ini"},
        {{"help", "ports"}, "carrow ports"},
        {{"settings", "--help"}, "Usage: carrow settings read OUT.ini"},
        {{"settings", "write", "-h"}, "Usage: carrow settings write IN.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CliResult result = stack_.Run(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.out, c.usage)) << result.out;
        // Help that was asked for goes to standard output, so nothing may appear on standard
        // error; the unknown command below ends with status 2 and has its message there.
        EXPECT_EQ(result.err, "");
    }
    const CliResult both = stack_.Run({"help", "settings"});
    EXPECT_TRUE(Contains(both.out, "Usage: carrow settings read OUT.ini")) << both.out;

    const CliResult unknown = stack_.Run({"help", "flash"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(Contains(unknown.err, "unknown command 'flash'")) << unknown.err;
}

TEST_F(DailyUse, VersionOptionNeedsNoPrinter) {
    // Nothing started: --version answers at once, without the printer.
    const CliResult text = stack_.Run({"--version"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The whole output is compared, so it must be one line with the name and the version; --json
    // gives the same version under "version".
    EXPECT_EQ(text.out, std::string("carrow ") + QTL_VERSION_TEXT + "\n");
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(TextOf(stack_.Run({"--version", "--json"}).out, "version"), QTL_VERSION_TEXT);
}

}  // namespace
}  // namespace carrow_cli::testing
