// The verdict after a download, from the file's record and the identifiers
// the printer reports before and after.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "download_verdict.h"

namespace carrow_verdict {
namespace {

// In all three texts each module follows a $MOD$ marker. kOld and kNew differ only in the FW
// module and share the LOADER one, so a case that moves from one to the other tests the .MOD entry
// alone.
constexpr const char* kOld = "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM";
constexpr const char* kNew = "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD $MOD$ LOADER 2.01 QTLLD201.FRM";
// Holds no entry with a .MOD file, so with the extension the tests set there is nothing to report
// and the reported text is empty.
constexpr const char* kNoFirmware = "$MOD$ LOADER 2.01 QTLLD201.FRM";

struct VerdictCase {
    const char* name;
    std::uint32_t result;
    // Without a value the file carries no record, and the outcome's expected text must then be
    // empty.
    std::optional<std::string> record;
    std::optional<std::string> before;
    std::string after;
    Verdict verdict;
    const char* reported;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// Runs once per case. Verdicts are compared by name so that a failure prints words, and every
// outcome, failed ones included, must give a non-empty description.
TEST_P(VerdictTest, Decides) {
    const VerdictCase& c = GetParam();
    VerdictInput input;
    input.downloadResult = c.result;
    input.extension = ".MOD";
    input.fileRecord = c.record;
    // An absent value leaves input.before at its default, which the cases keep apart from a text
    // that was read: kOld after the download alone gives Changed, but kOld before and after gives
    // Unchanged.
    if (c.before) {
        input.before = *c.before;
    }
    input.after = c.after;
    const VerdictOutcome outcome = DecideVerdict(input);
    EXPECT_EQ(VerdictName(outcome.verdict), VerdictName(c.verdict));
    EXPECT_EQ(outcome.reported, c.reported);
    EXPECT_EQ(outcome.expected, c.record.value_or(""));
    EXPECT_FALSE(DescribeVerdict(outcome).empty());
}

const std::string kRecord = "QTL7300 FW 2.00 QTLFW200.MOD";

// With a record, the record decides: it names FW 2.00, so kNew is Verified and kOld is Mismatch.
// Without one, the text after is measured against the text before. An empty text after is
// Unconfirmed either way. The nonzero result 0x20000103 gives Failed although kNew holds exactly
// the recorded identifier, so the result outranks the identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictTest,
    ::testing::Values(VerdictCase{"verified", 0, kRecord, std::nullopt, kNew, Verdict::Verified,
                                  "QTL7300 FW 2.00 QTLFW200.MOD"},
                      VerdictCase{"mismatch_old_firmware_kept", 0, kRecord, kOld, kOld,
                                  Verdict::Mismatch, "QTL7300 FW 1.23 QTLFW123.MOD"},
                      VerdictCase{"mismatch_type_missing", 0, kRecord, std::nullopt, kNoFirmware,
                                  Verdict::Mismatch, ""},
                      VerdictCase{"unconfirmed_nothing_reported", 0, kRecord, kOld, "",
                                  Verdict::Unconfirmed, ""},
                      VerdictCase{"unconfirmed_without_record", 0, std::nullopt, std::nullopt, "",
                                  Verdict::Unconfirmed, ""},
                      VerdictCase{"unconfirmed_type_missing_without_record", 0, std::nullopt,
                                  std::nullopt, kNoFirmware, Verdict::Unconfirmed, ""},
                      VerdictCase{"changed_present_without_compare", 0, std::nullopt, std::nullopt,
                                  kOld, Verdict::Changed, "QTL7300 FW 1.23 QTLFW123.MOD"},
                      VerdictCase{"changed_against_before", 0, std::nullopt, kOld, kNew,
                                  Verdict::Changed, "QTL7300 FW 2.00 QTLFW200.MOD"},
                      VerdictCase{"changed_from_none", 0, std::nullopt, kNoFirmware, kNew,
                                  Verdict::Changed, "QTL7300 FW 2.00 QTLFW200.MOD"},
                      VerdictCase{"unchanged_against_before", 0, std::nullopt, kOld, kOld,
                                  Verdict::Unchanged, "QTL7300 FW 1.23 QTLFW123.MOD"},
                      VerdictCase{"failed_whatever_reported", 0x20000103u, kRecord, std::nullopt,
                                  kNew, Verdict::Failed, "QTL7300 FW 2.00 QTLFW200.MOD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictTextTest, NamesBothIdentifiersOnMismatchAndAdvisesWhenUnconfirmed) {
    VerdictInput input;
    input.extension = ".MOD";
    input.fileRecord = kRecord;
    input.after = kOld;
    EXPECT_EQ(DescribeVerdict(DecideVerdict(input)),
              "The file carries QTL7300 FW 2.00 QTLFW200.MOD, but the printer reports QTL7300 FW "
              "1.23 QTLFW123.MOD.");

    // Only the report changes; the record stays, so this is the Unconfirmed path with a record.
    input.after = "";
    const std::string unconfirmed = DescribeVerdict(DecideVerdict(input));
    EXPECT_NE(unconfirmed.find("no module identifiers"), std::string::npos) << unconfirmed;
    EXPECT_NE(unconfirmed.find("carrow version"), std::string::npos) << unconfirmed;

    EXPECT_TRUE(IsConfirmed(Verdict::Verified));
    EXPECT_TRUE(IsConfirmed(Verdict::Changed));
    for (const Verdict v :
         {Verdict::Failed, Verdict::Mismatch, Verdict::Unchanged, Verdict::Unconfirmed}) {
        EXPECT_FALSE(IsConfirmed(v)) << VerdictName(v);
    }
}

}  // namespace
}  // namespace carrow_verdict
