// The identifiers the printer reports, split by module type as UTF-8 texts.
#include "module_identifiers.h"

#include <gtest/gtest.h>

#include <string>

namespace qtlops {
namespace {

using qtlloader::ModuleFileOf;

TEST(ModuleIdentifiersTest, SplitsByTypeAsTheDialogProgramDoes) {
    const std::string text =
        "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
        "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FPGA 3.10 QTLFP310.PGA "
        "$MOD$ MSR 1.05 QTLMS105.MSR $MOD$ SECOND 9.99 QTLFW999.MOD";
    char buffer[QTL_VERSION_BUFFER_SIZE] = {};
    text.copy(buffer, sizeof buffer - 1);
    const ModuleIdentifiers ids = SplitIdentifiers(buffer, sizeof buffer);
    EXPECT_EQ(ids.text, text);
    EXPECT_EQ(ids.byKind[0], "QTL7300 FW 1.23 QTLFW123.MOD");  // the first .MOD decides
    EXPECT_EQ(ids.byKind[1], "LOADER 2.01 QTLLD201.FRM");
    EXPECT_EQ(ids.byKind[3], "");  // no .TBF
    EXPECT_EQ(ids.byKind[4], "");  // no .BST
    EXPECT_EQ(ids.byKind[ModuleIndexOf(DL_MSR)], "MSR 1.05 QTLMS105.MSR");
    EXPECT_EQ(ids.modules.modRevision, "QTL7300 FW 1.23");
    EXPECT_EQ(ModuleFileOf(ids.modules, DL_MOD), " QTLFW123.MOD");

    // 8-bit bytes are Latin-1 and come out as UTF-8; a buffer without its
    // terminating zero is read to its end only.
    const char latin1[8] = {'$', 'M', 'O', 'D', '$', ' ', '\xe9', '.'};
    const ModuleIdentifiers cut = SplitIdentifiers(latin1, sizeof latin1);
    EXPECT_EQ(cut.text, "$MOD$ \xc3\xa9.");
    EXPECT_TRUE(SplitIdentifiers(nullptr, 0).empty());
}

}  // namespace
}  // namespace qtlops
