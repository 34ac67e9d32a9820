// The status text while the printer leaves its load mode: the dialog tells a
// download's verdict in it, carrow tells the completion text (its verdict
// follows in its result), and both the version query's after the others.
#include <gtest/gtest.h>

#include "dialog_messages.h"
#include "program_texts.h"

namespace qtlloader {
namespace {

TEST(SettleStatus, TheVerdictDecidesOnlyWhereItIsGiven) {
    using carrow_verdict::Verdict;
    const std::pair<Verdict, const char16_t*> cases[] = {
        {Verdict::Verified, kStatusDownloadDone},
        {Verdict::Changed, kStatusDownloadDone},
        {Verdict::Failed, kStatusDownloadFailed},
        {Verdict::Mismatch, kStatusDownloadMismatch},
        {Verdict::Unchanged, kStatusDownloadUnconfirmed},
        {Verdict::Unconfirmed, kStatusDownloadUnconfirmed},
    };
    for (const auto& [verdict, status] : cases) {
        carrow_verdict::VerdictOutcome outcome;
        outcome.verdict = verdict;
        EXPECT_EQ(SettleStatus(true, &outcome), status) << static_cast<int>(verdict);
        // Without the verdict, the completion text; after a query, its own.
        EXPECT_EQ(SettleStatus(false, &outcome), kStatusVersionOk);
    }
    EXPECT_EQ(SettleStatus(true), kStatusDownloadDone);
    EXPECT_EQ(SettleStatus(false), kStatusVersionOk);
}

}  // namespace
}  // namespace qtlloader
