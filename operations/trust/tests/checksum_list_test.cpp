/*
 * Runs DigestListedFor over a table of checksum list texts and compares the digest found for a
 * file name with the expected one. The cases fix the line format: 64 hexadecimal digits, then two
 * spaces or a space and an asterisk, then the whole name. Two different digests for one name give
 * no result, while the same digest twice is accepted.
 */
#include "qtl/trust/checksum_list.h"

#include <gtest/gtest.h>

#include <string>

namespace qtl::trust {
namespace {

// 64 digits is the length of a SHA-256 digest in hexadecimal. The case with 63 digits and a "g"
// keeps that length, so only the character is wrong.
const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

struct ListCase {
    const char* what;
    // A std::string, as the garbage case begins with a NUL byte that would end a C string at once.
    std::string list;
    const char* name;
    std::optional<std::string> expected;
};

class DigestListedForTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(DigestListedForTest, FindsOnlyAWellFormedLineNamingTheFile) {
    const ListCase& c = GetParam();
    EXPECT_EQ(DigestListedFor(c.list, c.name), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DigestListedForTest,
    ::testing::Values(
        ListCase{"text mode", kDigest + "  QTLFW200.MOD\n", "QTLFW200.MOD", kDigest},
        ListCase{"binary mode", kDigest + " *QTLFW200.MOD\n", "QTLFW200.MOD", kDigest},
        ListCase{"upper-case digest is read as lower case", std::string(64, 'A') + "  F.MOD\n",
                 "F.MOD", kDigest},
        ListCase{"dot-slash prefix", kDigest + "  ./F.MOD\r\n", "F.MOD", kDigest},
        ListCase{"among others", kOther + "  G.MOD\n" + kDigest + "  F.MOD", "F.MOD", kDigest},
        ListCase{"not named", kDigest + "  G.MOD\n", "F.MOD", std::nullopt},
        ListCase{"name is only a prefix", kDigest + "  F.MOD.bak\n", "F.MOD", std::nullopt},
        ListCase{"short digest", std::string(63, 'a') + "  F.MOD\n", "F.MOD", std::nullopt},
        ListCase{"not hexadecimal", std::string(63, 'a') + "g  F.MOD\n", "F.MOD", std::nullopt},
        ListCase{"one separator", kDigest + " F.MOD\n", "F.MOD", std::nullopt},
        ListCase{"named twice, two digests", kDigest + "  F.MOD\n" + kOther + "  F.MOD\n", "F.MOD",
                 std::nullopt},
        ListCase{"named twice, one digest", kDigest + "  F.MOD\n" + kDigest + " *F.MOD\n", "F.MOD",
                 kDigest},
        ListCase{"empty name", kDigest + "  \n", "", std::nullopt},
        ListCase{"binary garbage", std::string("\0\xff\n\x1b[2J", 6), "F.MOD", std::nullopt}));

}  // namespace
}  // namespace qtl::trust
