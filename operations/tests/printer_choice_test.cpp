// The printer an operation works with: named, else the family's default,
// else the family's only printer, and why none is chosen.
#include "printer_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qtlops {
namespace {

std::vector<qtl::spooler::PrinterRecord> TableOf(std::initializer_list<const char16_t*> names) {
    std::vector<qtl::spooler::PrinterRecord> table;
    for (const char16_t* name : names) {
        qtl::spooler::PrinterRecord record;
        record.name = name;
        table.push_back(record);
    }
    return table;
}

TEST(PrinterChoiceRuleTest, NamedThenDefaultThenOnlyPrinterOfTheFamily) {
    const auto one = TableOf({u"Office Laser", u"Talvik Line 1"});
    const auto two = TableOf({u"Talvik Line 1", u"Office Laser", u"Talvik Line 2"});
    const auto none = TableOf({u"Office Laser", u"talvik lowercase"});
    using P = PrinterChoiceProblem;
    struct Case {
        const char* what;
        const std::vector<qtl::spooler::PrinterRecord>& table;
        std::optional<std::u16string> requested;
        std::optional<std::u16string> defaultName;
        std::u16string chosen;
        PrinterChoiceProblem problem;
        std::size_t family;
    };
    const Case cases[] = {
        {"named, other case", two, u"TALVIK LINE 2", std::nullopt, u"Talvik Line 2", P::None, 2},
        {"named, outside the family", two, u"office laser", u"Talvik Line 1", u"Office Laser",
         P::None, 2},
        {"named, unknown: the default is not taken", two, u"Talvik Line 3", u"Talvik Line 1", u"",
         P::NotInTable, 2},
        {"named, unknown, no family", none, u"Talvik", std::nullopt, u"", P::NotInTable, 0},
        {"default of the family", two, std::nullopt, u"talvik line 2", u"Talvik Line 2", P::None,
         2},
        {"default outside the family, one of it", one, std::nullopt, u"Office Laser",
         u"Talvik Line 1", P::None, 1},
        {"default outside the family, several", two, std::nullopt, u"Office Laser", u"",
         P::SeveralWithoutDefault, 2},
        {"default names no printer, several", two, std::nullopt, u"Gone", u"",
         P::SeveralWithoutDefault, 2},
        {"no default, one", one, std::nullopt, std::nullopt, u"Talvik Line 1", P::None, 1},
        {"letter case counts for the family", none, std::nullopt, u"talvik lowercase", u"",
         P::NoFamilyPrinter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrinterChoice choice = ChoosePrinter(c.requested, c.table, c.defaultName);
        EXPECT_EQ(choice.printer, c.chosen);
        EXPECT_EQ(choice.problem, c.problem);
        EXPECT_EQ(choice.ok(), c.problem == P::None);
        ASSERT_EQ(choice.family.size(), c.family);
    }
    // The family keeps the table's order and leaves the others out.
    const PrinterChoice several = ChoosePrinter(std::nullopt, two, std::nullopt);
    ASSERT_EQ(several.family.size(), 2u);
    EXPECT_EQ(several.family[0].name, u"Talvik Line 1");
    EXPECT_EQ(several.family[1].name, u"Talvik Line 2");
}

}  // namespace
}  // namespace qtlops
