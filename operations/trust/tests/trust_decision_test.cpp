/*
 * Tests DecideDownload with policies and verdicts built in memory, so it needs no files, keys or
 * root. Under a requirement only a good signature passes, and force changes nothing. Without one,
 * good and unsigned files pass, and a bad signature stops the download unless it is forced.
 */
#include "qtl/trust/trust_decision.h"

#include <gtest/gtest.h>

namespace qtl::trust {
namespace {

struct DecisionCase {
    const char* what;
    bool required;
    SignatureState state;
    bool force;
    bool allowed;
    // True only where force turned a refusal into a pass, as for an optional bad signature, and
    // not merely because force was given.
    bool forced;
};

class DecideDownloadTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecideDownloadTest, OnlyAGoodSignaturePassesARequirement) {
    const DecisionCase& c = GetParam();
    SitePolicy policy;
    policy.folder = "/etc/qtl";
    policy.requireAll = c.required;
    SignatureVerdict verdict;
    verdict.state = c.state;
    // Set for good and unsigned verdicts too, so the check for an empty message also shows that
    // the reason does not leak into an allowed decision.
    verdict.reason = "signed by a revoked key X";
    const TrustDecision decision = DecideDownload(policy, "msr", verdict, c.force);
    EXPECT_EQ(decision.allowed, c.allowed) << c.what;
    EXPECT_EQ(decision.forced, c.forced) << c.what;
    EXPECT_EQ(decision.message.empty(), c.allowed) << c.what << ": " << decision.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecideDownloadTest,
    ::testing::Values(
        DecisionCase{"required, good", true, SignatureState::kGood, false, true, false},
        DecisionCase{"required, unsigned", true, SignatureState::kUnsigned, false, false, false},
        DecisionCase{"required, unsigned, forced", true, SignatureState::kUnsigned, true, false,
                     false},
        DecisionCase{"required, bad, forced", true, SignatureState::kBad, true, false, false},
        DecisionCase{"optional, unsigned", false, SignatureState::kUnsigned, false, true, false},
        DecisionCase{"optional, good", false, SignatureState::kGood, false, true, false},
        DecisionCase{"optional, bad", false, SignatureState::kBad, false, false, false},
        DecisionCase{"optional, bad, forced", false, SignatureState::kBad, true, true, true}));

TEST(DecideDownloadMessage, ARefusalSaysWhyAndThatForceDoesNotHelp) {
    SitePolicy policy;
    // The requirement comes from this text alone, as requireAll is not set here.
    policy.failedClosed = "/etc/qtl/policy.toml may be written by others than its owner";
    // Left as constructed, which counts as unsigned, as the message checked below shows.
    SignatureVerdict unsignedFile;
    const TrustDecision decision = DecideDownload(policy, "mod", unsignedFile, true);
    EXPECT_FALSE(decision.allowed);
    EXPECT_NE(decision.message.find("Refused: unsigned"), std::string::npos);
    EXPECT_NE(decision.message.find("policy is not trusted"), std::string::npos);
    EXPECT_NE(decision.message.find("--force does not override"), std::string::npos);
}

}  // namespace
}  // namespace qtl::trust
