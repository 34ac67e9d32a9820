#include <gtest/gtest.h>

#include "carrow_module_types.h"
#include "store_history.h"

namespace qtlops {
namespace {

// The value of the slot keyed `key`, or "(no slot)".
std::string SlotValue(const history::Identifiers& slots, std::string_view key) {
    for (const history::IdentifierSlot& slot : slots) {
        if (slot.key == key) {
            return slot.value;
        }
    }
    return "(no slot)";
}

TEST(IdentifierSlots, OneSlotPerModuleTypeInTheTablesOrder) {
    const history::Identifiers slots =
        IdentifierSlots("$MOD$ 150312 1130 QFW7300.MOD$MOD$ 0815 FONT1.FNT");
    ASSERT_EQ(slots.size(), carrow::kModuleTypeCount);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].key, carrow::kModuleTypes[i].key);
    }
    EXPECT_EQ(SlotValue(slots, "mod"), "150312 1130 QFW7300.MOD");
    EXPECT_EQ(SlotValue(slots, "fnt"), "0815 FONT1.FNT");
    // A type the printer did not report is empty, not left out.
    EXPECT_EQ(SlotValue(slots, "frm"), "");
}

TEST(IdentifierSlots, EightBitTextBecomesUtf8AndAStaleTailIsIgnored) {
    const std::string buffer = std::string("$MOD$ 1 Z\xE9.MOD") + '\0' + "$MOD$ 2 B.FRM";
    const history::Identifiers slots = IdentifierSlots(buffer);
    EXPECT_EQ(SlotValue(slots, "mod"), "1 Z\xC3\xA9.MOD");
    EXPECT_EQ(SlotValue(slots, "frm"), "");
}

}  // namespace
}  // namespace qtlops
