#include "printer_list.h"

namespace qtlloader {

PrinterListContent BuildPrinterList(const std::vector<std::u16string>& names,
                                    bool hasDefaultPrinter, const std::u16string& remembered) {
    PrinterListContent list;
    if (!hasDefaultPrinter) {
        return list;
    }
    int rememberedAt = -1;
    for (const std::u16string& name : names) {
        if (!name.starts_with(kFamilyPrefix)) {
            continue;
        }
        if (name == remembered) {
            rememberedAt = static_cast<int>(list.entries.size());
        }
        list.entries.push_back(name);
    }
    if (!list.entries.empty()) {
        list.selected = rememberedAt >= 0 ? rememberedAt : 0;
    }
    return list;
}

}  // namespace qtlloader
