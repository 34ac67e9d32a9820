#include "printer_list.h"

#include <gtest/gtest.h>

namespace qtlloader {
namespace {

struct PrinterListCase {
    const char* name;
    std::vector<std::u16string> printers;
    bool hasDefault;
    std::u16string remembered;
    std::vector<std::u16string> entries;
    int selected;
    friend void PrintTo(const PrinterListCase& c, std::ostream* out) { *out << c.name; }
};

class PrinterListTable : public ::testing::TestWithParam<PrinterListCase> {};

TEST_P(PrinterListTable, ListsTheFamilyAndChoosesTheRememberedOne) {
    const PrinterListCase& c = GetParam();
    const PrinterListContent list = BuildPrinterList(c.printers, c.hasDefault, c.remembered);
    EXPECT_EQ(list.entries, c.entries);
    EXPECT_EQ(list.selected, c.selected);
}

const std::vector<std::u16string> kFour = {u"Other Laser", u"Talvik QTL7300 A", u"Office Jet",
                                           u"Talvik QTL7300 B"};

INSTANTIATE_TEST_SUITE_P(
    Printers, PrinterListTable,
    ::testing::Values(
        PrinterListCase{"RememberedSecondFamilyPrinter",
                        kFour,
                        true,
                        u"Talvik QTL7300 B",
                        {u"Talvik QTL7300 A", u"Talvik QTL7300 B"},
                        1},
        PrinterListCase{"NameDifferingInCaseSelectsTheFirst",
                        kFour,
                        true,
                        u"talvik qtl7300 b",
                        {u"Talvik QTL7300 A", u"Talvik QTL7300 B"},
                        0},
        PrinterListCase{"DefaultValueSelectsTheFirst",
                        kFour,
                        true,
                        u"/",
                        {u"Talvik QTL7300 A", u"Talvik QTL7300 B"},
                        0},
        PrinterListCase{
            "NoDefaultPrinterGivesAnEmptyList", kFour, false, u"Talvik QTL7300 A", {}, -1},
        PrinterListCase{"PrefixIsCaseSensitive",
                        {u"TALVIK X", u"talvik y", u"Talvi"},
                        true,
                        u"TALVIK X",
                        {},
                        -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtlloader
