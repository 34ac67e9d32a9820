/*
 * Feeds identifier texts to SplitVersionInfo and checks where their parts land. An entry starts at
 * a "$MOD$" marker, and the extension of its file name, not the marker, selects the type. Its
 * whole text goes to a field of VersionFields, its file name to ModuleStrings and, for firmware,
 * the part before the name to modRevision. Types that the text does not contain keep what they
 * held, so a caller that wants a fresh start has to clear the fields first, as ClearVersionFields
 * does for seven of them.
 */
#include "version_info.h"

#include <gtest/gtest.h>

namespace qtlloader {
namespace {

struct SplitCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string identifiers;
    // Expected afterwards (the fields start from `before`).
    std::u16string firmware, loader, fontFnt, bootStrap;
    // The file names keep the blank that separates them from the revision: "$MOD$ 150312 1130
    // QFW7300.MOD" gives "150312 1130" and " QFW7300.MOD".
    std::string modRevision, modFile, frmFile, fntFile;
    // GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
    // instead of a dump of the members.
    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
};

class SplitVersionInfoTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitVersionInfoTable, SplitsEachTypeByItsFirstIdentifier) {
    const SplitCase& c = GetParam();
    VersionFields fields;
    // Both start with distinct old values, so a field that was left alone can be told from one
    // that was emptied or filled from the wrong entry.
    ModuleStrings modules;
    // What an earlier query left.
    VersionFieldOf(fields, DL_MOD) = u"old firmware";
    VersionFieldOf(fields, DL_FRM) = u"old loader";
    VersionFieldOf(fields, DL_FNT) = u"old font";
    VersionFieldOf(fields, DL_BST) = u"old bootstrap";
    modules.modRevision = "old revision";
    ModuleFileOf(modules, DL_MOD) = " OLD.MOD";
    ModuleFileOf(modules, DL_FRM) = " OLD.FRM";
    ModuleFileOf(modules, DL_FNT) = " OLD.FNT";

    SplitVersionInfo(c.identifiers, fields, modules);

    EXPECT_EQ(VersionFieldOf(fields, DL_MOD), c.firmware);
    EXPECT_EQ(VersionFieldOf(fields, DL_FRM), c.loader);
    EXPECT_EQ(VersionFieldOf(fields, DL_FNT), c.fontFnt);
    EXPECT_EQ(VersionFieldOf(fields, DL_BST), c.bootStrap);
    EXPECT_EQ(modules.modRevision, c.modRevision);
    EXPECT_EQ(ModuleFileOf(modules, DL_MOD), c.modFile);
    EXPECT_EQ(ModuleFileOf(modules, DL_FRM), c.frmFile);
    EXPECT_EQ(ModuleFileOf(modules, DL_FNT), c.fntFile);
}

// The character right behind a marker is dropped whatever it is: "$MOD$;X.BST" gives "X.BST", and
// "$MOD$.MOD" loses its dot and gives "MOD". An entry without a further blank has nothing to
// split, so all of it becomes the revision and the file name is set to empty, replacing the old
// one. An extension with no marker before it is passed over, as QFW.MOD is, while the entry behind
// it is still read.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, SplitVersionInfoTable,
    ::testing::Values(SplitCase{"TwoWordsAndAFileName",
                                "$MOD$ 150312 1130 QFW7300.MOD$MOD$ 140101 0200 QLD7300.FRM",
                                u"150312 1130 QFW7300.MOD", u"140101 0200 QLD7300.FRM", u"old font",
                                u"old bootstrap", "150312 1130", " QFW7300.MOD", " QLD7300.FRM",
                                " OLD.FNT"},
                      SplitCase{"FirstOfTwoFirmwareIdentifiersWins",
                                "$MOD$ A1 FIRST.MOD$MOD$ B2 SECOND.MOD", u"A1 FIRST.MOD",
                                u"old loader", u"old font", u"old bootstrap", "A1", " FIRST.MOD",
                                " OLD.FRM", " OLD.FNT"},
                      SplitCase{"MissingTypesKeepTheirEarlierValues", "$MOD$ 0815 FONT1.FNT",
                                u"old firmware", u"old loader", u"0815 FONT1.FNT", u"old bootstrap",
                                "old revision", " OLD.MOD", " OLD.FRM", " FONT1.FNT"},
                      SplitCase{"EntryWithoutBlankIsKeptWholeWithEmptyFile",
                                "$MOD$ NOBLANK.MOD$MOD$;X.BST", u"NOBLANK.MOD", u"old loader",
                                u"old font", u"X.BST", "NOBLANK.MOD", "", " OLD.FRM", " OLD.FNT"},
                      SplitCase{"ExtensionWithoutMarkerBeforeItChangesNothing",
                                "QFW.MOD $MOD$ 1 L.FRM", u"old firmware", u"1 L.FRM", u"old font",
                                u"old bootstrap", "old revision", " OLD.MOD", " L.FRM", " OLD.FNT"},
                      SplitCase{"ExtensionsAreCaseSensitive", "$MOD$ 1 fw.mod", u"old firmware",
                                u"old loader", u"old font", u"old bootstrap", "old revision",
                                " OLD.MOD", " OLD.FRM", " OLD.FNT"},
                      SplitCase{"EmptyTextChangesNothing", std::string("\0$MOD$ 1 A.MOD", 14),
                                u"old firmware", u"old loader", u"old font", u"old bootstrap",
                                "old revision", " OLD.MOD", " OLD.FRM", " OLD.FNT"},
                      SplitCase{"ExtensionRightBehindTheMarker", "$MOD$.MOD", u"MOD", u"old loader",
                                u"old font", u"old bootstrap", "MOD", "", " OLD.FRM", " OLD.FNT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitVersionInfo, ReadsTheBufferOnlyUpToItsFirstZero) {
    // Sized like a buffer that is only partly filled: the text takes offsets 0 to 12, and the
    // first zero follows at 13.
    std::string buffer(300, '\0');
    const std::string text = "$MOD$ 1 A.MOD";
    buffer.replace(0, text.size(), text);
    buffer.replace(100, 13, "$MOD$ 2 B.FRM");  // behind the terminator: stale bytes
    VersionFields fields;
    ModuleStrings modules;
    SplitVersionInfo(buffer, fields, modules);
    EXPECT_EQ(VersionFieldOf(fields, DL_MOD), u"1 A.MOD");
    // Still empty as constructed: the entry at offset 100 is well formed, so only the zero before
    // it keeps it out.
    EXPECT_EQ(VersionFieldOf(fields, DL_FRM), u"");
}

TEST(SplitVersionInfo, EightBitTextIsReadAsLatin1) {
    VersionFields fields;
    ModuleStrings modules;
    // Byte 0xE9 becomes U+00E9, since Latin-1 maps each byte to the code point of the same value.
    // Read as UTF-8, 0xE9 followed by "r" would be malformed.
    SplitVersionInfo("$MOD$ V\xE9r 1 A.PGA", fields, modules);
    EXPECT_EQ(VersionFieldOf(fields, DL_PGA), u"V\u00E9r 1 A.PGA");
    EXPECT_EQ(ModuleFileOf(modules, DL_PGA), " A.PGA");
}

TEST(ClearVersionFields, SetsSevenFieldsToABlankAndKeepsTheRest) {
    VersionFields fields;
    // Not one of the cleared fields; its value must survive.
    fields.usb = u"usb";
    ModuleStrings modules;
    ClearVersionFields(fields);
    for (const std::u16string* field :
         {&VersionFieldOf(fields, DL_MOD), &VersionFieldOf(fields, DL_FRM),
          &VersionFieldOf(fields, DL_BST), &VersionFieldOf(fields, DL_FNT),
          &VersionFieldOf(fields, DL_PGA), &VersionFieldOf(fields, DL_MSR),
          &VersionFieldOf(fields, DL_TBF)}) {
        // One blank, not an empty text, which is what a newly constructed field holds.
        EXPECT_EQ(*field, u" ");
    }
    EXPECT_EQ(fields.usb, u"usb");
}

}  // namespace
}  // namespace qtlloader
