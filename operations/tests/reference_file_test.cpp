/*
 * Runs FindReferenceFile on real temporary folders: it picks the first .ref file by name, or gives
 * nullopt, and returns the folder text as given, a slash and the name.
 */
#include "reference_file.h"

#include <gtest/gtest.h>

#include "qtl/text.h"
#include "temp_dir.h"

namespace qtlloader {
namespace {

using testing::TempDir;

std::u16string Wide(const std::filesystem::path& path) {
    return qtl::Utf8ToUtf16(path.string());
}

TEST(FindReferenceFile, TakesTheFirstByNameOfSeveral) {
    TempDir dir;
    dir.Write("c_printer.ref");
    dir.Write("a_printer.ref");
    dir.Write("b_printer.ref");
    // Sorts before the three .ref files, so it would win if the extension were not checked.
    dir.Write("0_settings.ini");
    EXPECT_EQ(FindReferenceFile(Wide(dir.path())), Wide(dir.path()) + u"/a_printer.ref");
}

TEST(FindReferenceFile, MatchesTheExtensionInAnyCaseButOnlyForFiles) {
    TempDir dir;
    // Sorts before z_PRINTER.REF and has the right extension; being a folder is what rules it out.
    std::filesystem::create_directory(dir.path() / "a_folder.ref");
    dir.Write("b.refx");
    // A bare "ref" has no dot and so no extension.
    dir.Write("ref");
    dir.Write("z_PRINTER.REF");
    EXPECT_EQ(FindReferenceFile(Wide(dir.path())), Wide(dir.path()) + u"/z_PRINTER.REF");
}

TEST(FindReferenceFile, NoneInAnEmptyOrMissingFolder) {
    TempDir dir;
    dir.Write("settings.ini");
    EXPECT_EQ(FindReferenceFile(Wide(dir.path())), std::nullopt);
    EXPECT_EQ(FindReferenceFile(Wide(dir.path() / "missing")), std::nullopt);
}

TEST(FindReferenceFile, JoinsFolderAndNameAsTheyAre) {
    TempDir dir;
    dir.Write("p.ref");
    // A folder given with a trailing separator keeps it: the path holds two
    // separators in a row, which names the same file.
    const std::u16string folder = Wide(dir.path()) + u"/";
    EXPECT_EQ(FindReferenceFile(folder), folder + u"/p.ref");
}

}  // namespace
}  // namespace qtlloader
