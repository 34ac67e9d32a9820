// The bytes of the monitor's answer to "who holds the claim": what a client
// accepts and what it refuses.
#include "qtl/lm_claim_holder.h"
#include "qtl/lm_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtl::lm {
namespace {

TEST(ClaimHolderBytes, RoundTripAndALongProgramNameIsCut) {
    const std::string longName(kMaxClaimHolderProgram + 40, 'p');
    for (const ClaimHolder& sent :
         {ClaimHolder{4242, "minicom"}, ClaimHolder{1, ""}, ClaimHolder{0x7FFFFFFF, longName}}) {
        const std::vector<BYTE> bytes = EncodeClaimHolder(sent);
        EXPECT_LE(bytes.size(), kClaimHolderReplyBytes);
        ClaimHolder got;
        ASSERT_TRUE(DecodeClaimHolder(bytes, got)) << sent.program;
        EXPECT_EQ(got.pid, sent.pid);
        EXPECT_EQ(got.program, sent.program.substr(0, kMaxClaimHolderProgram));
    }
    EXPECT_EQ(EncodeClaimHolder({0x01020304, "x"}), (std::vector<BYTE>{4, 3, 2, 1, 'x'}));
}

TEST(ClaimHolderBytes, MalformedRepliesAreRefused) {
    const std::vector<std::vector<BYTE>> cases = {
        {},                                                    // nothing
        {1, 0, 0},                                             // short of a pid
        {0, 0, 0, 0, 'a'},                                     // pid 0
        {0xFF, 0xFF, 0xFF, 0xFF},                              // a negative pid
        std::vector<BYTE>(4 + kMaxClaimHolderProgram + 1, 1),  // too long
    };
    for (const auto& bytes : cases) {
        ClaimHolder got;
        EXPECT_FALSE(DecodeClaimHolder(bytes, got)) << bytes.size();
    }
}

TEST(ClaimHolderBytes, DescribedAsProgramAndPid) {
    EXPECT_EQ(DescribeClaimHolder({4242, "carrow"}), "carrow (pid 4242)");
    EXPECT_EQ(DescribeClaimHolder({7, ""}), "pid 7");
}

TEST(ClaimHolderQuestion, NamesOutsideTheProtocolAreNotAsked) {
    // An empty name and a name beyond the protocol's limit: no connection is made.
    EXPECT_FALSE(AskClaimHolder(u"").has_value());
    EXPECT_FALSE(AskClaimHolder(std::u16string(kMaxPrinterNameChars + 1, u'a')).has_value());
}

}  // namespace
}  // namespace qtl::lm
