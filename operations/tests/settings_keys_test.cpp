// What a settings write sends compared with what the printer holds, for
// carrow's --verify and diff.
#include "settings_keys.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qtlloader {
namespace {

using testing::TempDir;

TEST(CompareSettings, NamesEveryValueSentThatThePrinterDoesNotHold) {
    const TempDir dir;
    const auto reference = dir.Write("printer.ref", "[MAIN]\nBAUD=100\nPARITY=114\nSPEED=7\n");
    // PARITY has no value in the file: a write does not send it, so it is
    // not compared.
    const auto settings = dir.Write("file.ini", "[MAIN]\nBAUD=9600\nPARITY=\nSPEED=5\n");
    struct Case {
        const char* printer;
        std::vector<std::pair<std::string, std::string>> differences;  // key, printer's value
    };
    const Case cases[] = {
        {"[MAIN]\nBAUD=9600\nPARITY=1\nSPEED=5\n", {}},
        {"[MAIN]\nBAUD=4800\nPARITY=1\nSPEED=5\n", {{"[MAIN]BAUD", "4800"}}},
        // Not read, or no number: named with what the printer's file holds.
        {"[MAIN]\nBAUD=\nSPEED=fast\n", {{"[MAIN]BAUD", ""}, {"[MAIN]SPEED", "fast"}}},
    };
    for (const Case& c : cases) {
        const auto printer = dir.Write("printer.ini", c.printer);
        const std::vector<SettingDifference> found =
            CompareSettings(settings.u16string(), printer.u16string(), reference.u16string());
        std::vector<std::pair<std::string, std::string>> got;
        for (const SettingDifference& difference : found) {
            got.emplace_back(difference.key, difference.printerValue);
            EXPECT_EQ(difference.fileValue, difference.key == "[MAIN]BAUD" ? "9600" : "5");
        }
        EXPECT_EQ(got, c.differences) << c.printer;
    }
}

}  // namespace
}  // namespace qtlloader
