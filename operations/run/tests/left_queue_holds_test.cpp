// The words for the print queues resumed after an earlier run: queue names
// come from the print server and are shown with their control characters
// made visible.
#include <gtest/gtest.h>

#include "node_queue_hold.h"

namespace qtlops {
namespace {

TEST(LeftQueueHoldsText, NamesEachQueueResumedAndNothingWhenNoneWas) {
    EXPECT_EQ(LeftQueueHoldsText({}), "");
    EXPECT_EQ(LeftQueueHoldsText({"office", "la\x1b[2Jbel"}),
              "Resumed the print queue(s) \"office\", \"la\\x1b[2Jbel\", which an earlier "
              "operation had paused and could not resume.");
}

}  // namespace
}  // namespace qtlops
