// Assertions of the end-to-end tests on what the virtual printer received.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "carrow_stack.h"

namespace carrow::e2e {

// The printer received exactly `expected` (waiting for its last bytes).
inline ::testing::AssertionResult ReceivedExactly(const Stack& stack, const std::string& expected) {
    const std::string received = stack.Received(expected.size());
    if (received == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "received " << Hex(received) << "\n expected " << Hex(expected);
}

}  // namespace carrow::e2e
