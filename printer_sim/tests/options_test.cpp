/*
 * Checks how command line arguments and a configuration file turn into ProgramOptions. The parser
 * returns an error text, and an empty one means success, so the tests compare that string first
 * and then look at the settings. They cover accepted flags, refused command lines and the order in
 * which settings override each other.
 */
#include "program/options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace qtl::sim {
namespace {

std::string Parse(const std::vector<std::string>& args, ProgramOptions& options) {
    return ParseCommandLine(args, options);
}

TEST(Options, FlagsBecomeSettings) {
    ProgramOptions options;
    // Mixes the two ways to give a value, as the next argument and after '=', since both must
    // work.
    ASSERT_EQ(Parse({"--link", "/tmp/p", "--transcript=/tmp/t", "--baud", "115200", "--id",
                     "pga=$MOD$ FPGA 9.00 X.PGA", "--param", "16=-7", "--set",
                     "report_quiet_ms=100", "--no-answer", "id", "--no-answer=report",
                     "--cut-answers", "--usb-reenumerate", "3000"},
                    options),
              "");
    EXPECT_EQ(options.link, "/tmp/p");
    EXPECT_EQ(options.transcript, "/tmp/t");
    const SimConfig& c = options.config;
    EXPECT_EQ(c.line.baud, 115200u);
    EXPECT_EQ(c.model.identifiers[Index(ModuleType::Pga)], "$MOD$ FPGA 9.00 X.PGA");
    EXPECT_EQ(c.model.parameters.at(16), -7);
    EXPECT_DOUBLE_EQ(c.model.reportQuietMs, 100);
    // --no-answer adds up.
    EXPECT_EQ(c.model.faults.silent,
              static_cast<std::uint32_t>(Reply::Id) | static_cast<std::uint32_t>(Reply::Report));
    EXPECT_TRUE(c.model.faults.cutAnswers);
    EXPECT_DOUBLE_EQ(c.model.faults.usbReenumerateMs, 3000);
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                        // no --link
        {"--link"},                                // missing value
        {"--link", "/tmp/p", "--colour", "blue"},  // unknown option
        {"--link", "/tmp/p", "stray"},
        {"--link", "/tmp/p", "--baud", "fast"},
        {"--link", "/tmp/p", "--param", "16"},
        {"--link", "/tmp/p", "--id", "mod=no marker.MOD"},
        {"--link", "/tmp/p", "--config", "/nonexistent/sim.conf"},
    };
    for (const auto& args : cases) {
        // Fresh options for each case, so that a link accepted in one cannot hide a missing one in
        // the next.
        ProgramOptions options;
        EXPECT_NE(Parse(args, options), "") << (args.empty() ? "(none)" : args.back());
    }
    ProgramOptions help;
    EXPECT_EQ(Parse({"--help"}, help), "");
    EXPECT_TRUE(help.help);
    ProgramOptions version;
    EXPECT_EQ(Parse({"--version"}, version), "") << "needs no --link";
    EXPECT_TRUE(version.version);
}

TEST(Options, ConfigFileAppliesAtItsPlace) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("sim.conf");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before Parse reads it.
    std::ofstream(path) << "answer_delay_ms = 10\nparam.16 = 1\n";
    ProgramOptions options;
    ASSERT_EQ(Parse({"--param", "16=9", "--config", path, "--answer-delay", "20", "--link", "x"},
                    options),
              "");
    // Settings apply from left to right: the file's 1 replaces the earlier 9, while the later
    // --answer-delay 20 replaces the file's 10.
    EXPECT_EQ(options.config.model.parameters.at(16), 1);
    EXPECT_DOUBLE_EQ(options.config.model.answerDelayMs, 20);

    // Opening the file again truncates it. The unknown key stands on the second line, and the
    // error must name that line.
    std::ofstream(path) << "answer_delay_ms = 10\nbogus = 1\n";
    ProgramOptions bad;
    const std::string error = Parse({"--config", path, "--link", "x"}, bad);
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace qtl::sim
