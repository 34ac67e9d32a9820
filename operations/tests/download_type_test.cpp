// The download types by name and by the extension of a file's name.
#include "download_type.h"

#include <gtest/gtest.h>

namespace qtlops {
namespace {

TEST(DownloadTypeTest, OnlyTheLastExtensionOfTheFileNameCounts) {
    EXPECT_EQ(DownloadTypeFromPath("fw.MOD.bak"), std::nullopt);
    EXPECT_EQ(DownloadTypeFromPath("archive.MOD/readme"), std::nullopt);
    EXPECT_EQ(DownloadTypeFromPath(".mod"), DL_MOD);
    EXPECT_EQ(DownloadTypeFromPath("MOD"), std::nullopt);
    EXPECT_EQ(ExtensionOf(DL_TBF), ".TBF");
    EXPECT_EQ(NameOf(DL_INI), "");
}

}  // namespace
}  // namespace qtlops
