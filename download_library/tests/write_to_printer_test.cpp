// Writing a buffer completely: short writes continued, failures retried a
// bounded number of times, a broken line given up at once.
#include <gtest/gtest.h>

#include "carrow_test_support.h"
#include "loader.h"

namespace carrow::testing {
namespace {

// Connects the loader to the fake printer and prepares 128 bytes with the values 0 to 127. The
// zero byte at the front would expose code that treats the data as a C string.
class WriteToPrinterTest : public CarrowTest {
  protected:
    void SetUp() override {
        CarrowTest::SetUp();
        ASSERT_EQ(loader_.ConnectPrinter(kComPrinter), 0u);
        for (int i = 0; i < 128; ++i) {
            data_.push_back(static_cast<char>(i));
        }
        // Drops the calls that ConnectPrinter made, so that the tests count only what
        // WriteToPrinter does.
        fake::Fake().calls.clear();
    }
    // The byte counts of the PrtWrite calls.
    std::vector<std::size_t> WriteSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& call : fake::Fake().CallsOf("PrtWrite ")) {
            // The call text is "PrtWrite " (9 characters) followed by three characters per byte,
            // less the separator after the last one. For 128 bytes that is 9 + 383 = 392, and (392
            // - 9 + 1) / 3 = 128.
            sizes.push_back((call.size() - 9 + 1) / 3);
        }
        return sizes;
    }

    CQTLLoader loader_;
    std::string data_;
};

struct WriteCase {
    const char* name;
    // Result and accepted byte count for successive PrtWrite calls; with an empty queue the fake
    // takes the whole write.
    std::deque<fake::WriteResponse> responses;
    DWORD result;
    DWORD written;
    // Sizes asked for, not sizes accepted: when 100 of 128 bytes go out, the list is 128, then 28.
    std::vector<std::size_t> writeSizes;
    const char* report;  // nullptr: nothing reported
};

TEST_F(WriteToPrinterTest, HandlesShortAndFailedWrites) {
    // The last two cases queue six responses but expect five writes, so a sixth attempt would show
    // up in writeSizes. A line that reports success five times without taking a byte must end as
    // 1460, not as 0.
    const WriteCase cases[] = {
        {"all at once", {}, 0, 128, {128}, nullptr},
        {"100 of 128, then the rest", {{0, 100}}, 0, 128, {128, 28}, nullptr},
        {"time-out, then all",
         {{1460, 0}},
         0,
         128,
         {128, 128},
         "1460: WriteToPrinter dwRet= 1460 /n: The operation timed out before all data was "
         "transferred."},
        // Bytes that went out before the time-out are not sent twice.
        {"time-out after 50 bytes",
         {{1460, 50}},
         0,
         128,
         {128, 78},
         "1460: WriteToPrinter dwRet= 1460 /n: The operation timed out before all data was "
         "transferred."},
        {"never accepted",
         {{21, 0}, {21, 0}, {21, 0}, {21, 0}, {21, 0}, {21, 0}},
         21,
         0,
         {128, 128, 128, 128, 128},
         "21: WriteToPrinter dwRet= 21 /n: The device is not ready."},
        {"stalled line",
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
         1460,
         0,
         {128, 128, 128, 128, 128},
         "1460: WriteToPrinter dwRet= 1460 /n: The operation timed out before all data was "
         "transferred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Fake().calls.clear();
        fake::Fake().received.clear();
        // Assigning replaces the queue, so a response left by a case that gave up early cannot
        // reach the next one.
        fake::Fake().writeResponses = c.responses;
        // The log keeps growing from case to case, so the count before the call is the base for
        // what this call adds.
        const std::size_t entriesBefore = Entries().size();
        // Length goes in as the bytes to send and comes back as the bytes written, so it has to
        // start at 128 again for each case.
        DWORD length = 128;
        EXPECT_EQ(loader_.WriteToPrinter(data_.data(), length), c.result);
        EXPECT_EQ(length, c.written);
        EXPECT_EQ(WriteSizes(), c.writeSizes);
        if (c.result == 0) {
            EXPECT_EQ(fake::Fake().received, data_);
        }
        const auto entries = Entries();
        if (c.report == nullptr) {
            EXPECT_EQ(entries.size(), entriesBefore);
        } else {
            // The first failure of the call is reported, and only that one.
            ASSERT_EQ(entries.size(), entriesBefore + 1);
            EXPECT_EQ(entries.back(), c.report);
        }
    }
}

TEST_F(WriteToPrinterTest, BrokenLineGivesUpTheClaimAndEndsAtOnce) {
    fake::Fake().writeResponses = {{PRT_COMMUNICATION_BROKEN, 0}};
    DWORD length = 128;
    // The code is handed back unchanged, and the single PrtWrite below shows that it is exempt
    // from the retries other failures get.
    EXPECT_EQ(loader_.WriteToPrinter(data_.data(), length), PRT_COMMUNICATION_BROKEN);
    EXPECT_EQ(fake::Fake().CountOf("PrtWrite"), 1);
    EXPECT_EQ(fake::Fake().CallsOf("PrtRelease").size(), 1u);
    // The code appears twice, in hexadecimal as the prefix and in decimal within the message:
    // 0x20000003 is 536870915.
    EXPECT_EQ(Entries().back(),
              "0x20000003: WriteToPrinter dwRet= 536870915 /n: \nCommunication with printer "
              "broken (printer offline?)");
}

TEST_F(WriteToPrinterTest, NothingToWriteSucceedsWithoutAWrite) {
    DWORD length = 0;
    EXPECT_EQ(loader_.WriteToPrinter(data_.data(), length), 0u);
    EXPECT_EQ(fake::Fake().CountOf("PrtWrite"), 0);
}

}  // namespace
}  // namespace carrow::testing
