// carrow's documents against its command table: every command's --help, the
// manual page and the bash completion offer exactly the commands and options
// that the parser takes. The manual pages of the virtual printer and the port
// monitor name exactly the options their --help texts do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "carrow_module_types.h"
#include "command_table.h"
#include "dialogue_timings.h"
#include "help_texts.h"

namespace carrow_cli {
namespace {

using Names = std::set<std::string>;

std::string Output(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The long options a text names ("--name"); in a manual page "\-\-name".
Names OptionsIn(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    Names names;
    const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        names.insert((*it)[2]);
    }
    return names;
}

// One section of a manual page, from ".SH NAME" to the next ".SH".
std::string Section(const std::string& page, const std::string& name) {
    const std::size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Names CommonNames() {
    Names names;
    for (const CommonOption& option : CommonOptions()) {
        names.insert(std::string(option.name));
    }
    return names;
}

Names AllOptionNames() {
    Names names = CommonNames();
    for (const OptionEntry& option : CommandOptions()) {
        names.insert(std::string(option.name));
    }
    return names;
}

Names OptionsOf(const CommandEntry& entry) {
    Names names;
    for (const std::string_view option : entry.options) {
        names.insert(std::string(option));
    }
    return names;
}

std::string Words(const CommandEntry& entry) {
    return std::string(entry.first) + (entry.second.empty() ? "" : " " + std::string(entry.second));
}

Names Missing(const Names& wanted, const Names& have) {
    Names missing;
    for (const std::string& name : wanted) {
        if (have.count(name) == 0) {
            missing.insert(name);
        }
    }
    return missing;
}

TEST(CarrowSurface, EveryHelpTextNamesTheOptionsOfItsCommandAndNoOthers) {
    const Names known = AllOptionNames();
    const std::string general = Output(std::string(CARROW_PROGRAM) + " --help");
    for (const CommandEntry& entry : CommandTable()) {
        SCOPED_TRACE(Words(entry));
        const std::string help =
            Output(std::string(CARROW_PROGRAM) + " " + Words(entry) + " --help");
        const Names named = OptionsIn(help);
        EXPECT_EQ(Missing(OptionsOf(entry), named), Names()) << "the help does not name them";
        EXPECT_EQ(Missing(named, known), Names()) << "the help names options carrow lacks";
        EXPECT_NE(general.find(CommandName(entry.command)), std::string::npos)
            << "carrow --help does not list the command";
        EXPECT_EQ(Output(std::string(CARROW_PROGRAM) + " help " + Words(entry)), help);
    }
    EXPECT_EQ(Missing(CommonNames(), OptionsIn(general)), Names());
    EXPECT_EQ(Missing(OptionsIn(general), known), Names());
}

TEST(CarrowSurface, EveryCommandWordHasOneSummaryInTheGeneralUsage) {
    Names words;
    for (const CommandEntry& entry : CommandTable()) {
        words.insert(std::string(entry.first));
    }
    Names summarised;
    for (const CommandGroup& group : CommandGroups()) {
        EXPECT_TRUE(summarised.insert(std::string(group.first)).second) << group.first;
    }
    EXPECT_EQ(summarised, words);
}

TEST(CarrowSurface, TheManualPageNamesEveryCommandAndOptionAndNoOthers) {
    const std::string page = FileText(CARROW_MANUAL);
    ASSERT_FALSE(page.empty()) << CARROW_MANUAL;
    const std::string synopsis = Section(page, "SYNOPSIS");
    const std::string commands = Section(page, "COMMANDS");
    const Names options = OptionsIn(Section(page, "OPTIONS"));
    EXPECT_EQ(Missing(AllOptionNames(), options), Names()) << "OPTIONS lacks them";
    EXPECT_EQ(Missing(options, AllOptionNames()), Names()) << "OPTIONS names options carrow lacks";
    EXPECT_EQ(Missing(OptionsIn(page), AllOptionNames()), Names());
    for (const CommandEntry& entry : CommandTable()) {
        SCOPED_TRACE(Words(entry));
        EXPECT_NE(synopsis.find(".B " + CommandName(entry.command)), std::string::npos)
            << "the synopsis lacks the command";
        EXPECT_NE(commands.find(".B " + std::string(entry.first)), std::string::npos)
            << "COMMANDS does not describe it";
        if (!entry.second.empty()) {
            EXPECT_NE(commands.find(std::string(entry.second)), std::string::npos)
                << "COMMANDS does not name the subcommand";
        }
    }
}

// The text's words, one blank between each two.
std::string Spaced(const std::string& text) {
    std::istringstream words(text);
    std::string out;
    for (std::string word; words >> word;) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The download types that the help and the manual page name are the
// module-type table's loadable ones, so that a new type cannot leave either
// behind; the help's settle waits are the library's.
TEST(CarrowSurface, TheHelpAndTheManualPageNameTheTypesOfTheModuleTypeTable) {
    const std::string help = Output(std::string(CARROW_PROGRAM) + " download --help");
    std::string page = Section(FileText(CARROW_MANUAL), "COMMANDS");
    page = std::regex_replace(page, std::regex(R"(\\&)"), "");
    const std::size_t start = page.find(".B download\n");
    ASSERT_NE(start, std::string::npos);
    const std::string entry = page.substr(start, page.find(".TP", start) - start);
    std::string keys;
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        SCOPED_TRACE(std::string(row.key));
        const std::string extension(row.extension);
        EXPECT_EQ(entry.find(extension) != std::string::npos, row.Loadable()) << entry;
        if (row.Loadable()) {
            EXPECT_NE(help.find(extension + " " + std::string(row.helpName)), std::string::npos);
            keys += (keys.empty() ? "" : "|") + std::string(row.key);
        }
    }
    // The words, wherever the text's lines break.
    EXPECT_NE(Spaced(help).find("--type " + keys + " gives it"), std::string::npos) << help;
    const std::string general = Output(std::string(CARROW_PROGRAM) + " --help");
    EXPECT_NE(general.find("waits " + std::to_string(carrow::kAfterVersionQuerySettleMs / 1000) +
                           " seconds, after a download " +
                           std::to_string(carrow::kAfterDownloadSettleMs / 1000) + " seconds"),
              std::string::npos);
}

// The manual page is written from the help texts: each text of a command
// stands in the rendered page under its heading, word for word, so that no
// line of it is lost to roff (a leading dot, a backslash) and the page
// cannot fall behind the help.
TEST(CarrowSurface, TheManualPageCarriesTheHelpTextOfEveryCommand) {
    const std::string page = Spaced(
        Output("groff -man -Tascii -P-cbu '" + std::string(CARROW_MANUAL) + "' 2>/dev/null"));
    ASSERT_NE(page.find("COMMANDS IN DETAIL"), std::string::npos) << page;
    std::size_t withHeading = 0;
    for (const HelpText& help : HelpTexts()) {
        SCOPED_TRACE(help.name);
        if (help.heading.empty()) {
            continue;
        }
        ++withHeading;
        EXPECT_NE(page.find(Spaced(help.heading + help.text)), std::string::npos) << help.text;
    }
    EXPECT_GE(withHeading, CommandGroups().size()) << "a command has no text in the page";
}

// The words the completion offers for `line` (the last word being completed).
Names Completions(const std::string& line) {
    const std::string script = "source '" + std::string(CARROW_COMPLETION) +
                               "'; read -ra COMP_WORDS <<<\"" + line + "\"; [[ \"" + line +
                               "\" == *' ' ]] && COMP_WORDS+=(''); "
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _carrow; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    char path[] = "/tmp/carrow-completion-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    std::ofstream(path) << script;
    std::istringstream out(Output("bash --norc --noprofile " + std::string(path)));
    std::remove(path);
    Names words;
    for (std::string word; std::getline(out, word);) {
        if (!word.empty()) {
            words.insert(word);
        }
    }
    return words;
}

TEST(CarrowSurface, TheCompletionOffersEveryCommandAndItsOptions) {
    Names firstWords = {"help", "--help", "--version"};
    for (const CommandEntry& entry : CommandTable()) {
        firstWords.insert(std::string(entry.first));
    }
    EXPECT_EQ(Completions("carrow "), firstWords);
    for (const CommandEntry& entry : CommandTable()) {
        SCOPED_TRACE(Words(entry));
        Names wanted = OptionsOf(entry);
        for (const std::string& common : CommonNames()) {
            if (common != "--version") {
                wanted.insert(common);
            }
        }
        const std::string operand = entry.operand.empty() ? "" : " x";
        EXPECT_EQ(Completions("carrow " + Words(entry) + operand + " --"), wanted);
    }
    EXPECT_EQ(Completions("carrow settings "), (Names{"read", "write", "diff"}));
    EXPECT_EQ(Completions("carrow download x.MOD --type "),
              (Names{"mod", "frm", "fnt", "tbf", "pga", "msr"}));
}

// The options of a program's --help and of its manual page's OPTIONS section.
void ExpectSameOptions(const std::string& program, const std::string& manual) {
    const Names help = OptionsIn(Output(program + " --help"));
    const Names page = OptionsIn(Section(FileText(manual), "OPTIONS"));
    ASSERT_FALSE(help.empty()) << program;
    EXPECT_EQ(Missing(help, page), Names()) << manual << " lacks them";
    EXPECT_EQ(Missing(page, help), Names()) << manual << " names options the program lacks";
}

TEST(ManualPages, NameTheOptionsOfTheVirtualPrinterAndThePortMonitor) {
    ExpectSameOptions(SIM_PROGRAM, SIM_MANUAL);
    ExpectSameOptions(MONITOR_PROGRAM, MONITOR_MANUAL);
}

}  // namespace
}  // namespace carrow_cli
