#include "printer_choice.h"

#include "printer_list.h"
#include "qtl/text.h"

namespace qtlops {

namespace {

const qtl::spooler::PrinterRecord* Find(const std::vector<qtl::spooler::PrinterRecord>& table,
                                        std::u16string_view name) {
    for (const auto& printer : table) {
        if (qtl::EqualsIgnoreCaseUnicode(printer.name, name)) {
            return &printer;
        }
    }
    return nullptr;
}

}  // namespace

bool IsFamilyPrinter(std::u16string_view name) {
    return name.starts_with(qtlloader::kFamilyPrefix);
}

std::vector<qtl::spooler::PrinterRecord> FamilyPrinters(
    const std::vector<qtl::spooler::PrinterRecord>& table) {
    std::vector<qtl::spooler::PrinterRecord> family;
    for (const auto& printer : table) {
        if (IsFamilyPrinter(printer.name)) {
            family.push_back(printer);
        }
    }
    return family;
}

PrinterChoice ChoosePrinter(const std::optional<std::u16string>& requested,
                            const std::vector<qtl::spooler::PrinterRecord>& table,
                            const std::optional<std::u16string>& defaultName) {
    PrinterChoice choice;
    choice.family = FamilyPrinters(table);
    const qtl::spooler::PrinterRecord* chosen = nullptr;
    if (requested) {
        chosen = Find(table, *requested);
        choice.problem =
            chosen != nullptr ? PrinterChoiceProblem::None : PrinterChoiceProblem::NotInTable;
    } else {
        if (defaultName) {
            chosen = Find(table, *defaultName);
            if (chosen != nullptr && !IsFamilyPrinter(chosen->name)) {
                chosen = nullptr;
            }
        }
        if (chosen == nullptr && choice.family.size() == 1) {
            chosen = &choice.family.front();
        }
        if (chosen == nullptr) {
            choice.problem = choice.family.empty() ? PrinterChoiceProblem::NoFamilyPrinter
                                                   : PrinterChoiceProblem::SeveralWithoutDefault;
        }
    }
    if (chosen != nullptr) {
        choice.printer = chosen->name;
    }
    return choice;
}

}  // namespace qtlops
