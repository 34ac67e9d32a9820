#include "qtl/expected.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

struct Problem {
    std::string message;
};

// Only an answer without a value may be a success by default: `return {};`
// from a helper that owes a value must not compile into an empty success.
static_assert(std::is_default_constructible_v<qtl::Expected<std::monostate, Problem>>);
static_assert(!std::is_default_constructible_v<qtl::Expected<std::string, Problem>>);

qtl::Expected<std::string, Problem> Answer(bool good) {
    if (good) {
        return std::string("value");
    }
    return Problem{"why"};
}

TEST(Expected, HoldsTheValueOrTheErrorThatStandsInItsPlace) {
    const auto good = Answer(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "value");
    EXPECT_EQ(good->size(), 5U);
    const auto bad = Answer(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "why");
    const qtl::Expected<std::monostate, Problem> done = {};
    EXPECT_TRUE(done.ok());
}

}  // namespace
